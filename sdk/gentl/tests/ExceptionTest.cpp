// The exception family, the numeric conversion and the trace output.

#include "TestSupport.h"

#include "gentl/GenTLException.h"
#include "gentl/Tracing.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace GenTLCpp;

namespace {

// Checks how numeric result codes become exceptions, how a checked integer conversion fails and
// when trace lines are written. The helper turns one thrown code into a yes or no, so that the
// first test can state one class per code. The later tests compare whole message texts, so a
// reworded message fails here as well. Two tests change global state: one clears the instance used
// for logging, the other switches tracing and leaves it off.
template <class E>
bool throwsClass(int code)
{
    try {
        ThrowIfError(code, false);
    } catch (const E& e) {
        // A catch by reference also accepts classes derived from E, so the dynamic type is
        // compared as well; a more derived exception gives false.
        return typeid(e) == typeid(E) && e.errorCode == code;
    } catch (...) {
    }
    // Reached when nothing was thrown and when an unrelated type was thrown, so a failed
    // expectation does not tell these two apart.
    return false;
}

} // namespace

TEST(GentlException, EveryGenTLCodeThrowsItsOwnClass)
{
    // The codes run without a gap from -1001 to -1022.
    EXPECT_TRUE(throwsClass<ErrorException>(-1001));
    EXPECT_TRUE(throwsClass<NotInitializedException>(-1002));
    EXPECT_TRUE(throwsClass<NotImplementedException>(-1003));
    EXPECT_TRUE(throwsClass<ResourceInUseException>(-1004));
    EXPECT_TRUE(throwsClass<AccessDeniedException>(-1005));
    EXPECT_TRUE(throwsClass<InvalidHandleException>(-1006));
    EXPECT_TRUE(throwsClass<InvalidIdException>(-1007));
    EXPECT_TRUE(throwsClass<NoDataException>(-1008));
    EXPECT_TRUE(throwsClass<InvalidParameterException>(-1009));
    EXPECT_TRUE(throwsClass<IoException>(-1010));
    EXPECT_TRUE(throwsClass<TimeoutException>(-1011));
    EXPECT_TRUE(throwsClass<AbortException>(-1012));
    EXPECT_TRUE(throwsClass<InvalidBufferException>(-1013));
    EXPECT_TRUE(throwsClass<NotAvailableException>(-1014));
    EXPECT_TRUE(throwsClass<InvalidAddressException>(-1015));
    EXPECT_TRUE(throwsClass<BufferTooSmallException>(-1016));
    EXPECT_TRUE(throwsClass<InvalidIndexException>(-1017));
    EXPECT_TRUE(throwsClass<ParsingChunkDataException>(-1018));
    EXPECT_TRUE(throwsClass<InvalidValueException>(-1019));
    EXPECT_TRUE(throwsClass<ResourceExhaustedException>(-1020));
    EXPECT_TRUE(throwsClass<OutOfMemoryException>(-1021));
    EXPECT_TRUE(throwsClass<BusyException>(-1022));
}

TEST(GentlException, CodesOutsideTheRangeReturn)
{
    // -1000 and -1023 sit directly beside the range -1001 to -1022, so a bound that is off by one
    // shows here. -10001 and -10002 are carried by LoadLibraryException and ClosedException, yet
    // passing them in as numbers throws nothing.
    for (int code : {0, -1000, -1023, -10000, -10001, -10002, 1, -20000}) {
        EXPECT_NO_THROW(ThrowIfError(code, true)) << code;
        EXPECT_NO_THROW(ThrowIfError(code, false)) << code;
    }
}

// For calls whose outputs are used, only 0 is success: the standard codes
// throw their own class, every other code the base class with that code.
TEST(GentlException, ForUsedOutputsEveryCodeButZeroThrows)
{
    EXPECT_NO_THROW(ThrowIfFailed(0));
    EXPECT_THROW(ThrowIfFailed(-1011), TimeoutException);
    for (int code : {-1000, -1023, -10000, -10042, 1, -20000}) {
        try {
            ThrowIfFailed(code);
            // ADD_FAILURE lets the loop go on to the remaining codes, where FAIL would leave the
            // test.
            ADD_FAILURE() << code << ": no exception";
        } catch (const GenTLException& e) {
            // The handler would accept a derived class too; this demands the base class itself.
            EXPECT_EQ(typeid(GenTLException), typeid(e)) << code;
            EXPECT_EQ(code, e.errorCode);
            EXPECT_EQ("Producer-specific error. (Message from the source: ) (ID: " + std::to_string(code) + ")",
                      std::string(e.what()));
        }
    }
}

TEST(GentlException, MessagesCarryTextSourceAndId)
{
    try {
        ThrowIfError(-1011, false);
        FAIL() << "no exception";
    } catch (const GenTLException& e) {
        EXPECT_STREQ("Operation timed out before completion. (Message from the source: ) (ID: -1011)", e.what());
        EXPECT_EQ(-1011, e.errorCode);
    }
    // Without a registered producer the source text stays empty also when asked.
    g_globalInstanceForLogging = nullptr;
    try {
        ThrowIfError(-1022, true);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // Caught as std::exception to show that the full text is reachable through the standard
        // base class.
        EXPECT_STREQ("Operation cannot be performed. Responsible module is busy. (Message from the source: ) "
                     "(ID: -1022)",
                     e.what());
    }

    // ClosedException adds its fixed ID to the text, while GenTLException with a text and a code
    // keeps the text as given.
    EXPECT_STREQ("Device is closed, cannot access DataStream (ID: -10002)",
                 ClosedException("Device is closed, cannot access DataStream").what());
    EXPECT_EQ(-10002, ClosedException("x").errorCode);
    EXPECT_EQ(-10001, LoadLibraryException("x").errorCode);
    EXPECT_STREQ("plain text", GenTLException("plain text", -1).what());
}

TEST(GentlConversion, ToSignedChecksTheMaximum)
{
    // 2^63 - 1, the largest value of a 64-bit long, still converts. The extra parentheses keep the
    // comma of the template arguments from splitting the macro's arguments.
    EXPECT_EQ(9223372036854775807L, (to<long, unsigned long>(9223372036854775807UL)));
    EXPECT_EQ(0L, (to<long, unsigned long>(0UL)));
    try {
        // One above the maximum. A plain cast would turn it into a negative number instead of
        // reporting it.
        to<long, unsigned long>(9223372036854775808UL);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Value 9223372036854775808 exceeds max (9223372036854775807)", e.what());
    }
    EXPECT_THROW((to<long, unsigned long>(18446744073709551615UL)), std::runtime_error);
}

TEST(GentlTrace, WritesOnlyWhileEnabledAndKeepsLongLinesWhole)
{
    // Set explicitly, because the switch is global and an earlier test may have changed it.
    enableTracing(false);
    {
        gentltest::StderrCapture capture;
        trace("hidden %d", 1);
        EXPECT_EQ("", capture.text());
    }
    enableTracing(true);
    // More than 1500 characters, so formatting into a fixed buffer of 1024 bytes would cut the
    // line.
    const std::string url = "LOCAL:" + std::string(1500, 'a') + ".xml;8000;100";
    {
        gentltest::StderrCapture capture;
        trace("Error: XML string was empty! URL: %s", url.c_str());
        trace("Device()");
        // Each call ends its own line: the newlines are not part of the format strings.
        EXPECT_EQ("Error: XML string was empty! URL: " + url + "\nDevice()\n", capture.text());
    }
    enableTracing(false);
}
