// The older, text-oriented layer of the flat interface: features read and
// written as text whatever their type, the flat feature list, enumeration
// entries as one text, device registers named by a text, the camera's
// maintenance mode, the settings and results of the one-shot scan functions,
// the scan functions themselves and a few small utilities.
//
// Caller buffers: every function that writes into a caller's buffer has a
// variant with a size argument (suffix "Sized"); it never writes past that
// size. The functions without a size keep their traditional contract (the
// caller provides room for everything) and are kept for existing callers.
//
// Maintenance access code: kyrSetMaintenanceMode with the code -1 writes the
// deployment's default code, read from the environment variable
// KYR_MAINTENANCE_ACCESS_CODE (decimal, or hexadecimal with a leading "0x",
// at most 32 bits) at each such call. The library has no built-in value:
// while the variable is unset or malformed such a call returns
// KYR_ERR_NO_ACCESS (-112) and touches no register. No access code ever
// appears in a log record.
#pragma once

#include "kyrTypes.h"
#include "kyrFeatures.h"

#include <map>
#include <mutex>

namespace KYR {

// Callback of kyrScanImg: image data (valid during the call only), status (1
// accepted; in ramp mode only when the ramp is intact and the image has the
// camera's width and height), ramp result (0 intact or not tested, 1 a byte
// off the ramp) and the image's description.
typedef void (*CB_SCAN_IMAGE_PFN)(const uint8_t* image, int status, int rampResult, kyrImageInfo info);

// kyrScanImg modes (bit set): exactly one of count and time mode, optionally
// with the ramp test: 1, 2, 5 and 6 are valid.
constexpr unsigned KYR_SCAN_MODE_COUNT = 1u;
constexpr unsigned KYR_SCAN_MODE_TIME = 2u;
constexpr unsigned KYR_SCAN_MODE_RAMP = 4u;

extern "C" {

// ---------------------------------------------------------------- scan settings and results
// Read and written by the scan functions; the library reads and writes them
// only while holding m_scanSettingsMutex, and so should any other code that
// touches them while a scan may run.
KYR_API extern uint64_t m_scanTimeout;          // ms per image wait and stop-wait budget (3000)
KYR_API extern bool m_bUseFilterDriver;         // "EnableFilterDriver" on the Sensor to Image producer (true)
KYR_API extern bool m_retryScan;                // retake images of an unexpected height (false)
KYR_API extern int64_t m_height;                // expected height of the continuation scan (0)
KYR_API extern kyrImageInfo m_lastImgInfo;      // the last image a scan function took
KYR_API extern kyrAcquistionStatistics m_statistic; // statistics after the last one-image scan
KYR_API extern std::mutex m_scanSettingsMutex;
// Stop requests of kyrScanImg by device, guarded by m_stopScanImgMutex.
KYR_API extern std::map<kyrHandle, bool> m_stopScanImg;
KYR_API extern std::mutex m_stopScanImgMutex;

// ---------------------------------------------------------------- text feature functions

// Appends one record (type, name, tree level) per feature of the camera's
// feature tree, depth first, each feature once. Invisible features only
// with includeInvisible. The sized variant writes at most `capacity`
// records and returns KYR_ERR_WRONG_BUFFER_SIZE (-113) when more features
// exist (the first `capacity` are then written and counted).
KYR_API kyrErr kyrGetFeatureListSized(kyrHandle handle, kyrFeatureListInfo* info, size_t capacity,
                                      int includeInvisible);
KYR_API kyrErr kyrGetFeatureList(kyrHandle handle, kyrFeatureListInfo* info, int includeInvisible);

// Writes a feature from a text according to its type (boolean "0"/"1",
// integer decimal or hexadecimal after an "x", float with digits, "-" and
// ".", string, enumeration entry name, command (text ignored), register
// (the text's bytes, zero-padded to the register's length)). -105 for a
// text the type does not accept.
KYR_API kyrErr kyrSetFeatureOnModule(kyrHandle handle, const char* name, const char* value, kyrModuleLevel level);
KYR_API kyrErr kyrSetFeature(kyrHandle handle, const char* name, const char* value);

// Reads a feature as a text. The unsized variants write at most 512 bytes.
KYR_API kyrErr kyrGetFeatureOnModuleSized(kyrHandle handle, const char* name, char* text, size_t size,
                                          kyrModuleLevel level);
KYR_API kyrErr kyrGetFeatureOnModule(kyrHandle handle, const char* name, char* text, kyrModuleLevel level);
KYR_API kyrErr kyrGetFeature(kyrHandle handle, const char* name, char* text);

// All available entries of an enumeration of the camera in one text,
// separated by single blanks: symbolic names, or display names in angle
// brackets. The sized variant returns KYR_ERR_WRONG_BUFFER_SIZE (-113) and
// leaves an empty text when the entries do not fit.
KYR_API kyrErr kyrGetFeatureAllEnumsSized(kyrHandle handle, const char* name, char* text, size_t size,
                                          bool withDisplayNames);
KYR_API kyrErr kyrGetFeatureAllEnums(kyrHandle handle, const char* name, char* text, bool withDisplayNames);

// ---------------------------------------------------------------- registers and maintenance

// 32-bit registers of the camera named by a text (decimal, or hexadecimal
// after an "x"); direct, or indirect through the registers 0xA184/0xA188
// (write) and 0xA18C/0xA190 (read). The value is written as "0x%04lx"
// (at most 11 bytes with its terminating zero).
KYR_API kyrErr kyrGetRegisterValueSized(kyrHandle handle, const char* address, char* text, size_t size, bool direct);
KYR_API kyrErr kyrGetRegisterValue(kyrHandle handle, const char* address, char* text, bool direct);
KYR_API kyrErr kyrSetRegisterValue(kyrHandle handle, const char* address, const char* value, bool direct);

// Switches the maintenance mode: writes the access code (enable) or 0 to the
// register (address -1: 0xA3E4; code -1: the configured default, see above),
// retrying a failed write twice after 500 ms each.
KYR_API kyrErr kyrSetMaintenanceMode(kyrHandle handle, bool enable, uint64_t address, int32_t accessCode);
KYR_API kyrErr kyrGetMaintenanceMode(kyrHandle handle, bool* enabled);

// ---------------------------------------------------------------- utilities

KYR_API kyrErr kyrSetRemoteDeviceXMLFile(kyrHandle device, const char* path);
KYR_API kyrErr kyrSetImageParameter(kyrHandle device, const kyrImageInfo* image, uint64_t scanTimeout,
                                    bool useFilterDriver, bool retryScan);
KYR_API kyrErr kyrGetLastImageInfo(kyrHandle handle, kyrImageInfo* image, kyrAcquistionStatistics* statistics,
                                   bool* useFilterDriver, uint64_t* scanTimeout);
KYR_API kyrErr kyrGetImageSize(kyrHandle device, int64_t* size);
// Bits per pixel of a PFNC pixel format (0 for 0; unusual sizes count as 8).
KYR_API int kyrBitsPerPixelFromFormat(uint32_t pixelFormat);

// ---------------------------------------------------------------- one-shot scans

// Scans images of stream 0 into the callback until the count (mode bit 0),
// the minutes (bit 1), a stop request (kyrScanImgStop) or an error ends it;
// bit 2 adds the ramp test. Runs on the caller's thread.
KYR_API kyrErr kyrScanImg(kyrHandle device, CB_SCAN_IMAGE_PFN callback, int imageCount, unsigned mode, int minutes);
KYR_API kyrErr kyrScanImgStop(kyrHandle device);

// Copies one image into the buffer. The sized variant refuses (-113, nothing
// copied) an image larger than `size`; the unsized one expects room for the
// payload size (kyrGetImageSize).
KYR_API kyrErr kyrScanImageSized(kyrHandle device, uint8_t* buffer, size_t size);
KYR_API kyrErr kyrScanImage(kyrHandle device, uint8_t* buffer);

// Step 0 opens stream 0 and its event, step 1 takes one image (its
// description goes to m_lastImgInfo; the image is given back to the stream),
// step 2 closes; other steps do nothing.
KYR_API kyrErr kyrScanImageCont(kyrHandle device, int step, kyrHandle* stream, kyrHandle* event,
                                kyrNewBufferEventData* previous);

// One image from each listed data stream, laid one after another: the image
// of list position p at output + p * its size. The sized variant refuses
// (-113) an image that does not fit within `size` bytes at its place.
KYR_API kyrErr kyrScanStreamImageSized(kyrHandle device, const uint8_t* indices, uint8_t count, uint8_t* output,
                                       size_t size);
KYR_API kyrErr kyrScanStreamImage(kyrHandle device, const uint8_t* indices, uint8_t count, uint8_t* output);

} // extern "C"

} // namespace KYR

extern "C" {
// Parses a register address or value: hexadecimal after the first "x" (or
// "X"), else decimal digits (and "-"); stored truncated to 32 bits. 0, or
// -105 (value untouched) for a text that is no number or needs more than
// 64 bits.
KYR_API KYR::kyrErr convert(const char* text, uint32_t* value);
}
