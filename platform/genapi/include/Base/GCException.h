// Exception family of the GenICam base layer.
#pragma once

#include <Base/GCString.h>

#include <cstdarg>
#include <exception>

namespace GenICam_3_4 {

// Holds its texts in its own strings, so the getters can be noexcept and only hand out pointers.
// Those pointers last no longer than the exception object they came from.
class GenericException : public std::exception {
public:
    GenericException(const char* description, const char* sourceFileName = "", unsigned int sourceLine = 0);
    GenericException(const char* description, const char* sourceFileName, unsigned int sourceLine,
                     const char* exceptionType);
    ~GenericException() noexcept override = default;

    // The message text alone.
    const char* GetDescription() const noexcept { return m_Description.c_str(); }
    const char* GetSourceFileName() const noexcept { return m_SourceFile.c_str(); }
    unsigned int GetSourceLine() const noexcept { return m_SourceLine; }
    // The message with its type and origin.
    const char* what() const noexcept override { return m_What.c_str(); }

private:
    gcstring m_Description;
    gcstring m_SourceFile;
    unsigned int m_SourceLine = 0;
    gcstring m_What;
};

// Defines a class whose #name passes its own name on as the exception type, such as
// "TimeoutException". The classes are siblings under GenericException: a handler for
// AccessException does not catch a TimeoutException, one for GenericException catches both.
#define GENICAM_DECLARE_EXCEPTION(name)                                                               \
    class name : public GenericException {                                                            \
    public:                                                                                           \
        name(const char* description, const char* sourceFileName = "", unsigned int sourceLine = 0) \
            : GenericException(description, sourceFileName, sourceLine, #name) {}                    \
    };

GENICAM_DECLARE_EXCEPTION(BadAllocException)
GENICAM_DECLARE_EXCEPTION(InvalidArgumentException)
GENICAM_DECLARE_EXCEPTION(OutOfRangeException)
GENICAM_DECLARE_EXCEPTION(PropertyException)
GENICAM_DECLARE_EXCEPTION(RuntimeException)
GENICAM_DECLARE_EXCEPTION(LogicalErrorException)
GENICAM_DECLARE_EXCEPTION(AccessException)
GENICAM_DECLARE_EXCEPTION(TimeoutException)
GENICAM_DECLARE_EXCEPTION(DynamicCastException)

#undef GENICAM_DECLARE_EXCEPTION

// Formats a message printf-style and builds the exception from it.
gcstring FormatExceptionText(const char* format, va_list args);

// Carries the place of the error until Report builds the exception. Report returns the exception
// and does not throw it, so the caller has to write the throw.
template <class E>
class ExceptionReporter {
public:
    // Keeps the file name as a bare pointer; __FILE__ is a literal and outlives every reporter.
    ExceptionReporter(const char* sourceFile, unsigned int line) : m_File(sourceFile), m_Line(line) {}
    E Report(const char* format, ...) const
    {
        va_list args;
        va_start(args, format);
        gcstring text = FormatExceptionText(format, args);
        va_end(args);
        return E(text.c_str(), m_File, m_Line);
    }
    // A gcstring passed alone is taken as it is, so percent signs in it are harmless. A lone C
    // string goes to the format overload instead, where a literal percent sign has to be written
    // as %%.
    E Report(const gcstring& text) const { return E(text.c_str(), m_File, m_Line); }
    E Report() const { return E("", m_File, m_Line); }

private:
    const char* m_File;
    unsigned int m_Line;
};

} // namespace GenICam_3_4

// Usage: throw GENERIC_EXCEPTION("text %d", 5);
#define GENICAM_EXCEPTION_REPORTER(E) ::GenICam_3_4::ExceptionReporter<::GenICam_3_4::E>(__FILE__, __LINE__).Report
// These macros end in Report without parentheses, so the arguments that follow become its own:
// throw TIMEOUT_EXCEPTION("waited %d ms", 50) throws a TimeoutException with "waited 50 ms". File
// and line are those of the place that uses the macro.
#define GENERIC_EXCEPTION GENICAM_EXCEPTION_REPORTER(GenericException)
#define BAD_ALLOC_EXCEPTION GENICAM_EXCEPTION_REPORTER(BadAllocException)
#define INVALID_ARGUMENT_EXCEPTION GENICAM_EXCEPTION_REPORTER(InvalidArgumentException)
#define OUT_OF_RANGE_EXCEPTION GENICAM_EXCEPTION_REPORTER(OutOfRangeException)
#define PROPERTY_EXCEPTION GENICAM_EXCEPTION_REPORTER(PropertyException)
#define RUNTIME_EXCEPTION GENICAM_EXCEPTION_REPORTER(RuntimeException)
#define LOGICAL_ERROR_EXCEPTION GENICAM_EXCEPTION_REPORTER(LogicalErrorException)
#define ACCESS_EXCEPTION GENICAM_EXCEPTION_REPORTER(AccessException)
#define TIMEOUT_EXCEPTION GENICAM_EXCEPTION_REPORTER(TimeoutException)
#define DYNAMICCAST_EXCEPTION GENICAM_EXCEPTION_REPORTER(DynamicCastException)
