// Reference kinds General (one value per column and colour channel) and
// Sarna (colour planes over up to four sensor regions), and their downloads.
#include "Report.h"
#include "Shading.h"
#include "Utils.h"

#include <algorithm>
#include <cstring>

namespace refgen {
namespace {

// Three cells per column. Mono pixels give the same sample to all three,
// RGB and four-channel pixels their first three samples and BGR its samples
// in reverse, so that cell 0 is always red. Unknown formats follow the line
// length: lines shorter than two bytes per pixel are mono, longer ones BGR.
SampleLayout generalLayout(const refImageDataDll& image)
{
    SampleLayout layout;
    layout.cells = 3;
    // Any depth other than 8 is read as two bytes per sample; sarnaLayout replaces this with the
    // result of bytesPerSample().
    layout.bytesPerSample = image.bitDepth == 8 ? 1 : 2;
    auto set = [&](int step, int a, int b, int c) {
        layout.pixelStep = step;
        layout.offsets[0] = a;
        layout.offsets[1] = b;
        layout.offsets[2] = c;
    };
    switch (image.pixelFormat) {
    case 0: set(1, 0, 0, 0); break;
    case 1: set(3, 0, 1, 2); break;
    case 2: set(4, 0, 1, 2); break;
    case 3: set(3, 2, 1, 0); break;
    default:
        // The stride may be negative, hence the absolute value. At width 1000, a stride of 1000 is
        // taken as mono and one of 2000 or more as BGR.
        if (std::llabs(int64_t(image.stride)) < 2 * int64_t(image.width))
            set(1, 0, 0, 0);
        else
            set(3, 2, 1, 0);
        break;
    }
    return layout;
}

// Planes of the Sarna kind: one for mono images, three (red, green, blue)
// otherwise; the same format rules as above, one cell per plane.
SampleLayout sarnaLayout(const refImageDataDll& image)
{
    SampleLayout layout = generalLayout(image);
    layout.bytesPerSample = bytesPerSample(image.bitDepth);
    // The three mono cells would be copies of one sample, so a single plane is kept. The caller
    // takes its plane count from cells.
    if (layout.pixelStep == 1) layout.cells = 1;
    return layout;
}

// Upper limit for the columns of a plane, gaps between regions included: 99999 for narrower
// images, otherwise the image width.
uint32_t maxPlaneColumns(int width)
{
    return static_cast<uint32_t>(std::max(width, 99999));
}

}  // namespace

// Shared by createShadingDataDef and createShadingData. The result stays in values16, three values
// per column, and for offset references also in values32; handing it to the record is left to the
// caller. Returns 1 on success.
int CShading::computeShadingDataGeneral(const refImageDataDll& image, const shadingRefDataDll& ref,
                                        const char* reportFolder, const std::vector<std::string>& defaultLevels,
                                        const wchar_t* removalFailureText)
{
    const SampleLayout layout = generalLayout(image);
    // Checked before any line is read, because the column offsets below rely on each line holding
    // width pixels of this layout.
    if (!strideHolds(image, layout.pixelStep, layout.bytesPerSample)) return kBadArgument;
    const int w = image.width;
    const size_t count = size_t(w) * 3;
    // BREF selects an offset reference; any other type is built as a shading reference. This
    // choice decides the conversion, the limits and the report's texts.
    const bool shc = ref.refType != BREF;
    const bool grey = layout.pixelStep == 1;
    std::vector<uint32_t> cells(count, 0);
    values16.assign(count, 0);

    DebugReport report;
    report.removalFailureText = removalFailureText;
    std::string text;
    // The report is optional: when it can't be opened, the build goes on and the table collected
    // below is dropped.
    if (report.open(reportFolder, defaultReportRoot, defaultLevels, reportFileName(shc, grey, ref.refNo))) {
        report.write(shc ? "Shading_reference" : "Offset_reference");
        report.write(string_format(text, "\nVersion: General \nWidth: %d;height:%d \nReference No.%d\nThreshold:%d\n",
                                   w, image.height, ref.refNo, ref.target));
        report.write(extrapolationLines(ref.noExtrapolationLeft, ref.noExtrapolationRight, ref.extrapolationLeftPos,
                                        ref.extrapolationRightPos, ref.extrapolationWidth));
    }
    std::string table = "Index;Red;Green;Blue\n";

    accumulateLines(image, ref.firstLine, ref.lineCount, layout, cells.data());
    // Four times the mean: two extra fraction bits.
    float divisor = static_cast<float>(ref.lineCount) * 0.25f;
    // 100 lines give a divisor of 25, so a column of constant 200 sums to 20000 and averages to
    // 800, four times its value. With no lines the divisor would be 0; 1 is used instead and the
    // cells stay 0.
    if (!(divisor > 0.0f)) divisor = 1.0f;
    averageCells(cells.data(), count, divisor);

    // Extrapolate works in place through these two members, which borrow the local buffer for the
    // length of this call.
    columnValues = cells.data();
    lineWidth = w;
    // Must run on the averages, before the conversion below, so that the continued columns go
    // through the same conversion as the measured ones.
    extrapolateForRecord(*this, ref, 3);

    // Keeps the offsets at full width, after the extrapolation, since values16 cuts them at 65535.
    if (!shc) values32.assign(cells.begin(), cells.end());
    for (int c = 0; c < w; ++c) {
        uint32_t shown[3];
        for (int k = 0; k < 3; ++k) {
            const uint32_t cell = cells[size_t(c) * 3 + k];
            // Black offsets saturate at the 16-bit limit instead of wrapping.
            const uint16_t value =
                shc ? shcValue(cell, ref.target, 1023) : static_cast<uint16_t>(std::min<uint32_t>(cell, 65535u));
            values16[size_t(c) * 3 + k] = value;
            // The report shows offsets uncut: a cell of 70000 is stored as 65535 but listed as
            // 70000.
            shown[k] = shc ? value : cell;
        }
        table += string_format(text, "%d;", c);
        table += string_format(text, "%d;%d;%d\n", static_cast<int>(shown[0]), static_cast<int>(shown[1]),
                               static_cast<int>(shown[2]));
    }
    if (report.isOpen()) {
        report.write(table);
        report.close();
    }
    // The cells are freed on return, so the borrowed pointer has to be cleared or it would dangle.
    columnValues = nullptr;
    lineWidth = 0;
    return 1;
}

int CShading::createShadingDataDef(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder)
{
    const int built = computeShadingDataGeneral(*image, *ref, reportFolder, {"Velmarinth", "Shading"},
                                                L"cannot be removed\n");
    if (built != 1) return built;
    // The caller's buffer must have room for three 16-bit values per image column.
    std::memcpy(ref->output, values16.data(), values16.size() * sizeof(uint16_t));
    return 1;
}

int CShading::createShadingData(unsigned char* data, int width, int height, int stride, int pixelFormat,
                                shadingRefDataDll* ref, char* reportFolder)
{
    if (!data || !ref || width <= 0 || ref->firstLine < 0 || ref->lineCount < 0) return kBadArgument;
    // The raw-data entry has no depth parameter: its samples are taken as 8-bit.
    const refImageDataDll image{data, width, height, pixelFormat, stride, 8};
    const int built = computeShadingDataGeneral(image, *ref, reportFolder, {"Velmarinth"}, L" cannot be removed\n");
    if (built != 1) return built;
    // Nothing is copied: output now points into this object's values16, so it's valid until the
    // object is destroyed or builds again. Whatever pointer the caller had there is replaced.
    ref->output = values16.data();
    return 1;
}

int CShading::createShadingDataSarna(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder)
{
    const SampleLayout layout = sarnaLayout(*image);
    // No lines leave every average at 0 (the exports refuse a negative count).
    if (!strideHolds(*image, layout.pixelStep, layout.bytesPerSample)) return kBadArgument;
    const int w = image->width;
    // The size is tried on a copy of the regions first, so that a refused record keeps its regions
    // as they were passed in.
    ReferenceRoiSet probe = ref->roi;
    if (computeRegionLayout(probe, ref->firstValidPixel, ref->lastValidPixel, w, false).columns >
        maxPlaneColumns(w))
        return kBadArgument;
    const RegionLayout regions = computeRegionLayout(ref->roi, ref->firstValidPixel, ref->lastValidPixel, w, false);
    // The computed range is written back to the record. The plane heads below and
    // createShadingCmdSarna read it from there.
    ref->firstValidPixel = regions.firstValid;
    ref->lastValidPixel = regions.lastValid;

    const bool shc = ref->refType != BREF;
    const int planes = layout.cells;
    const bool grey = planes == 1;
    const size_t n = regions.columns;
    // createShadingCmdSarna needs this to recover the number of planes from the size of values16.
    planeColumns = n;
    std::vector<uint32_t> cells(n * planes, 0);
    // Planes follow one another, each with three head words and then n values. With n = 1000 and
    // three planes that makes 3009 words, and the values of plane 1 begin at 1006. Gap columns
    // aren't written later, so they keep the fill: 0xFFFF for shading, 0 for offsets.
    values16.assign((n + 3) * planes, shc ? 0xFFFF : 0);
    if (!shc) values32.assign(n * planes, 0);
    printWideF(L"# vorbereitung fertig (t:%d,h:%d)\n", ref->firstLine, ref->lineCount);

    accumulateLines(*image, ref->firstLine, ref->lineCount, layout, cells.data());
    float divisor = static_cast<float>(ref->lineCount);
    // Dividing by a 256th of the line count scales 8-bit averages by 256. For 100 lines the
    // divisor is 0.390625, and a column of constant 200 comes out as 51200.
    if (image->bitDepth <= 8) divisor *= 0.00390625f;
    // Without lines the divisor is 0, so the division is skipped and the cells keep their zeros.
    if (ref->lineCount > 0) averageCells(cells.data(), size_t(w) * planes, divisor);
    columnValues = cells.data();
    lineWidth = w;
    extrapolateForRecord(*this, *ref, planes);

    for (int k = 0; k < planes; ++k) {
        uint16_t* head = values16.data() + size_t(k) * (n + 3);
        // A mono reference has a single plane, so its number comes from the record; colour planes
        // are numbered 0, 1, 2.
        head[0] = static_cast<uint16_t>(grey ? ref->monoPlaneNo : k);
        head[1] = static_cast<uint16_t>(ref->firstValidPixel);
        head[2] = static_cast<uint16_t>(ref->lastValidPixel);
    }
    printWide(L"# planes ready\n");

    DebugReport report;
    std::string text;
    if (report.open(reportFolder, defaultReportRoot, {"Velmarinth"}, reportFileName(shc, grey, ref->refNo))) {
        report.write(shc ? "Shading_reference" : "Offset_reference");
        report.write(string_format(text,
                                   "\nVersion: Sarna \nWidth: %d;height:%d \nFirst valid Pixel:%d ;last valid "
                                   "pixel: %d\nReference No.%d\nThreshold:%d\n",
                                   static_cast<int>(n), image->height, static_cast<int>(ref->firstValidPixel),
                                   static_cast<int>(ref->lastValidPixel), ref->refNo, ref->target));
        report.write(extrapolationLines(ref->noExtrapolationLeft, ref->noExtrapolationRight,
                                        ref->extrapolationLeftPos, ref->extrapolationRightPos,
                                        ref->extrapolationWidth));
    }
    std::string table = "Index;Red;Green;Blue\n";

    size_t region = 0;
    uint32_t position = regions.start;
    size_t i = 0;
    // Three counters run together: x counts image columns, i counts output columns with gaps, and
    // position is the pixel number shown in the report. At a region boundary i and position jump
    // while x moves on by one. The test on i keeps writes inside the plane.
    for (int x = 0; x < w && i < n; ++x) {
        table += string_format(text, "%d;", static_cast<int>(position));
        for (int k = 0; k < planes; ++k) {
            const uint32_t cell = cells[size_t(x) * planes + k];
            uint16_t value;
            if (shc) {
                value = shcValue(cell, ref->target, 65535);
            } else {
                // values32 is interleaved by column, unlike values16, which is stored plane by
                // plane.
                values32[i * planes + k] = cell;
                value = static_cast<uint16_t>(std::min<uint32_t>(cell, 65535u));
            }
            values16[size_t(k) * (n + 3) + 3 + i] = value;
            table += string_format(text, "%d;", shc ? static_cast<int>(value) : static_cast<int>(cell));
        }
        table += "\n";
        ++position;
        ++i;
        // The last column of a region has just been written and another region follows. If the
        // first region starts at 0 with width 100 and the next has a gap of 10, this happens at
        // position 100: ten filler rows go to the report, i moves from 100 to 110, and position
        // takes the next region's start.
        if (region + 1 < regions.regions.size() &&
            position == regions.regions[region].start + regions.regions[region].width) {
            const RegionLayout::Region& next = regions.regions[region + 1];
            for (uint32_t s = 0; s < next.gap; ++s) {
                table += string_format(text, "%d;", static_cast<int>(position + s));
                for (int k = 0; k < planes; ++k) table += "65535;";
                table += "\n";
            }
            i += next.gap;
            position = next.start;
            ++region;
        }
    }
    if (report.isOpen()) {
        report.write(table);
        report.close();
    }
    // Copies all planes with their heads, so the caller's buffer must hold (n + 3) * planes 16-bit
    // values, where n includes the gaps.
    std::memcpy(ref->output, values16.data(), values16.size() * sizeof(uint16_t));
    columnValues = nullptr;
    lineWidth = 0;
    return 1;
}

// ------------------------------------------------------------ downloads

uint16_t CShading::CalcChecksum(const char* header, const char* block, unsigned long valueBytes)
{
    auto word = [](const char* p) {
        // The bytes go through uint8_t because a plain char of 0x80 or above may be negative and
        // would spoil the upper byte.
        return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
    };
    uint16_t sum = 0;
    for (int i = 0; i < 8; ++i) sum = static_cast<uint16_t>(sum + word(header + 2 * i));
    const unsigned long words = valueBytes / 2 + 5;
    for (unsigned long i = 0; i < words; ++i) sum = static_cast<uint16_t>(sum + word(block + 2 * i));
    return sum;
}

namespace {

// Header, block head, values and checksum of a General or Sarna download.
std::vector<uint8_t> buildDownload(const DownloadHeader& header, const uint16_t head[5], const uint16_t* values,
                                   size_t count)
{
    // Byte layout: the header at 0 to 15, the block head at 16 to 25, the values from 26, then the
    // two checksum bytes. The fields are placed one by one, so padding in DownloadHeader doesn't
    // matter.
    std::vector<uint8_t> bytes(16 + 10 + 2 * count + 2, 0);
    putU16(&bytes[0], header.marker1);
    putU64(&bytes[2], header.wordCount);
    putU32(&bytes[10], header.reserved);
    putU16(&bytes[14], header.marker2);
    for (int i = 0; i < 5; ++i) putU16(&bytes[16 + 2 * i], head[i]);
    for (size_t i = 0; i < count; ++i) putU16(&bytes[26 + 2 * i], values[i]);
    // Has to follow all the other writes, since it sums the finished bytes; the checksum's own two
    // bytes are left out.
    const uint16_t sum = CShading::CalcChecksum(reinterpret_cast<const char*>(bytes.data()),
                                                reinterpret_cast<const char*>(bytes.data() + 16), 2 * count);
    putU16(&bytes[26 + 2 * count], sum);
    return bytes;
}

// Writes the download to the file (when a path is given) and the buffer
// (when given). A file that cannot be opened or written is reported.
int deliver(const std::vector<uint8_t>& bytes, const char* filePath, char* downloadBuffer, int result,
            bool announce)
{
    if (filePath && filePath[0] != '\0') {
        if (announce) printWide(L"# write result file");
        OutputFile file;
        // A failed file changes the result but doesn't stop the delivery: the buffer below is
        // still filled.
        if (!file.open(filePath) || !file.commit(bytes)) result = kFileError;
    }
    if (downloadBuffer) {
        if (announce) printWide(L"# write result buffer");
        // The buffer must hold 28 bytes plus two for each value.
        std::memcpy(downloadBuffer, bytes.data(), bytes.size());
    }
    return result;
}

}  // namespace

int CShading::createShadingCmdDef(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                                  const char* filePath, char* downloadBuffer)
{
    // Fills ref->output first; the download is then built from that buffer, so output is needed
    // even when only the file is wanted.
    const int built = createShadingDataDef(image, ref, reportFolder);
    if (built != 1) return built;
    const int w = image->width;
    const size_t count = size_t(w) * 3;
    downloadHeader = std::make_unique<DownloadHeader>();
    downloadHeader->wordCount = count + 7;
    // The second word holds 1 for shading or 0 for offset in its low byte and the low eight bits
    // of refNo above it: shading reference 3 gives 0x0301.
    const uint16_t head[5] = {3, static_cast<uint16_t>((ref->refType != BREF ? 1 : 0) | ((ref->refNo & 0xFF) << 8)), 0,
                              static_cast<uint16_t>(w), 0};
    const std::vector<uint8_t> bytes = buildDownload(*downloadHeader, head, ref->output, count);
    const int result = deliver(bytes, filePath, downloadBuffer, built, false);
    downloadHeader.reset();
    return result;
}

int CShading::createShadingCmdSarna(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                                    const char* filePath, char* downloadBuffer)
{
    // Logged before the build, which may overwrite the two valid-pixel fields.
    printWideF(L"shadingSarna:firstValidPixel:%d,lastValidPixel:%d,roipos:%d,roiwidth:%d\n",
               static_cast<int>(ref->firstValidPixel), static_cast<int>(ref->lastValidPixel),
               static_cast<int>(ref->roi.position[0]), static_cast<int>(ref->roi.width[0]));
    printWideF(L"shadingSarna:top:%d,left:%d,height:%d,width:%d\n", ref->firstLine, ref->extrapolationLeftPos,
               ref->lineCount, ref->extrapolationWidth);
    const int built = createShadingDataSarna(image, ref, reportFolder);
    if (built != 1) return built;
    printWide(L"# endcreateShadingDataSarna ");

    const int w = image->width;
    // Exact division: a successful build leaves values16 with (planeColumns + 3) words per plane.
    const size_t planes = values16.size() / (planeColumns + 3);
    const int spread = static_cast<int>(ref->lastValidPixel - ref->firstValidPixel);
    // The block carries the planes up to the valid-pixel span; it never
    // reaches past the planes that the builder produced.
    const size_t wanted = size_t(int64_t(std::max(w, spread)) + 3) * planes;
    const size_t count = std::min(wanted, values16.size());
    printWideF(L"# write result %lx %lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(values16.data())),
               static_cast<unsigned long>(requiredBufferSize(ref->kind, w)));
    downloadHeader = std::make_unique<DownloadHeader>();
    downloadHeader->wordCount = count + 7;
    const uint16_t head[5] = {10, static_cast<uint16_t>((ref->refType != BREF ? 1 : 0) | ((ref->refNo & 0xFF) << 8)),
                              0, 0, static_cast<uint16_t>(planes)};
    const std::vector<uint8_t> bytes = buildDownload(*downloadHeader, head, ref->output, count);
    const int result = deliver(bytes, filePath, downloadBuffer, built, true);
    downloadHeader.reset();
    return result;
}

}  // namespace refgen
