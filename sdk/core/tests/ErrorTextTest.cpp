/*
 * Pins down the texts and numbers that callers of the library see: error descriptions, the mapping
 * of GenTL codes, record sizes, and the copy and move behaviour of the buffer record. Most tests
 * walk a table of inputs and expected results, so a new code or record means a new row. Several
 * buffers are filled with a marker first, to show which bytes a call wrote.
 */
#include "kyrLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace KYR;

namespace {

// One error code with what two functions give for it: shortName comes from kyrGetErrorDescription,
// nokText and nokResult from get_error_string.
struct CodeCase {
    int32_t code;
    const char* shortName;
    const char* nokText;
    int32_t nokResult;
};

// The two text tables differ in coverage. Codes -114 to -123 have a NOK text but only the fallback
// as short name, while 0 has a short name but gets the undefined NOK text. nokResult is 0 where a
// specific NOK text exists and -200 where the undefined one is used.
const CodeCase CODE_CASES[] = {
    {0, "Success", "NOK: Undefined Error", -200},
    {-100, "NotInitialized", "NOK: Not initialized error", 0},
    {-101, "InvalidState", "NOK: State is not valid", 0},
    {-102, "NotOpened", "NOK: Not opened error", 0},
    {-103, "NoImageDataAvailable", "NOK: No image data available", 0},
    {-104, "NotFound", "NOK: Not found error", 0},
    {-105, "InvalidParameter", "NOK: Parameter is not valid", 0},
    {-106, "SystemNotAvailable", "NOK: Not available error", 0},
    {-107, "FunctionNotAvailable", "NOK: Function not available", 0},
    {-108, "Timeout", "NOK: Timeout", 0},
    {-109, "Aborted", "NOK: Aborted", 0},
    {-110, "FileOperationFailure", "NOK: File operation failure", 0},
    {-111, "FileOperationFatalError", "NOK: Fatal file operation error", 0},
    {-112, "NoAccess", "NOK: No Access", 0},
    {-113, "WrongBufferSize", "NOK: Wrong buffer size", 0},
    {-114, "ErrorNumber not yet defined", "NOK: Buffer is not valid", 0},
    {-115, "ErrorNumber not yet defined", "NOK: Resource in use", 0},
    {-116, "ErrorNumber not yet defined", "NOK: Not implemented error", 0},
    {-117, "ErrorNumber not yet defined", "NOK: Handle is not valid", 0},
    {-118, "ErrorNumber not yet defined", "NOK: IO-Error", 0},
    {-119, "ErrorNumber not yet defined", "NOK: Parsing error", 0},
    {-120, "ErrorNumber not yet defined", "NOK: Value is not valid", 0},
    {-121, "ErrorNumber not yet defined", "NOK: Resource exhausted", 0},
    {-122, "ErrorNumber not yet defined", "NOK: Out of memory", 0},
    {-123, "ErrorNumber not yet defined", "NOK: Busy", 0},
    {-200, "Unknown", "NOK: Undefined Error", -200},
    {static_cast<int32_t>(0xF1000000u), "ErrorNumber not yet defined", "NOK: Custom Error", 0},
    {-99, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {-1011, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
    {42, "ErrorNumber not yet defined", "NOK: Undefined Error", -200},
};

} // namespace

TEST(ErrorTexts, BothTablesForEveryCode)
{
    for (const CodeCase& c : CODE_CASES) {
        // Adds the code to each failure message, since all rows share the same lines.
        SCOPED_TRACE(c.code);
        char shortText[50];
        EXPECT_EQ(kyrGetErrorDescription(static_cast<kyrErr>(c.code), shortText, sizeof(shortText)), KYR_SUCCESS);
        EXPECT_STREQ(shortText, c.shortName);

        char nok[300];
        EXPECT_EQ(get_error_string(static_cast<kyrErr>(c.code), nok), c.nokResult);
        EXPECT_STREQ(nok, c.nokText);
        // get_error_string takes no length, so callers must know how much room to give. The
        // longest text, "NOK: Fatal file operation error", has 31 characters, so 32 bytes are
        // enough; a longer text would break that bound.
        EXPECT_LE(std::strlen(nok), 31u);

        // A buffer with room for the text and its zero only is written no
        // further than that.
        char tight[40];
        std::memset(tight, 'x', sizeof(tight));
        EXPECT_EQ(get_error_string(static_cast<kyrErr>(c.code), tight), c.nokResult);
        EXPECT_STREQ(tight, c.nokText);
        // For "NOK: Busy" the text fills bytes 0 to 8 and the zero is byte 9, so byte 10 must
        // still hold the marker. Padding the rest of the buffer with zeros would fail here.
        EXPECT_EQ(tight[std::strlen(c.nokText) + 1], 'x');
    }
}

TEST(ErrorTexts, BufferLimits)
{
    char buf[5000];
    std::memset(buf, 'x', sizeof(buf));
    // Too small for "NotFound" and its zero: empty text, still success.
    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_FOUND, buf, 8), KYR_SUCCESS);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(buf[7], '\0'); // the given length was zero-filled
    EXPECT_EQ(buf[8], 'x');  // and nothing beyond it

    std::memset(buf, 'x', sizeof(buf));
    // "NotFound" has 8 characters, so 9 bytes is the smallest length that takes it with its zero.
    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_FOUND, buf, 9), KYR_SUCCESS);
    EXPECT_STREQ(buf, "NotFound");

    // Above the bounded-copy limit: refused, the zero-filled buffer stays empty.
    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_FOUND, buf, 5000), KYR_SUCCESS);
    // The buffer still held "NotFound" from the call before, so an empty text proves that it was
    // cleared although the copy was refused.
    EXPECT_STREQ(buf, "");

    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_FOUND, nullptr, 512), KYR_ERR_INVALID_PARAMETER);
    // The marker shows that a length of 0 is refused before anything is written.
    buf[0] = 'x';
    EXPECT_EQ(kyrGetErrorDescription(KYR_ERR_NOT_FOUND, buf, 0), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(buf[0], 'x');
    // A null buffer gives a plain -1 here, not KYR_ERR_INVALID_PARAMETER as in
    // kyrGetErrorDescription.
    EXPECT_EQ(get_error_string(KYR_ERR_NOT_FOUND, nullptr), -1);
}

TEST(ErrorTexts, KitharaTexts)
{
    char buf[64];
    // The code does not fit a signed 32-bit number as written, hence the unsigned literal and the
    // cast.
    EXPECT_EQ(kyrGetKitharaErrDescription(static_cast<int32_t>(0xF0FFFC17u), buf, sizeof(buf)), KYR_SUCCESS);
    EXPECT_STREQ(buf, "No Kithara CPUs");
    EXPECT_EQ(kyrGetKitharaErrDescription(static_cast<int32_t>(0xF0FFFC18u), buf, sizeof(buf)), KYR_SUCCESS);
    EXPECT_STREQ(buf, "Hyper-v not disabled");
    // -104 has a text in the SDK's own table but not in this one, so the fallback shows that the
    // two are kept apart.
    EXPECT_EQ(kyrGetKitharaErrDescription(-104, buf, sizeof(buf)), KYR_SUCCESS);
    EXPECT_STREQ(buf, "ErrorNumber not yet defined");
    EXPECT_EQ(kyrGetKitharaErrDescription(-104, nullptr, 64), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetKitharaErrDescription(-104, buf, 0), KYR_ERR_INVALID_PARAMETER);
}

TEST(ErrorTexts, ErrForLog)
{
    EXPECT_EQ(errForLog(KYR_ERR_NOT_FOUND), "Code: [-104] - Error description: NotFound");
    EXPECT_EQ(errForLog(KYR_SUCCESS), "Code: [0] - Error description: Success");
    // The log text uses the short names, so -121 shows the fallback although get_error_string has
    // a text for it.
    EXPECT_EQ(errForLog(KYR_ERR_RESOURCE_EXHAUSTED), "Code: [-121] - Error description: ErrorNumber not yet defined");
}

TEST(ErrorMapping, GenTLCodes)
{
    // The mapping is not reversible: -1007, -1009, -1015 and -1017 all become -105. Codes outside
    // the translated ones, such as 7, -104, -1000, -1023 and -10001, pass through unchanged, so a
    // result need not be one of the SDK's own codes.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0}, {-104, -104}, {7, 7}, {-1000, -1000},
        {-1001, -200}, {-1002, -100}, {-1003, -116}, {-1004, -115}, {-1005, -112}, {-1006, -117},
        {-1007, -105}, {-1008, -104}, {-1009, -105}, {-1010, -118}, {-1011, -108}, {-1012, -109},
        {-1013, -114}, {-1014, -106}, {-1015, -105}, {-1016, -113}, {-1017, -105}, {-1018, -119},
        {-1019, -120}, {-1020, -121}, {-1021, -122}, {-1022, -123},
        {-1023, -1023}, {-10000, static_cast<int32_t>(0xF1000000u)}, {-10001, -10001}, {-10002, -10002},
        {-10003, -10003},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int32_t>(gcErrToKYRErr(c.first)), c.second) << c.first;
    }
}

TEST(RecordSizes, ExactNamesOnly)
{
    // Rows with a plain number fix the record's layout: adding a field there fails the test. Rows
    // with sizeof check only that the name is found, which is why kyrFeatureParameter gets its own
    // check below.
    const std::pair<const char*, int32_t> known[] = {
        {"kyrFeatureParameter", sizeof(kyrFeatureParameter)},
        {"kyrMemTransferInfo", sizeof(kyrMemTransferInfo)},
        {"kyrTLProducerInfos", 2568},
        {"kyrDeviceInfo", 7200},
        {"kyrDiscoveryInfo", 115224},
        {"kyrDataStreamInfo", sizeof(kyrDataStreamInfo)},
        {"kyrImageInfo", 20},
        {"kyrEventData", 64},
        {"kyrNewBufferEventData", 128},
        {"kyrAcquistionStatistics", 40},
    };
    EXPECT_EQ(sizeof(kyrFeatureParameter), 6800u);
    for (const auto& k : known) {
        // Starts at 0, so that a call which leaves the size unwritten is noticed.
        int32_t size = 0;
        EXPECT_EQ(kyrGetStructSize(k.first, &size), KYR_SUCCESS) << k.first;
        EXPECT_EQ(size, k.second) << k.first;
        EXPECT_EQ(get_struct_size(k.first), k.second) << k.first;
    }
    // Near misses: another case, a trailing blank, a spelling with one more letter than the
    // table's, a mere prefix and an empty name. None of them may match.
    for (const char* wrong : {"kyrdeviceinfo", "kyrDeviceInfo ", "kyrAcquisitionStatistics", "kyrDevice", ""}) {
        int32_t size = 0;
        EXPECT_EQ(kyrGetStructSize(wrong, &size), -1) << wrong;
        EXPECT_EQ(size, -1) << wrong;
        EXPECT_EQ(get_struct_size(wrong), -1) << wrong;
    }
    int32_t size = 0;
    EXPECT_EQ(kyrGetStructSize(nullptr, &size), -1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(get_struct_size(nullptr), -1);
}

TEST(NewBufferEventData, CopyOwnsItsData)
{
    uint8_t image[6] = {1, 2, 3, 4, 5, 6};
    uint8_t event[16] = {9};
    kyrNewBufferEventData original;
    // The destructor would run delete[] on these stack arrays, so the pointers must be reset
    // before the record goes away. Keep to EXPECT in this test: a failing ASSERT returns early and
    // skips that reset.
    original.imageData = image; // not owned by this test record: moved out before destruction
    original.imageDataSize = sizeof(image);
    original.eventData = event;
    original.eventDataSize = sizeof(event);
    original.frameId = 77;
    original.imageInfo.width = 3;

    {
        kyrNewBufferEventData copy(original);
        EXPECT_NE(copy.imageData, image);
        EXPECT_EQ(0, std::memcmp(copy.imageData, image, sizeof(image)));
        // newBufferData was not set in the original; the copy derives it from its own event data.
        EXPECT_EQ(copy.newBufferData, copy.eventData);
        EXPECT_EQ(copy.frameId, 77u);
        EXPECT_EQ(copy.imageInfo.width, 3u);
        image[0] = 100;
        EXPECT_EQ(copy.imageData[0], 1); // independent of the source buffer

        kyrNewBufferEventData assigned;
        assigned = copy;
        // Self-assignment must return early; otherwise the record would free the arrays it is
        // still using.
        assigned = assigned;
        EXPECT_EQ(assigned.imageData[0], 1);
        kyrNewBufferEventData moved(std::move(assigned));
        // Reading the moved-from record is intended: the move promises to leave null there, so its
        // destructor does not free the array that `moved` now owns.
        EXPECT_EQ(assigned.imageData, nullptr);
        EXPECT_EQ(moved.imageData[1], 2);
    }
    // The copies in the inner block are already gone and freed only their own arrays. With both
    // pointers null, the original's destructor frees nothing.
    original.imageData = nullptr;
    original.eventData = nullptr;
}

TEST(ErrorMapping, ProducerTextWithoutProducer)
{
    // Without a producer to ask, the description stays empty, but the code and the fixed text,
    // with its trailing blank, remain.
    EXPECT_EQ(gcErrorToString(-1011, nullptr), "[GC error code: -1011] Description: ");
}
