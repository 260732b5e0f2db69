/*
 * Turns the numeric results of producer calls into typed exceptions. A table maps each standard
 * code to a text and to a function that throws the matching class, and two entry points decide
 * which codes reach it. ThrowIfError lets codes outside the table pass, while ThrowIfFailed throws
 * the base class for them. The producer's own last error text is fetched through a global pointer
 * and added to the message.
 */
#include "gentl/GenTLException.h"

#include "gentl/GenTLProducer.h"

namespace GenTLCpp {

GenTLException::GenTLException(const std::string& text, int code)
    : errorCode(code), message_(text)
{
    if (code != -1) {
        message_ += " (ID: " + std::to_string(code) + ")";
    }
}

// The pointer refers to the exception's own string and is valid while that object lives.
const char* GenTLException::what() const noexcept
{
    return message_.c_str();
}

namespace {

// Gives each exception class a function of one common signature, so that the table can select a
// class through a plain function pointer.
template <class E>
[[noreturn]] void raise(const std::string& text, int code)
{
    throw E(text, code);
}

struct ErrorEntry {
    const char* text;
    void (*thrower)(const std::string&, int);
};

// Indexed by -1001 - code.
const ErrorEntry kErrors[] = {
    {"Unspecified runtime exception.", &raise<ErrorException>},
    {"Module or resource not initialized.", &raise<NotInitializedException>},
    {"Requested operation not implemented.", &raise<NotImplementedException>},
    {"Requested resource is already in use.", &raise<ResourceInUseException>},
    {"Requested operation is not allowed.", &raise<AccessDeniedException>},
    {"Given handle does not support the operation.", &raise<InvalidHandleException>},
    {"ID could not be connected to a resource.", &raise<InvalidIdException>},
    {"Function has no data to work on.", &raise<NoDataException>},
    {"Parameter not valid or out of range.", &raise<InvalidParameterException>},
    {"Communication error, read or write to remote device failed.", &raise<IoException>},
    {"Operation timed out before completion.", &raise<TimeoutException>},
    {"Operation aborted.", &raise<AbortException>},
    {"Insufficient amount of announced buffers to start acquisition.", &raise<InvalidBufferException>},
    {"Resource or information is not available.", &raise<NotAvailableException>},
    {"Address is out of range or invalid.", &raise<InvalidAddressException>},
    {"Buffer used is too small for operation.", &raise<BufferTooSmallException>},
    {"Provided index is out of range.", &raise<InvalidIndexException>},
    {"Error parsing chunk data buffer.", &raise<ParsingChunkDataException>},
    {"Attempting to write an invalid register value.", &raise<InvalidValueException>},
    {"The requested resource is exhausted.", &raise<ResourceExhaustedException>},
    {"System and/or hardware has run out of memory.", &raise<OutOfMemoryException>},
    {"Operation cannot be performed. Responsible module is busy.", &raise<BusyException>},
};

std::string sourceText()
{
    GenTLProducer* producer = g_globalInstanceForLogging;
    if (producer == nullptr) {
        return std::string();
    }
    try {
        return producer->GCGetLastErrorMessage();
    } catch (...) {
        // The source text is only decoration; its absence is not an error.
        return std::string();
    }
}

// The bounds must match kErrors, whose 22 entries take the indexes 0 to 21. Code -1011, for
// example, gives index 10, the timeout. A wider range without new entries would read past the
// array.
bool isStandardError(int code)
{
    return code <= -1001 && code >= -1022;
}

// The code must have passed isStandardError, because the index is not checked again here.
[[noreturn]] void throwStandard(int code, const std::string& source)
{
    const ErrorEntry& entry = kErrors[-1001 - code];
    entry.thrower(std::string(entry.text) + " (Message from the source: " + source + ")", code);
    throw GenTLException(entry.text, code); // not reached: every thrower throws
}

} // namespace

void ThrowIfError(int code, bool askSource)
{
    // Without askSource the message still has its source part, only with no text in it.
    const std::string source = code != 0 && askSource ? sourceText() : std::string();
    if (isStandardError(code)) {
        throwStandard(code, source);
    }
}

void ThrowIfFailed(int code)
{
    if (code == 0) {
        return;
    }
    const std::string source = sourceText();
    if (isStandardError(code)) {
        throwStandard(code, source);
    }
    // No class of its own exists for such a code, so a handler has to tell these failures apart by
    // errorCode.
    throw GenTLException("Producer-specific error. (Message from the source: " + source + ")", code);
}

} // namespace GenTLCpp
