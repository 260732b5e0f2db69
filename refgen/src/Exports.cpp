// The five C functions of libRefGen. Each call builds its own CShading and
// lets no exception escape.
#include "RefGen.h"
#include "Shading.h"

#include <new>

using refgen::CShading;
using refgen::kBadArgument;

namespace {

const char kDefaultTiravelFile[] = "usr/local/share/test.zt57";

// The limits that the library checks before it reads anything: records and
// image present, a positive width, a non-negative line range and an output
// buffer. Whether the lines exist is the caller's guarantee (the records'
// height may count only the lines to be processed).
bool usable(const shadingRefDataDll* ref, const refImageDataDll* image)
{
    // The pointer tests come first so that the later terms can read the fields. A line count of 0
    // passes: the General builder then divides by 1 and the Sarna builder skips the averaging.
    return ref && image && image->data && image->width > 0 && ref->firstLine >= 0 && ref->lineCount >= 0 &&
           ref->output;
}

// The body's result passes through unchanged. A throw, such as a failed allocation in a builder,
// becomes kBadArgument, so the caller can't tell it from a refused argument by the code alone.
template <typename F>
int guarded(F&& body)
{
    try {
        return body();
    } catch (...) {
        return kBadArgument;
    }
}

}  // namespace

extern "C" {

REFGEN_API int getRequiredBufferSize(int kind, int width)
{
    return refgen::requiredBufferSize(kind, width);
}

REFGEN_API int createReferenceData(shadingRefDataDll* ref, refImageDataDll* image, char* reportFolder,
                                   bool suppressOutliers)
{
    return guarded([&] {
        if (!ref) return kBadArgument;
        // The kind is tested before the image, so an unknown kind gives -1 even when the image is
        // null.
        if (ref->kind != General && ref->kind != Sarna && ref->kind != Tiravel) return -1;
        if (!usable(ref, image)) return kBadArgument;
        CShading shading;
        switch (ref->kind) {
        // reportFolder isn't handed on for this kind, and suppressOutliers has no effect on the
        // other two.
        case Tiravel: return shading.createShadingDataTiravel(image, ref, nullptr, suppressOutliers);
        case General: return shading.createShadingDataDef(image, ref, reportFolder);
        default: return shading.createShadingDataSarna(image, ref, reportFolder);
        }
    });
}

REFGEN_API int createReferenceFile(shadingRefDataDll* ref, refImageDataDll* image, char* filePath,
                                   char* reportFolder, bool suppressOutliers)
{
    return guarded([&] {
        if (!ref) return kBadArgument;
        if (ref->kind != General && ref->kind != Sarna && ref->kind != Tiravel) return -1;
        // A null path is refused but an empty one is accepted: Tiravel then takes the default
        // path, while General and Sarna write no file and just fill ref->output.
        if (!usable(ref, image) || !filePath) return kBadArgument;
        CShading shading;
        switch (ref->kind) {
        case Tiravel:
            return shading.createShadingCmdTiravel(image, ref, filePath[0] != '\0' ? filePath : kDefaultTiravelFile,
                                                   nullptr, suppressOutliers);
        case General: return shading.createShadingCmdDef(image, ref, reportFolder, filePath, nullptr);
        default: return shading.createShadingCmdSarna(image, ref, reportFolder, filePath, nullptr);
        }
    });
}

REFGEN_API int createReferenceDataForDownload(shadingRefDataDll* ref, refImageDataDll* image, char* downloadBuffer,
                                              char* reportFolder)
{
    return guarded([&] {
        if (!ref) return kBadArgument;
        if (ref->kind != General && ref->kind != Sarna && ref->kind != Tiravel) return -1;
        // A null downloadBuffer is let through: General and Sarna then skip the copy and still
        // fill ref->output.
        if (!usable(ref, image)) return kBadArgument;
        CShading shading;
        switch (ref->kind) {
        case Tiravel: return shading.createShadingCmdTiravel(image, ref, nullptr, downloadBuffer, false);
        case General: return shading.createShadingCmdDef(image, ref, reportFolder, nullptr, downloadBuffer);
        default: return shading.createShadingCmdSarna(image, ref, reportFolder, nullptr, downloadBuffer);
        }
    });
}

REFGEN_API int createRefStaticTarget(shadingRefDataDll* ref, refImageDataDll* image)
{
    return guarded([&] {
        // A null record counts as a wrong kind here and gives -1, where the calls above return
        // kBadArgument.
        if (!ref || ref->kind != General) return -1;
        if (!image || !image->data) return kBadArgument;
        CShading shading;
        return shading.createShadingStaticTarget(image, ref);
    });
}

}  // extern "C"
