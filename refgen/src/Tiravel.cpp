// Reference kind Tiravel: plain values, values over sensor regions laid out
// in planes, and the camera download file.
#include "Report.h"
#include "Shading.h"
#include "Utils.h"

#include <algorithm>
#include <cstring>

namespace refgen {
namespace {

// Largest plane length that the output buffer of getRequiredBufferSize holds.
uint32_t maxPlaneColumns(int width)
{
    // Any width up to 99999, even a negative one, gives 99999, so the cast cannot wrap. A wider
    // image raises the limit to its own width: 120000 columns allow planes of 120000.
    return static_cast<uint32_t>(std::max(width, 99999));
}

// Channel k is read at offset k, so cells keep the sample order of the pixel. That suffices
// because both builders refuse format 3 (BGR), whose samples would need reordering.
SampleLayout pixelLayout(int pixelFormat, int bitDepth)
{
    SampleLayout layout;
    layout.cells = formatChannels(pixelFormat);
    layout.pixelStep = layout.cells;
    for (int k = 0; k < 4; ++k) layout.offsets[k] = k;
    layout.bytesPerSample = bytesPerSample(bitDepth);
    return layout;
}

// Averaged line of the image: sums over the line range, then the mean on the
// 16-bit scale (8-bit samples times 256).
void averagedLine(const refImageDataDll& image, const shadingRefDataDll& ref, const SampleLayout& layout,
                  uint32_t* cells)
{
    accumulateLines(image, ref.firstLine, ref.lineCount, layout, cells);
    // Both callers have refused a lineCount of zero or less by now, so the divisor is positive.
    float divisor = static_cast<float>(ref.lineCount);
    // The constant is 1/256. Four 8-bit lines of value 10 sum to 40; the divisor becomes 4/256 =
    // 0.015625 and the mean 2560, which is 10 * 256.
    if (image.bitDepth <= 8) divisor *= 0.00390625f;
    averageCells(cells, size_t(image.width) * layout.cells, divisor);
}

// Scales interleaved cells by one factor per image column. With step 3, cells 3 to 5 all belong to
// column 1 and share factors[1], so the channels of a pixel keep their ratio. Columns beyond the
// end of factors stay unchanged.
void applyFactors(uint32_t* cells, size_t count, int step, const std::vector<double>& factors)
{
    for (size_t i = 0; i < count; ++i) {
        const size_t column = i / size_t(step);
        const double f = column < factors.size() ? factors[column] : 1.0;
        cells[i] = toCell(static_cast<double>(cells[i]) * f);
    }
}

}  // namespace

// Builds plain interleaved values, width times channels words without plane heads. Returns 0 on
// success, unlike createShadingDataSarnaTiravel, which returns 1; 2 refuses the format, 3 the
// reference type or an empty line range. Output is written only after every check has passed.
int CShading::createShadingDataTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char*,
                                       bool suppressOutliers)
{
    const int format = image->pixelFormat;
    // A BGR image has no Tiravel values: refused like an unknown format
    // rather than reported as a success that leaves output untouched.
    if (static_cast<unsigned>(format) > 3 || format == 3) return 2;
    if (ref->refType != BREF && ref->refType != SHC) return 3;

    // Without lines there is no average: refused like an unknown reference
    // type, output untouched.
    if (ref->lineCount == 0) return 3;

    const SampleLayout layout = pixelLayout(format, image->bitDepth);
    // A negative lineCount gets past the zero test above and is refused here, before it can reach
    // the divisor.
    if (ref->lineCount < 0 || !strideHolds(*image, layout.pixelStep, layout.bytesPerSample)) return kBadArgument;

    const int channels = layout.cells;
    const size_t count = size_t(image->width) * channels;
    std::vector<uint32_t> cells(count, 0);
    averagedLine(*image, *ref, layout, cells.data());

    // The extrapolation gets this object instead of the cells, so the members must point at the
    // averaged line before the call.
    columnValues = cells.data();
    lineWidth = image->width;
    extrapolateForRecord(*this, *ref, channels);

    if (suppressOutliers) {
        const std::vector<double> factors = calcFactors4OutlierSuppression(image, ref, channels, 0, 1, 2, 3);
        applyFactors(cells.data(), count, channels, factors);
    }

    values16.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        // Cells are 32 bits wide and a factor can lift them beyond 16 bits. BREF clips at 65535
        // (70000 becomes 65535); SHC derives the value from the cell and the target, with 65535
        // passed as its limit.
        values16[i] = ref->refType == BREF ? static_cast<uint16_t>(std::min<uint32_t>(cells[i], 65535u))
                                           : shcValue(cells[i], ref->target, 65535);
    }
    std::memcpy(ref->output, values16.data(), count * sizeof(uint16_t));
    // cells dies with this call, so the member must not keep its address.
    columnValues = nullptr;
    lineWidth = 0;
    return 0;
}

// Builds one plane per channel, each with three head words followed by n values, where n counts
// the sensor positions from the first region to the last, gaps included. The planes go to
// ref->output and also stay in values16, with their length in planeColumns, because
// createShadingCmdTiravel reads both afterwards. Success is 1.
int CShading::createShadingDataSarnaTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char* reportFolder,
                                            bool suppressOutliers)
{
    printWide(L"# start sarnatiraveltest\n");
    const int format = image->pixelFormat;
    if (format < 0 || format > 2) return kBadPixelFormat;
    const SampleLayout layout = pixelLayout(format, image->bitDepth);
    if (ref->lineCount <= 0 || !strideHolds(*image, layout.pixelStep, layout.bytesPerSample)) return kBadArgument;

    const int w = image->width;
    const RegionLayout regions =
        computeRegionLayout(ref->roi, ref->firstValidPixel, ref->lastValidPixel, w, true);
    // Has to come before the buffers are sized and before ref's valid pixels change: it bounds
    // what the final memcpy writes to output.
    if (regions.columns > maxPlaneColumns(w)) return kBadArgument;
    // The valid pixels are written back into ref; the plane heads below and the download file's
    // plane headers take them from there.
    ref->firstValidPixel = regions.firstValid;
    ref->lastValidPixel = regions.lastValid;

    const bool shc = ref->refType != BREF;
    const bool grey = format == 0;
    const int channels = layout.cells;  // planes, cells per column and pixel step alike
    const size_t n = regions.columns;
    planeColumns = n;
    std::vector<uint32_t> cells(n * channels, 0);
    // The fill decides what gaps between regions contain, since the column loop skips them: 0xFFFF
    // for SHC, 0 for BREF. Each plane takes n + 3 words, the extra three being its head.
    values16.assign((n + 3) * channels, shc ? 0xFFFF : 0);
    printWideF(L"# vorbereitung fertig (t:%d,h:%d)\n", ref->firstLine, ref->lineCount);

    averagedLine(*image, *ref, layout, cells.data());
    columnValues = cells.data();
    lineWidth = w;
    extrapolateForRecord(*this, *ref, channels);

    if (suppressOutliers) {
        const int green = grey ? 0 : 1;
        const int blue = grey ? 0 : 2;
        const std::vector<double> factors = calcFactors4OutlierSuppression(image, ref, channels, 0, green, blue, 3);
        applyFactors(cells.data(), size_t(w) * channels, channels, factors);
    }

    static const int fourChannelNumbers[4] = {0, 2, 1, 3};
    for (int k = 0; k < channels; ++k) {
        // A mono plane carries the number chosen by the caller. With four channels the middle two
        // numbers are swapped: plane 1 is numbered 2 and plane 2 is numbered 1. RGB planes are
        // numbered in order.
        const int number = grey ? ref->monoPlaneNo : (format == 2 ? fourChannelNumbers[k] : k);
        uint16_t* head = values16.data() + size_t(k) * (n + 3);
        head[0] = static_cast<uint16_t>(number);
        head[1] = static_cast<uint16_t>(ref->firstValidPixel);
        head[2] = static_cast<uint16_t>(ref->lastValidPixel);
    }

    DebugReport report;
    if (report.open(reportFolder, defaultReportRoot, {"Velmarinth"}, reportFileName(shc, grey, ref->refNo))) {
        std::string block;
        report.write(shc ? "Shading_reference" : "Offset_reference");
        // The width reported here is the plane length n with its gaps, not the image width, while
        // the height is the image's.
        report.write(string_format(block,
                                   "\nVersion: Sarna \nWidth: %d;height:%d \nFirst valid Pixel:%d ;last valid "
                                   "pixel: %d\nReference No.%d\nThreshold:%d\n",
                                   static_cast<int>(n), image->height, static_cast<int>(ref->firstValidPixel),
                                   static_cast<int>(ref->lastValidPixel), ref->refNo, ref->target));
        report.write(extrapolationLines(ref->noExtrapolationLeft, ref->noExtrapolationRight,
                                        ref->extrapolationLeftPos, ref->extrapolationRightPos,
                                        ref->extrapolationWidth));
    }
    printWide(L"# start data sarna tiravel");

    std::string table = "Index;Red;Green;Blue\n";
    std::string item;
    // A four-channel SHC report leaves out the fourth channel; a four-channel BREF report lists
    // all four. The planes themselves receive every channel in both cases.
    const int reportedChannels = (channels == 4 && shc) ? 3 : channels;
    const bool multi = regions.regions.size() > 1;
    size_t region = 0;
    uint32_t column = regions.start;
    size_t j = 0;
    // Three positions advance together: x is the image column, j the place in the plane and column
    // the sensor position. They part at a gap: with regions 100 to 599 and 800 to 1199, image
    // column 500 lands at j = 700 and sensor position 800. The j < n test drops image columns that
    // no longer fit the plane.
    for (int x = 0; x < w && j < n; ++x) {
        table += string_format(item, "%d;", static_cast<int>(column));
        for (int k = 0; k < channels; ++k) {
            const uint32_t cell = cells[size_t(x) * channels + k];
            const uint16_t value =
                shc ? shcValue(cell, ref->target, 65535) : static_cast<uint16_t>(std::min<uint32_t>(cell, 65535u));
            values16[size_t(k) * (n + 3) + 3 + j] = value;
            // SHC rows show the final value, BREF rows the cell before clipping, so a BREF row can
            // exceed 65535 although the plane cannot.
            if (k < reportedChannels)
                table += string_format(item, "%d;", shc ? static_cast<int>(value) : static_cast<int>(cell));
        }
        table += "\n";
        ++column;
        ++j;
        // Only a region with a successor ends here; after the last one the columns simply go on
        // counting.
        if (multi && region + 1 < regions.regions.size() &&
            column == regions.regions[region].start + regions.regions[region].width) {
            const RegionLayout::Region& next = regions.regions[region + 1];
            // Gap positions get rows of 65535 in the table for both reference types, while the
            // plane keeps its fill, which is 0 for BREF.
            for (uint32_t s = 0; s < next.gap; ++s) {
                table += string_format(item, "%d;", static_cast<int>(column + s));
                for (int k = 0; k < (grey ? 1 : 3); ++k) table += "65535;";
                table += "\n";
            }
            // Moving j without writing is what leaves the fill in the gap.
            j += next.gap;
            column = next.start;
            ++region;
        }
    }
    if (report.isOpen()) {
        report.write(table);
        report.close();
    }

    // Copies heads, values and gaps of all planes in one go, (n + 3) * channels words. values16 is
    // left filled for the download.
    std::memcpy(ref->output, values16.data(), values16.size() * sizeof(uint16_t));
    columnValues = nullptr;
    lineWidth = 0;
    return 1;
}

// Builds the download block in memory, then writes it to filePath or copies it to downloadBuffer;
// the file wins if both are given. The plane values come from createShadingDataSarnaTiravel, so
// ref->output and ref's valid pixels change too. Returns 0 on success, and every return path runs
// delete_objects first.
int CShading::createShadingCmdTiravel(refImageDataDll* image, shadingRefDataDll* ref, const char* filePath,
                                      char* downloadBuffer, bool suppressOutliers)
{
    delete_objects();
    printWideF(L"shadingTIRAVEL:firstValidPixel:%d,lastValidPixel:%d,roipos:%d,roiwidth:%d\n",
               static_cast<int>(ref->firstValidPixel), static_cast<int>(ref->lastValidPixel),
               static_cast<int>(ref->roi.position[0]), static_cast<int>(ref->roi.width[0]));
    printWideF(L"refpt: %llx, imgpt: %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ref->output)),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(image->data)));

    const int w = image->width;
    blockHeader = std::make_unique<BlockHeader>();
    std::memset(blockHeader.get(), 0, sizeof(BlockHeader));
    blockHeader->width = static_cast<uint16_t>(w);
    planeLayout = std::make_unique<PlaneLayout>();
    // 52 header bytes plus four planes of 8 header bytes and 2 * w value bytes: 52 + 4 * 8 = 84,
    // so 1000 columns need 8084 bytes. downloadBuffer must hold this many.
    const size_t size = 84 + 8 * size_t(w > 0 ? w : 0);
    printNarrow("# generated header and plane objects and calculated download file size (" + std::to_string(size) +
                ")");
    printWideF(L"# generated header and plane objects and calculated download file size(%d),kindofref:%d\n",
               static_cast<int>(size), ref->refType);

    // Everything that can refuse the call is checked before the file is
    // created, so that a bad argument never empties an existing file.
    if (ref->refNo < planeLayout->minRefNo || ref->refNo > planeLayout->maxRefNo) {
        delete_objects();
        return kBadRefNo;
    }
    const int format = image->pixelFormat;
    if (format < 0 || format > 2) {
        delete_objects();
        return kBadPixelFormat;
    }
    const SampleLayout layout = pixelLayout(format, image->bitDepth);
    // The size check works on a copy of the regions, because computeRegionLayout can rewrite the
    // set it gets; ref->roi is left for the builder.
    ReferenceRoiSet probe = ref->roi;
    // The block stores the width in 16 bits, hence the limit of 65535. The other conditions repeat
    // the builder's own, so that it does not refuse after the file has been opened.
    if (w > 65535 || ref->lineCount <= 0 || !strideHolds(*image, layout.pixelStep, layout.bytesPerSample) ||
        computeRegionLayout(probe, ref->firstValidPixel, ref->lastValidPixel, w, true).columns >
            maxPlaneColumns(w)) {
        delete_objects();
        return kBadArgument;
    }

    if (filePath) {
        outputFile = std::make_unique<OutputFile>();
        if (!outputFile->open(filePath)) {
            delete_objects();
            return kFileError;
        }
        printNarrow("# opened/created output file");
        printWide(L"# opened/created output file\n");
    }
    std::vector<uint8_t> ds(size, 0);
    if (!downloadBuffer) printWideF(L"# buffer size cmd %d\n", requiredBufferSize(ref->kind, w));
    printWideF(L"dspt: %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ds.data())));

    blockHeader->refNo = static_cast<uint16_t>(ref->refNo);
    std::string name;
    if (ref->refType == BREF) {
        string_format(name, "VELMARINTH BREF DATASET %01X      ", static_cast<unsigned>(ref->refNo));
        std::memcpy(blockHeader->tag, "BREF BLOCK      ", 16);
    } else {
        string_format(name, "VELMARINTH SHC DATASET %01X        ", static_cast<unsigned>(ref->refNo));
        std::memcpy(blockHeader->tag, "SHC BLOCK       ", 16);
    }
    // A single hex digit makes the SHC name exactly 32 characters. A two-digit number makes it 33,
    // and the cut removes only a trailing blank.
    std::memcpy(blockHeader->name, name.data(), std::min<size_t>(name.size(), 32));  // BREF: 31 + NUL
    // 15 is 1 + 2 + 4 + 8: all four planes are announced for every format, and those without data
    // carry the fill.
    blockHeader->planeMask = 15;
    printNarrow("# filled header with information");
    printWide(L"# filled header with information\n");

    std::memcpy(ds.data(), blockHeader->tag, 15);
    ds[15] = ' ';
    putU16(&ds[16], blockHeader->planeMask);
    putU16(&ds[18], blockHeader->width);
    std::memcpy(&ds[20], blockHeader->name, 32);
    // For the log only. The text ends at the first zero byte, at the latest within the plane mask,
    // whose value 15 leaves one of its two bytes zero.
    const std::string headerText(reinterpret_cast<const char*>(ds.data()),
                                 strnlen(reinterpret_cast<const char*>(ds.data()), 52));
    printWideF(L"# wrote header to file %s (%d)\n", headerText.c_str(), 54);
    printWideF(L"pt: %llx, b: %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&ds[52])),
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(blockHeader.get())));
    printWide(L"# lutheader fertig\n");

    const int built = createShadingDataSarnaTiravel(image, ref, nullptr, suppressOutliers);
    // The builder reports success as 1; any other value is its error code and is passed on
    // unchanged.
    if (built != 1) {
        delete_objects();
        return built;
    }

    PlaneHeader planes[4];
    for (int k = 0; k < 4; ++k) {
        printWideF(L"# write plane %d (f:%d)\n", k, format);
        planes[k].planeBit = 15u & (1u << k);
        // Must follow the builder call, which replaces ref's valid pixels with those of the region
        // layout.
        planes[k].firstValidPixel = static_cast<uint16_t>(ref->firstValidPixel);
        planes[k].lastValidPixel = static_cast<uint16_t>(ref->lastValidPixel);
    }
    printNarrow("# created color planes");
    printNarrow("# created SHC/BREF data");
    printWide(L"# created SHC/BREF data\n");

    const uint16_t fill = ref->refType == BREF ? 0x0000 : 0xFFFF;
    const size_t n = planeColumns;
    const int builderPlanes = formatChannels(format);
    size_t pos = 52;
    for (int k = 0; k < 4; ++k) {
        putU32(&ds[pos], planes[k].planeBit);
        putU16(&ds[pos + 4], planes[k].firstValidPixel);
        putU16(&ds[pos + 6], planes[k].lastValidPixel);
        pos += 8;
        // Builder plane behind each plane bit: mono and RGB use builder
        // planes 0, 0, 1, 2 for bits 1, 2, 4, 8; four channels 3, 0, 1, 2.
        static const int mono[4] = {0, 0, 1, 2};
        static const int four[4] = {3, 0, 1, 2};
        // For four channels, bit 1 takes builder plane 3 and bits 2, 4 and 8 take planes 0, 1 and
        // 2.
        const int selected = format == 2 ? four[k] : mono[k];
        // Mono data goes into the plane of bit 1 only, RGB into bits 2, 4 and 8; planes that carry
        // nothing are written with the fill.
        const bool carries = format == 0 ? k == 0 : (format == 1 ? k >= 1 : true);
        printNarrow("# wrote header for color plane " + std::to_string(planes[k].planeBit));
        printWideF(L"# created SHC/BREF data (po:%d)\n", selected);
        printNarrow("FirstValidPixel = " + std::to_string(planes[k].firstValidPixel) +
                    "LastValidPixel = " + std::to_string(planes[k].lastValidPixel));
        printWideF(L"# wrote header for color plane, %d,%d,%d \n", static_cast<int>(planes[k].planeBit),
                   static_cast<int>(planes[k].firstValidPixel), static_cast<int>(planes[k].lastValidPixel));
        // The + 3 steps over the builder plane's head, since this block has its own plane header.
        const uint16_t* src = (carries && selected < builderPlanes) ? values16.data() + size_t(selected) * (n + 3) + 3
                                                                    : nullptr;
        // Each plane has room for exactly w values, as counted in size. If gaps make n larger than
        // w, the plane's remaining values are found only in ref->output.
        for (int i = 0; i < w; ++i, pos += 2) putU16(&ds[pos], src ? src[i] : fill);
    }

    int result = 0;
    if (outputFile) {
        // The finished block is handed over in one piece, so a builder error leaves nothing partly
        // written here.
        if (!outputFile->commit(ds)) result = kFileError;
        outputFile.reset();
    } else if (downloadBuffer) {
        std::memcpy(downloadBuffer, ds.data(), ds.size());
    }
    if (result == 0) printWide(L"# file written\n");
    delete_objects();
    return result;
}

}  // namespace refgen
