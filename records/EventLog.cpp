#include "EventLog.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>

#include "AppPaths.h"
#include "Clock.h"
#include "GbkText.h"
#include "LogFile.h"
#include "ResString.h"

namespace {

// Each code with the string id of its text, in the order the table is filled.
constexpr std::pair<u32, u32> kMessageIds[] = {
    {evFinish, 500},     {evUserStop, 501},    {evForceClose, 502}, {evJump, 503},
    {evSafetyStop, 504}, {evResume, 505},      {evStepReset, 506},  {evStartOk, 507},
    {evRestart, 508},    {evSearch, 509},      {evPowerFail, 511},  {evCreateVqaFail, 170},
    {evCommError, 510},  {evDiskFull, 513},    {evStatusLost, 514}, {evStatusNotSaved, 515},
    {evWorkbookRenamed, 520}, {evRestartRefused, 521},
};
constexpr u32 kUndefinedEventId = 512;

bool IsIn(char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; }

// Where the "%s" of the code's own text stands in a safe format; npos
// without one.
size_t TextConversion(std::string_view format)
{
    for (size_t i = 0; i + 1 < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (format[++i] == 's') return i - 1;
    }
    return std::string_view::npos;
}

// The integer conversions of a safe format: those of a part before the
// code's own text take the first numbers.
int IntConversions(std::string_view format)
{
    int count = 0;
    for (size_t i = 0; i + 1 < format.size(); ++i)
        if (format[i] == '%' && format[++i] != '%') ++count;
    return count;
}

std::string FormatNumbers(const std::string& format, int a, int b, int c)
{
    char text[1024];
    const int length = std::snprintf(text, sizeof(text), format.c_str(), a, b, c);
    return length < 0 ? std::string() : std::string(text);
}

// Bytes of a text in the code page: two for every character outside ASCII.
size_t GbkWidth(std::string_view utf8)
{
    size_t width = 0;
    for (unsigned char c : utf8) {
        if (c < 0x80) ++width;
        else if ((c & 0xC0) != 0x80) width += 2;
    }
    return width;
}

std::string DateText(const std::tm& tm, const char* format)
{
    char text[32];
    const size_t length = std::strftime(text, sizeof(text), format, &tm);
    return std::string(text, length);
}

} // namespace

CEventLog& CEventLog::Instance()
{
    // Never destroyed: events recorded late during exit still find the log.
    static CEventLog* const instance = new CEventLog();
    return *instance;
}

bool CEventLog::TakesText(u32 code) { return code == evWorkbookRenamed || code == evRestartRefused; }

bool CEventLog::IsSafeFormat(std::string_view text, bool withText)
{
    int conversions = 0;
    int texts = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (++i < text.size() && text[i] == '%') continue;
        if (i < text.size() && text[i] == 's') {
            // The code's own text is put in by the log itself, never by printf.
            if (!withText || ++texts > 1) return false;
            continue;
        }
        while (i < text.size() && IsIn(text[i], "-+ #0")) ++i;
        while (i < text.size() && IsIn(text[i], "0123456789")) ++i;
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && IsIn(text[i], "0123456789")) ++i;
        }
        for (int h = 0; h < 2 && i < text.size() && text[i] == 'h'; ++h) ++i;
        // Anything else ('*', '$', 'l', 's', 'n', 'f', a cut-off '%') reads an
        // argument that is not there or not an int.
        if (i == text.size() || !IsIn(text[i], "diouxXc") || ++conversions > 3) return false;
    }
    // A text that leaves it out would not say which file or cause.
    return texts == (withText ? 1 : 0);
}

void CEventLog::LoadMessageTable()
{
    std::map<u32, std::string> table;
    for (const auto& [code, id] : kMessageIds) {
        std::string text = LoadResString(id);
        if (!IsSafeFormat(text, TakesText(code))) {
            CLogFile::Instance().WriteLog(LOG_WARN, "CEventLog::LoadMessageTable string %u is no event format, built-in text used", id);
            text = LoadBuiltinString(id);
        }
        table.emplace(code, std::move(text));
    }
    HALVIK::CLockGuard guard(m_tableLock);
    m_mapMessages = std::move(table);
}

void CEventLog::FreeMessageTable()
{
    HALVIK::CLockGuard guard(m_tableLock);
    m_mapMessages.clear();
}

std::string CEventLog::MakeMessageText(u32 code, int a, int b, int c, const std::string& text) const
{
    std::string format;
    {
        HALVIK::CLockGuard guard(m_tableLock);
        const auto it = m_mapMessages.find(code);
        if (it == m_mapMessages.end()) return LoadResString(kUndefinedEventId);
        format = it->second;
    }
    // The line search reports the line number alone.
    if (code == evSearch) b = c = 0;
    const size_t at = TakesText(code) ? TextConversion(format) : std::string::npos;
    if (at == std::string::npos) return std::string(GbkText::CutToGbkWidth(FormatNumbers(format, a, b, c), kMaxText));
    // The parts before and after the code's own text, each with its own
    // numbers.
    const int numbers[6] = {a, b, c, 0, 0, 0};
    const int k = IntConversions(std::string_view(format).substr(0, at));
    const std::string head(GbkText::CutToGbkWidth(FormatNumbers(format.substr(0, at), a, b, c), kMaxText));
    const std::string tail(GbkText::CutToGbkWidth(
        FormatNumbers(format.substr(at + 2), numbers[k], numbers[k + 1], numbers[k + 2]), kMaxText - GbkWidth(head)));
    return head + text + tail;
}

std::string CEventLog::TodayFileName() const
{
    return AppPaths::AppFolder() + "/Log/RQ5_Log_" + DateText(Clock::LocalNow(), "%Y%m%d") + ".log";
}

void CEventLog::AddMessage(u32 code, int a, int b, int c, u64 time)
{
    Record(code, MakeMessageText(code, a, b, c), time);
}

void CEventLog::AddTextMessage(u32 code, int a, int b, int c, const std::string& text, u64 time)
{
    Record(code, MakeMessageText(code, a, b, c, text), time);
}

void CEventLog::Record(u32 code, const std::string& text, u64 time)
{
    if (time == 0) time = static_cast<u64>(Clock::NowSeconds());
    {
        HALVIK::CLockGuard guard(m_lock);
        if (std::FILE* file = OpenFile()) {
            WriteRecord(file, time, code, text);
            std::fclose(file);
        }
    }
    NotifyView(time, code, text);
}

void CEventLog::MakeFileName()
{
    m_strFileName = TodayFileName();
    AppPaths::MakeFolders(m_strFileName.substr(0, m_strFileName.rfind('/')));
}

std::FILE* CEventLog::OpenFile()
{
    // The date is looked at for every event: the first event of a day opens
    // that day's file, however long the station was quiet.
    if (TodayFileName() != m_strFileName) MakeFileName();
    std::FILE* file = std::fopen(m_strFileName.c_str(), "abe");
    if (file) return file;
    MakeFileName(); // the folder may have been removed since
    return std::fopen(m_strFileName.c_str(), "abe");
}

void CEventLog::WriteRecord(std::FILE* file, u64 time, u32 code, const std::string& text)
{
    std::string timeText;
    std::tm tm{};
    const auto seconds = static_cast<std::time_t>(time);
    if (time <= static_cast<u64>(std::numeric_limits<std::time_t>::max()) && localtime_r(&seconds, &tm))
        timeText = DateText(tm, "%Y.%m.%d %H:%M:%S");
    char codeText[16];
    std::snprintf(codeText, sizeof(codeText), "%08x", code);
    const std::string record = timeText + "  " + codeText + "  " + text + "\n\t";
    std::fwrite(record.data(), 1, record.size(), file);
}

void CEventLog::SetEventSink(IEventSink* sink)
{
    HALVIK::CLockGuard guard(m_sinkLock);
    m_pSink = sink;
}

void CEventLog::NotifyView(u64 time, u32 code, const std::string& text)
{
    HALVIK::CLockGuard guard(m_sinkLock);
    if (m_pSink) m_pSink->AddLogItem(time, code, text);
}
