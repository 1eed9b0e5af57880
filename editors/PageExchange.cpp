/*
 * Keeps a list of bindings between control ids and the caller's fields, and runs through it in the
 * order of the Add calls. Each Add method stores its field as an untyped pointer with a kind, by
 * which Load and Save cast it back, so the fields must outlive the use of the exchange. Save gives
 * back the first failure, and Report turns that into signals for the operator.
 */
#include "PageExchange.h"

#include "records/GbkText.h"
#include "records/NumberText.h"
#include "records/ResString.h"

namespace {

// Characters of a UTF-8 text.
std::size_t CharCount(const std::string& utf8)
{
    std::size_t count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

} // namespace

void CPageExchange::AddText(int controlId, char* field, std::size_t size, std::size_t maxLength)
{
    m_items.push_back({Kind::Text, controlId, field, size, maxLength, 0, 0});
}

void CPageExchange::AddString(int controlId, std::string* text, std::size_t maxLength)
{
    m_items.push_back({Kind::String, controlId, text, 0, maxLength, 0, 0});
}

void CPageExchange::AddFloat(int controlId, float* value, double min, double max)
{
    m_items.push_back({Kind::Float, controlId, value, 0, 0, min, max});
}

void CPageExchange::AddInteger(int controlId, u32* value, i32 min, i32 max)
{
    // The limits share the double members with the float items; a double holds every 32-bit
    // integer exactly.
    m_items.push_back({Kind::Integer, controlId, value, 0, 0, double(min), double(max)});
}

void CPageExchange::AddCheck(int controlId, u8* enabled)
{
    m_items.push_back({Kind::Check, controlId, enabled, 0, 0, 0, 0});
}

void CPageExchange::Load(IExchangeControls& controls) const
{
    for (const Item& item : m_items) {
        switch (item.kind) {
        case Kind::Text:
            controls.SetText(item.controlId, GbkText::FromField(static_cast<const char*>(item.field), item.size));
            break;
        case Kind::String:
            controls.SetText(item.controlId, *static_cast<const std::string*>(item.field));
            break;
        case Kind::Float:
            controls.SetText(item.controlId, NumberText::FormatGeneral(*static_cast<const float*>(item.field), 6));
            break;
        case Kind::Integer:
            // Shown as signed, so a stored 4294967295 appears as -1, and Save turns -1 back into
            // the same bits.
            controls.SetText(item.controlId, NumberText::FormatInt(static_cast<i32>(*static_cast<const u32*>(item.field))));
            break;
        case Kind::Check:
            controls.SetChecked(item.controlId, *static_cast<const u8*>(item.field) != 0);
            break;
        }
    }
}

CPageExchange::Result CPageExchange::Save(const IExchangeControls& controls) const
{
    // Returning at the first failure leaves earlier fields updated and later ones as they were.
    for (const Item& item : m_items) {
        const Result conversion{Failure::Conversion, item.controlId};
        const Result range{Failure::Range, item.controlId};
        switch (item.kind) {
        case Kind::Text: {
            const std::string text = controls.GetText(item.controlId);
            // Counted in GBK bytes, not characters: with a maxLength of 15, seven Chinese
            // characters take 14 bytes and pass, while eight take 16 and give Range if the field
            // has room for them.
            const std::size_t bytes = GbkText::Utf8ToGbk(text).size();
            GbkText::ToField(static_cast<char*>(item.field), item.size, text);
            // One byte of the field stays reserved for the terminator. This test comes first, so a
            // text over both limits counts as a conversion failure.
            if (bytes > item.size - 1) return conversion;
            if (bytes > item.maxLength) return range;
            break;
        }
        case Kind::String: {
            auto& text = *static_cast<std::string*>(item.field);
            text = controls.GetText(item.controlId);
            if (CharCount(text) > item.maxLength) return range;
            break;
        }
        case Kind::Float: {
            const auto value = NumberText::ParseDialogFloat(controls.GetText(item.controlId));
            // Text that is no number leaves the field untouched, unlike a range failure.
            if (!value) return conversion;
            *static_cast<float*>(item.field) = *value;
            // Both limits are allowed: with 0 to 80, 80 passes, while 81 is already stored when
            // Range is returned.
            if (*value < item.min || *value > item.max) return range;
            break;
        }
        case Kind::Integer: {
            const auto value = NumberText::ParseDialogInt(controls.GetText(item.controlId));
            if (!value) return conversion;
            *static_cast<u32*>(item.field) = static_cast<u32>(*value);
            if (*value < item.min || *value > item.max) return range;
            break;
        }
        case Kind::Check:
            *static_cast<u8*>(item.field) = controls.IsChecked(item.controlId) ? 1 : 0;
            break;
        }
    }
    return {};
}

std::vector<int> CPageExchange::ControlIds() const
{
    std::vector<int> ids;
    for (const Item& item : m_items) ids.push_back(item.controlId);
    return ids;
}

void CPageExchange::Report(const Result& result, IPromptSink& prompts, bool boxOnConversion)
{
    if (result.Ok()) return;
    // A range failure opens no box whatever the flag says; it only beeps and moves the focus.
    if (result.failure == Failure::Conversion && boxOnConversion)
        prompts.ShowMessage(LoadResString(kBadInputTextId), LoadResString(133), MessageIcon::None);
    prompts.Beep();
    prompts.FocusControl(result.controlId);
}
