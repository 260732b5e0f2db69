// Library-internal parts of the text-based feature functions and the scan
// functions: number parsing, the maintenance access code setting, the ramp
// test and the common ending of kyrScanImg.
#pragma once

#include "kyrLegacy.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace KYR {
namespace legacy {

// Name of the environment variable holding the default maintenance code.
constexpr const char* MAINTENANCE_CODE_VARIABLE = "KYR_MAINTENANCE_ACCESS_CODE";
constexpr uint64_t MAINTENANCE_REGISTER = 0xA3E4;
constexpr uint64_t INDIRECT_WRITE_ADDRESS_REGISTER = 0xA184;
constexpr uint64_t INDIRECT_WRITE_DATA_REGISTER = 0xA188;
constexpr uint64_t INDIRECT_READ_ADDRESS_REGISTER = 0xA18C;
constexpr uint64_t INDIRECT_READ_DATA_REGISTER = 0xA190;
// Pause before each retry of a failed maintenance write.
constexpr std::chrono::milliseconds MAINTENANCE_RETRY_WAIT{500};

// A whole text of hexadecimal digits (at least one, at most 64 bits).
std::optional<uint64_t> parseHex(const std::string& text);
// An optional leading "-" followed by at least one decimal digit, at most
// 64 bits; a minus gives the two's complement.
std::optional<uint64_t> parseDecimal(const std::string& text);
// The register-text rule of convert: hexadecimal after the first "x" or "X",
// else decimal.
std::optional<uint64_t> parseRegisterText(const char* text);

// The configured default maintenance access code; empty while the setting
// is unset or malformed.
std::optional<uint32_t> defaultMaintenanceCode();

// A snapshot of the scan settings, taken under m_scanSettingsMutex.
struct ScanSettings {
    uint64_t scanTimeout;
    bool useFilterDriver;
    bool retryScan;
    int64_t height;
};
ScanSettings scanSettings();
void storeLastImage(const kyrImageInfo& info);

} // namespace legacy

// One band of rows of the ramp test.
struct ThreadParameter {
    const uint8_t* image;
    uint64_t firstRow;
    uint64_t endRow; // the row after the last
    uint64_t width;
    std::pair<uint32_t, uint8_t> channelsAndStart;
};

// 1 at the first byte of the band off the ramp (start + pixel) mod 256, else 0.
int checkRampHelper(const ThreadParameter& band);
// Tests `rows` rows of `width` pixels of `channels` bytes on parallel
// workers, never reading past `size` bytes: only whole rows within `size`
// are tested. 1 when any byte is off the ramp, else 0.
int checkRamp(const uint8_t* image, uint64_t size, uint64_t rows, uint64_t width, uint32_t channels, uint8_t start);

// Whether the ramp test knows the pixel format.
bool isRampTestable(uint32_t pixelFormat);

// Actions of the common ending of kyrScanImg, run in this order.
enum ScanEndAction : unsigned {
    SCAN_END_PRINT = 1u,
    SCAN_END_STOP = 2u,        // stop the acquisition and wait until "AcquisitionStop" is done
    SCAN_END_UNREGISTER = 4u,
    SCAN_END_CLOSE = 8u,
};
kyrErr kyrScanImgHelper(const char* message, kyrErr result, unsigned actions, kyrHandle stream, kyrHandle event,
                        kyrHandle device);

namespace legacy {
// Length of the "minute" of kyrScanImg's time mode. Tests shorten it; the
// library never changes it.
void setScanMinuteForTesting(std::chrono::milliseconds length);
std::chrono::nanoseconds scanMinute();
} // namespace legacy

} // namespace KYR
