// calibgen: DSNU or PRNU calibration data from a camera image or a TIFF
// file, uploaded into a camera look-up table and/or saved as a file.
#include "ConsoleSelection.h"

#include <iostream>
#include <string>

using namespace KYR;

namespace {

// Option state, set by parseArguments.
kyrReferenceImgLoadMode imgLoadMode = KYR_REFERENCE_IMAGE_GRABBED;
// Besides naming the kind of data, this decides which pair of tables LUTSelector comes from, which
// suffix the output file must have, and whether a LUT is enabled before the grab.
CalibrationMode calibMode = DSNU;
// The -LUT text as typed. It is resolved after the option loop, because the -calib that decides
// between the DSNU and PRNU tables may follow -LUT on the command line.
std::string LUTsel;
// Read by the upload and its success message; saving to a file does not use it.
kyrCalibrationLUT LUTSelector = DSNU_LUT1;
// Upload and save are independent of each other. Both may be on, and with both off main starts and
// closes the SDK without opening a camera.
bool uploadToCamera = false;
bool saveToFile = false;
std::string srcImgFile;
std::string calibrationFile;
// Becomes SelectionOptions::producerFolder, so a folder given here is the one place searched for
// cameras, not one more place. Left empty, the search is not tied to a folder.
std::string additionalTLPath;

// Limit for the single kyrGetNextImage call of a grab. There is no second try, so an image that
// takes longer than this one second makes the grab fail.
constexpr uint64_t IMAGE_WAIT_MS = 1000;
constexpr uint32_t BUFFER_COUNT = 5;

// Shown when the program is started without arguments; a wrong option value gets its own message
// instead.
void printUsage()
{
    std::cout << "Please metioned the required input arguments for generating calibration data and to upload it to "
                 "camera or save it in PC."
              << std::endl;
    std::cout << "Example: -imgSrc camera -calib DSNU -LUT LUT1 -toCamera 1 -toFile 1 -srcImgFie "
                 "\"/Documents/Temp/srcImg.tiff\" -dstCalibFile \"/Documents/Temp/DSNU.dsnu\" -tlPath "
                 "\"/usr/OrbaluneSDK/share/Orbalune/S2I_GenTL\""
              << std::endl;
    std::cout << std::endl;
    std::cout << "Arguments:" << std::endl;
    std::cout << "-imgSrc\t\t- Options are \"camera\" or \"disc\"" << std::endl;
    std::cout << "-calib        - Options are \"DSNU\" or \"PRNU\"" << std::endl;
    std::cout << "-LUT          - The options are  \"LUT1\" or \"LUT2\"" << std::endl;
    std::cout << "-toCamera     - The options are  \"0\" or \"1\"" << std::endl;
    std::cout << "-toFile\t\t- The options are  \"0\" or \"1\"" << std::endl;
    std::cout << "-srcImgFile\t- File path to the source image file to generate calibration data. Supports only "
                 "images of .tiff format and rgb images."
              << std::endl;
    std::cout << "-dstCalibFile - File path to save the generated calibration file in the PC. The file type should "
                 "match the calibration mode. Please use \".dsnu\" and \".prnu\" as file types."
              << std::endl;
    std::cout << "-tlPath\t\t- Folder path that contains the additional TL which can be used for discovering and "
                 "connecting cameras"
              << std::endl;
    std::cout << std::endl;
}

// Gives the end of a path for the messages about a wrong file type: "DSNU.tiff" has 9 characters,
// so substr(4) yields ".tiff". A shorter path is returned whole, because size() - 5 is unsigned
// and would wrap to a huge position.
std::string lastFive(const std::string& path)
{
    return path.size() < 5 ? path : path.substr(path.size() - 5);
}

// Compares the tail of the text exactly, so ".DSNU" does not match ".dsnu". For "a.dsnu" the size
// is 6 and the suffix 5, so the comparison starts at position 1. The size checks come first to
// keep that subtraction from wrapping.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= 5 && text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Fills the option state and returns 0, or prints the reason and returns -1, which main passes on
// as its exit code. Options are read first and checked against each other after the loop, so their
// order on the command line does not matter to those checks. When an option is repeated with valid
// values, the text options and the two mode options keep the last one.
int parseArguments(int argc, char** argv)
{
    if (argc <= 1) {
        printUsage();
        return -1;
    }
    // The index moves on by one, so the values are visited too and compared with the option names.
    // A word that matches no option is passed over without a message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last has no value: it counts as an empty one.
        const std::string value = i + 1 < argc ? argv[i + 1] : std::string();
        if (arg == "-imgSrc") {
            if (value == "camera") {
                imgLoadMode = KYR_REFERENCE_IMAGE_GRABBED;
            } else if (value == "disc") {
                imgLoadMode = KYR_REFERENCE_IMAGE_FILE;
            } else {
                std::cout << "The provided source option to get source image is not correct. Please select either "
                             "\"camera\" or \"disc\"."
                          << std::endl;
                return -1;
            }
        }
        if (arg == "-calib") {
            if (value == "DSNU") {
                calibMode = DSNU;
            } else if (value == "PRNU") {
                calibMode = PRNU;
            } else {
                std::cout << "The provided calibration option is not correct. Please select either \"DSNU\" or "
                             "\"PRNU\"."
                          << std::endl;
                return -1;
            }
        }
        if (arg == "-LUT") {
            LUTsel = value;
        }
        // Unlike a wrong -imgSrc or -calib, a wrong value here is not fatal: the message is
        // printed, the flag keeps its state and parsing goes on. -toFile behaves the same way.
        if (arg == "-toCamera") {
            if (value == "1") {
                uploadToCamera = true;
            } else if (value != "0") {
                std::cout << "The provided upload calibration file to camera is not correct. Please select either "
                             "\"0\" or \"1\"."
                          << std::endl;
                std::cout << "Uploading calibration file to camera will not be done." << std::endl;
            }
        }
        if (arg == "-toFile") {
            if (value == "1") {
                saveToFile = true;
            } else if (value != "0") {
                std::cout << "The provided save calibration file to file is not correct. Please select either \"0\" "
                             "or \"1\"."
                          << std::endl;
                std::cout << "Saving calibration file to PC will not be done." << std::endl;
            }
        }
        if (arg == "-srcImgFile") {
            srcImgFile = value;
        }
        if (arg == "-dstCalibFile") {
            calibrationFile = value;
        }
        if (arg == "-tlPath") {
            additionalTLPath = value;
        }
    }

    // Gives the selector a table of the right kind before -LUT is looked at. With -calib PRNU and
    // no -LUT, an upload therefore goes to PRNU_LUT1 and not to the initial DSNU_LUT1.
    LUTSelector = calibMode == PRNU ? PRNU_LUT1 : DSNU_LUT1;
    // The -LUT text is checked just for an upload, so "-LUT LUT3 -toCamera 0" is accepted. With
    // "-LUT LUT2 -calib PRNU -toCamera 1" the result is PRNU_LUT2.
    if (uploadToCamera && !LUTsel.empty()) {
        if (LUTsel == "LUT1") {
            LUTSelector = calibMode == PRNU ? PRNU_LUT1 : DSNU_LUT1;
        } else if (LUTsel == "LUT2") {
            LUTSelector = calibMode == PRNU ? PRNU_LUT2 : DSNU_LUT2;
        } else {
            std::cout << "The provided LUT selector option is not correct. Please select either \"LUT1\" or \"LUT2\"."
                      << std::endl;
            return -1;
        }
    }
    // Checked here so that a missing path is reported before the SDK is started. Whether the file
    // exists or can be read is not tested at this point.
    if (imgLoadMode == KYR_REFERENCE_IMAGE_FILE && srcImgFile.empty()) {
        std::cout << "A valid source image path should be provided when the \"-imgsrc\" is set as disc. Please provide "
                     "a valid image file path in \"-srcImgFile\"."
                  << std::endl;
        return -1;
    }
    // The destination matters just when saving, so a -dstCalibFile with a wrong suffix passes as
    // long as -toFile is not 1.
    if (saveToFile) {
        if (calibrationFile.empty()) {
            std::cout << "A valid calibration file path should be provided when the \"-toFile\" option is set as 1. "
                         "Please provide a valid calibration file path in \"-dstCalibFile\"."
                      << std::endl;
            return -1;
        }
        // The suffix has to agree with the mode: "x.prnu" is refused for DSNU, and "x.dsnu" for
        // PRNU below.
        if (calibMode == DSNU && !endsWith(calibrationFile, ".dsnu")) {
            std::cout << "A calibration file to save DSNU data should be of file type \"*.dsnu\". The provided file "
                         "type is"
                      << lastFive(calibrationFile) << "Please provide a valid file" << std::endl;
            return -1;
        }
        if (calibMode == PRNU && !endsWith(calibrationFile, ".prnu")) {
            std::cout << "A calibration file to save PRNU data should be of file type \"*.prnu\". The provided file "
                         "type is"
                      << lastFive(calibrationFile) << "Please provide a valid file" << std::endl;
            return -1;
        }
    }
    return 0;
}

// One fixed set of parameters for both modes and both image sources; no command line option
// changes it. main builds it once, so an upload and a save in the same run work with equal
// settings.
kyrCalibrationParams createCalibrationParams()
{
    // The braces zero the whole record first, so a field that is not assigned below holds zero and
    // not a leftover value.
    kyrCalibrationParams p{};
    p.roiEnable = true;
    p.roiStartLine = 0;
    p.roiLineCount = 1000;
    p.extrapolateLeft = false;
    p.extrapolateRight = false;
    p.extrapolationLeftPosition = 0;
    p.extrapolationRightPosition = 0;
    p.extrapolationWidth = 100;
    p.pixelOffset = 4714;
    p.targetValue = 255;
    p.outlierSuppression = true;
    p.contrast = 1.0;
    p.brightness = 0.0;
    p.reserved = 0;
    return p;
}

// Text for the success message in main. A value outside the four cases falls out of the switch and
// gives an empty string.
std::string getLUTSelectorName(const kyrCalibrationLUT& lut)
{
    switch (lut) {
    case DSNU_LUT1: return "DSNU_LUT1";
    case DSNU_LUT2: return "DSNU_LUT2";
    case PRNU_LUT1: return "PRNU_LUT1";
    case PRNU_LUT2: return "PRNU_LUT2";
    }
    return std::string();
}

// Wraps the shared console dialogue of KYRTools. The folder is the one setting changed, so the
// device list keeps showing the producer address.
kyrErr openRequiredCamera(kyrHandle& device, const std::string& tlPath)
{
    KYRTools::SelectionOptions options;
    options.producerFolder = tlPath;
    return KYRTools::openRequiredCamera(device, options);
}

// Prepares the camera for the reference image and must run before acquisition starts. For PRNU a
// DSNU table is switched on first; DSNU needs no table and goes straight to the mode. The first
// failing step ends the function with its error, so the mode is not set when the table could not
// be enabled.
kyrErr setCalibrationMode(const kyrHandle& device, const CalibrationMode& mode)
{
    if (mode == PRNU) {
        // The selector goes first because LUTEnable acts on the table it points to. The entry is
        // fixed to LUT1: the -LUT option picks the table the upload writes, not the one enabled
        // here.
        kyrErr err = kyrSetFeatureEnum(device, "LUTSelector", "DarkSignalNonUniformityLUT1", KYR_REMOTE_DEVICE_MODULE);
        if (err != KYR_SUCCESS) {
            std::cout << "Failed to set the LUT Selector to DarkSignalNonUniformityLUT1" << static_cast<int32_t>(err)
                      << ". Hence stopping the applicaiton" << std::endl;
            return err;
        }
        err = kyrSetFeatureBool(device, "LUTEnable", true, KYR_REMOTE_DEVICE_MODULE);
        if (err != KYR_SUCCESS) {
            std::cout << "Failed to enable DarkSignalNonUniformityLUT1" << static_cast<int32_t>(err)
                      << ". Hence stopping the applicaiton" << std::endl;
            return err;
        }
    }
    const char* entry = mode == PRNU ? "ImageCalibrationModePRNU" : "ImageCalibrationModeDSNU";
    const kyrErr err = kyrSetFeatureEnum(device, "ImageCalibrationMode", entry, KYR_REMOTE_DEVICE_MODULE);
    if (err != KYR_SUCCESS) {
        if (mode == PRNU) {
            std::cout << "Status: Setting ImageCalibrationMode as PRNU Calibration failed. Maybe you should stop "
                         "streaming and activate DSNU look up table."
                      << std::endl;
        } else {
            std::cout << "Status: Setting ImageCalibrationMode as DSNU Calibration failed. Maybe the device is "
                         "streaming. Please stop it and try again."
                      << std::endl;
        }
    }
    return err;
}

// Counterpart of setCalibrationMode for ImageCalibrationMode alone; LUTSelector and LUTEnable stay
// as the PRNU preparation left them.
kyrErr unsetCalibrationMode(const kyrHandle& device)
{
    return kyrSetFeatureEnum(device, "ImageCalibrationMode", "Off", KYR_REMOTE_DEVICE_MODULE);
}

// Sets up stream, event and acquisition in that order, takes one image and takes everything down
// in reverse. On success the caller owns a full copy in `image`, which remains usable after the
// stream and its buffers are gone. On failure `image` is not filled.
kyrErr getSingelSourceImage(kyrHandle device, kyrNewBufferEventData& image)
{
    kyrHandle stream = KYR_EMPTY_HANDLE;
    kyrErr result = kyrCreateDataStream(device, 0, &stream, BUFFER_COUNT, 0);
    if (result != KYR_SUCCESS) {
        return result;
    }
    kyrHandle event = KYR_EMPTY_HANDLE;
    // Registered before acquisition starts, so the first image already finds an event to be
    // delivered to. If this fails, the stream is the one thing to undo.
    result = kyrRegisterEvent(stream, KYR_EVT_NEWIMAGEDATA, &event, KYR_REMOTE_DEVICE_MODULE);
    if (result != KYR_SUCCESS) {
        kyrCloseDataStream(stream);
        return result;
    }
    result = kyrStartAcquisition(device, 0xFFFFFFFFu);
    // A failed start skips the grab and the stop but still runs the clean-up below, since the
    // event and the stream exist by now.
    if (result != KYR_SUCCESS) {
        std::cout << "Error starting acquisition." << std::endl;
    } else {
        kyrNewBufferEventData* delivered = nullptr;
        result = kyrGetNextImage(event, &delivered, IMAGE_WAIT_MS);
        if (result == KYR_SUCCESS && delivered != nullptr) {
            std::cout << "Got image No: " << delivered->frameId << std::endl;
            image = *delivered; // deep copy: the buffer goes back at once
            if (kyrReleaseImage(delivered->moduleHandle, delivered) != KYR_SUCCESS) {
                std::cout << "Failed releasing image!" << std::endl;
            }
        } else {
            std::cout << "No Image received" << std::endl;
            // A call that succeeds without handing over an image is turned into an error. Callers
            // test the return value alone and would otherwise go on with an empty record.
            if (result == KYR_SUCCESS) {
                result = KYR_ERR_NO_IMAGE_DATA_AVAILABLE;
            }
        }
        // Problems while stopping or closing are printed but do not change the result, because an
        // image that was copied is complete by then.
        if (kyrStopAcquisition(device) != KYR_SUCCESS) {
            std::cout << "Error in stopping acquisition." << std::endl;
        }
    }
    // The event belongs to the stream, so it is removed while the stream is still open.
    kyrUnregisterEvent(event);
    if (kyrCloseDataStream(stream) != KYR_SUCCESS) {
        std::cout << "Error in closing datastream." << std::endl;
    }
    return result;
}

// Hands the code through unchanged, which lets both upload helpers return it in one expression.
kyrErr reportUploadFailure(kyrErr err)
{
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to generate and upload calibration data into the camera. Error: "
                  << static_cast<int32_t>(err) << std::endl;
    }
    return err;
}

kyrErr fromCameraGenerateAndUploadCalibrationData(const kyrHandle& device, const kyrCalibrationLUT& lut,
                                                  kyrNewBufferEventData* image, kyrCalibrationParams params)
{
    // Guards the image pointer and its data before the SDK gets them; an image without data ends
    // as KYR_ERR_UNKNOWN. The file path argument below stays empty because the reference is the
    // grabbed image.
    if (image == nullptr || image->imageData == nullptr) {
        std::cout << "The Acquired image contains no valid data. Hence stopping the process." << std::endl;
        return KYR_ERR_UNKNOWN;
    }
    return reportUploadFailure(
        kyrGenerateAndUploadCalibrationData(device, lut, KYR_REFERENCE_IMAGE_GRABBED, params, image, ""));
}

// The reverse of the camera variant: no image record is passed, and the path names the reference.
// The device is still needed as the target of the upload.
kyrErr fromImageFileGenerateAndUploadCalibrationData(const kyrHandle& device, const kyrCalibrationLUT& lut,
                                                     const std::string& imageFile, kyrCalibrationParams params)
{
    return reportUploadFailure(kyrGenerateAndUploadCalibrationData(device, lut, KYR_REFERENCE_IMAGE_FILE, params,
                                                                   nullptr, imageFile.c_str()));
}

// Needs the open device together with its image. It prints nothing itself;
// generateAndSaveCalibrationDataToFile reports a failure.
kyrErr fromCameraGenerateAndSaveCalibrationData(const kyrHandle& device, const CalibrationMode& mode,
                                                kyrNewBufferEventData* image, const std::string& destination,
                                                kyrCalibrationParams params)
{
    return kyrGenerateAndSaveCalibrationDataToFile(device, mode, KYR_REFERENCE_IMAGE_GRABBED, params, image, "",
                                                   destination.c_str());
}

// Takes no device and passes an empty handle, so calibration data can be made from a picture on
// disc with no camera attached.
kyrErr fromImageFileGenerateAndSaveCalibrationData(const CalibrationMode& mode, const std::string& imageFile,
                                                   const std::string& destination, kyrCalibrationParams params)
{
    return kyrGenerateAndSaveCalibrationDataToFile(KYR_EMPTY_HANDLE, mode, KYR_REFERENCE_IMAGE_FILE, params, nullptr,
                                                   imageFile.c_str(), destination.c_str());
}

// Opens the chosen camera, switches its calibration mode on, grabs one image
// and switches the mode off again.
kyrErr grabFromCamera(kyrHandle& device, const CalibrationMode& mode, kyrNewBufferEventData& image,
                      const std::string& tlPath)
{
    kyrErr err = openRequiredCamera(device, tlPath);
    if (err != KYR_SUCCESS) {
        return err;
    }
    // The mode has to be on before the grab, so that the image is taken under the calibration
    // setting.
    err = setCalibrationMode(device, mode);
    if (err != KYR_SUCCESS) {
        return err;
    }
    err = getSingelSourceImage(device, image);
    if (err != KYR_SUCCESS) {
        std::cout << "Error in getting an image from camera." << static_cast<int32_t>(err) << std::endl;
        return err;
    }
    // The image is already copied at this point, so a camera that refuses to leave the mode costs
    // a message and not the result.
    const kyrErr off = unsetCalibrationMode(device);
    if (off != KYR_SUCCESS) {
        std::cout << "Error in setting the ImageCalibrationMode to Off" << static_cast<int32_t>(off) << std::endl;
    }
    return KYR_SUCCESS;
}

// Gets the reference image, uploads the data made from it and, on success, closes the device. The
// camera is opened in both branches because it receives the table, but the calibration mode is
// switched just when it also supplies the image.
kyrErr generateAndUploadCalibrationDataToCamera(const kyrReferenceImgLoadMode& loadMode, const std::string& source,
                                                const CalibrationMode& mode, const kyrCalibrationLUT& lut,
                                                const kyrCalibrationParams& params, const std::string& tlPath)
{
    kyrHandle device = KYR_EMPTY_HANDLE;
    kyrErr err = KYR_SUCCESS;
    if (loadMode == KYR_REFERENCE_IMAGE_GRABBED) {
        kyrNewBufferEventData image;
        err = grabFromCamera(device, mode, image, tlPath);
        if (err != KYR_SUCCESS) {
            return err;
        }
        err = fromCameraGenerateAndUploadCalibrationData(device, lut, &image, params);
    } else if (loadMode == KYR_REFERENCE_IMAGE_FILE) {
        // parseArguments has already refused an empty path for "disc"; the test here keeps the
        // function sound for a caller that has not, and it comes before the user is asked for a
        // camera.
        if (source.empty()) {
            std::cout << "The source image file to generate calibration data is not provided." << std::endl;
            return KYR_ERR_UNKNOWN;
        }
        err = openRequiredCamera(device, tlPath);
        if (err != KYR_SUCCESS) {
            return err;
        }
        err = fromImageFileGenerateAndUploadCalibrationData(device, lut, source, params);
    } else {
        return KYR_SUCCESS;
    }
    if (err == KYR_SUCCESS) {
        // Closing matters for the next step too: the device was opened for exclusive access, and a
        // save in the same run opens a camera again.
        kyrCloseDevice(device);
        return KYR_SUCCESS;
    }
    std::cout << "Failed to generate calibration data and upload it to the camera" << static_cast<int32_t>(err)
              << std::endl;
    return err;
}

// Same flow as the upload with a file as the target. A camera is opened just for a grabbed image;
// with a source file neither a prompt nor a device is involved.
kyrErr generateAndSaveCalibrationDataToFile(const kyrReferenceImgLoadMode& loadMode, const std::string& source,
                                            const CalibrationMode& mode, std::string destination,
                                            const kyrCalibrationParams& params, const std::string& tlPath)
{
    kyrErr err = KYR_SUCCESS;
    if (loadMode == KYR_REFERENCE_IMAGE_GRABBED) {
        kyrHandle device = KYR_EMPTY_HANDLE;
        kyrNewBufferEventData image;
        err = grabFromCamera(device, mode, image, tlPath);
        if (err != KYR_SUCCESS) {
            return err;
        }
        err = fromCameraGenerateAndSaveCalibrationData(device, mode, &image, destination, params);
        if (err == KYR_SUCCESS) {
            // The device is closed after generation and not right after the grab, because the SDK
            // call takes the handle as well as the image.
            kyrCloseDevice(device);
            return KYR_SUCCESS;
        }
    } else if (loadMode == KYR_REFERENCE_IMAGE_FILE) {
        if (source.empty()) {
            std::cout << "The source image file to generate calibration data is not provided." << std::endl;
            return KYR_ERR_UNKNOWN;
        }
        err = fromImageFileGenerateAndSaveCalibrationData(mode, source, destination, params);
        if (err == KYR_SUCCESS) {
            return KYR_SUCCESS;
        }
    } else {
        return KYR_SUCCESS;
    }
    std::cout << "Failed to generate calibration data and save it in file -" << destination
              << "Error :" << static_cast<int32_t>(err) << std::endl;
    return err;
}

} // namespace

// Parses, starts the SDK, then uploads and saves as requested. A failed step ends the run with its
// error code as the exit code, so a failed upload also means that nothing is saved.
int main(int argc, char** argv)
{
    // Done before kyrInit, so wrong arguments are reported without starting the SDK. On a POSIX
    // shell the -1 shows up as exit status 255.
    int status = parseArguments(argc, argv);
    if (status != 0) {
        return status;
    }
    kyrErr err = kyrInit(KYR_LOG_VERBOSE, nullptr, nullptr);
    if (err != KYR_SUCCESS) {
        std::cout << "Failed to init library!" << std::endl;
        return err;
    }
    const kyrCalibrationParams params = createCalibrationParams();
    if (uploadToCamera) {
        err = generateAndUploadCalibrationDataToCamera(imgLoadMode, srcImgFile, calibMode, LUTSelector, params,
                                                       additionalTLPath);
        if (err != KYR_SUCCESS) {
            std::cout << "Error in generating and uploading calibration data into the camera. Error: "
                      << static_cast<int32_t>(err) << std::endl;
            return err;
        }
        std::cout << "Successfully generated and uploaded calibration data into the camera into LUT: "
                  << getLUTSelectorName(LUTSelector) << std::endl;
    }
    // Works from scratch and not from the uploaded data. With -imgSrc camera and both targets on,
    // the camera is chosen, opened and grabbed from a second time, so the file and the table come
    // from two different images.
    if (saveToFile) {
        err = generateAndSaveCalibrationDataToFile(imgLoadMode, srcImgFile, calibMode, calibrationFile, params,
                                                   additionalTLPath);
        if (err != KYR_SUCCESS) {
            std::cout << "Error in generating and saving calibration data into the file. Error: "
                      << static_cast<int32_t>(err) << std::endl;
            return err;
        }
        std::cout << "Successfully generated and saved calibration data into the camera into file: "
                  << calibrationFile << std::endl;
    }
    // Reached when the requested steps succeeded; their devices were closed inside them, before
    // the SDK goes down.
    kyrClose();
    return 0;
}
