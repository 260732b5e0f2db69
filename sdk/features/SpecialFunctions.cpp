// The text-based feature functions, registers named by a text, the
// camera's maintenance mode, the scan settings and small utilities.
#include "features/SpecialFunctions.h"

#include "core/HandleMap.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "features/FeatureAccess.h"
#include "features/Guarded.h"
#include "kyrAcquisition.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "gentl/GenTLException.h"
#include "gentl/TLDevice.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace KYR {

extern "C" {
// These settings belong to the process, not to a camera, so a change made through one handle shows
// for all of them. The functions here touch them, the last image and the statistics under
// m_scanSettingsMutex; the stop flags are kept per handle and have a mutex of their own.
uint64_t m_scanTimeout = 3000;
bool m_bUseFilterDriver = true;
bool m_retryScan = false;
int64_t m_height = 0;
kyrImageInfo m_lastImgInfo = {0, 0, 0, 0, 0};
kyrAcquistionStatistics m_statistic = {0, 0, 0, 0, 0};
std::mutex m_scanSettingsMutex;
std::map<kyrHandle, bool> m_stopScanImg;
std::mutex m_stopScanImgMutex;
}

namespace legacy {

namespace {

// Plain range tests instead of std::isxdigit, so neither the locale nor a negative char value can
// affect the answer.
bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Takes bare digits without a prefix: "1F" gives 31, while "0x1F" is refused for its "x". The
// digits are checked first because std::stoull alone would also accept leading blanks, a sign or a
// prefix. An empty text gives no value.
std::optional<uint64_t> parseHex(const std::string& text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), isHexDigit)) {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, 16);
        if (used != text.size()) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(value);
    } catch (const std::exception&) {
        return std::nullopt; // beyond 64 bits
    }
}

// A minus is taken off, the digits are read as a magnitude and the result is negated in unsigned
// arithmetic. "-1" becomes 0 - 1, which is 0xFFFFFFFFFFFFFFFF, and a cast to int64_t turns that
// back into -1. A lone "-" leaves no digits and is refused, as is a "+".
std::optional<uint64_t> parseDecimal(const std::string& text)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) {
        return std::nullopt;
    }
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(digits, &used, 10);
        if (used != digits.size()) {
            return std::nullopt;
        }
        return negative ? static_cast<uint64_t>(0) - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The marker decides the base: "0x10" gives 16 and "10" gives 10. "0x" alone gives no value,
// because parseHex refuses the empty rest. A null text is allowed and gives no value either.
std::optional<uint64_t> parseRegisterText(const char* text)
{
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string s(text);
    size_t x = s.find('x');
    if (x == std::string::npos) {
        x = s.find('X');
    }
    if (x != std::string::npos) {
        return parseHex(s.substr(x + 1));
    }
    return parseDecimal(s);
}

// An unset variable, a malformed text and a number above 32 bits all give no value, so
// setMaintenanceMode can refuse to go on instead of writing some fallback code. "0x" alone fails
// the length test, falls to the decimal branch and is refused there for its "x".
std::optional<uint32_t> defaultMaintenanceCode()
{
    const char* text = std::getenv(MAINTENANCE_CODE_VARIABLE);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string s(text);
    std::optional<uint64_t> value;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        value = parseHex(s.substr(2));
    } else if (!s.empty() && s[0] != '-') {
        // The minus is refused here because parseDecimal would wrap it: a negative number close to
        // -2^64 would come out small and pass the 32-bit test below.
        value = parseDecimal(s);
    }
    if (!value || *value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*value);
}

// Returns a copy made under the lock, so the caller can work with the four values without holding
// the mutex. Later changes do not reach that copy.
ScanSettings scanSettings()
{
    std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
    return ScanSettings{m_scanTimeout, m_bUseFilterDriver, m_retryScan, m_height};
}

// Supplies the record that kyrGetLastImageInfo hands out; the shared mutex keeps a reader from
// seeing half of the old record and half of the new one.
void storeLastImage(const kyrImageInfo& info)
{
    std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
    m_lastImgInfo = info;
}

} // namespace legacy

namespace {

using legacy::parseDecimal;
using legacy::parseHex;

// The four bytes go into `value` as kyrReadMemory delivers them; no byte order is converted here.
// The same holds for writeRegister in the other direction.
kyrErr readRegister(kyrHandle handle, uint64_t address, uint32_t& value)
{
    return kyrReadMemory(handle, address, reinterpret_cast<char*>(&value), sizeof(value));
}

kyrErr writeRegister(kyrHandle handle, uint64_t address, uint32_t value)
{
    return kyrWriteMemory(handle, address, reinterpret_cast<const char*>(&value), sizeof(value));
}

// The record starts zeroed, so its texts are empty and its numbers defined even where a query
// fills only part of it.
std::unique_ptr<kyrFeatureParameter> newParameter()
{
    auto record = std::make_unique<kyrFeatureParameter>();
    std::memset(record.get(), 0, sizeof(kyrFeatureParameter));
    return record;
}

// The integer rule of the text writer: hexadecimal after an "x" (searched
// first) or "X", otherwise decimal.
std::optional<uint64_t> parseIntegerText(const std::string& text)
{
    size_t x = text.find('x');
    if (x == std::string::npos) {
        x = text.find('X');
    }
    if (x != std::string::npos) {
        return parseHex(text.substr(x + 1));
    }
    return parseDecimal(text);
}

// Asks for the feature's type first and lets it choose the conversion and the typed setter. A text
// that does not suit the type is refused before anything is written. `value` must not be null,
// since a std::string is built from it; kyrSetFeatureOnModule checks that.
kyrErr setFromText(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level)
{
    auto parameter = newParameter();
    const kyrErr described = kyrGetFeatureParameter(handle, name, parameter.get(), level);
    if (described != KYR_SUCCESS) {
        return described;
    }
    const std::string text(value);
    switch (parameter->type) {
    case KYR_BOOLEAN_TYPE:
        // Exactly "0" or "1" counts, the same texts that textOfFeature returns for a boolean;
        // "true" is refused.
        if (text != "0" && text != "1") {
            return KYR_ERR_INVALID_PARAMETER;
        }
        return kyrSetFeatureBool(handle, name, text == "1", level);
    case KYR_INT_TYPE: {
        const auto number = parseIntegerText(text);
        if (!number) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        // The cast restores the sign that parseDecimal wrapped: "-5" arrives as 2^64 - 5 and
        // becomes -5. By the same step "0xFFFFFFFFFFFFFFFF" sets -1, so the hexadecimal form can
        // express negative numbers as their bits.
        return kyrSetFeatureInt(handle, name, static_cast<int64_t>(*number), level);
    }
    case KYR_FLOAT_TYPE: {
        // The permitted characters leave out the exponent, so "1e3" is refused while "-1.5"
        // passes.
        const bool allowed =
            std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
        if (!allowed) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        return kyrSetFeatureFloat(handle, name, std::strtod(text.c_str(), nullptr), level);
    }
    case KYR_STRING_TYPE:
    case KYR_ENUMERATION_TYPE:
        return kyrSetFeatureString(handle, name, value, level);
    case KYR_COMMAND: {
        kyrErr result = KYR_SUCCESS;
        // The value text plays no part for a command. A failing command is tried up to five times
        // without a wait in between, and the code of the last attempt is returned.
        for (int attempt = 0; attempt < 5; ++attempt) {
            result = kyrExecuteCommand(handle, name, level);
            if (result == KYR_SUCCESS) {
                break;
            }
        }
        return result;
    }
    case KYR_REGISTER: {
        // The register receives the text's bytes, zero-padded to its length;
        // nothing past the caller's text is read.
        size_t length = 0;
        // The null buffer asks for the length alone, which the buffer below needs. With a length
        // of 8 the text "AB" is written as its two bytes and six zeros; a text of 10 characters is
        // cut to its first 8.
        const kyrErr asked = kyrGetFeatureReg(handle, name, nullptr, &length, level);
        if (asked != KYR_SUCCESS) {
            return asked;
        }
        if (length == 0) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        std::vector<char> contents(length, '\0');
        std::memcpy(contents.data(), text.data(), std::min(length, text.size()));
        return kyrSetFeatureReg(handle, name, contents.data(), length, level);
    }
    default:
        return KYR_ERR_INVALID_PARAMETER;
    }
}

// The feature's value as a text; empty with the failure's code.
kyrErr textOfFeature(kyrHandle handle, const char* name, kyrModuleLevel level, std::string& out)
{
    out.clear();
    auto parameter = newParameter();
    const kyrErr described = kyrGetFeatureParameter(handle, name, parameter.get(), level);
    if (described != KYR_SUCCESS) {
        return described;
    }
    char text[KYR_TEXT_SIZE] = {0};
    switch (parameter->type) {
    case KYR_BOOLEAN_TYPE: {
        bool value = false;
        const kyrErr err = kyrGetFeatureBool(handle, name, &value, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        out = value ? "1" : "0";
        return KYR_SUCCESS;
    }
    case KYR_INT_TYPE: {
        int64_t value = 0;
        const kyrErr err = kyrGetFeatureInt(handle, name, &value, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        if (parameter->representation == KYR_REPRESENTATION_HEX_NUMBER) {
            const unsigned long long bits = static_cast<unsigned long long>(value);
            // Up to 0xFFFFFFFF the number is padded to eight digits, above that to sixteen: 255
            // gives "0x000000ff" and 0x100000000 gives "0x0000000100000000". A negative value
            // takes the short format, but eight is only a minimum width, so -1 still prints all
            // sixteen digits.
            std::snprintf(text, sizeof(text), value > 0xFFFFFFFFll ? "0x%016llx" : "0x%08llx", bits);
        } else {
            std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
        }
        out = text;
        return KYR_SUCCESS;
    }
    case KYR_FLOAT_TYPE: {
        double value = 0.0;
        const kyrErr err = kyrGetFeatureFloat(handle, name, &value, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        const int precision = parameter->displayPrecision;
        // The precision fills the star in the format. For 3.14159 and a precision of 2, fixed
        // gives "3.14", scientific gives "3.14e+00" and the general form gives "3.1", since there
        // the precision counts significant digits instead of decimals.
        const char* format = parameter->displayNotation == KYR_NOTATION_FIXED        ? "%.*lf"
                             : parameter->displayNotation == KYR_NOTATION_SCIENTIFIC ? "%.*le"
                                                                                     : "%.*lg";
        std::snprintf(text, sizeof(text), format, precision, value);
        out = text;
        return KYR_SUCCESS;
    }
    case KYR_STRING_TYPE: {
        // On the way in, `length` tells the call how much room `text` has.
        size_t length = sizeof(text);
        const kyrErr err = kyrGetFeatureString(handle, name, text, &length, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // Forces an end inside the buffer, so that the assignment below stops there even if the
        // text filled it completely.
        text[sizeof(text) - 1] = '\0';
        out = text;
        return KYR_SUCCESS;
    }
    case KYR_ENUMERATION_TYPE: {
        auto current = newParameter();
        const kyrErr err = kyrGetFeatureEnum(handle, name, current.get(), level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        current->valueString[KYR_TEXT_SIZE - 1] = '\0';
        out = current->valueString;
        return KYR_SUCCESS;
    }
    case KYR_COMMAND: {
        // Asks for the state only, so reading a command as a text does not execute it: "1" while
        // it is active, otherwise "0".
        bool active = false;
        const kyrErr err = kyrIsCommandActive(handle, name, &active, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        out = active ? "1" : "0";
        return KYR_SUCCESS;
    }
    case KYR_REGISTER: {
        size_t length = 0;
        kyrErr err = kyrGetFeatureReg(handle, name, nullptr, &length, level);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // A register longer than the buffer is refused and not cut, so the caller does not take a
        // part for the whole.
        if (length > KYR_TEXT_SIZE) {
            return KYR_ERR_INVALID_PARAMETER;
        }
        if (length > 0) {
            // Exactly the register's length is read; the rest stays zero.
            err = kyrGetFeatureReg(handle, name, text, &length, level);
            if (err != KYR_SUCCESS) {
                return err;
            }
        }
        // A register that fills the buffer has no terminating zero, hence the bounded length. The
        // text ends at the first zero byte: the bytes "AB", zero, "C" give "AB".
        out.assign(text, strnlen(text, sizeof(text)));
        return KYR_SUCCESS;
    }
    default:
        return KYR_ERR_INVALID_PARAMETER;
    }
}

// The state of one walk through the feature tree, which fills the caller's array in the order of
// the visit. `info->features` must have room for `capacity` records and `info->featureCount` must
// start at 0, since it is the index of the next record. `seen` lets a feature that stands below
// several categories into the list once, and `record` is reused for the queries to spare an
// allocation per feature.
struct FeatureListWalk {
    kyrHandle handle;
    kyrFeatureListInfo* info;
    size_t capacity;
    bool includeInvisible;
    std::set<std::string> seen;
    kyrErr result = KYR_SUCCESS;
    bool overflow = false;
    std::unique_ptr<kyrFeatureParameter> record = newParameter();

    // Depth first with a stack of our own, so that no chain of categories
    // can exhaust the thread's stack. A child that is one of its own
    // ancestors closes a cycle: one warning names it and the walk goes on
    // without it.
    void visit(const std::string& start, uint32_t startLevel)
    {
        // One open category. `next` is the index of the child to ask for, so the walk resumes at
        // the right sibling when it returns from a subtree. `level` is the level given to the
        // children, not the node's own.
        struct Node {
            std::string name;
            uint32_t level;
            uint32_t next;
        };
        std::vector<Node> path{Node{start, startLevel, 0}};
        std::set<std::string> onPath{start};
        std::set<std::string> cycles;
        while (!path.empty()) {
            Node& node = path.back();
            char name[255] = {0};
            kyrFeatureType type = KYR_UNKNOWN_TYPE;
            // One child is asked for per round, and the index moves on before the answer is looked
            // at, so each `continue` below leads to the next sibling. A call that fails counts as
            // the end of the children. The name has to leave `onPath` before pop_back, because
            // `node` refers to the element that pop_back destroys.
            if (kyrIterateFeatureTree(handle, node.name.c_str(), node.next++, name, sizeof(name), &type,
                                      KYR_REMOTE_DEVICE_MODULE) != KYR_SUCCESS) {
                onPath.erase(node.name);
                path.pop_back();
                continue;
            }
            name[sizeof(name) - 1] = '\0';
            if (type == KYR_UNKNOWN_TYPE) {
                continue;
            }
            // This test has to come before the one on `seen`: a category on the path below the
            // start is already in `seen`, and a cycle would pass silently as a repetition. If A
            // holds B and B holds A, the second A is met while A is still on the path. `cycles`
            // limits the warning to one per name.
            if (onPath.count(name) != 0) {
                if (cycles.insert(name).second) {
                    KLOG_WARNING << "The feature " << name
                                 << " is listed below itself (a cycle in the device description); the feature "
                                    "list leaves it out there.";
                }
                continue;
            }
            // The feature stays where the walk first met it, with that tree level.
            if (seen.count(name) != 0) {
                continue;
            }
            result = kyrGetFeatureParameter(handle, name, record.get(), KYR_REMOTE_DEVICE_MODULE);
            // A feature left out here is not descended into either, so its children appear only if
            // another path leads to them.
            if (!record->isFeature || (record->visibility == KYR_VISIBILITY_INVISIBLE && !includeInvisible)) {
                continue;
            }
            seen.insert(name);
            const uint32_t level = node.level;
            // The walk goes on after the array is full but writes nothing more, and `overflow`
            // tells getFeatureList about it. The records already written stay as they are.
            if (static_cast<size_t>(info->featureCount) >= capacity) {
                overflow = true;
                continue;
            }
            kyrFeatureParameter& entry = info->features[info->featureCount];
            entry.type = record->type;
            boundedCopy(entry.name, 200, name);
            // "Root" itself is not listed. It starts with level 0 for its children, so the top
            // categories get 0 and the features directly below them 1.
            entry.treeLevel = level;
            ++info->featureCount;
            // The largest level is kept in 8 bits: deeper trees report 255.
            info->maxLevel = static_cast<uint8_t>(std::max<uint32_t>(info->maxLevel, std::min<uint32_t>(level, 255)));
            // Each listed feature is treated as a possible category: one without children is taken
            // off the path again when its first child query fails.
            if (name[0] != '\0') {
                onPath.insert(name);
                path.push_back(Node{name, level + 1, 0}); // `node` is not used after this
            }
        }
    }
};

// Null `features` is accepted together with a capacity of 0; a tree with at least one listed
// feature then ends in KYR_ERR_WRONG_BUFFER_SIZE. Both counters are reset before the walk, which
// uses the count as its write index, so they read 0 if the walk fails at once.
kyrErr getFeatureList(kyrHandle handle, kyrFeatureListInfo* info, size_t capacity, int includeInvisible)
{
    if (info == nullptr || (info->features == nullptr && capacity > 0)) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    info->featureCount = 0;
    info->maxLevel = 0;
    return guarded("Failed to get feature list!", [&] {
        FeatureListWalk walk{handle, info, capacity, includeInvisible != 0, {}};
        walk.visit("Root", 0);
        // Too little room outranks the code of the queries. `featureCount` then holds the number
        // of records written, not the number needed.
        if (walk.overflow) {
            KLOG_WARNING << "The feature list holds more features than the caller's " << capacity << " records.";
            return KYR_ERR_WRONG_BUFFER_SIZE;
        }
        return walk.result;
    });
}

// Joins the entries with blanks, as in "Mono8 RGB8". Display names may contain blanks themselves,
// so they are put in angle brackets, as in "<Mono 8> <RGB 8>", to keep them apart.
kyrErr allEnums(kyrHandle handle, const char* name, std::string& out, bool withDisplayNames)
{
    auto parameter = newParameter();
    const kyrErr described = kyrGetFeatureParameter(handle, name, parameter.get(), KYR_REMOTE_DEVICE_MODULE);
    if (described != KYR_SUCCESS) {
        return described;
    }
    kyrErr result = KYR_SUCCESS;
    auto entry = newParameter();
    for (uint32_t i = 0; i < parameter->enumCounter; ++i) {
        result = kyrGetFeatureEnumEntryByIndex(handle, name, static_cast<int32_t>(i), entry.get(),
                                               KYR_REMOTE_DEVICE_MODULE);
        if (result != KYR_SUCCESS) {
            continue;
        }
        entry->displayName[KYR_TEXT_SIZE - 1] = '\0';
        entry->valueString[KYR_TEXT_SIZE - 1] = '\0';
        out += withDisplayNames ? "<" + std::string(entry->displayName) + ">" : std::string(entry->valueString);
        if (i + 1 < parameter->enumCounter) {
            out += " ";
        }
    }
    return result;
}

// A direct read goes straight to the address. Otherwise the address is first written to one
// register and the value then fetched from another, so the order of the two accesses matters, and
// a failed address write ends the call before a value for some earlier address is read. convert
// limits the address to 32 bits.
kyrErr registerValue(kyrHandle handle, const char* addressText, bool direct, uint32_t& value)
{
    uint32_t address = 0;
    const kyrErr converted = convert(addressText, &address);
    if (converted != KYR_SUCCESS) {
        return converted;
    }
    if (direct) {
        return readRegister(handle, address, value);
    }
    const kyrErr written = writeRegister(handle, legacy::INDIRECT_READ_ADDRESS_REGISTER, address);
    if (written != KYR_SUCCESS) {
        return written;
    }
    return readRegister(handle, legacy::INDIRECT_READ_DATA_REGISTER, value);
}

// Turns a numeric pixel format into the entry name that the "PixelFormat" feature is set by. A
// code without a case gives "RGB8", so the result is not null and can go straight to
// kyrSetFeature.
const char* pixelFormatName(uint32_t format)
{
    switch (format) {
    case 0x01080001: return "Mono8";
    case 0x01100003: return "Mono10";
    case 0x01100005: return "Mono12";
    case 0x010A0046: return "Mono10p";
    case 0x010C0047: return "Mono12p";
    case 0x02180015: return "BGR8";
    case 0x02200016: return "RGBa8";
    case 0x02200017: return "BGRa8";
    case 0x0220001D: return "RGB10p32";
    case 0x02300018: return "RGB10";
    case 0x0230001A: return "RGB12";
    case 0x0230001B: return "BGR12";
    default: return "RGB8";
    }
}

// Declared ahead because the exported wrappers call these before their definitions; each wrapper
// runs its function inside `guarded`.
kyrErr getRegisterValueSized(kyrHandle handle, const char* address, char* text, size_t size, bool direct);
kyrErr setRegisterValue(kyrHandle handle, const char* address, const char* value, bool direct);
kyrErr setMaintenanceMode(kyrHandle handle, bool enable, uint64_t address, int32_t accessCode);
kyrErr setImageParameter(kyrHandle handle, const kyrImageInfo* image, uint64_t scanTimeout, bool useFilterDriver,
                         bool retryScan);

} // namespace

extern "C" {

// `capacity` counts records, not bytes.
kyrErr kyrGetFeatureListSized(kyrHandle handle, kyrFeatureListInfo* info, size_t capacity, int includeInvisible)
{
    return getFeatureList(handle, info, capacity, includeInvisible);
}

// The capacity passed on is the largest number of records whose size in bytes still fits a size_t.
// It therefore acts as no limit, and the caller has to know the number of features beforehand.
kyrErr kyrGetFeatureList(kyrHandle handle, kyrFeatureListInfo* info, int includeInvisible)
{
    // The caller's array has room for every feature by this function's contract.
    return getFeatureList(handle, info, SIZE_MAX / sizeof(kyrFeatureParameter), includeInvisible);
}

// Null is refused here because setFromText builds a std::string from the value.
kyrErr kyrSetFeatureOnModule(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level)
{
    if (value == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    return guarded("Failed to set feature from text!", [&] { return setFromText(handle, name, value, level); });
}

kyrErr kyrSetFeature(kyrHandle handle, const char* name, const char* value)
{
    return kyrSetFeatureOnModule(handle, name, value, KYR_REMOTE_DEVICE_MODULE);
}

// The text is emptied before the query and again on failure, so a caller who ignores the code
// reads an empty string. A size of 0 is refused, as there is no room even for the terminating
// zero.
kyrErr kyrGetFeatureOnModuleSized(kyrHandle handle, const char* name, char* text, size_t size, kyrModuleLevel level)
{
    if (text == nullptr || size == 0) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    text[0] = '\0';
    std::string value;
    const kyrErr result =
        guarded("Failed to get feature as text!", [&] { return textOfFeature(handle, name, level, value); });
    if (result != KYR_SUCCESS) {
        text[0] = '\0';
        return result;
    }
    boundedCopy(text, std::min(size, KYR_MAX_BOUNDED_COPY), value.c_str());
    return KYR_SUCCESS;
}

// The caller's buffer must have KYR_TEXT_SIZE bytes; its real size cannot be checked here.
kyrErr kyrGetFeatureOnModule(kyrHandle handle, const char* name, char* text, kyrModuleLevel level)
{
    return kyrGetFeatureOnModuleSized(handle, name, text, KYR_TEXT_SIZE, level);
}

kyrErr kyrGetFeature(kyrHandle handle, const char* name, char* text)
{
    return kyrGetFeatureOnModuleSized(handle, name, text, KYR_TEXT_SIZE, KYR_REMOTE_DEVICE_MODULE);
}

kyrErr kyrGetFeatureAllEnumsSized(kyrHandle handle, const char* name, char* text, size_t size, bool withDisplayNames)
{
    if (text == nullptr || size == 0) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    text[0] = '\0';
    std::string joined;
    const kyrErr result =
        guarded("Failed to get enumeration entries!", [&] { return allEnums(handle, name, joined, withDisplayNames); });
    // A list that does not fit is refused whole, since a cut one could end in half an entry. Ten
    // characters need a size of 11 for the terminating zero, so a size of 10 is refused and `text`
    // stays empty.
    if (joined.size() >= size) {
        KLOG_WARNING << "The entries of " << textForLog(name) << " need " << joined.size() + 1
                     << " bytes; the caller gave " << size << ".";
        return KYR_ERR_WRONG_BUFFER_SIZE;
    }
    std::memcpy(text, joined.c_str(), joined.size() + 1);
    return result;
}

kyrErr kyrGetFeatureAllEnums(kyrHandle handle, const char* name, char* text, bool withDisplayNames)
{
    // The caller provides room for all entries by this function's contract.
    return kyrGetFeatureAllEnumsSized(handle, name, text, SIZE_MAX, withDisplayNames);
}

kyrErr kyrGetRegisterValueSized(kyrHandle handle, const char* address, char* text, size_t size, bool direct)
{
    return guarded("Failed to read register!", [&] { return getRegisterValueSized(handle, address, text, size, direct); });
}

} // extern "C"

namespace {

kyrErr getRegisterValueSized(kyrHandle handle, const char* address, char* text, size_t size, bool direct)
{
    if (text == nullptr || size == 0) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    const kyrErr err = registerValue(handle, address, direct, value);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // The longest result, "0x" with eight digits and the terminating zero, takes 11 of the 16
    // bytes.
    char formatted[16];
    // Four digits are the minimum, not the width of the register: 0x1F gives "0x001f" and
    // 0x12345678 gives "0x12345678".
    const int length = std::snprintf(formatted, sizeof(formatted), "0x%04" PRIx32, value);
    // Exactly the text and its terminating zero; a text that does not fit
    // leaves the destination empty.
    if (static_cast<size_t>(length) + 1 > size) {
        text[0] = '\0';
    } else {
        std::memcpy(text, formatted, static_cast<size_t>(length) + 1);
    }
    return KYR_SUCCESS;
}

} // namespace

extern "C" {

kyrErr kyrGetRegisterValue(kyrHandle handle, const char* address, char* text, bool direct)
{
    // "0x" and at most eight digits with the terminating zero.
    return kyrGetRegisterValueSized(handle, address, text, 11, direct);
}

kyrErr kyrSetRegisterValue(kyrHandle handle, const char* address, const char* value, bool direct)
{
    return guarded("Failed to write register!", [&] { return setRegisterValue(handle, address, value, direct); });
}

} // extern "C"

namespace {

// Both texts are converted before the first write, so a malformed value leaves the camera as it
// was.
kyrErr setRegisterValue(kyrHandle handle, const char* address, const char* value, bool direct)
{
    uint32_t target = 0;
    uint32_t data = 0;
    kyrErr converted = convert(address, &target);
    if (converted != KYR_SUCCESS) {
        return converted;
    }
    converted = convert(value, &data);
    if (converted != KYR_SUCCESS) {
        return converted;
    }
    if (direct) {
        return writeRegister(handle, target, data);
    }
    // The address has to stand before the data is written. If writing it fails, the data is held
    // back, as it would otherwise be paired with the address left from an earlier call.
    const kyrErr written = writeRegister(handle, legacy::INDIRECT_WRITE_ADDRESS_REGISTER, target);
    if (written != KYR_SUCCESS) {
        return written;
    }
    return writeRegister(handle, legacy::INDIRECT_WRITE_DATA_REGISTER, data);
}

} // namespace

extern "C" {

kyrErr kyrSetMaintenanceMode(kyrHandle handle, bool enable, uint64_t address, int32_t accessCode)
{
    return guarded("Failed to set maintenance mode!", [&] { return setMaintenanceMode(handle, enable, address, accessCode); });
}

} // extern "C"

namespace {

// Two arguments have a special value: UINT64_MAX as address selects the default register, and -1
// as access code selects the configured code. Other negative codes are written as their bits, so
// -2 becomes 0xFFFFFFFE. Switching off writes 0 and ignores `accessCode`, so it needs no
// configured code.
kyrErr setMaintenanceMode(kyrHandle handle, bool enable, uint64_t address, int32_t accessCode)
{
    if (address == UINT64_MAX) {
        address = legacy::MAINTENANCE_REGISTER;
    }
    uint32_t code = 0;
    if (enable) {
        if (accessCode == -1) {
            const auto configured = legacy::defaultMaintenanceCode();
            if (!configured) {
                KLOG_ERROR << "No default maintenance access code is configured: set "
                           << legacy::MAINTENANCE_CODE_VARIABLE << " (decimal or 0x-hexadecimal, 32 bits).";
                return KYR_ERR_NO_ACCESS;
            }
            code = *configured;
        } else {
            code = static_cast<uint32_t>(accessCode);
        }
    }
    // A first read shows whether the register answers at all; if it does not, the call ends
    // without a write and without the retries.
    uint32_t current = 0;
    kyrErr err = readRegister(handle, address, current);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // A wait follows the first and the second failure but not the third, so a call that fails
    // throughout waits twice before it returns the last error.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        err = writeRegister(handle, address, code);
        if (err == KYR_SUCCESS) {
            break;
        }
        KLOG_WARNING << "Writing the maintenance register failed (attempt " << attempt << " of 3). "
                     << errForLog(err);
        if (attempt < 3) {
            std::this_thread::sleep_for(legacy::MAINTENANCE_RETRY_WAIT);
        }
    }
    if (err != KYR_SUCCESS) {
        return err;
    }
    // The call ends with the code of this read, so a register that no longer answers after the
    // write is reported to the caller.
    return readRegister(handle, address, current);
}

} // namespace

extern "C" {

// Asks the default register only; a mode set through another address does not show here. Any value
// but 0 counts as enabled, and on a failed read `*enabled` keeps what it held.
kyrErr kyrGetMaintenanceMode(kyrHandle handle, bool* enabled)
{
    if (enabled == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    uint32_t value = 0;
    const kyrErr err = readRegister(handle, legacy::MAINTENANCE_REGISTER, value);
    if (err == KYR_SUCCESS) {
        *enabled = value != 0;
    }
    return err;
}

kyrErr kyrSetRemoteDeviceXMLFile(kyrHandle handle, const char* path)
{
    // The shared pointer keeps the device alive for the whole call, even if the handle is released
    // meanwhile. The handle is checked before the path, so a bad handle is reported even when the
    // path is null as well.
    std::shared_ptr<GenTLCpp::Device> device;
    const kyrErr err = HandleMap::getInstance()->getObj(handle, device);
    if (err != KYR_SUCCESS) {
        return err;
    }
    if (path == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Filled through the pointer given to setRemoteDeviceXML, and declared outside the try so that
    // the handlers can still read it.
    std::string noText;
    // Says which file gave no text and why, before the node map's own word
    // on the empty description.
    const auto tellNoText = [&] {
        if (!noText.empty()) {
            KLOG_ERROR << "The description file " << path << " gives no text: " << noText;
        }
    };
    try {
        device->setRemoteDeviceXML(path, &noText);
        return KYR_SUCCESS;
    } catch (const GenTLCpp::GenTLException& e) {
        tellNoText();
        KLOG_ERROR << "Failed to set XML file. Error: " << e.what();
        // A GenTL exception brings its own code, which is translated; the other two kinds carry
        // none and are reported as an invalid parameter.
        return gcErrToKYRErr(e.errorCode);
    } catch (const GenICam::GenericException& e) {
        tellNoText();
        KLOG_ERROR << "Failed to set remote device XML: " << e.GetDescription();
        return KYR_ERR_INVALID_PARAMETER;
    } catch (const std::exception& e) {
        tellNoText();
        KLOG_ERROR << "Failed to set remote device XML: " << e.what();
        return KYR_ERR_INVALID_PARAMETER;
    }
}

kyrErr kyrSetImageParameter(kyrHandle handle, const kyrImageInfo* image, uint64_t scanTimeout, bool useFilterDriver,
                            bool retryScan)
{
    return guarded("Failed to set image parameters!", [&] { return setImageParameter(handle, image, scanTimeout, useFilterDriver, retryScan); });
}

} // extern "C"

namespace {

// Applies the parts in turn and returns at the first failure, without taking back what was set
// before. A pixel format, width, height or scan timeout of 0 means "leave as it is". The mutex is
// held just for the assignments and not during the camera calls, so a slow camera does not block
// readers of the settings.
kyrErr setImageParameter(kyrHandle handle, const kyrImageInfo* image, uint64_t scanTimeout, bool useFilterDriver,
                            bool retryScan)
{
    if (image == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    {
        // These two settings are stored before the camera is asked, so they hold even if it
        // refuses a value below.
        std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
        m_bUseFilterDriver = useFilterDriver;
        if (scanTimeout != 0) {
            m_scanTimeout = scanTimeout;
        }
    }
    kyrErr err = KYR_SUCCESS;
    if (image->pixelFormat != 0) {
        err = kyrSetFeature(handle, "PixelFormat", pixelFormatName(image->pixelFormat));
        if (err != KYR_SUCCESS) {
            return err;
        }
    }
    if (image->width != 0) {
        err = kyrSetFeatureInt(handle, "Width", image->width, KYR_REMOTE_DEVICE_MODULE);
        if (err != KYR_SUCCESS) {
            return err;
        }
    }
    if (image->height != 0) {
        err = kyrSetFeatureInt(handle, "Height", image->height, KYR_REMOTE_DEVICE_MODULE);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // Stored after the camera has accepted the height, so a refused height does not reach
        // scanSettings.
        std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
        m_height = image->height;
    }
    // Reached when the camera accepted each value it was given; after an earlier return the
    // previous retry setting remains.
    std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
    m_retryScan = retryScan;
    return KYR_SUCCESS;
}

} // namespace

extern "C" {

// The handle is not used, because the values belong to the process. Only `image` is required; each
// of the other pointers may be null if its value is not wanted. All values are copied under one
// lock and so fit together.
kyrErr kyrGetLastImageInfo(kyrHandle, kyrImageInfo* image, kyrAcquistionStatistics* statistics,
                           bool* useFilterDriver, uint64_t* scanTimeout)
{
    if (image == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(m_scanSettingsMutex);
    *image = m_lastImgInfo;
    if (statistics != nullptr) {
        *statistics = m_statistic;
    }
    if (useFilterDriver != nullptr) {
        *useFilterDriver = m_bUseFilterDriver;
    }
    if (scanTimeout != nullptr) {
        *scanTimeout = m_scanTimeout;
    }
    return KYR_SUCCESS;
}

// Asks the camera for the size of its payload instead of computing it from width, height and
// format.
kyrErr kyrGetImageSize(kyrHandle handle, int64_t* size)
{
    return kyrGetFeatureInt(handle, "PayloadSize", size, KYR_REMOTE_DEVICE_MODULE);
}

int kyrBitsPerPixelFromFormat(uint32_t format)
{
    if (format == 0) {
        return 0;
    }
    // Bits 16 to 23 of a pixel format code hold the bits one pixel takes up. 0x010A0046 gives 0x0A
    // and so 10; 0x02180015 gives 0x18 and so 24. A size without a case counts as 8, which also
    // covers 0x01080001 with its 0x08.
    switch ((format >> 16) & 0xFFu) {
    case 0x0A: return 10;
    case 0x0C: return 12;
    case 0x0E: return 14;
    case 0x10: return 16;
    case 0x18: return 24;
    case 0x20: return 32;
    case 0x30: return 48;
    case 0x40: return 64;
    default: return 8;
    }
}

} // extern "C"

} // namespace KYR

// Reads a register address or value with the rules of parseRegisterText and keeps the low 32 bits.
// "-1" is parsed as 0xFFFFFFFFFFFFFFFF and becomes 0xFFFFFFFF, the same bits as a 32-bit -1. On
// failure, which includes a null text, `*value` is not touched.
extern "C" KYR::kyrErr convert(const char* text, uint32_t* value)
{
    if (value == nullptr) {
        return KYR::KYR_ERR_INVALID_PARAMETER;
    }
    const auto number = KYR::legacy::parseRegisterText(text);
    if (!number) {
        return KYR::KYR_ERR_INVALID_PARAMETER;
    }
    *value = static_cast<uint32_t>(*number);
    return KYR::KYR_SUCCESS;
}
