// Which device file a local update file belongs to, from its leading bytes.
#include "core/Log.h"
#include "core/RegularFile.h"
#include "core/SafeString.h"
#include "filetransfer/FileTransfer.h"
#include "kyrFileTransfer.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

namespace KYR {

namespace {

// Only the file's length and its first 36 bytes take part in the decision.
constexpr size_t kHeadBytes = 36;

struct Head {
    unsigned char bytes[kHeadBytes] = {};
    size_t count = 0;    // bytes actually read
    uint64_t length = 0; // length of the file

    // The text lies at pos in the bytes read (never beyond them).
    bool has(size_t pos, const char* text) const
    {
        const size_t n = std::strlen(text);
        return pos + n <= count && std::memcmp(bytes + pos, text, n) == 0;
    }
};

// Picks the first name when the camera offers it, else the alternative.
std::string choose(kyrHandle device, const char* first, const char* alternative, const char* note)
{
    if (isFeatureEnumerationAvailable(device, "FileSelector", first)) {
        return first;
    }
    KLOG_DEBUG << note;
    return alternative;
}

std::string classify(kyrHandle device, const Head& h)
{
    if (h.has(0, "APPL")) return "Application";
    if (h.has(0, "FPGA")) return "Bitstream";
    if (h.has(0, "HWCA")) return "HWCalibFile";
    if (h.has(0, "BREF")) return choose(device, "BrefLut1", "DSNULUT1", "USING File Selector 'DSNULUT1' for >= TIRAVEL 1.0");
    if (h.has(0, "SHC")) return choose(device, "ShcLut1", "PRNULUT1", "USING File Selector 'PRNULUT1' for >= TIRAVEL 1.0");
    if (h.has(0, "SENS")) return "SensorFile";
    if (h.has(0, "KM")) return "User Defined";
    if (h.has(3, "<?xml")) return "Xml";
    if (h.has(0, "XML")) return "Xml";
    if (h.has(0, "UserSetV")) return "Default";
    if (h.has(0, "UserSet"))
        return choose(device, "UserSet1", "UserData", "USING File Selector 'UserDataSet' for >= TIRAVEL 1.0");
    if (h.has(0, "DD")) return choose(device, "GammaLut", "GammaLUT", "USING File Selector 'GammaLUT' ");
    if (h.has(0, "DevicePackage")) return "PackageDescriptionFile";
    if (h.length > kHeadBytes && h.count >= kHeadBytes && h.bytes[32] == 0x56 && h.bytes[33] == 0xEF &&
        h.bytes[34] == 0xEF && h.bytes[35] == 0xEF) {
        return "Firmware";
    }
    return {};
}

} // namespace

extern "C" kyrErr kyrGetUpdateFileType(kyrHandle device, const char* fileName, char* fileType, size_t fileTypeSize)
{
    if (fileTypeSize == 0 || fileName == nullptr || fileType == nullptr || fileName[0] == '\0') {
        return KYR_ERR_INVALID_PARAMETER;
    }
    try {
        // A FIFO or a device in the file's place is no update file (and
        // opening it never blocks).
        Head head;
        std::string why;
        const int fd = openRegularFile(fileName, why, &head.length);
        KLOG_DEBUG << "Start of kyrGetFileType(...), fileName: " << fileName;
        if (fd < 0) {
            return KYR_SUCCESS;
        }
        const long long n = readUpTo(fd, head.bytes, kHeadBytes);
        head.count = n > 0 ? static_cast<size_t>(n) : 0;
        ::close(fd);
        KLOG_DEBUG << "First 4 bytes: "
                   << std::string(reinterpret_cast<const char*>(head.bytes), std::min<size_t>(head.count, 4));

        std::string name = classify(device, head);
        if (head.count >= 14 && head.bytes[12] == 0x60 && head.bytes[13] == 0x82) {
            name = "SensorFile";
        }
        KLOG_DEBUG << "Name of file type: " << name;
        if (name.empty()) {
            return KYR_SUCCESS;
        }
        boundedCopy(fileType, fileTypeSize, name.c_str());
        return KYR_SUCCESS;
    } catch (const std::exception& e) {
        KLOG_ERROR << "kyrGetUpdateFileType Error: " << e.what();
    } catch (...) {
        KLOG_ERROR << "kyrGetUpdateFileType Error: unknown exception";
    }
    return KYR_ERR_UNKNOWN;
}

} // namespace KYR
