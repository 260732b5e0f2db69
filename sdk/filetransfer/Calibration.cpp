// The exported flat-field calibration functions.
#include "core/Log.h"
#include "filetransfer/ShadingReference.h"
#include "kyrCalibration.h"

#include <GenApi/GenApi.h>

#include <exception>
#include <new>

namespace KYR {

namespace {

// Exposes ShadingReference through three C functions that share one sequence. Each runs inside
// boundary, builds its own job, lets sourceImage choose between the caller's image and a TIFF
// file, and hands the chosen image to one method of the job. The job has to exist before the image
// is chosen, because it also does the loading. An error code from the job is logged and returned
// unchanged, while an exception is turned into a code by boundary.
const char* const kOnlyTiff = "Unable to load the image provided to create the reference calibration data: only "
                              "tiff files are supported. filename: ";

// Runs body; nothing it throws leaves the exported function.
template <class Body>
kyrErr boundary(const char* function, Body&& body)
{
    // The order of the handlers matters: std::bad_alloc derives from std::exception and would lose
    // its own return code if it were caught after it. GenICam errors have their own handler so
    // that their description reaches the log.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        KLOG_ERROR << function << " Error: out of memory";
        return KYR_ERR_OUT_OF_MEMORY;
    } catch (const GenICam::GenericException& e) {
        KLOG_ERROR << function << " Error: " << e.GetDescription();
    } catch (const std::exception& e) {
        KLOG_ERROR << function << " Error: " << e.what();
    } catch (...) {
        KLOG_ERROR << function << " Error: unknown exception";
    }
    // Reached from every handler except the one for std::bad_alloc, which returns by itself.
    return KYR_ERR_UNKNOWN;
}

// The image of a call: the caller's (load mode other than 0) or one read
// from the TIFF file into `loaded`.
kyrErr sourceImage(ShadingReference& job, kyrReferenceImgLoadMode loadMode, const kyrNewBufferEventData* image,
                   const char* imageFile, kyrNewBufferEventData& loaded, const kyrNewBufferEventData*& source)
{
    // Static because source may still point to it after this function returns; const, so calls can
    // share it.
    static const kyrNewBufferEventData noImage;
    // In these modes imageFile is ignored. A null image is replaced by the empty one, so source
    // can be dereferenced after every success.
    if (loadMode != KYR_REFERENCE_IMAGE_FILE) {
        source = image != nullptr ? image : &noImage;
        return KYR_SUCCESS;
    }
    // On failure source keeps the null its callers gave it, so they must return before using it.
    const kyrErr err = job.loadTIFFtoNewBufferEventData(imageFile, loaded);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << kOnlyTiff << (imageFile != nullptr ? imageFile : "(null)");
        return err;
    }
    // Points into the caller's own variable, which therefore has to live until the job has
    // finished with the image.
    source = &loaded;
    return KYR_SUCCESS;
}

} // namespace

extern "C" {

kyrErr kyrGenerateReferenceImage(kyrHandle device, CalibrationMode mode, kyrReferenceImgLoadMode loadMode,
                                 kyrCalibrationParams params, const kyrNewBufferEventData* image,
                                 const char* imageFile, int* values, int* maxValue)
{
    return boundary("kyrGenerateReferenceImage", [&] {
        // Checked before any work because maxValue is dereferenced below to pass the maximum on.
        if (values == nullptr || maxValue == nullptr) {
            KLOG_ERROR << "kyrGenerateReferenceImage: no values array or no maximum given.";
            return KYR_ERR_INVALID_PARAMETER;
        }
        // The caller has no say in the table here, so the first one is used for either mode.
        ShadingReference job(device, mode, LUT_FIRST, loadMode, params);
        kyrNewBufferEventData loaded;
        const kyrNewBufferEventData* source = nullptr;
        kyrErr err = sourceImage(job, loadMode, image, imageFile, loaded, source);
        if (err != KYR_SUCCESS) {
            return err;
        }
        err = job.generateReferenceImage(*source, values, *maxValue);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Error in creating the reference image with the provided calibration parameters. Error: "
                       << err;
        }
        return err;
    });
}

kyrErr kyrGenerateAndUploadCalibrationData(kyrHandle device, kyrCalibrationLUT lut, kyrReferenceImgLoadMode loadMode,
                                           kyrCalibrationParams params, kyrNewBufferEventData* image,
                                           const char* imageFile)
{
    return boundary("kyrGenerateAndUploadCalibrationData", [&] {
        // The defaults describe DSNU_LUT1, and each case changes only what differs: DSNU_LUT2
        // changes the table, PRNU_LUT1 the mode, PRNU_LUT2 both.
        CalibrationMode mode = DSNU;
        LUTIdentifier table = LUT_FIRST;
        switch (lut) {
        case DSNU_LUT2: table = LUT_SECOND; break;
        case PRNU_LUT1: mode = PRNU; break;
        case PRNU_LUT2: mode = PRNU; table = LUT_SECOND; break;
        default: break; // DSNU_LUT1 and every unknown value
        }
        ShadingReference job(device, mode, table, loadMode, params);
        // Stays unused unless the load mode asks for the file; declared here so that it outlives
        // the call that reads through source.
        kyrNewBufferEventData loaded;
        const kyrNewBufferEventData* source = nullptr;
        kyrErr err = sourceImage(job, loadMode, image, imageFile, loaded, source);
        if (err != KYR_SUCCESS) {
            return err;
        }
        err = job.generateShadingAndActivateToCamera(*source);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Error in generating calibrationdata and upload it into the camera. Error: " << err;
        }
        return err;
    });
}

kyrErr kyrGenerateAndSaveCalibrationDataToFile(kyrHandle device, CalibrationMode mode,
                                               kyrReferenceImgLoadMode loadMode, kyrCalibrationParams params,
                                               kyrNewBufferEventData* image, const char* imageFile,
                                               const char* destinationFile)
{
    return boundary("kyrGenerateAndSaveCalibrationDataToFile", [&] {
        // The mode comes straight from the caller, unlike in the upload function, which derives
        // mode and table from one value.
        ShadingReference job(device, mode, LUT_FIRST, loadMode, params);
        kyrNewBufferEventData loaded;
        const kyrNewBufferEventData* source = nullptr;
        kyrErr err = sourceImage(job, loadMode, image, imageFile, loaded, source);
        if (err != KYR_SUCCESS) {
            return err;
        }
        // A null destination is passed on as an empty name, so the job gets no null pointer and
        // the outcome is its return code.
        err = job.saveRefFileToLocalPc(destinationFile != nullptr ? destinationFile : "", *source);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "Error in generating calibrationdata and save it in the file. Error: " << err;
        }
        return err;
    });
}

} // extern "C"

} // namespace KYR
