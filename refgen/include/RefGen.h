/*
 * libRefGen: reference datasets for the flat-field correction of line-scan
 * cameras (shading "SHC" and black-offset "BREF" references), their camera
 * download blocks and download files.
 *
 * This header is the one declaration of the records that cross the library
 * boundary; the SDK and the library both compile them from here. The library
 * exports exactly the five functions declared at the end, with C linkage.
 *
 * Result codes (all functions return int):
 *   -1   kind not handled by the function, or an argument the library refuses
 *        (null pointer, non-positive width, negative line range, no lines for
 *        a Tiravel file or block, a stride too small for the pixels, a
 *        region layout wider than the output buffer, a Tiravel file wider
 *        than 65535 pixels)
 *   Tiravel values:   0 success, 2 pixel format not usable (above 3, or BGR),
 *                     3 reference type neither BREF nor SHC, or no lines
 *   Tiravel file/block: 0 success, 4 file cannot be opened or written,
 *                     -104 refNo outside 1..4, -102 pixel format not 0..2
 *   General / Sarna:  1 success, 4 the download file cannot be opened or written
 *   Static target:    1 success, 2 image not usable (not an 8-bit three-channel
 *                     image of at least two pixels and one line)
 */
#ifndef REFGEN_REFGEN_H
#define REFGEN_REFGEN_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define REFGEN_API __attribute__((visibility("default")))
#else
#define REFGEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Family of the dataset. */
enum ReferenceKind { General = 0, Sarna = 10, Tiravel = 11 };

/* Black offset reference from a dark image, or shading reference from an
 * evenly lit image. Everything except 0 counts as SHC outside the Tiravel
 * value computation. */
enum ReferenceType { BREF = 0, SHC = 1 };

/* Up to four sensor regions. A disabled region is treated as lying at column
 * 65000; the region-aware builders write that position back and sort the four
 * entries by position. */
typedef struct ReferenceRoiSet {
    bool enabled[4];
    uint64_t position[4];
    uint64_t width[4];
} ReferenceRoiSet;

/* The averaged reference image. Line r starts at data + r * stride (a negative
 * stride runs upwards). pixelFormat: 0 mono, 1 RGB, 2 four channels, 3 BGR.
 * bitDepth up to 8: one byte per sample, above 8: one little-endian 16-bit
 * word per sample. */
typedef struct refImageDataDll {
    uint8_t* data;
    int width;
    int height;
    int pixelFormat;
    int stride;
    int bitDepth;
} refImageDataDll;

/* Parameters and output of one reference computation. */
typedef struct shadingRefDataDll {
    int kind;          /* ReferenceKind */
    int refNo;         /* dataset number (1..4 for Tiravel files) */
    int refType;       /* ReferenceType */
    int firstLine;     /* first averaged image line */
    int lineCount;     /* number of averaged lines */
    int target;        /* SHC scale: values are multiplied by 255 / target */
    uint16_t* output;  /* caller's buffer of getRequiredBufferSize(kind, width) words;
                          createRefStaticTarget replaces it, see there */
    uint32_t firstValidPixel;
    uint32_t lastValidPixel;
    int monoPlaneNo;   /* head number of the single plane of a mono dataset */
    ReferenceRoiSet roi;
    int spareValue;    /* not read */
    int polyDegree;    /* polynomial degree of the static-target reference */
    int noExtrapolationLeft;   /* 0: extrapolate the left end */
    int noExtrapolationRight;  /* 0: extrapolate the right end */
    int extrapolationLeftPos;
    int extrapolationRightPos;
    int extrapolationWidth;
    bool spareFlag;    /* not read */
} shadingRefDataDll;

/* Number of 16-bit words that `output` must hold for the kind and line width. */
REFGEN_API int getRequiredBufferSize(int kind, int width);

/* Computes the reference values into ref->output. reportFolder: folder of the
 * debug report of the General and Sarna kinds (null or "" for the default);
 * suppressOutliers applies to the Tiravel kind only. */
REFGEN_API int createReferenceData(shadingRefDataDll* ref, refImageDataDll* image,
                                   char* reportFolder, bool suppressOutliers);

/* Computes the values and writes the camera download file at filePath (for the
 * Tiravel kind an empty path means "usr/local/share/test.zt57" below the
 * current folder). ref->output keeps the values. */
REFGEN_API int createReferenceFile(shadingRefDataDll* ref, refImageDataDll* image,
                                   char* filePath, char* reportFolder, bool suppressOutliers);

/* Like createReferenceFile, but the download bytes go to downloadBuffer
 * (Tiravel: 84 + 8 * width bytes; General: 28 + 6 * width bytes; Sarna:
 * 28 + 2 * T bytes, at most 28 + 2 * getRequiredBufferSize(Sarna, width)). */
REFGEN_API int createReferenceDataForDownload(shadingRefDataDll* ref, refImageDataDll* image,
                                              char* downloadBuffer, char* reportFolder);

/* Static-target PRNU reference (kind General only) of an 8-bit RGB or BGR
 * image. On success ref->output is replaced by a new array of 6 * (width / 2)
 * 16-bit values allocated with malloc(); the caller releases it with free().
 * The caller's previous output buffer is neither written nor released. */
REFGEN_API int createRefStaticTarget(shadingRefDataDll* ref, refImageDataDll* image);

#ifdef __cplusplus
}
#endif

#endif /* REFGEN_REFGEN_H */
