// Checks the numeric values that consumers and the simulated producer agree on.
#include <GenTL.h>
#include <gtest/gtest.h>

#include <type_traits>

using namespace GenTL;

TEST(GenTLHeader, ErrorCodesFollowTheStandardTable) {
  // The order of the array is the test: the entry at index i must equal -1001 - i, so GC_ERR_BUSY
  // at index 21 must be -1022. A code put in the wrong place fails even if its own value is right.
  const GC_ERROR codes[] = {GC_ERR_ERROR,          GC_ERR_NOT_INITIALIZED,   GC_ERR_NOT_IMPLEMENTED,
                            GC_ERR_RESOURCE_IN_USE, GC_ERR_ACCESS_DENIED,    GC_ERR_INVALID_HANDLE,
                            GC_ERR_INVALID_ID,      GC_ERR_NO_DATA,          GC_ERR_INVALID_PARAMETER,
                            GC_ERR_IO,              GC_ERR_TIMEOUT,          GC_ERR_ABORT,
                            GC_ERR_INVALID_BUFFER,  GC_ERR_NOT_AVAILABLE,    GC_ERR_INVALID_ADDRESS,
                            GC_ERR_BUFFER_TOO_SMALL, GC_ERR_INVALID_INDEX,   GC_ERR_PARSING_CHUNK_DATA,
                            GC_ERR_INVALID_VALUE,   GC_ERR_RESOURCE_EXHAUSTED, GC_ERR_OUT_OF_MEMORY,
                            GC_ERR_BUSY};
  // The bound is the array's length written by hand; an entry added to the array stays unchecked
  // until it is raised.
  for (int i = 0; i < 22; ++i) EXPECT_EQ(codes[i], -1001 - i) << i;
  EXPECT_EQ(GC_ERR_SUCCESS, 0);
  EXPECT_EQ(GC_ERR_CUSTOM_ID, -10000);
}

TEST(GenTLHeader, EnumerationValues) {
  EXPECT_EQ(DEVICE_ACCESS_UNKNOWN, 0);
  EXPECT_EQ(DEVICE_ACCESS_NONE, 1);
  EXPECT_EQ(DEVICE_ACCESS_READONLY, 2);
  EXPECT_EQ(DEVICE_ACCESS_CONTROL, 3);
  EXPECT_EQ(DEVICE_ACCESS_EXCLUSIVE, 4);
  // The status values are numbered apart from the access flags above: 1 is READWRITE here but NONE
  // there, so the two sets cannot be interchanged.
  EXPECT_EQ(DEVICE_ACCESS_STATUS_READWRITE, 1);
  EXPECT_EQ(DEVICE_ACCESS_STATUS_OPEN_READONLY, 6);
  EXPECT_EQ(EVENT_ERROR, 0);
  EXPECT_EQ(EVENT_NEW_BUFFER, 1);
  EXPECT_EQ(EVENT_FEATURE_INVALIDATE, 2);
  EXPECT_EQ(EVENT_FEATURE_CHANGE, 3);
  EXPECT_EQ(EVENT_REMOTE_DEVICE, 4);
  EXPECT_EQ(EVENT_MODULE, 5);
  EXPECT_EQ(STREAM_INFO_BUF_ALIGNMENT, 13);
  EXPECT_EQ(BUFFER_INFO_TIMESTAMP_NS, 28);
  EXPECT_EQ(BUFFER_INFO_PIXELFORMAT, 20);
  EXPECT_EQ(BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT, 11);
  EXPECT_EQ(PORT_INFO_PORTNAME, 12);
  EXPECT_EQ(URL_INFO_FILENAME, 10);
  EXPECT_EQ(EVENT_INFO_DATA_SIZE_MAX, 4);
  EXPECT_EQ(EVENT_DATA_NUMID, 2);
  EXPECT_EQ(ACQ_STOP_FLAGS_KILL, 1);
  EXPECT_EQ(ACQ_QUEUE_ALL_DISCARD, 4);
  EXPECT_EQ(GENTL_INFINITE, ~0ULL);
}

// These checks run at compile time, so a mismatch stops the build. decltype does not evaluate its
// operand, so taking the functions' addresses here needs no producer library to link against.
TEST(GenTLHeader, PointerTypesMatchTheDeclarations) {
  static_assert(std::is_same<PGCInitLib, decltype(&GCInitLib)>::value, "");
  static_assert(std::is_same<PEventGetData, decltype(&EventGetData)>::value, "");
  static_assert(std::is_same<PDSGetBufferPartInfo, decltype(&DSGetBufferPartInfo)>::value, "");
  static_assert(std::is_same<PIFOpenDevice, decltype(&IFOpenDevice)>::value, "");
  // Holds only with 8-byte pointers; a 32-bit build would get 8 and not compile.
  static_assert(sizeof(EVENT_NEW_BUFFER_DATA) == 16, "new-buffer event data is two pointers");
  SUCCEED();
}
