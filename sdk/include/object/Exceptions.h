// The exception family of the object layer: one class per SDK result code
// from -100 to -123, all derived directly from KYR::GenericException, and
// KYR::kyrThrowOnErr, which turns a result code into its exception.
//
// Users catch KYR::GenericException and show or log what(); nobody relies on
// catching a particular subclass.
#pragma once

#include "kyrLibrary.h"
#include "kyrTypes.h"

#include <exception>
#include <string>
#include <utility>

namespace KYR {

// Carries a failure's text and result code from the throwing call to the handler. The macro below
// stamps out subclasses that each fix their own code, so a thrower supplies only the text, and
// kyrThrowOnErr at the end picks the subclass by a switch over the code. The subclasses add no
// data, so a handler for the base class loses nothing: what() and code() tell it everything. A
// result code that is to have its own class needs both a macro line and a case in the switch;
// without the case it arrives as the plain base class.
class GenericException : public std::exception {
public:
    // The message is taken by value and moved into place, so a temporary text is not copied again.
    // The code is stored as given, without a check.
    GenericException(std::string message, kyrErr code) : m_message(std::move(message)), m_code(code) {}
    ~GenericException() override = default;

    // The pointer leads into m_message, so it is valid only as long as this exception object; a
    // handler that needs the text later must copy it.
    const char* what() const noexcept override { return m_message.c_str(); }
    kyrErr code() const noexcept { return m_code; }

private:
    std::string m_message;
    kyrErr m_code;
};

// Code is pasted into the constructor call, so it is fixed for the class and cannot differ between
// two objects of it. The expansion ends with its own semicolon, which is why the uses carry none.
#define KYR_OBJECT_EXCEPTION(ClassName, Code)                                                      \
    class ClassName : public GenericException {                                                    \
    public:                                                                                        \
        explicit ClassName(const std::string& message) : GenericException(message, Code) {}       \
    };

KYR_OBJECT_EXCEPTION(NotInitializedException, KYR_ERR_NOT_INITIALIZED)
KYR_OBJECT_EXCEPTION(InvalidStateException, KYR_ERR_INVALID_STATE)
KYR_OBJECT_EXCEPTION(NotOpenedException, KYR_ERR_NOT_OPENED)
KYR_OBJECT_EXCEPTION(NoImageDataAvailableException, KYR_ERR_NO_IMAGE_DATA_AVAILABLE)
KYR_OBJECT_EXCEPTION(NotFoundException, KYR_ERR_NOT_FOUND)
KYR_OBJECT_EXCEPTION(InvalidParameterException, KYR_ERR_INVALID_PARAMETER)
KYR_OBJECT_EXCEPTION(NotAvailableException, KYR_ERR_SYSTEM_NOT_AVAILABLE)
KYR_OBJECT_EXCEPTION(FunctionNotAvailableException, KYR_ERR_FUNCTION_NOT_AVAILABLE)
KYR_OBJECT_EXCEPTION(TimeoutException, KYR_ERR_TIMEOUT)
KYR_OBJECT_EXCEPTION(AbortedException, KYR_ERR_ABORTED)
KYR_OBJECT_EXCEPTION(FileOperationFailureException, KYR_ERR_FILE_OPERATION_FAILURE)
KYR_OBJECT_EXCEPTION(FileOperationFatalErrorException, KYR_ERR_FILE_OPERATION_FATAL)
KYR_OBJECT_EXCEPTION(NoAccessException, KYR_ERR_NO_ACCESS)
KYR_OBJECT_EXCEPTION(WrongBufferSizeException, KYR_ERR_WRONG_BUFFER_SIZE)
KYR_OBJECT_EXCEPTION(InvalidBufferException, KYR_ERR_INVALID_BUFFER)
KYR_OBJECT_EXCEPTION(ResourceInUseException, KYR_ERR_RESOURCE_IN_USE)
KYR_OBJECT_EXCEPTION(NotImplementedException, KYR_ERR_NOT_IMPLEMENTED)
KYR_OBJECT_EXCEPTION(InvalidHandleException, KYR_ERR_INVALID_HANDLE)
KYR_OBJECT_EXCEPTION(IOErrorException, KYR_ERR_IO)
KYR_OBJECT_EXCEPTION(ParsingErrorException, KYR_ERR_PARSING)
KYR_OBJECT_EXCEPTION(InvalidValueException, KYR_ERR_INVALID_VALUE)
KYR_OBJECT_EXCEPTION(ResourceExhaustedException, KYR_ERR_RESOURCE_EXHAUSTED)
KYR_OBJECT_EXCEPTION(OutOfMemoryException, KYR_ERR_OUT_OF_MEMORY)
KYR_OBJECT_EXCEPTION(BusyException, KYR_ERR_BUSY)
// A failure that the object layer's users detect themselves ("Unknown").
KYR_OBJECT_EXCEPTION(RuntimeError, KYR_ERR_UNKNOWN)

#undef KYR_OBJECT_EXCEPTION

// Returns for 0; throws the class of the code for -100 to -123 and a plain
// GenericException for every other code (-200 included), each with the
// message errForLog(code).
inline void kyrThrowOnErr(kyrErr code)
{
    // Without this early return, success would run into the default branch and be thrown as an
    // error.
    if (code == KYR_SUCCESS) {
        return;
    }
    // The switch works on the plain 32-bit number, so a code without a case label simply reaches
    // default.
    switch (static_cast<int32_t>(code)) {
    // Each case throws the concrete type, and the subclass puts its own code back in:
    // KYR_ERR_TIMEOUT, for example, leaves as a TimeoutException whose code() is KYR_ERR_TIMEOUT
    // again.
    case KYR_ERR_NOT_INITIALIZED: throw NotInitializedException(errForLog(code));
    case KYR_ERR_INVALID_STATE: throw InvalidStateException(errForLog(code));
    case KYR_ERR_NOT_OPENED: throw NotOpenedException(errForLog(code));
    case KYR_ERR_NO_IMAGE_DATA_AVAILABLE: throw NoImageDataAvailableException(errForLog(code));
    case KYR_ERR_NOT_FOUND: throw NotFoundException(errForLog(code));
    case KYR_ERR_INVALID_PARAMETER: throw InvalidParameterException(errForLog(code));
    case KYR_ERR_SYSTEM_NOT_AVAILABLE: throw NotAvailableException(errForLog(code));
    case KYR_ERR_FUNCTION_NOT_AVAILABLE: throw FunctionNotAvailableException(errForLog(code));
    case KYR_ERR_TIMEOUT: throw TimeoutException(errForLog(code));
    case KYR_ERR_ABORTED: throw AbortedException(errForLog(code));
    case KYR_ERR_FILE_OPERATION_FAILURE: throw FileOperationFailureException(errForLog(code));
    case KYR_ERR_FILE_OPERATION_FATAL: throw FileOperationFatalErrorException(errForLog(code));
    case KYR_ERR_NO_ACCESS: throw NoAccessException(errForLog(code));
    case KYR_ERR_WRONG_BUFFER_SIZE: throw WrongBufferSizeException(errForLog(code));
    case KYR_ERR_INVALID_BUFFER: throw InvalidBufferException(errForLog(code));
    case KYR_ERR_RESOURCE_IN_USE: throw ResourceInUseException(errForLog(code));
    case KYR_ERR_NOT_IMPLEMENTED: throw NotImplementedException(errForLog(code));
    case KYR_ERR_INVALID_HANDLE: throw InvalidHandleException(errForLog(code));
    case KYR_ERR_IO: throw IOErrorException(errForLog(code));
    case KYR_ERR_PARSING: throw ParsingErrorException(errForLog(code));
    case KYR_ERR_INVALID_VALUE: throw InvalidValueException(errForLog(code));
    case KYR_ERR_RESOURCE_EXHAUSTED: throw ResourceExhaustedException(errForLog(code));
    case KYR_ERR_OUT_OF_MEMORY: throw OutOfMemoryException(errForLog(code));
    case KYR_ERR_BUSY: throw BusyException(errForLog(code));
    // The base class has no code of its own, so it is passed along here. RuntimeError has no case
    // above, so this function never throws it.
    default: throw GenericException(errForLog(code), code);
    }
}

} // namespace KYR
