// Fuzz target of the TIFF reader of the calibration: whatever the bytes, the
// reader answers with an image or an error and never reads outside them.
#include "filetransfer/ShadingReference.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/kyr_tiff_fuzz_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return 0;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    KYR::kyrCalibrationParams params{};
    KYR::ShadingReference job(0, KYR::PRNU, KYR::LUT_FIRST, KYR::KYR_REFERENCE_IMAGE_FILE, params);
    KYR::kyrNewBufferEventData image;
    if (job.loadTIFFtoNewBufferEventData(path, image) == KYR::KYR_SUCCESS) {
        const uint64_t needed = uint64_t(image.imageInfo.bytesPerLine) * image.imageInfo.height;
        if (image.imageDataSize != needed || (needed > 0 && image.imageData == nullptr)) {
            __builtin_trap();
        }
        volatile uint8_t sink = 0;
        for (uint64_t i = 0; i < image.imageDataSize; i += 97) {
            sink = sink ^ image.imageData[i];
        }
    }
    unlink(path);
    return 0;
}
