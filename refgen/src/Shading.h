// The per-call computation object of the reference library and the helpers
// that its builders share. Nothing here is exported from libRefGen.so.
#pragma once

#include "OutputFile.h"
#include "RefGen.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace refgen {

// Result codes beyond the documented ones of each builder.
constexpr int kBadArgument = -1;
constexpr int kFileError = 4;
constexpr int kBadRefNo = -104;
constexpr int kBadPixelFormat = -102;

// Header record of the Tiravel download writer. refNo is kept in memory only.
struct BlockHeader {
    char tag[16];
    uint16_t refNo;
    uint16_t planeMask;
    uint16_t width;
    char name[32];
};

// Plane description of the Tiravel download writer.
struct PlaneLayout {
    int planes = 4;
    int minRefNo = 1;
    int maxRefNo = 4;
};

struct PlaneHeader {
    uint32_t planeBit;
    uint16_t firstValidPixel;
    uint16_t lastValidPixel;
};

// 16-byte head of the General and Sarna downloads.
struct DownloadHeader {
    uint16_t marker1 = 0x4453;
    uint64_t wordCount = 0;
    uint32_t reserved = 0;
    uint16_t marker2 = 0x4B32;
};

// Enabled regions after sorting, and the column count of the planes.
struct RegionLayout {
    struct Region {
        uint32_t start;
        uint32_t width;
        uint32_t gap;  // columns between the previous region's end and this start
    };
    std::vector<Region> regions;
    uint32_t start = 0;        // sensor column of plane value 0
    uint32_t columns = 0;      // N
    uint32_t firstValid = 0;   // record fields after the update
    uint32_t lastValid = 0;
};

// Where the samples of one pixel go: cell k of a column receives the sample
// at offsets[k]; a pixel is pixelStep samples of bytesPerSample bytes.
struct SampleLayout {
    int cells = 1;
    int pixelStep = 1;
    int offsets[4] = {0, 0, 0, 0};
    int bytesPerSample = 1;
};

class CShading {
public:
    CShading() = default;
    ~CShading();
    CShading(const CShading&) = delete;
    CShading& operator=(const CShading&) = delete;

    // Averaged line, channels interleaved (cell = channel + channels * column);
    // points into an array that the running builder owns.
    uint32_t* columnValues = nullptr;
    std::vector<uint32_t> values32;
    std::vector<uint16_t> values16;
    int lineWidth = 0;
    std::unique_ptr<BlockHeader> blockHeader;
    std::unique_ptr<PlaneLayout> planeLayout;
    // The download file of the running builder, written when it is done.
    std::unique_ptr<OutputFile> outputFile;
    std::unique_ptr<DownloadHeader> downloadHeader;
    // Root of the default report folders ("/tmp"); tests point it elsewhere.
    std::string defaultReportRoot = "/tmp";
    // Column count N of the planes that the last region-aware builder made.
    size_t planeColumns = 0;

    void delete_objects();

    static void swapROI(ReferenceRoiSet& set, unsigned i, unsigned j);
    static void bubbleSortROIStart(ReferenceRoiSet& set);

    // Edge extrapolation on columnValues / lineWidth.
    void Extrapolate(int leftStart, int leftEnd, int rightStart, int rightEnd, bool extrapolateLeft,
                     bool extrapolateRight, int channels, bool evenOdd);
    float AverageColumsAll(int start, int count, int channel, int channels) const;
    float AverageColums(int start, int count, int channel, int channels) const;
    void ExtrapolateRightToLeftAll(int from, int startValue, int to, float slope, int channel, int channels);
    void ExtrapolateLeftToRightAll(int from, int startValue, int to, float slope, int channel, int channels);
    void ExtrapolateRightToLeft(int from, int startValue, int to, float slope, int channel, int channels);
    void ExtrapolateLeftToRight(int from, int startValue, int to, float slope, int channel, int channels);

    std::vector<double> calcFactors4OutlierSuppression(const refImageDataDll* image, const shadingRefDataDll* ref,
                                                       int channels, int redPos, int greenPos, int bluePos,
                                                       int fourthPos);

    // Tiravel kind.
    int createShadingDataTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                                 bool suppressOutliers);
    int createShadingDataSarnaTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                                      bool suppressOutliers);
    int createShadingCmdTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char* filePath,
                                char* downloadBuffer, bool suppressOutliers);

    // General and Sarna kinds.
    int createShadingDataDef(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder);
    // The older form of createShadingDataDef, on a raw image of 8-bit
    // samples: its default report folder is "<root>/Velmarinth/", and instead
    // of copying the values it points ref->output at values16, which stays
    // valid until this object's next computation or its destruction.
    int createShadingData(unsigned char* data, int width, int height, int stride, int pixelFormat,
                          shadingRefDataDll* ref, char* reportFolder);
    int createShadingDataSarna(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder);
    int createShadingCmdDef(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                            const char* filePath, char* downloadBuffer);
    int createShadingCmdSarna(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                              const char* filePath, char* downloadBuffer);
    static uint16_t CalcChecksum(const char* header, const char* block, unsigned long valueBytes);

    // Static-target PRNU reference.
    int createShadingStaticTarget(refImageDataDll* image, shadingRefDataDll* ref);

private:
    // The General values of both forms into values16 (and values32 for BREF),
    // with the debug report; 1, or kBadArgument for a stride too short.
    int computeShadingDataGeneral(const refImageDataDll& image, const shadingRefDataDll& ref,
                                  const char* reportFolder, const std::vector<std::string>& defaultLevels,
                                  const wchar_t* removalFailureText);
    void extrapolateSide(bool left, int start, int end, int channel, int channels);
    void extrapolateSideEvenOdd(bool left, int start, int end, int parity, int channel, int channels);
};

// ---- shared helpers (Builders.cpp) ----

int requiredBufferSize(int kind, int width);

// 1 byte per sample up to 8 bits, else 2.
inline int bytesPerSample(int bitDepth) { return bitDepth <= 8 ? 1 : 2; }

// Channel count of a pixel format (0 mono 1, RGB/BGR 3, four channels 4; else 0).
int formatChannels(int pixelFormat);

// True when every pixel of `columns` columns fits into |stride| bytes.
bool strideHolds(const refImageDataDll& image, int pixelStep, int bytesPerSample);

// Adds the samples of lines firstLine .. firstLine + lineCount - 1 into the
// cells (width * layout.cells, interleaved).
void accumulateLines(const refImageDataDll& image, int firstLine, int lineCount, const SampleLayout& layout,
                     uint32_t* cells);

// cell = trunc(double(float(cell) / divisor) + 0.5) for count cells.
void averageCells(uint32_t* cells, size_t count, float divisor);

// Runs the extrapolation as the builders ask for it (no-op when both ends
// are switched off).
void extrapolateForRecord(CShading& shading, const shadingRefDataDll& ref, int channels);

// Saturating conversions.
uint32_t toCell(double value);
uint16_t shcValue(uint32_t cell, int target, int64_t limit);

// Marks disabled regions (position 65000), sorts the set and derives the
// plane layout; capLastValid limits lastValid to 99998 (Tiravel). Updates
// nothing but `set`.
RegionLayout computeRegionLayout(ReferenceRoiSet& set, uint32_t firstValidPixel, uint32_t lastValidPixel,
                                 int width, bool capLastValid);

// Little-endian stores.
inline void putU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v)
{
    putU16(p, static_cast<uint16_t>(v));
    putU16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void putU64(uint8_t* p, uint64_t v)
{
    putU32(p, static_cast<uint32_t>(v));
    putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

}  // namespace refgen
