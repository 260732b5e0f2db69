// Result codes to exception classes and their messages.
#include "object/Exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>

using namespace KYR;

namespace {

// One row of the code table. The class is held as a std::type_index because std::type_info itself
// cannot be copied into a struct, while the index can be copied and compared.
struct CodeCase {
    int32_t code;
    std::type_index type;
    const char* shortName;
};

const std::string kUndefined = "ErrorNumber not yet defined";

// Builds the full text that kyrThrowOnErr is expected to give: -108 with "Timeout" becomes "Code:
// [-108] - Error description: Timeout".
std::string expectedMessage(int32_t code, const std::string& name)
{
    return "Code: [" + std::to_string(code) + "] - Error description: " + name;
}

} // namespace

TEST(ObjectExceptions, EachCodeThrowsItsOwnClassWithItsCodeAndText)
{
    // Class and text are checked separately because they do not always match: -106 throws
    // NotAvailableException but reads "SystemNotAvailable", and -114 to -123 have classes of their
    // own yet share the placeholder text. The rows -99 and -124 lie just outside the range of
    // codes with their own class.
    const CodeCase cases[] = {
        {-100, typeid(NotInitializedException), "NotInitialized"},
        {-101, typeid(InvalidStateException), "InvalidState"},
        {-102, typeid(NotOpenedException), "NotOpened"},
        {-103, typeid(NoImageDataAvailableException), "NoImageDataAvailable"},
        {-104, typeid(NotFoundException), "NotFound"},
        {-105, typeid(InvalidParameterException), "InvalidParameter"},
        {-106, typeid(NotAvailableException), "SystemNotAvailable"},
        {-107, typeid(FunctionNotAvailableException), "FunctionNotAvailable"},
        {-108, typeid(TimeoutException), "Timeout"},
        {-109, typeid(AbortedException), "Aborted"},
        {-110, typeid(FileOperationFailureException), "FileOperationFailure"},
        {-111, typeid(FileOperationFatalErrorException), "FileOperationFatalError"},
        {-112, typeid(NoAccessException), "NoAccess"},
        {-113, typeid(WrongBufferSizeException), "WrongBufferSize"},
        {-114, typeid(InvalidBufferException), "ErrorNumber not yet defined"},
        {-115, typeid(ResourceInUseException), "ErrorNumber not yet defined"},
        {-116, typeid(NotImplementedException), "ErrorNumber not yet defined"},
        {-117, typeid(InvalidHandleException), "ErrorNumber not yet defined"},
        {-118, typeid(IOErrorException), "ErrorNumber not yet defined"},
        {-119, typeid(ParsingErrorException), "ErrorNumber not yet defined"},
        {-120, typeid(InvalidValueException), "ErrorNumber not yet defined"},
        {-121, typeid(ResourceExhaustedException), "ErrorNumber not yet defined"},
        {-122, typeid(OutOfMemoryException), "ErrorNumber not yet defined"},
        {-123, typeid(BusyException), "ErrorNumber not yet defined"},
        // Every other code: the base class itself, code kept.
        {-200, typeid(GenericException), "Unknown"},
        {-99, typeid(GenericException), "ErrorNumber not yet defined"},
        {-124, typeid(GenericException), "ErrorNumber not yet defined"},
        {1, typeid(GenericException), "ErrorNumber not yet defined"},
        {static_cast<int32_t>(0xF1000000u), typeid(GenericException), "ErrorNumber not yet defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Without this flag, a code that throws nothing would skip the handler and its checks, and
        // the row would pass unnoticed.
        bool thrown = false;
        try {
            kyrThrowOnErr(static_cast<kyrErr>(c.code));
        } catch (const GenericException& e) {
            thrown = true;
            // The handler takes a reference, so typeid gives the class actually thrown. The
            // comparison is exact: a derived class fails in a row that names GenericException, and
            // the base fails in a row that names a derived one.
            EXPECT_EQ(std::type_index(typeid(e)), c.type);
            EXPECT_EQ(static_cast<int32_t>(e.code()), c.code);
            EXPECT_EQ(std::string(e.what()), expectedMessage(c.code, c.shortName));
        }
        EXPECT_TRUE(thrown);
    }
}

TEST(ObjectExceptions, SuccessThrowsNothingAndCustomCodesPrintSigned)
{
    EXPECT_NO_THROW(kyrThrowOnErr(KYR_SUCCESS));
    try {
        kyrThrowOnErr(static_cast<kyrErr>(0xF1000000u));
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "no exception";
    } catch (const std::exception& e) { // the family is caught as std::exception too
        // The code is printed as a signed 32-bit number: 0xF1000000 is 4043309056, and less
        // 4294967296 that is -251658240.
        EXPECT_EQ(std::string(e.what()), "Code: [-251658240] - Error description: " + kUndefined);
    }
}

TEST(ObjectExceptions, DirectlyThrownMembersKeepTheirOwnMessage)
{
    // Thrown directly, a message stays as given, without the "Code: [...]" prefix. RuntimeError is
    // given no code here and reports KYR_ERR_UNKNOWN.
    const RuntimeError runtime("stream 3 is not available");
    EXPECT_STREQ(runtime.what(), "stream 3 is not available");
    EXPECT_EQ(runtime.code(), KYR_ERR_UNKNOWN);

    const NotFoundException notFound("No feature manager");
    EXPECT_EQ(notFound.code(), KYR_ERR_NOT_FOUND);
    EXPECT_STREQ(notFound.what(), "No feature manager");

    // Copies thrown by value keep message and code.
    try {
        throw InvalidParameterException("Event type already registered!");
    } catch (const GenericException& e) {
        // Copying into the base type slices off the derived part, so message and code survive only
        // if GenericException itself holds them.
        const GenericException copy = e;
        EXPECT_STREQ(copy.what(), "Event type already registered!");
        EXPECT_EQ(copy.code(), KYR_ERR_INVALID_PARAMETER);
    }
}
