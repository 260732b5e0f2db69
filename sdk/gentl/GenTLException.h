#pragma once
// Exceptions of the GenTL consumer layer: one class per GenTL error code,
// plus the failures of loading a producer and of using a closed module.

#include <exception>
#include <string>

namespace GenTLCpp {

class GenTLException : public std::exception {
public:
    // The message is the text, followed by " (ID: <code>)" unless the code is -1.
    GenTLException(const std::string& text, int code);
    ~GenTLException() override = default;
    const char* what() const noexcept override;

    int errorCode;

private:
    std::string message_;
};

#define GENTLCPP_DECLARE_EXCEPTION(Name)                                     \
    class Name : public GenTLException {                                    \
    public:                                                                 \
        Name(const std::string& text, int code) : GenTLException(text, code) {} \
    };

GENTLCPP_DECLARE_EXCEPTION(ErrorException)
GENTLCPP_DECLARE_EXCEPTION(NotInitializedException)
GENTLCPP_DECLARE_EXCEPTION(NotImplementedException)
GENTLCPP_DECLARE_EXCEPTION(ResourceInUseException)
GENTLCPP_DECLARE_EXCEPTION(AccessDeniedException)
GENTLCPP_DECLARE_EXCEPTION(InvalidHandleException)
GENTLCPP_DECLARE_EXCEPTION(InvalidIdException)
GENTLCPP_DECLARE_EXCEPTION(NoDataException)
GENTLCPP_DECLARE_EXCEPTION(InvalidParameterException)
GENTLCPP_DECLARE_EXCEPTION(IoException)
GENTLCPP_DECLARE_EXCEPTION(TimeoutException)
GENTLCPP_DECLARE_EXCEPTION(AbortException)
GENTLCPP_DECLARE_EXCEPTION(InvalidBufferException)
GENTLCPP_DECLARE_EXCEPTION(NotAvailableException)
GENTLCPP_DECLARE_EXCEPTION(InvalidAddressException)
GENTLCPP_DECLARE_EXCEPTION(BufferTooSmallException)
GENTLCPP_DECLARE_EXCEPTION(InvalidIndexException)
GENTLCPP_DECLARE_EXCEPTION(ParsingChunkDataException)
GENTLCPP_DECLARE_EXCEPTION(InvalidValueException)
GENTLCPP_DECLARE_EXCEPTION(ResourceExhaustedException)
GENTLCPP_DECLARE_EXCEPTION(OutOfMemoryException)
GENTLCPP_DECLARE_EXCEPTION(BusyException)

#undef GENTLCPP_DECLARE_EXCEPTION

// A producer library that could not be loaded (code -10001).
class LoadLibraryException : public GenTLException {
public:
    explicit LoadLibraryException(const std::string& text) : GenTLException(text, -10001) {}
};

// A module, its parent or its handle used after it was closed (code -10002).
class ClosedException : public GenTLException {
public:
    explicit ClosedException(const std::string& text) : GenTLException(text, -10002) {}
};

// Throws the exception class of a GenTL error code (-1022 .. -1001); returns
// for every other code. With askSource the message carries the last error
// text of the producer registered in g_globalInstanceForLogging.
void ThrowIfError(int code, bool askSource);

// For producer calls whose outputs are used: every code other than 0 is a
// failure. The standard codes throw as ThrowIfError does; any other code
// (GC_ERR_CUSTOM_ID, the producer's own codes below it, or a value GenTL
// does not define) throws a GenTLException that carries it. The message
// always carries the producer's last error text.
void ThrowIfFailed(int code);

} // namespace GenTLCpp
