// The command-line grammar of calibgen: every case here ends before any
// camera is needed, or with neither upload nor save requested.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one run of the tool left behind. The grammar test compares both fields exactly, so a single
// extra character of output fails a case.
struct Outcome {
    int status;
    std::string out;
};

// Runs the tool through the shell and waits for its end. The path comes from the environment
// variable CALIBGEN, which must be set before the test program starts.
Outcome runCalibgen(const std::vector<std::string>& args)
{
    std::string cmd = std::string("'") + std::getenv("CALIBGEN") + "'";
    for (const auto& a : args) {
        std::string q = "'";
        // Inside single quotes the shell takes every character literally, so only the quote itself
        // needs care: it closes the string, adds an escaped quote and opens it again. The argument
        // a'b becomes 'a'\''b'.
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " " + q + "'";
    }
    // With /dev/null as its input the tool reads end of file at once, so a prompt cannot hold the
    // test up. Joining stderr to stdout lets one string hold both.
    cmd += " </dev/null 2>&1";
    Outcome o{};
    FILE* pipe = ::popen(cmd.c_str(), "r");
    std::array<char, 4096> chunk;
    size_t n;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) o.out.append(chunk.data(), n);
    // Closing comes after the output has been read to its end, and pclose waits for the shell, so
    // the status is final here.
    const int status = ::pclose(pipe);
    // An exit status is a single byte, so a tool that returns -1 is seen as 255; the cast to a
    // signed byte turns it back into -1. The -1000 lies outside -128 to 127 and so cannot be
    // mistaken for an exit code.
    o.status = WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
    return o;
}

// These texts are matched character by character. The tool's wording, with its spelling and line
// ends, is part of the expectation, and a change in the tool needs the same change here.
const char* const SOURCE_MSG = "The provided source option to get source image is not correct. Please select either "
                               "\"camera\" or \"disc\".\n";
const char* const CALIB_MSG =
    "The provided calibration option is not correct. Please select either \"DSNU\" or \"PRNU\".\n";
const char* const LUT_MSG =
    "The provided LUT selector option is not correct. Please select either \"LUT1\" or \"LUT2\".\n";
const char* const SRC_PATH_MSG = "A valid source image path should be provided when the \"-imgsrc\" is set as disc. "
                                 "Please provide a valid image file path in \"-srcImgFile\".\n";
const char* const DST_PATH_MSG = "A valid calibration file path should be provided when the \"-toFile\" option is set "
                                 "as 1. Please provide a valid calibration file path in \"-dstCalibFile\".\n";
// Unlike the messages above, this one and TO_FILE_MSG go with status 0 in the table: a bad flag
// value switches its action off and does not end the tool with an error.
const char* const TO_CAMERA_MSG = "The provided upload calibration file to camera is not correct. Please select either "
                                  "\"0\" or \"1\".\nUploading calibration file to camera will not be done.\n";
const char* const TO_FILE_MSG = "The provided save calibration file to file is not correct. Please select either \"0\" "
                                "or \"1\".\nSaving calibration file to PC will not be done.\n";

} // namespace

TEST(CalibgenArguments, UsageWithoutArguments)
{
    const Outcome o = runCalibgen({});
    EXPECT_EQ(o.status, -1);
    const std::string expected =
        "Please metioned the required input arguments for generating calibration data and to upload it to camera or "
        "save it in PC.\n"
        "Example: -imgSrc camera -calib DSNU -LUT LUT1 -toCamera 1 -toFile 1 -srcImgFie \"/Documents/Temp/srcImg.tiff\" "
        "-dstCalibFile \"/Documents/Temp/DSNU.dsnu\" -tlPath \"/usr/OrbaluneSDK/share/Orbalune/S2I_GenTL\"\n"
        "\n"
        "Arguments:\n"
        "-imgSrc\t\t- Options are \"camera\" or \"disc\"\n"
        "-calib        - Options are \"DSNU\" or \"PRNU\"\n"
        "-LUT          - The options are  \"LUT1\" or \"LUT2\"\n"
        "-toCamera     - The options are  \"0\" or \"1\"\n"
        "-toFile\t\t- The options are  \"0\" or \"1\"\n"
        "-srcImgFile\t- File path to the source image file to generate calibration data. Supports only images of "
        ".tiff format and rgb images.\n"
        "-dstCalibFile - File path to save the generated calibration file in the PC. The file type should match the "
        "calibration mode. Please use \".dsnu\" and \".prnu\" as file types.\n"
        "-tlPath\t\t- Folder path that contains the additional TL which can be used for discovering and connecting "
        "cameras\n"
        "\n";
    EXPECT_EQ(o.out, expected);
}

TEST(CalibgenArguments, Grammar)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // expected output, exactly
    };
    // The rows also fix the order of the checks and the defaults. With both a bad source and a bad
    // calibration, only the source is reported. "Camera", "dsnu" and "lut1" fail because case
    // matters. Without "-calib" the mode is DSNU, so out.prnu is refused. A name without a dot,
    // such as "x", is reported whole as its own file type.
    const Case cases[] = {
        {{"-imgSrc", "Camera", "-calib", "XYZ"}, -1, SOURCE_MSG},
        {{"-calib", "dsnu"}, -1, CALIB_MSG},
        {{"-toCamera", "1", "-LUT", "lut1"}, -1, LUT_MSG},
        {{"-calib", "PRNU", "-toCamera", "1", "-LUT", "LUT3"}, -1, LUT_MSG},
        {{"-imgSrc", "disc"}, -1, SRC_PATH_MSG},
        {{"-toFile", "1"}, -1, DST_PATH_MSG},
        {{"-toFile", "1", "-dstCalibFile", "out.prnu"}, -1,
         "A calibration file to save DSNU data should be of file type \"*.dsnu\". The provided file type is.prnuPlease "
         "provide a valid file\n"},
        {{"-toFile", "1", "-calib", "PRNU", "-dstCalibFile", "x"}, -1,
         "A calibration file to save PRNU data should be of file type \"*.prnu\". The provided file type isxPlease "
         "provide a valid file\n"},
        // Not looked at without an upload; unknown arguments are ignored.
        {{"-LUT", "lut1", "whatever"}, 0, ""},
        {{"-toCamera", "0", "-toFile", "0"}, 0, ""},
        {{"-toCamera", "2"}, 0, TO_CAMERA_MSG},
        {{"-toFile", "yes"}, 0, TO_FILE_MSG},
        // An option given last, without a value.
        {{"-toCamera"}, 0, TO_CAMERA_MSG},
        {{"-imgSrc"}, -1, SOURCE_MSG},
        {{"-dstCalibFile"}, 0, ""},
        {{"-toFile", "1", "-dstCalibFile"}, -1, DST_PATH_MSG},
        // A value that is an option name is that option too.
        {{"-srcImgFile", "-calib", "nonsense"}, -1, CALIB_MSG},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        // Puts the arguments into each failure message, since the rows have no names of their own.
        SCOPED_TRACE(joined);
        const Outcome o = runCalibgen(c.args);
        EXPECT_EQ(o.status, c.status) << o.out;
        EXPECT_EQ(o.out, c.out);
    }
}
