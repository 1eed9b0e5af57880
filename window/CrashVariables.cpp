/*
 * Prints the variables of a stack frame or of a whole module as the DWARF information describes
 * them. VariableAddress finds where a variable lies in memory, then WriteVariable builds its text,
 * with AppendTypeText adding the type and either a value or, by calling itself, the nested
 * members. Process memory is read through ReadMemory, so a wild address costs a value and not the
 * report. Two kinds of address are in play, differing by the module's bias: scope and location
 * look-ups take those of the debug information, memory reads take runtime ones.
 */
#include "CrashVariables.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <set>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// The text of one variable, members and all, is cut here.
constexpr size_t kMaxText = 2047;
// Members of members are followed this deep.
constexpr int kMaxDepth = 6;
// A character pointer shows this much of its text.
constexpr size_t kTextBytes = 32;

// The kernel does the copying, so an unmapped address gives an error and no signal. A partial read
// is a failure as well.
bool ReadMemory(uint64_t address, void* to, size_t size)
{
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

std::string Demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = (status == 0 && text) ? text : name;
    std::free(text);
    return result;
}

// Follows references to an abstract origin or specification, so the variables of inlined calls and
// separately defined globals find their names. Empty for unnamed DIEs.
std::string NameOf(Dwarf_Die* die)
{
    Dwarf_Attribute attribute;
    if (const char* text = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_name, &attribute))) return text;
    return {};
}

// A global's name with its namespaces and classes, from its linkage name.
std::string QualifiedName(Dwarf_Die* die)
{
    Dwarf_Attribute attribute;
    for (int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name})
        if (const char* text = dwarf_formstring(dwarf_attr_integrate(die, name, &attribute))) return Demangled(text);
    // Variables without a linkage name, such as C globals, keep their plain name.
    return NameOf(die);
}

// False when the DIE has no type, which is how DWARF expresses void.
bool TypeOf(Dwarf_Die* die, Dwarf_Die* type)
{
    Dwarf_Attribute attribute;
    return dwarf_attr_integrate(die, DW_AT_type, &attribute) && dwarf_formref_die(&attribute, type);
}

bool IsQualifier(int tag)
{
    return tag == DW_TAG_typedef || tag == DW_TAG_const_type || tag == DW_TAG_volatile_type ||
           tag == DW_TAG_restrict_type || tag == DW_TAG_atomic_type;
}

// The type under its typedefs and qualifiers; false for void.
bool Peeled(Dwarf_Die type, Dwarf_Die* peeled)
{
    // The bound keeps a damaged, circular chain from looping forever; after 32 steps the type
    // reached is taken as it is.
    for (int guard = 0; guard < 32 && IsQualifier(dwarf_tag(&type)); ++guard) {
        Dwarf_Die next;
        if (!TypeOf(&type, &next)) return false;
        type = next;
    }
    *peeled = type;
    return true;
}

// Builds the name from the inside out. For a pointer to const char, the base type gives "char",
// the const layer "const char" and the pointer "const char*". Past eight layers the name is given
// up.
std::string TypeName(Dwarf_Die type, int depth = 0)
{
    if (depth > 8) return {};
    const int tag = dwarf_tag(&type);
    Dwarf_Die inner;
    const bool hasInner = TypeOf(&type, &inner);
    // A type without a name (a function's) leaves the whole name out.
    const std::string innerName = hasInner ? TypeName(inner, depth + 1) : std::string("void");
    // Types with a name of their own need no inner one, so an empty inner name does not matter to
    // them. For the others it would leave a fragment such as a bare "*".
    if (innerName.empty() && tag != DW_TAG_base_type && tag != DW_TAG_structure_type &&
        tag != DW_TAG_class_type && tag != DW_TAG_union_type && tag != DW_TAG_enumeration_type &&
        tag != DW_TAG_typedef)
        return {};
    switch (tag) {
    case DW_TAG_pointer_type: return innerName + "*";
    case DW_TAG_reference_type: return innerName + "&";
    case DW_TAG_rvalue_reference_type: return innerName + "&&";
    case DW_TAG_const_type: return "const " + innerName;
    case DW_TAG_volatile_type: return innerName;
    case DW_TAG_array_type: return innerName + "[]";
    default: return NameOf(&type);
    }
}

uint64_t ByteSize(Dwarf_Die* type)
{
    const int tag = dwarf_tag(type);
    // Pointer and reference DIEs may carry no size, so the process's own pointer size is used.
    if (tag == DW_TAG_pointer_type || tag == DW_TAG_reference_type || tag == DW_TAG_rvalue_reference_type ||
        tag == DW_TAG_ptr_to_member_type)
        return sizeof(void*);
    const int size = dwarf_bytesize(type);
    // An unknown size comes back negative and turns into 0, for which ValueText prints no value.
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

Dwarf_Word Encoding(Dwarf_Die* type)
{
    Dwarf_Attribute attribute;
    Dwarf_Word encoding = 0;
    // Enumerations, pointers and the like get 0, which equals none of the encodings tested for in
    // this file, so they print as plain hexadecimal.
    if (dwarf_tag(type) != DW_TAG_base_type ||
        dwarf_formudata(dwarf_attr(type, DW_AT_encoding, &attribute), &encoding) != 0)
        return 0;
    return encoding;
}

bool PointsToChar(Dwarf_Die* type)
{
    if (dwarf_tag(type) != DW_TAG_pointer_type) return false;
    Dwarf_Die pointee, peeled;
    // The pointee is peeled as well, so that a pointer to const char or to a typedef of char
    // counts too.
    if (!TypeOf(type, &pointee) || !Peeled(pointee, &peeled)) return false;
    const Dwarf_Word encoding = Encoding(&peeled);
    return encoding == DW_ATE_signed_char || encoding == DW_ATE_unsigned_char ||
           (encoding == DW_ATE_signed && ByteSize(&peeled) == 1);
}

// At most 31 characters of a text as one line of the report: control
// characters are escaped.
std::string Printable(const char (&chars)[kTextBytes])
{
    std::string text;
    for (size_t i = 0; i + 1 < kTextBytes && chars[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(chars[i]);
        if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '\t') text += "\\t";
        else if (c < 0x20 || c == 0x7F) text += '?';
        else text += static_cast<char>(c);
    }
    return text;
}

// " = value" by the value's size and kind; nothing for other sizes.
std::string ValueText(Dwarf_Die* type, uint64_t address, bool& readable)
{
    const uint64_t size = ByteSize(type);
    char text[96] = {};
    readable = true;
    // An unsupported size is not a failed read: readable stays true and the variable is listed
    // with its type alone. Only a failed read sets it to false.
    if (size != 1 && size != 2 && size != 4 && size != 8) return {};
    unsigned char bytes[8] = {};
    if (!ReadMemory(address, bytes, size)) {
        readable = false;
        return {};
    }
    const bool isFloat = Encoding(type) == DW_ATE_float;
    if (size == 1) {
        // Integers print as their raw bits in hexadecimal without sign: 255 gives " = FF", and a
        // 4-byte -1 gives " = FFFFFFFF".
        std::snprintf(text, sizeof(text), " = %X", static_cast<unsigned>(bytes[0]));
    } else if (size == 2) {
        uint16_t value;
        std::memcpy(&value, bytes, 2);
        std::snprintf(text, sizeof(text), " = %X", static_cast<unsigned>(value));
    } else if (size == 4) {
        uint32_t value;
        std::memcpy(&value, bytes, 4);
        if (isFloat) {
            float number;
            std::memcpy(&number, bytes, 4);
            std::snprintf(text, sizeof(text), " = %f", static_cast<double>(number));
        } else {
            std::snprintf(text, sizeof(text), " = %X", value);
        }
    } else {
        uint64_t value;
        std::memcpy(&value, bytes, 8);
        if (isFloat) {
            double number;
            std::memcpy(&number, bytes, 8);
            // A huge double takes over 300 digits in this format; snprintf then cuts the text to
            // fit the buffer.
            std::snprintf(text, sizeof(text), " = %lf", number);
        } else if (PointsToChar(type)) {
            char chars[kTextBytes] = {};
            // All 32 bytes must be readable, so a short string just before an unmapped page shows
            // its address. A null pointer takes the same way out and prints " = 0".
            if (value != 0 && ReadMemory(value, chars, sizeof(chars))) return " = \"" + Printable(chars) + "\"";
            std::snprintf(text, sizeof(text), " = %" PRIX64, value);
        } else {
            std::snprintf(text, sizeof(text), " = %" PRIX64, value);
        }
    }
    return text;
}

// A base class counts as a member, so a derived class with none of its own is still expanded. A
// type without either is handled as a single value.
bool HasDataMembers(Dwarf_Die* type)
{
    const int tag = dwarf_tag(type);
    if (tag != DW_TAG_structure_type && tag != DW_TAG_class_type && tag != DW_TAG_union_type) return false;
    Dwarf_Die child;
    if (dwarf_child(type, &child) != 0) return false;
    do {
        if (dwarf_tag(&child) == DW_TAG_member || dwarf_tag(&child) == DW_TAG_inheritance) return true;
    } while (dwarf_siblingof(&child, &child) == 0);
    return false;
}

bool MemberOffset(Dwarf_Die* member, uint64_t& offset)
{
    Dwarf_Attribute attribute;
    Dwarf_Word value = 0;
    if (dwarf_tag(member) == DW_TAG_member && !dwarf_attr(member, DW_AT_data_member_location, &attribute)) {
        offset = 0; // a union's members
        // A static member has no location either, but it is marked external or as a declaration.
        // It lies outside the object, so it is refused here.
        return !dwarf_hasattr(member, DW_AT_external) && !dwarf_hasattr(member, DW_AT_declaration);
    }
    // The place of a virtual base is an expression and not a constant, so the conversion fails and
    // the base is left out.
    if (dwarf_formudata(dwarf_attr(member, DW_AT_data_member_location, &attribute), &value) != 0) return false;
    offset = value;
    return true;
}

// The type's name, then its members on lines of their own, or its value.
void AppendTypeText(std::string& text, Dwarf_Die type, uint64_t address, int depth, bool& readable)
{
    const std::string name = TypeName(type);
    if (!name.empty()) text += " " + name;
    Dwarf_Die peeled;
    if (!Peeled(type, &peeled)) return;
    if (!HasDataMembers(&peeled)) {
        bool ok = true;
        text += ValueText(&peeled, address, ok);
        // Only the variable itself can be reported as unreadable. A member that cannot be read
        // just goes without a value, and its siblings are still listed.
        if (depth == 0) readable = ok;
        return;
    }
    // At the depth limit the type's name is already written, but its members are not.
    if (depth >= kMaxDepth) return;
    Dwarf_Die member;
    if (dwarf_child(&peeled, &member) != 0) return;
    int listed = 0;
    do {
        const int tag = dwarf_tag(&member);
        // In this loop, continue still runs the condition, which moves on to the next sibling.
        if (tag != DW_TAG_member && tag != DW_TAG_inheritance) continue;
        uint64_t offset = 0;
        Dwarf_Die memberType;
        if (!MemberOffset(&member, offset) || !TypeOf(&member, &memberType)) continue;
        // Text beyond kMaxText would be cut by WriteVariable anyway, so stopping here saves
        // reading memory for it.
        if (++listed > CCrashVariables::kMaxMembers || text.size() > kMaxText) break;
        text += "\r\n";
        // A variable's own line starts with one tab, its members with two, and theirs with three.
        text.append(static_cast<size_t>(depth) + 2, '\t');
        text += tag == DW_TAG_inheritance ? "(base)" : NameOf(&member);
        // Offsets add up on the way down: in an object at 0x1000, a member at 8 with a field at 4
        // leads to a read at 0x100C.
        AppendTypeText(text, memberType, address + offset, depth + 1, readable);
    } while (dwarf_siblingof(&member, &member) == 0);
}

// Where a variable lives: an address, or nothing (a register, pieces, not
// live at the address).
bool VariableAddress(Dwarf_Die* variable, Dwarf_Addr pc, uint64_t bias, uint64_t frameBase, uint64_t& address)
{
    Dwarf_Attribute attribute;
    if (!dwarf_attr_integrate(variable, DW_AT_location, &attribute)) return false;
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    // Only a place given by a single operation is understood. Thread-local variables, for example,
    // need several and are left out.
    if (dwarf_getlocation_addr(&attribute, pc, &ops, &count, 1) <= 0 || count != 1) return false;
    switch (ops[0].atom) {
    case DW_OP_addr:
        // The recorded address is the one in the file: 0x4010 with a bias of 0x555500000000 lies
        // at 0x555500004010.
        address = ops[0].number + bias;
        return true;
    case DW_OP_fbreg:
        if (frameBase == 0) return false;
        // The offset is signed, as locals usually lie below the frame base: -20 from 0x7FFE0100
        // gives 0x7FFE00EC.
        address = frameBase + static_cast<uint64_t>(static_cast<int64_t>(ops[0].number));
        return true;
    default: return false;
    }
}

// The frame base of a function: its canonical frame address where the
// debug information says so (what GCC and clang write).
uint64_t FrameBase(Dwarf_Die* function, Dwarf_Addr pc, uint64_t cfa)
{
    Dwarf_Attribute attribute;
    if (!dwarf_attr_integrate(function, DW_AT_frame_base, &attribute)) return 0;
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    if (dwarf_getlocation_addr(&attribute, pc, &ops, &count, 1) <= 0 || count != 1) return 0;
    // Any other form, such as a register, gives 0, and VariableAddress then refuses the
    // frame-relative variables.
    return ops[0].atom == DW_OP_call_frame_cfa ? cfa : 0;
}

// One call may print many lines, since the members are joined into the text with their own line
// ends. An unreadable variable gets a short notice in place of its text.
void WriteVariable(CCrashLineWriter& out, const char* prefix, const std::string& name, Dwarf_Die* variable,
                   uint64_t address)
{
    std::string text = std::string(prefix) + "'" + name + "'";
    Dwarf_Die type;
    bool readable = true;
    if (TypeOf(variable, &type)) AppendTypeText(text, type, address, 0, readable);
    if (!readable) {
        out.Line("\tpunting on symbol %s", name.c_str());
        return;
    }
    if (text.size() > kMaxText) text.resize(kMaxText);
    out.Line("\t%s", text.c_str());
}

struct SGlobalWalk {
    CCrashLineWriter* pOut;
    uint64_t nBias;
    // Runtime addresses already handled, shared by all units of the module, so that a variable
    // described in several units is printed once.
    std::set<uint64_t> seen;
};

// Goes down into namespaces only; the insides of types and functions are not searched.
void WriteGlobalsUnder(Dwarf_Die* parent, SGlobalWalk& walk, int depth)
{
    Dwarf_Die child;
    if (depth > 16 || dwarf_child(parent, &child) != 0) return;
    do {
        const int tag = dwarf_tag(&child);
        if (tag == DW_TAG_namespace) {
            WriteGlobalsUnder(&child, walk, depth + 1);
            continue;
        }
        if (tag != DW_TAG_variable) continue;
        uint64_t address = 0;
        // No pc or frame exists here, so fixed addresses are what gets through. The address test
        // comes first, so pure declarations, which have no location, never enter the set.
        if (!VariableAddress(&child, 0, walk.nBias, 0, address) || !walk.seen.insert(address).second) continue;
        const std::string name = QualifiedName(&child);
        if (name.empty()) continue;
        WriteVariable(*walk.pOut, "", name, &child, address);
    } while (dwarf_siblingof(&child, &child) == 0);
}

} // namespace

// Writes nothing when the module, its debug information or an enclosing function cannot be found.
// The scopes are innermost first, so counting down from the function's index goes inwards.
void CCrashVariables::WriteFrame(CCrashLineWriter& out, uint64_t pc, uint64_t cfa)
{
    if (!m_pDwfl) return;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, pc);
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = module ? dwfl_module_addrdie(module, pc, &bias) : nullptr;
    if (!unit) return;
    Dwarf_Die* scopes = nullptr;
    const int count = dwarf_getscopes(unit, pc - bias, &scopes);
    int function = -1;
    for (int i = 0; i < count && function < 0; ++i)
        if (dwarf_tag(&scopes[i]) == DW_TAG_subprogram) function = i;
    if (function >= 0) {
        const uint64_t frameBase = FrameBase(&scopes[function], pc - bias, cfa);
        // The function's own parameters and locals first, then those of the
        // blocks and inlined calls nearer the address.
        for (int i = function; i >= 0; --i) {
            Dwarf_Die child;
            if (dwarf_child(&scopes[i], &child) != 0) continue;
            do {
                const int tag = dwarf_tag(&child);
                if (tag != DW_TAG_formal_parameter && tag != DW_TAG_variable) continue;
                uint64_t address = 0;
                // The bias is passed along because a static local has a fixed address, which needs
                // it, while the others use the frame base.
                if (!VariableAddress(&child, pc - bias, bias, frameBase, address)) continue;
                const std::string name = NameOf(&child);
                if (name.empty()) continue;
                WriteVariable(out, tag == DW_TAG_formal_parameter ? "Parameter " : "Local ", name, &child, address);
            } while (dwarf_siblingof(&child, &child) == 0);
        }
    }
    std::free(scopes);
}

void CCrashVariables::WriteGlobals(CCrashLineWriter& out, uint64_t address)
{
    if (!m_pDwfl) return;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, address);
    Dwarf_Addr bias = 0;
    Dwarf* dwarf = module ? dwfl_module_getdwarf(module, &bias) : nullptr;
    if (!dwarf) return;
    SGlobalWalk walk{&out, bias, {}};
    Dwarf_Off offset = 0, next = 0;
    size_t headerSize = 0;
    // Each call gives the start of the following unit in `next`; the unit's own DIE stands right
    // after its header, hence offset plus header size.
    while (dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        if (dwarf_offdie(dwarf, offset + headerSize, &unit)) WriteGlobalsUnder(&unit, walk, 0);
        offset = next;
    }
}
