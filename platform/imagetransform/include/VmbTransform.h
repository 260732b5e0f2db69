/* Image transform kit: describes camera images by their pixel format and
 * converts them, debayering included, into 8-bit RGB or RGBA images.
 *
 * Usage:
 *   VmbImage src; src.Size = sizeof(src);
 *   VmbSetImageInfoFromPixelFormat(format, width, height, &src);
 *   src.Data = bytes; src.ImageInfo.Stride = bytesPerLine;
 *   VmbImage dst; dst.Size = sizeof(dst); dst.Data = out;
 *   VmbSetImageInfoFromInputImage(&src, VmbPixelLayoutRGB, 8, &dst);
 *   VmbTransformInfo info; VmbSetDebayerMode(VmbDebayerMode2x2, &info);
 *   VmbImageTransform(&src, &dst, &info, 1);
 *
 * Output layouts:
 *   VmbPixelLayoutRGB  - three bytes per pixel: red, green, blue.
 *   VmbPixelLayoutRGBA - one 32-bit word per pixel in host byte order with
 *                        alpha in the top byte, then red, green and blue
 *                        (0xAARRGGBB; the word of a 32-bit RGB QImage).
 *
 * Packed formats are read as one bit stream over the whole image when a line
 * does not end on a byte boundary, else line by line with the stride.
 *
 * Threads: the lines of a large image are shared between the calling thread
 * and a pool of helpers; VmbImageTransform returns when the whole image is
 * converted. The pool has as many threads as the processor has hardware
 * threads, or the number in the environment variable VMB_TRANSFORM_THREADS
 * (1: the calling thread alone), read at the first large conversion.
 */
#ifndef VMB_TRANSFORM_H
#define VMB_TRANSFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VmbError_t;
typedef uint32_t VmbPixelFormat_t;

enum {
    VmbErrorSuccess = 0,
    VmbErrorBadParameter = -1,     /* a record or data pointer is missing */
    VmbErrorStructSize = -2,       /* a record's Size field is too small */
    VmbErrorUnsupportedFormat = -3, /* a pixel format the kit does not know */
    VmbErrorBadLayout = -4,        /* an output layout or depth the kit does not make */
    VmbErrorBadSize = -5           /* width, height or stride do not fit */
};

typedef enum VmbPixelLayout_t {
    VmbPixelLayoutRGB = 0,
    VmbPixelLayoutRGBA = 1
} VmbPixelLayout_t;

typedef enum VmbDebayerMode_t {
    VmbDebayerMode2x2 = 0
} VmbDebayerMode_t;

typedef struct VmbPixelInfo {
    VmbPixelFormat_t PixelFormat; /* PFNC code */
    uint32_t BitsPerPixel;
    uint32_t BitsUsed;            /* significant bits per channel */
    uint32_t Channels;
} VmbPixelInfo;

typedef struct VmbImageInfo {
    uint32_t Width;
    uint32_t Height;
    uint32_t Stride;              /* bytes from one line to the next */
    VmbPixelInfo PixelInfo;
} VmbImageInfo;

typedef struct VmbImage {
    uint32_t Size;                /* sizeof(VmbImage), set by the caller */
    void* Data;
    VmbImageInfo ImageInfo;
} VmbImage;

typedef struct VmbTransformParameterDebayer {
    VmbDebayerMode_t Method;
} VmbTransformParameterDebayer;

typedef struct VmbTransformInfo {
    uint32_t TransformType;       /* 1: debayer */
    VmbTransformParameterDebayer Debayer;
} VmbTransformInfo;

/* Describes an image of `format` with `width` x `height` pixels; the stride is
 * the packed line length. Data is left to the caller. */
VmbError_t VmbSetImageInfoFromPixelFormat(VmbPixelFormat_t format, uint32_t width, uint32_t height, VmbImage* image);

/* Describes an output image of the input's size in `layout` with
 * `bitsPerChannel` (8) bits per channel. Data is left as it is. */
VmbError_t VmbSetImageInfoFromInputImage(const VmbImage* input, VmbPixelLayout_t layout, uint32_t bitsPerChannel,
                                         VmbImage* output);

VmbError_t VmbSetDebayerMode(VmbDebayerMode_t mode, VmbTransformInfo* info);

/* Converts `source` into `destination` (which must be RGB8 or RGBA8 as made by
 * VmbSetImageInfoFromInputImage, of the same size). Bayer sources are
 * debayered over 2x2 blocks. */
VmbError_t VmbImageTransform(const VmbImage* source, VmbImage* destination, const VmbTransformInfo* parameters,
                             uint32_t parameterCount);

#ifdef __cplusplus
}
#endif

#endif
