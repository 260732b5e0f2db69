// Base layer: exceptions, environment expansion, logging.
#include <Base/GCBase.h>
#include <GenApi/Types.h>
#include <Log/CLog.h>

#include <log4cpp/Category.hh>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace GenICam_3_4 {

// Delegates with its own class name, which the other constructor puts into the message text.
GenericException::GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine)
    : GenericException(description, sourceFileName, sourceLine, "GenericException")
{
}

GenericException::GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                                   const char* exceptionType)
    : m_Description(description ? description : ""),
      m_SourceFile(sourceFileName ? sourceFileName : ""),
      m_SourceLine(sourceLine)
{
    m_What = m_Description;
    m_What += " : ";
    m_What += exceptionType ? exceptionType : "GenericException";
    if (!m_SourceFile.empty()) {
        m_What += " thrown in ";
        m_What += m_SourceFile;
        m_What += ", line ";
        m_What += std::to_string(m_SourceLine);
    }
}

gcstring FormatExceptionText(const char* format, va_list args)
{
    if (!format)
        return gcstring();
    // Formatting takes two passes, and a va_list cannot be reused after vsnprintf has consumed it.
    // The measuring pass therefore runs on a copy, leaving args for the second. Ending args stays
    // the caller's job.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return gcstring();
    // vsnprintf also writes a terminating NUL, hence the extra byte: for "abc" n is 3, the buffer
    // holds 4, and the result takes 3 characters.
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    return gcstring(buf.data(), static_cast<size_t>(n));
}

// An unset variable leaves VariableContent unchanged; one set to an empty value returns true with
// empty content.
bool GetValueOfEnvironmentVariable(const gcstring& VariableName, gcstring& VariableContent)
{
    const char* v = std::getenv(VariableName.c_str());
    if (!v)
        return false;
    VariableContent = v;
    return true;
}

bool DoesEnvironmentVariableExist(const gcstring& VariableName)
{
    return std::getenv(VariableName.c_str()) != nullptr;
}

// Expands $(NAME) references in a single pass, so text that comes from a variable is not expanded
// again. The result is collected in out and assigned last; if a reference raises, Buffer keeps its
// old content.
void ReplaceEnvironmentVariables(gcstring& Buffer, bool ReplaceBlankBy20)
{
    std::string out;
    out.reserve(Buffer.size());
    size_t i = 0;
    while (i < Buffer.size()) {
        if (Buffer.compare(i, 2, "$(") == 0) {
            size_t end = Buffer.find(')', i + 2);
            if (end == std::string::npos)
                throw RUNTIME_EXCEPTION("Unterminated environment variable reference in '%s'", Buffer.c_str());
            // With "$(HOME)/x" and i = 0, end is 6, so the name is the 4 characters from position
            // 2, and scanning resumes at 7 with the slash.
            std::string name = Buffer.substr(i + 2, end - i - 2);
            const char* v = std::getenv(name.c_str());
            if (!v)
                throw RUNTIME_EXCEPTION("Environment variable '%s' not found", name.c_str());
            out += v;
            i = end + 1;
        } else {
            out += Buffer[i++];
        }
    }
    // Runs after expansion, so blanks inside variable values are replaced too.
    if (ReplaceBlankBy20) {
        std::string replaced;
        for (char c : out) {
            if (c == ' ')
                replaced += "%20";
            else
                replaced += c;
        }
        out.swap(replaced);
    }
    Buffer = out;
}

log4cpp::Category* CLog::GetLogger(const gcstring& LoggerName)
{
    return &log4cpp::Category::getInstance(LoggerName);
}

log4cpp::Category& CLog::GetRootLogger()
{
    return log4cpp::Category::getRoot();
}

bool CLog::Exist(const gcstring& LoggerName)
{
    // Looks the name up without creating the category, unlike GetLogger. A name not yet in use
    // gives false even if the root has appenders.
    log4cpp::Category* c = log4cpp::Category::exists(LoggerName);
    while (c) {
        if (!c->getAllAppenders().empty())
            return true;
        // Without additivity, events are not passed on to the parent, so appenders further up do
        // not count.
        if (!c->getAdditivity())
            return false;
        c = c->getParent();
    }
    return false;
}

} // namespace GenICam_3_4

namespace GenApi_3_4 {

namespace {
// Turns a name's position in the table into the enumerator, which requires values running from 0
// without gaps: "RO" sits at index 3, the value of RO. The match is exact and case-sensitive.
template <class E, size_t N>
bool fromTable(const char* const (&names)[N], const gcstring& s, E* out)
{
    for (size_t i = 0; i < N; ++i) {
        if (s == names[i]) {
            if (out)
                *out = static_cast<E>(i);
            return true;
        }
    }
    return false;
}
// The placeholders at the end are part of the table, so FromString accepts them as well, e.g.
// "(cycle detect)".
const char* const kAccessNames[] = {"NI", "NA", "WO", "RO", "RW", "(undefined value)", "(cycle detect)"};
// Has no entry for the undefined value, so the text ToString returns for it is not accepted by
// FromString.
const char* const kRepresentationNames[] = {"Linear",    "Logarithmic", "Boolean",    "PureNumber",
                                            "HexNumber", "IPV4Address", "MACAddress"};
const char* const kCachingNames[] = {"NoCache", "WriteThrough", "WriteAround"};
const char* const kInterfaceNames[] = {"IValue",  "IBase",     "IInteger",     "IBoolean",
                                       "ICommand", "IFloat",   "IString",      "IRegister",
                                       "ICategory", "IEnumeration", "IEnumEntry", "IPort"};
} // namespace

gcstring EAccessModeClass::ToString(EAccessMode v)
{
    // The range is checked before indexing, since a cast integer may lie outside the enumeration.
    return (v >= NI && v <= _CycleDetectAccesMode) ? kAccessNames[v] : "(undefined value)";
}
bool EAccessModeClass::FromString(const gcstring& s, EAccessMode* p) { return fromTable(kAccessNames, s, p); }

gcstring EVisibilityClass::ToString(EVisibility v)
{
    switch (v) {
    case Beginner: return "Beginner";
    case Expert: return "Expert";
    case Guru: return "Guru";
    case Invisible: return "Invisible";
    default: return "_UndefinedVisibility";
    }
}
bool EVisibilityClass::FromString(const gcstring& s, EVisibility* p)
{
    // Covers just 0 to 3, where position and value agree; the undefined value at 99 cannot be read
    // from text.
    static const char* const names[] = {"Beginner", "Expert", "Guru", "Invisible"};
    return fromTable(names, s, p);
}

gcstring ERepresentationClass::ToString(ERepresentation v)
{
    // The bound is MACAddress because _UndefinedRepresentation, with value 7, would index past the
    // table's 7 entries.
    return (v >= Linear && v <= MACAddress) ? kRepresentationNames[v] : "_UndefinedRepresentation";
}
bool ERepresentationClass::FromString(const gcstring& s, ERepresentation* p)
{
    return fromTable(kRepresentationNames, s, p);
}

gcstring ECachingModeClass::ToString(ECachingMode v)
{
    return (v >= NoCache && v <= WriteAround) ? kCachingNames[v] : "_UndefinedCachingMode";
}
bool ECachingModeClass::FromString(const gcstring& s, ECachingMode* p) { return fromTable(kCachingNames, s, p); }

gcstring EInterfaceTypeClass::ToString(EInterfaceType v)
{
    return (v >= intfIValue && v <= intfIPort) ? kInterfaceNames[v] : "(undefined value)";
}

} // namespace GenApi_3_4
