/*
 * Computes flat-field references from an image, either as a corrected preview in memory or as a
 * calibration file that is sent to the camera and switched on there. A job keeps one copy of the
 * calibration parameters, which validateCalibParams corrects in place; saving a PRNU file runs
 * that step itself, while the preview takes the copy as it stands. Saving fills a shadingRefData
 * record and lets a ShadingDllAdapter write the file, and uploading sends that file, deletes it
 * and enables the look-up table. The two halves share only the path from getRefFileName, so the
 * file must have been saved there before an upload method is called.
 */
#include "filetransfer/ShadingReference.h"

#include "core/Log.h"
#include "filetransfer/ShadingDllAdapter.h"
#include "filetransfer/TiffReader.h"
#include "kyrFeatures.h"
#include "kyrFileTransfer.h"
#include "kyrLibrary.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace KYR {

namespace {

constexpr kyrModuleLevel kCamera = KYR_REMOTE_DEVICE_MODULE;
// Counts the terminating zero, so the longest accepted home path has 511 characters.
constexpr size_t kPathBuffer = 512;

// Only a regular file (links followed) counts as a file to read: a FIFO or a
// device would block the reader or never end.
bool isRegularFile(const char* path)
{
    struct stat st;
    // The tests run from left to right, so stat is not reached with a null or empty path.
    return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Bit depth of a PFNC pixel format for the target value check.
int bitDepthOf(uint32_t pixelFormat)
{
    // Formats not listed here count as 8 bits, which limits their target value to 255.
    switch (pixelFormat) {
    case 0x010A0046: case 0x01100003: case 0x0220001D: case 0x02300018: case 0x02300019: case 0x0240005F:
        return 10;
    case 0x010C0047: case 0x01100005: case 0x0230001A: case 0x0230001B: case 0x02400061:
        return 12;
    case 0x01100007: case 0x02300033: case 0x02400064:
        return 16;
    default:
        return 8;
    }
}

// Checks that an image can be read as `channels` 8-bit samples per pixel
// without leaving its data; logs and returns false otherwise.
bool imageIsReadable(const kyrNewBufferEventData& image, uint64_t& bytesPerLine)
{
    const kyrImageInfo& info = image.imageInfo;
    if (image.imageData == nullptr) {
        return false;
    }
    // Zero height has to be refused before the size calculation below, where height - 1 would
    // otherwise wrap to a huge number.
    if (info.width == 0 || info.height == 0) {
        KLOG_ERROR << "The image has no pixels: width " << info.width << ", height " << info.height << ".";
        return false;
    }
    if (pixelFormatCode(info.channels) < 0) {
        KLOG_ERROR << "Images of " << info.channels << " channels are not supported; 1, 3 or 4 channels are.";
        return false;
    }
    // Widened to 64 bits before the multiplication, so that a large width cannot wrap. A
    // bytesPerLine of 0 in the record means lines without padding, and the caller gets the
    // effective value back.
    const uint64_t line = uint64_t(info.width) * info.channels;
    bytesPerLine = info.bytesPerLine == 0 ? line : info.bytesPerLine;
    if (bytesPerLine < line) {
        KLOG_ERROR << "The image's bytes per line (" << bytesPerLine << ") are fewer than its pixels need (" << line
                   << ").";
        return false;
    }
    // The last line needs only its pixels, not its padding. With width 10, 3 channels, 32 bytes
    // per line and 4 lines, 3 * 32 + 30 = 126 bytes are enough.
    const uint64_t needed = (uint64_t(info.height) - 1) * bytesPerLine + line;
    if (image.imageDataSize < needed) {
        KLOG_ERROR << "The image holds " << image.imageDataSize << " bytes, but its size needs " << needed << ".";
        return false;
    }
    return true;
}

// Converts with saturation, because casting a NaN or an out-of-range double to int is undefined in
// C++. NaN gives 0 and values beyond the int range give its nearest end; otherwise 2.9 becomes 2
// and -2.9 becomes -2.
int toInt(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v); // truncates towards zero
}

} // namespace

// Serves both as the code handed to the adapter and as the test for supported images: 2 channels,
// for example, give -1 and the image is refused.
int pixelFormatCode(uint32_t channels)
{
    switch (channels) {
    case 1: return 0;
    case 3: return 1;
    case 4: return 2;
    default: return -1;
    }
}

std::string get_homedir()
{
    const char* home = std::getenv("HOME");
    // Both failures return an empty string, which getRefFileName passes on as an empty path
    // instead of building one from the root folder.
    if (home == nullptr || home[0] == '\0') {
        KLOG_ERROR << "The home folder is unknown: the environment variable HOME is not set.";
        return {};
    }
    if (std::strlen(home) >= kPathBuffer) {
        KLOG_ERROR << "The home folder in HOME is longer than " << (kPathBuffer - 1) << " characters.";
        return {};
    }
    KLOG_DEBUG << "Using the home path to save and read reference file. Path: " << home;
    return home;
}

// The parameters are held by value, so later corrections do not reach the caller's own record;
// params() shows them.
ShadingReference::ShadingReference(kyrHandle device, CalibrationMode mode, LUTIdentifier table,
                                   kyrReferenceImgLoadMode loadMode, kyrCalibrationParams params)
    : m_mode(mode), m_table(table), m_loadMode(loadMode), m_device(device), m_params(params)
{
}

// Invalid settings are replaced rather than reported to the caller: the method returns nothing and
// leaves only log records. It changes m_params for good, so later calls on the same object start
// from the corrected values.
void ShadingReference::validateCalibParams(const kyrImageInfo& image)
{
    const int64_t w = static_cast<int32_t>(image.width);
    const int64_t h = static_cast<int32_t>(image.height);
    kyrCalibrationParams& p = m_params;
    // The count must stay strictly below the lines left after the start. With 100 lines and start
    // 10, counts 0 to 89 pass, while 90 falls back to the full image.
    const bool rangeValid = p.roiEnable && p.roiStartLine >= 0 && p.roiStartLine < h && p.roiLineCount >= 0 &&
                            p.roiLineCount < h - p.roiStartLine;
    if (!rangeValid) {
        // A range that was simply not enabled also becomes the full image, but without an error
        // record.
        if (p.roiEnable) {
            KLOG_ERROR << "The ROI for PRNU calibration data calculation is invalid. Hence using full image ROI";
        }
        p.roiStartLine = 0;
        p.roiLineCount = h;
    }
    // A side that is switched off gets position 0, so no stale position reaches the library. A
    // side that is on needs its position inside the line and a width strictly below the remaining
    // pixels: at width 1000 and position 900, at most 99. One invalid side does not disable the
    // other, though both share extrapolationWidth.
    if (!p.extrapolateLeft) {
        p.extrapolationLeftPosition = 0;
    } else if (!(p.extrapolationLeftPosition >= 0 && p.extrapolationLeftPosition < w && p.extrapolationWidth >= 0 &&
                 p.extrapolationWidth < w - p.extrapolationLeftPosition)) {
        KLOG_ERROR << "The Extrapolation left parameters for PRNU calibration data calculation is invalid. Hence "
                      "disabling extrapolation left";
        p.extrapolateLeft = false;
        p.extrapolationLeftPosition = 0;
    }
    if (!p.extrapolateRight) {
        p.extrapolationRightPosition = 0;
    } else if (!(p.extrapolationRightPosition >= 0 && p.extrapolationRightPosition < w &&
                 p.extrapolationWidth >= 0 && p.extrapolationWidth < w - p.extrapolationRightPosition)) {
        KLOG_ERROR << "The Extrapolation right parameters for PRNU calibration data calculation is invalid. Hence "
                      "disabling extrapolation right";
        p.extrapolateRight = false;
        p.extrapolationRightPosition = 0;
    }
    // The largest value of the bit depth: 10 bits give 1024 - 1 = 1023. A negative target is
    // raised to this maximum too, not to 0.
    const int64_t maximum = (int64_t(1) << bitDepthOf(image.pixelFormat)) - 1;
    if (p.targetValue < 0 || p.targetValue > maximum) {
        KLOG_ERROR << "The Target value for PRNU calibration calculation is invalid. Hence adjusting to its maximum "
                      "value: "
                   << maximum;
        p.targetValue = maximum;
    }
}

// On failure the image record is left untouched, so an image loaded earlier survives a bad file.
kyrErr ShadingReference::loadTIFFtoNewBufferEventData(const char* path, kyrNewBufferEventData& image)
{
    if (!isRegularFile(path)) {
        KLOG_ERROR << "Failed to find the image file: " << (path != nullptr ? path : "(null)") << ".";
        return KYR_ERR_UNKNOWN;
    }
    TiffImage tiff;
    std::string reason;
    // A file that cannot be opened or read gives KYR_ERR_NO_IMAGE_DATA_AVAILABLE, whereas a
    // readable file without a usable reference image gives KYR_ERR_UNKNOWN.
    const TiffStatus status = readTiff(path, tiff, reason);
    if (status == TiffStatus::CannotOpen) {
        KLOG_ERROR << "Failed to open the image file: " << path
                   << ". Uploading Calibration data to camera is stopped. ";
        KLOG_ERROR << "The image file cannot be read as TIFF: " << reason;
        return KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
    }
    if (status == TiffStatus::ReadError) {
        KLOG_ERROR << "Failed to read the image file: " << path << ". Error: " << reason;
        return KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
    }
    if (status == TiffStatus::NotAReference) {
        // The result of such an image further on, before any of it is read.
        KLOG_ERROR << "The image file " << path << " holds no reference image: " << reason;
        return KYR_ERR_UNKNOWN;
    }
    // The record takes the reader's pixels over as they are.
    delete[] image.imageData;
    // The record owns its pixels: on entry imageData must be null or come from new[], since the
    // old block has just been released with delete[]. The release call below moves ownership, so
    // the reader's record no longer frees the new block.
    image.imageDataSize = tiff.size;
    image.imageData = tiff.pixels.release();
    image.imageInfo.width = tiff.width;
    image.imageInfo.height = tiff.height;
    image.imageInfo.channels = tiff.samples;
    // The pixels are stored without padding between lines. The pixelFormat field is not written
    // here, so the target value limit in validateCalibParams follows whatever the caller has put
    // there.
    image.imageInfo.bytesPerLine = tiff.width * tiff.samples;
    return KYR_SUCCESS;
}

// The caller provides height * width * 3 ints, or * 4 for four channels. maxValue is only ever
// raised, so its value on entry takes part in the maximum and the caller has to initialise it. On
// failure neither output is written.
kyrErr ShadingReference::generateReferenceImage(const kyrNewBufferEventData& image, int* values, int& maxValue)
{
    uint64_t bytesPerLine = 0;
    if (!imageIsReadable(image, bytesPerLine)) {
        return KYR_ERR_UNKNOWN;
    }
    const kyrImageInfo& info = image.imageInfo;
    const uint32_t w = info.width;
    const uint32_t h = info.height;
    const uint32_t n = info.channels;
    const kyrCalibrationParams& p = m_params;
    // The library averages the lines of the range; they must lie in the image.
    if (p.roiStartLine < 0 || p.roiLineCount < 0 || p.roiStartLine > int64_t(h) ||
        p.roiLineCount > int64_t(h) - p.roiStartLine) {
        KLOG_ERROR << "The line range " << p.roiStartLine << " + " << p.roiLineCount
                   << " lies outside the image of " << h << " lines.";
        return KYR_ERR_UNKNOWN;
    }

    shadingRefData ref;
    ref.refNo = 1;
    ref.refType = m_mode == PRNU ? 1 : 0;
    ref.topLine = static_cast<uint32_t>(p.roiStartLine);
    ref.lineCount = static_cast<uint32_t>(p.roiLineCount);
    ref.extrapolationLeftPosition = static_cast<uint32_t>(p.extrapolationLeftPosition);
    ref.extrapolationRightPosition = static_cast<uint32_t>(p.extrapolationRightPosition);
    ref.extrapolationWidth = static_cast<uint32_t>(p.extrapolationWidth);
    ref.targetValue = static_cast<uint32_t>(p.targetValue);
    // The record's flags are inverted: 1 switches the extrapolation of that side off.
    ref.noExtrapolationLeft = p.extrapolateLeft ? 0 : 1;
    ref.noExtrapolationRight = p.extrapolateRight ? 0 : 1;
    ref.firstValidPixel = static_cast<uint32_t>(p.pixelOffset);
    // The last pixel is inclusive: offset 100 and width 640 give 739.
    ref.lastValidPixel = static_cast<uint32_t>(p.pixelOffset + w - 1);
    ref.roiEnables[0] = 1;
    ref.roiPositions[0] = static_cast<uint32_t>(p.pixelOffset);
    ref.roiWidths[0] = w;
    ref.reserved = p.reserved;

    // Has to outlive the reads through ref.output below, because that pointer refers to the
    // adapter's own buffer.
    ShadingDllAdapter adapter;
    const int r = adapter.createShadingData(image.imageData, static_cast<int>(w), static_cast<int>(n * w),
                                            pixelFormatCode(n), ref, 8, p.outlierSuppression);
    if (r != 0) {
        KLOG_ERROR << "Error in generating reference image from the provided source image. Shading Dll error code: "
                   << static_cast<uint32_t>(r);
        return KYR_ERR_UNKNOWN;
    }
    const uint16_t* words = ref.output;
    // Single-channel images also produce three values per pixel; only four-channel images produce
    // four.
    const uint32_t m = n == 4 ? 4 : 3;
    // One factor per column and channel, applied to all lines of the image.
    std::vector<double> factors(size_t(w) * n);
    for (uint32_t x = 0; x < w; ++x) {
        for (uint32_t k = 0; k < n; ++k) {
            // Only the upper byte of a reference word counts. A word of 13056 gives 13056 >> 8 =
            // 51 and the factor 255 / 51 = 5. Words below 256 give 0, which is raised to 1 to
            // avoid a division by zero, so the factor never exceeds 255.
            const int upper = words[size_t(x) * n + k] >> 8;
            factors[size_t(x) * n + k] = 255.0 / static_cast<double>(std::max(1, upper));
        }
    }
    const int64_t cap = p.targetValue;
    // Limits upwards only; with a negative brightness a value can stay below 0. The comparison is
    // made in 64 bits because the target value may not fit an int.
    auto capped = [cap](int v) { return int64_t(v) > cap ? static_cast<int>(cap) : v; };
    for (uint32_t y = 0; y < h; ++y) {
        // Steps by the effective line length, so padding at the end of a source line is skipped.
        const uint8_t* line = image.imageData + uint64_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = line + size_t(x) * n;
            const double* f = &factors[size_t(x) * n];
            int v[4] = {0, 0, 0, 0};
            for (uint32_t k = 0; k < 3; ++k) {
                // A single-channel image repeats its one channel in all three outputs.
                const uint32_t c = n == 1 ? 0 : k;
                // The factor and contrast are applied before brightness is added, and the cap
                // comes last. A sample of 40 with factor 5, contrast 1.5 and brightness 10 gives
                // 310, which a target value of 255 cuts to 255.
                v[k] = capped(toInt(px[c] * f[c] * p.contrast + p.brightness));
            }
            if (n == 4) {
                // The fourth channel gets its factor and the cap, but neither contrast nor
                // brightness, and it does not count towards maxValue.
                v[3] = capped(toInt(px[3] * f[3]));
            }
            int* out = values + (size_t(y) * w + x) * m;
            for (uint32_t k = 0; k < m; ++k) {
                out[k] = v[k];
            }
            maxValue = std::max({maxValue, v[0], v[1], v[2]});
        }
    }
    return KYR_SUCCESS;
}

// Fills in which sensor columns the image covers. For an image from a file they come from the
// pixelOffset parameter, since the camera's current region says nothing about it; otherwise they
// are read from the camera.
void ShadingReference::placeOnSensor(const kyrNewBufferEventData& image, shadingRefData& ref)
{
    const uint32_t w = image.imageInfo.width;
    if (m_loadMode == KYR_REFERENCE_IMAGE_FILE) {
        ref.firstValidPixel = static_cast<uint32_t>(m_params.pixelOffset);
        ref.lastValidPixel = static_cast<uint32_t>(m_params.pixelOffset + w - 1);
        ref.roiEnables[0] = 1;
        ref.roiPositions[0] = static_cast<uint32_t>(m_params.pixelOffset);
        ref.roiWidths[0] = w;
        return;
    }
    // A grabbed image lies where the camera's first region lies.
    kyrFeatureParameter entry;
    std::memset(&entry, 0, sizeof(entry));
    // The entry has to be selected before the reads below, as offset, width and mode are those of
    // the selected region. A failure here is tolerated and the reads then use the current
    // selection. The selector is not set back afterwards.
    if (kyrGetFeatureEnumEntryByIndex(m_device, "RegionSelector", 0, &entry, kCamera) == KYR_SUCCESS) {
        entry.valueString[sizeof(entry.valueString) - 1] = '\0';
        kyrSetFeatureString(m_device, "RegionSelector", entry.valueString, kCamera);
    }
    int64_t offsetX = 0;
    int64_t width = 0;
    // An unreadable offset or width counts as 0, so the method has no error result and the image
    // width can still supply the extent.
    if (kyrGetFeatureInt(m_device, "OffsetX", &offsetX, kCamera) != KYR_SUCCESS) {
        offsetX = 0;
    }
    if (kyrGetFeatureInt(m_device, "Width", &width, kCamera) != KYR_SUCCESS) {
        width = 0;
    }
    kyrFeatureParameter mode;
    std::memset(&mode, 0, sizeof(mode));
    ref.firstValidPixel = static_cast<uint32_t>(offsetX);
    // Records whether the region supplied the last pixel, as an unreadable mode, a region that is
    // off and a zero width all need the fallback below.
    bool lastSet = false;
    if (kyrGetFeatureEnum(m_device, "RegionMode", &mode, kCamera) == KYR_SUCCESS) {
        mode.valueString[sizeof(mode.valueString) - 1] = '\0';
        ref.roiPositions[0] = static_cast<uint32_t>(offsetX);
        ref.roiWidths[0] = static_cast<uint32_t>(width);
        ref.roiEnables[0] = std::strcmp(mode.valueString, "On") == 0 ? 1 : 0;
        // Offset 64 and width 1920 give the last pixel 1983. A width of 0 is excluded because it
        // would put the last pixel before the first.
        if (ref.roiEnables[0] != 0 && width > 0) {
            ref.lastValidPixel = static_cast<uint32_t>(offsetX + width - 1);
            lastSet = true;
        }
    }
    if (!lastSet) {
        // Without an active region the image itself gives the extent.
        ref.lastValidPixel = static_cast<uint32_t>(offsetX + w - 1);
    }
}

// Checks the image before the camera is asked for its region, so an unusable image causes no
// device access. The caller's image is not changed, but in PRNU mode the job's own parameters may
// be.
kyrErr ShadingReference::saveRefFileToLocalPc(const std::string& path, const kyrNewBufferEventData& image)
{
    if (image.imageData == nullptr) {
        KLOG_ERROR << "No image !. You can acquire an image or load an image from disk.";
        return KYR_ERR_UNKNOWN;
    }
    if (path.empty()) {
        KLOG_ERROR << "Error in creating the reference file that encapsulates the shading reference data. The file "
                      "path is empty. Hence stopping the file upload to device process. ";
        return KYR_ERR_UNKNOWN;
    }
    const kyrImageInfo& info = image.imageInfo;
    shadingRefData ref;
    ref.refNo = 1;
    ref.planeCode = info.channels == 1 ? 3 : 0;
    // A dark reference uses the full height without extrapolation and ignores the line range,
    // extrapolation and target value of the job's parameters.
    if (m_mode == DSNU) {
        ref.refType = 0;
        ref.topLine = 0;
        ref.lineCount = info.height;
        ref.noExtrapolationLeft = 1;
        ref.noExtrapolationRight = 1;
        ref.targetValue = 255;
    } else if (m_mode == PRNU) {
        // Must run before the fields are copied below, since it corrects m_params in place and the
        // reference bound to it would otherwise deliver unchecked positions.
        validateCalibParams(info);
        const kyrCalibrationParams& p = m_params;
        ref.refType = 1;
        ref.topLine = static_cast<uint32_t>(p.roiStartLine);
        ref.lineCount = static_cast<uint32_t>(p.roiLineCount);
        ref.extrapolationLeftPosition = static_cast<uint32_t>(p.extrapolationLeftPosition);
        ref.extrapolationRightPosition = static_cast<uint32_t>(p.extrapolationRightPosition);
        ref.extrapolationWidth = static_cast<uint32_t>(p.extrapolationWidth);
        ref.noExtrapolationLeft = p.extrapolateLeft ? 0 : 1;
        ref.noExtrapolationRight = p.extrapolateRight ? 0 : 1;
        ref.targetValue = static_cast<uint32_t>(p.targetValue);
    } else {
        return KYR_ERR_UNKNOWN;
    }
    ref.reserved = m_params.reserved;
    uint64_t bytesPerLine = 0;
    if (pixelFormatCode(info.channels) < 0 || !imageIsReadable(image, bytesPerLine)) {
        return KYR_ERR_UNKNOWN;
    }
    placeOnSensor(image, ref);
    ShadingDllAdapter adapter;
    // The adapter writes the file itself, so this method opens nothing at path.
    const int r = adapter.createShadingCmd(image.imageData, static_cast<int>(info.width),
                                           static_cast<int>(info.channels * info.width),
                                           pixelFormatCode(info.channels), ref, path.c_str(), 8,
                                           m_params.outlierSuppression);
    if (r != 0) {
        KLOG_ERROR << "Failed to create Shading output by createShadingCmd. Output of ShadingCmd: "
                   << static_cast<uint32_t>(r);
        return KYR_ERR_UNKNOWN;
    }
    KLOG_DEBUG << "Shading output is successfully created by createShadingCmd. Output of ShadingCmd: " << 0;
    KLOG_INFO << "File is created! Reference File: " << path
              << ". If this shall be applied, please update this file to camera and enable it in LUT Control";
    return KYR_SUCCESS;
}

std::string ShadingReference::getRefFileName() const
{
    // The path depends only on the mode and HOME, for example /home/user/reference_file.dsnu. Jobs
    // of the same mode under the same home therefore share one file.
    if (m_mode != DSNU && m_mode != PRNU) {
        return {};
    }
    const std::string home = get_homedir();
    if (home.empty()) {
        return {};
    }
    return home + "/reference_file" + (m_mode == DSNU ? ".dsnu" : ".prnu");
}

kyrErr ShadingReference::generateShadingAndActivateToCamera(const kyrNewBufferEventData& image)
{
    // May be empty when the home folder is unknown; saveRefFileToLocalPc then refuses the empty
    // path and the job ends here with its error.
    const std::string name = getRefFileName();
    const kyrErr r = saveRefFileToLocalPc(name, image);
    if (r != KYR_SUCCESS) {
        KLOG_ERROR << "Error in creating and saving calibration file in " << name << ". Error: " << r;
        return r;
    }
    const bool second = m_table == LUT_SECOND;
    // Only DSNU and PRNU get this far, as saving fails for any other mode, so the second branch
    // surely means PRNU. The upload methods derive the file path again through getRefFileName and
    // find the file just saved.
    const kyrErr u = m_mode == DSNU ? uploadDSNUReferenceData(second ? "DSNULUT2" : "DSNULUT1")
                                    : uploadPRNUReferenceData(second ? "PRNULUT2" : "PRNULUT1");
    if (u != KYR_SUCCESS) {
        KLOG_ERROR << "Error in uploading the calibration file into the camera. Error: " << u;
        return u;
    }
    return KYR_SUCCESS;
}

kyrErr ShadingReference::uploadFileToDevice(const std::string& filePath, const std::string& fileSelector)
{
    const kyrErr t =
        kyrFileDownloadToDevice(m_device, m_device, filePath.c_str(), fileSelector.c_str(), 9000, nullptr, nullptr);
    // The upper-case name is used for the log only; the transfer gets the selector unchanged. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    std::string upper;
    for (char c : fileSelector) {
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (t != KYR_SUCCESS) {
        KLOG_ERROR << "File upload failed " << upper << " file download process to device failed. Please try again.";
    } else {
        KLOG_INFO << "File upload completed " << upper << " file download process to device completed successfully.";
    }
    return t;
}

kyrErr ShadingReference::uploadDSNUReferenceData(const std::string& fileSelector)
{
    // The table to enable follows m_table, not fileSelector. A direct caller has to pass the
    // selector that belongs to the same table, or one table is filled and the other one enabled.
    const bool second = m_table == LUT_SECOND;
    return uploadAndActivate(fileSelector, second ? "DarkSignalNonUniformityLUT1" : "DarkSignalNonUniformityLUT2",
                             second ? "DarkSignalNonUniformityLUT2" : "DarkSignalNonUniformityLUT1");
}

kyrErr ShadingReference::uploadPRNUReferenceData(const std::string& fileSelector)
{
    const bool second = m_table == LUT_SECOND;
    return uploadAndActivate(fileSelector,
                             second ? "PhotoResponseNonUniformityLUT1" : "PhotoResponseNonUniformityLUT2",
                             second ? "PhotoResponseNonUniformityLUT2" : "PhotoResponseNonUniformityLUT1");
}

kyrErr ShadingReference::uploadAndActivate(const std::string& fileSelector, const char* otherTable,
                                           const char* chosenTable)
{
    const std::string name = getRefFileName();
    // Also catches an upload without a preceding save, before anything is changed on the camera.
    if (name.empty() || !isRegularFile(name.c_str())) {
        KLOG_ERROR << "The Calibration reference file is not present in the given path. FilePath: " << name;
        return KYR_ERR_UNKNOWN;
    }
    const kyrErr t = uploadFileToDevice(name, fileSelector);
    // The file is removed whether or not the transfer succeeded, so a retry has to save it again
    // first.
    std::remove(name.c_str());
    // Calibration mode is switched off even after a failed transfer. The transfer's error is
    // returned first, and an error from this write only when the transfer went well.
    const kyrErr e = kyrSetFeatureString(m_device, "ImageCalibrationMode", "Off", kCamera);
    if (t != KYR_SUCCESS) {
        return t;
    }
    if (e != KYR_SUCCESS) {
        KLOG_ERROR << "Reseting ImageCalibrationModes failed. You need to reset the feature manually firstly in "
                      "feature tree and then activate the look up table.";
        return e;
    }
    // The other table of the kind is switched off where the camera has one;
    // a camera with a single table refuses these two writes, which is fine.
    kyrSetFeatureString(m_device, "LUTSelector", otherTable, kCamera);
    kyrSetFeatureBool(m_device, "LUTEnable", false, kCamera);
    // LUTEnable applies to the table that LUTSelector names, so the chosen table must be selected
    // successfully before it is enabled. Doing this last also leaves the selector on the chosen
    // table, and enables it again if the write above reached it.
    kyrErr err = kyrSetFeatureString(m_device, "LUTSelector", chosenTable, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to select the look-up table " << chosenTable << " for activation. " << errForLog(err);
        return err;
    }
    err = kyrSetFeatureBool(m_device, "LUTEnable", true, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to enable the look-up table " << chosenTable << ". " << errForLog(err);
        return err;
    }
    return KYR_SUCCESS;
}

} // namespace KYR
