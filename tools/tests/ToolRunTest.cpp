// Runs the tools end to end against the simulated camera with scripted
// standard input, each in a folder of its own.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ToolOutput {
    // Stays -1 until run() stores the decoded exit status.
    int status = -1;
    std::string out;
};

// Makes one shell word of any text. A quote inside is written as '\'' because nothing can be
// escaped within single quotes.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// Gives each test a fresh folder and the settings that run() turns into a command line. A test
// first describes its cameras with useCameras() or useDescription(), may set home or limitSeconds,
// and then calls run() as often as it likes. Files stay in the folder between runs of one test,
// and googletest builds a new fixture object for the next test.
class ToolRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run side by side apart, and the test name does
        // the same for tests within one program.
        dir = fs::temp_directory_path() / ("kyrtools_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A test program that was killed leaves its folder behind, and process ids come round
        // again, so old files are cleared before the folder is made.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A simulator configuration with `cameras` cameras on one interface.
    void useCameras(int cameras)
    {
        std::ostringstream json;
        json << R"({"interfaces": [{"devices": [)";
        for (int i = 0; i < cameras; ++i) {
            // The raw strings are cut around the number. For i = 1 the pieces give ,{"serial":
            // "CAM1", "model": "VLS-Test1"}, so the serial tells which camera index was chosen.
            json << (i ? "," : "") << R"({"serial": "CAM)" << i << R"(", "model": "VLS-Test)" << i << R"("})";
        }
        json << "]}]}";
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before a tool can read it.
        std::ofstream(dir / "sim.json") << json.str();
        config = (dir / "sim.json").string();
    }

    // Starts the tool named by an environment variable and collects its output and status. The
    // input is handed over as a here-document, or the tool gets an empty input when closedInput is
    // set, in which case `input` is ignored.
    ToolOutput run(const char* toolVariable, const std::string& input, bool closedInput = false,
                   const std::vector<std::string>& args = {})
    {
        const char* tool = std::getenv(toolVariable);
        EXPECT_NE(tool, nullptr);
        // The tool starts inside the test's folder, so files it writes under relative names land
        // there. When the cd fails, the && keeps the tool from running at all.
        std::string cmd = "cd " + quote(dir.string()) + " && HOME=" + quote(home.empty() ? dir.string() : home) + " ";
        if (!config.empty()) cmd += "KYRSIM_CONFIG=" + quote(config) + " ";
        // After the limit timeout sends a TERM signal, and a KILL five seconds later if the tool
        // is still there. A tool stopped by the first signal shows up as status 124, which no test
        // expects.
        if (limitSeconds > 0) cmd += "timeout -k 5 " + std::to_string(limitSeconds) + " ";
        cmd += quote(tool);
        for (const auto& a : args) cmd += " " + quote(a);
        // The quoted 'EOF' keeps the shell from expanding anything in the input. A line break
        // follows the input, so an empty string still sends one empty line, which answers a single
        // "press enter"; closedInput gives end of file instead. The input must not contain a line
        // that is just EOF, as that would cut it short.
        cmd += " 2>&1" + (closedInput ? " < /dev/null" : " <<'EOF'\n" + input + "\nEOF\n");
        ToolOutput r;
        FILE* pipe = ::popen(cmd.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::array<char, 4096> chunk;
        size_t n;
        while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) r.out.append(chunk.data(), n);
        const int status = ::pclose(pipe);
        // Brings negative return values back from the single exit byte: 152 becomes -104. An end
        // by signal that the shell itself reports, such as 139, becomes -117, and -1000 means the
        // shell did not exit normally.
        r.status = WIFEXITED(status) ? static_cast<int8_t>(WEXITSTATUS(status)) : -1000;
        return r;
    }

    // Reads the table the last run left in the folder. A file that cannot be opened gives no
    // lines, so a size of 1 proves that the file exists and holds just its header.
    std::vector<std::string> csvLines()
    {
        std::ifstream in(dir / "Camera.csv");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // A simulator configuration with one camera whose description is `xml`.
    void useDescription(const std::string& xml)
    {
        // The XML goes into a file of its own and the configuration names it by its full path.
        // Both files are overwritten by each call, so a test can go through several descriptions
        // in one folder.
        std::ofstream(dir / "camera.xml") << xml;
        std::ofstream(dir / "sim.json") << R"({"interfaces": [{"devices": [{"serial": "G1", "description": ")"
                                         << (dir / "camera.xml").string() << R"("}]}]})";
        config = (dir / "sim.json").string();
    }

    fs::path dir;
    // Path of the simulator's configuration; while it is empty, run() leaves KYRSIM_CONFIG out of
    // the command.
    std::string config;
    std::string home; // the tool's HOME; the test's folder when empty
    unsigned limitSeconds = 0; // the tool is ended after this long; 0: never
};

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// An 8-bit grey TIFF of `width` x `height` with a gentle horizontal slope.
void writeTiff(const fs::path& path, uint32_t width, uint32_t height)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    // An ASSERT leaves only the function it stands in, and that function must return void. After a
    // failure here the calling test still goes on.
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One row per strip matches the loop below, which writes the image line by line.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    std::vector<uint8_t> line(width);
    // The integer division keeps the slope between 100 and 149, well inside a byte. With a width
    // of 1024 the first pixel is 100 and the last is 100 + 1023 * 50 / 1024 = 149.
    for (uint32_t x = 0; x < width; ++x) line[x] = static_cast<uint8_t>(100 + x * 50 / width);
    for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(TIFFWriteScanline(tif, line.data(), y, 0), 1);
    TIFFClose(tif);
}

// Counts the semicolons, which equals the number of fields because each field in the table, the
// last one included, is closed by one.
size_t fields(const std::string& line)
{
    size_t n = 0;
    for (char c : line) n += c == ';';
    return n;
}

// A field is stored when its semicolon is reached. "a;;b;" gives "a", an empty string and "b",
// while text after the last semicolon is dropped, so the result is as long as fields() says.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == ';') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

} // namespace

TEST_F(ToolRun, FeatureDumpWritesTheTree)
{
    useCameras(1);
    // The empty input still carries one line break, enough for the closing prompt of the tool.
    const ToolOutput r = run("FEATUREDUMP", "");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Select device: "), std::string::npos) << "one camera: no question";
    EXPECT_NE(r.out.find("Number of acquisition devices found: 1\n\nThe following cameras have been found:\n"),
              std::string::npos);
    // AcqSampleGrabsBothWays expects this very text from the other tool; here it must be absent.
    EXPECT_EQ(r.out.find(" TL-Address: "), std::string::npos);
    EXPECT_NE(r.out.find("Output file: Camera.csv successful opened!"), std::string::npos);

    const auto lines = csvLines();
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Level;Name;Type;visibility; access;display Notation; representation; display precision;"
                        "value Int; increment Int; minimum Int; maximumInt;value Float; increment Float; minimum "
                        "Float; maximum Float;value String; maximum StringLength;Enum Counter; Enum Index;display "
                        "Name; tooltip; isFeature;IsLittleEndian;value Unit; feature RegLength; feature RegAddress;");
    // The insert below reports false for a name it already holds, which is how a repeated feature
    // is noticed.
    std::set<std::string> names;
    bool sawWidth = false, sawEntry = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(fields(lines[i]), 27u) << lines[i];
        // The header has the same 27 fields but no name, type or address to check.
        if (i == 0) continue;
        const auto f = split(lines[i]);
        // Has to be an ASSERT, because the checks below index up to f[26].
        ASSERT_EQ(f.size(), 27u);
        EXPECT_TRUE(names.insert(f[1]).second) << "a feature has one row: " << f[1];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Field 26 is the register address, the last column.
        EXPECT_EQ(f[26].rfind("0x", 0), 0u) << lines[i];
        if (f[1] == "Width") {
            sawWidth = true;
            EXPECT_EQ(f[2], "INT");
            EXPECT_EQ(f[0], "1");
            // An integer feature fills the integer value in column 8 and leaves the float value in
            // column 12 empty.
            EXPECT_FALSE(f[8].empty());
            EXPECT_TRUE(f[12].empty());
        }
        if (f[2] == "ENUMENTRY") {
            sawEntry = true;
            // Columns 8 to 19 run from the integer value to the enum index; a row for an enum
            // entry has none of them.
            for (int k = 8; k < 20; ++k) EXPECT_TRUE(f[k].empty()) << lines[i];
        }
    }
    // Without the two flags, the checks inside the loop would pass unnoticed on a table that has
    // no such rows.
    EXPECT_TRUE(sawWidth);
    EXPECT_TRUE(sawEntry);

    std::ifstream trace(dir / "LOGFile.txt");
    std::string first;
    std::getline(trace, first);
    EXPECT_EQ(first.rfind("kyrIterateFeatureTree: Root level: 0, 0, featName: ", 0), 0u) << first;

    // A second run overwrites both files.
    const ToolOutput again = run("FEATUREDUMP", "");
    EXPECT_EQ(again.status, 0);
    // An appended table would have twice the lines, so an equal count shows that the file was
    // replaced.
    EXPECT_EQ(csvLines().size(), lines.size());
}

TEST_F(ToolRun, FeatureDumpSurvivesCyclesAndDeepChains)
{
    const std::string header =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"Graph\" VendorName=\"Test\" StandardNameSpace=\"None\" "
        "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
        "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    const std::string footer = "  <Port Name=\"Device\" NameSpace=\"Standard\">\n    <ToolTip>Port</ToolTip>\n"
                               "  </Port>\n</RegisterDescription>\n";
    std::string chain = header + "<Category Name=\"Root\"><pFeature>C1</pFeature></Category>\n";
    // C1 to C199999 are categories, each holding the next, and C200000 is the integer at the end.
    // The depth is meant for a walk that must not use a stack frame per level.
    constexpr int kDepth = 200000;
    for (int i = 1; i < kDepth; ++i) {
        chain += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>C" + std::to_string(i + 1) +
                 "</pFeature></Category>\n";
    }
    chain += "<Integer Name=\"C" + std::to_string(kDepth) + "\"><Value>7</Value></Integer>\n" + footer;
    struct Case {
        const char* what;
        std::string xml;
        // Rows below the header. Root has no row in the chain case, and C1 stands at level 0, so
        // 200,000 rows end with C200000 at level 199999.
        size_t rows;
        std::string lastRow; // its first fields
    };
    const Case cases[] = {
        // The only category lists itself and a feature. The names table
        // ends the cycle: Root gets one row, below itself, and the feature
        // one below Root. (A category that lists only itself has nothing
        // implemented under it and gets no row.)
        {"a category that lists itself",
         header + "  <Category Name=\"Root\" NameSpace=\"Standard\">\n    <pFeature>Root</pFeature>\n"
                  "    <pFeature>Gain</pFeature>\n  </Category>\n"
                  "  <Integer Name=\"Gain\"><Value>3</Value></Integer>\n" + footer,
         2, "1;Gain;INT;"},
        {"a 200,000-level chain", chain, kDepth, std::to_string(kDepth - 1) + ";C" + std::to_string(kDepth) + ";INT;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useDescription(c.xml);
        const ToolOutput r = run("FEATUREDUMP", "");
        // Only the start of the output is shown on failure, since a tree this deep can print a
        // great deal.
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
        const auto lines = csvLines();
        // The one added is the header. Stopping here on a mismatch also keeps lines.back() from
        // being called on an empty list.
        ASSERT_EQ(lines.size(), c.rows + 1);
        EXPECT_EQ(lines.back().rfind(c.lastRow, 0), 0u) << lines.back();
    }
}

// Only a "Root" that cannot be read ends the tool with a failure; an empty
// "Root" gives an empty table. Either way the table has its header only.
TEST_F(ToolRun, FeatureDumpFailsOnlyForARootThatCannotBeRead)
{
    const struct {
        const char* xml;
        int status;
    } cases[] = {
        // Well-formed or not, nothing here gives the tree a "Root" to walk.
        {"<RegisterDescription><Category Name=\"Root\">", -104},
        {"<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Graph\" VendorName=\"Test\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n<Integer Name=\"Gain\"><Value>1</Value></Integer>\n"
         "</RegisterDescription>\n",
         -104},
        // A "Root" without features, and one whose only feature cannot be used.
        {"<RegisterDescription><Category Name=\"Root\"/><Port Name=\"Device\"/></RegisterDescription>", 0},
        {"<RegisterDescription><Category Name=\"Root\"><pFeature>Gain</pFeature></Category>"
         "<Integer Name=\"Gain\"><Value>12abc</Value></Integer><Port Name=\"Device\"/></RegisterDescription>",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        useDescription(c.xml);
        const ToolOutput r = run("FEATUREDUMP", "");
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 2000);
        const bool failed = r.out.find("Failed to read the features of the camera! Error: -104") != std::string::npos;
        // The failure text must appear exactly when the status is not 0, so a message without an
        // error code fails the test as well as a code without a message.
        EXPECT_EQ(failed, c.status != 0) << r.out;
        // The closing prompt belongs to the successful way only.
        EXPECT_EQ(r.out.find("press enter to exit") != std::string::npos, c.status == 0) << r.out;
        // Even a run that fails on the tree has created the table, as a missing file would give 0
        // lines.
        EXPECT_EQ(csvLines().size(), 1u); // the header only
    }
}

TEST_F(ToolRun, CameraChoice)
{
    useCameras(3);
    struct Case {
        std::string input;
        bool closed;
        int status;
        // For status 0 this is the serial to be found in the table; otherwise it is text to be
        // found in the tool's output.
        std::string expect;
    };
    // With three cameras the valid answers are 0 to 2. Input that is no number, or no input at
    // all, selects camera 0, while a number out of range is refused. The last row is too large for
    // 64 bits and must be refused too, not wrapped round or taken as 0.
    const Case cases[] = {
        {"2", false, 0, "CAM2"},
        {"abc", false, 0, "CAM0"},
        {"", true, 0, "CAM0"},
        {"3", false, -104, "Device not available!\nFailed to select camera!\n"},
        {"-1", false, -104, "Device not available!\nFailed to select camera!\n"},
        {"99999999999999999999", false, -104, "Device not available!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolOutput r = run("FEATUREDUMP", c.input, c.closed);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find("Select device: "), std::string::npos);
        EXPECT_NE(r.out.find("Number of acquisition devices found: 3\n"), std::string::npos);
        if (c.status == 0) {
            // The chosen camera's serial appears among the dumped features.
            bool found = false;
            // Camera.csv is left over between the cases, so it is read only after a run with
            // status 0 has been expected.
            for (const auto& line : csvLines()) found |= line.find(c.expect) != std::string::npos;
            EXPECT_TRUE(found) << c.expect;
        } else {
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        }
    }
}

TEST_F(ToolRun, NoCamera)
{
    // The interface is there but its device list is empty. The tool ends with the same -104 as for
    // a choice that is out of range.
    std::ofstream(dir / "sim.json") << R"({"interfaces": [{"devices": []}]})";
    config = (dir / "sim.json").string();
    const ToolOutput r = run("ACQSAMPLE", "");
    EXPECT_EQ(r.status, -104) << r.out;
    EXPECT_NE(r.out.find("No devices found.\nFailed to select camera!\n"), std::string::npos) << r.out;
}

TEST_F(ToolRun, AcqSampleGrabsBothWays)
{
    useCameras(2);
    // Picks the second of the two cameras.
    const ToolOutput r = run("ACQSAMPLE", "1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(" TL-Address: "), std::string::npos);
    EXPECT_NE(r.out.find("Width set to 512\nHeight set to 512\n"), std::string::npos) << r.out;
    // Each text is searched for on its own, so neither the order of the two ways nor the number of
    // images is fixed here.
    EXPECT_NE(r.out.find("[INFO] - Image "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Event based acquisition is stopped!.\n"), std::string::npos);
    EXPECT_NE(r.out.find("Event based acquisition succeeds.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Got image No: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Acquisition directly by calling the kyrGetNextImage function succeeds.\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ToolRun, CalibgenFromCameraUploadsAndSaves)
{
    useCameras(2);
    const fs::path dsnu = dir / "cam.dsnu";
    // Two answers are needed, one line for each camera dialogue: the upload asks once and the save
    // asks again.
    const ToolOutput r = run("CALIBGEN", "1\n1", false,
                             {"-imgSrc", "camera", "-calib", "DSNU", "-LUT", "LUT2", "-toCamera", "1", "-toFile", "1",
                              "-dstCalibFile", dsnu.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    // Each flow runs its own camera dialogue and grabs its own image.
    EXPECT_EQ(count(r.out, "Select device: "), 2u) << r.out;
    EXPECT_EQ(count(r.out, "Got image No: "), 2u) << r.out;
    // The table's name is made of the calibration mode and the "-LUT" value, here DSNU and LUT2.
    EXPECT_NE(r.out.find("Successfully generated and uploaded calibration data into the camera into LUT: DSNU_LUT2\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Successfully generated and saved calibration data into the camera into file: " +
                         dsnu.string() + "\n"),
              std::string::npos);
    // file_size throws when the file is missing, so this line also fails if nothing was saved.
    EXPECT_GT(fs::file_size(dsnu), 0u);
}

TEST_F(ToolRun, CalibgenEndsWithItsOwnStatusWhenTheUploadFails)
{
    // Without a home folder the upload fails; the tool still has its camera
    // open when it ends and must end with the failure's code, not a signal
    // (a shell reports a signal as 128 and its number).
    useCameras(1);
    home = "/nonexistent";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ToolOutput r = run("CALIBGEN", "", true, {"-imgSrc", "camera", "-calib", "DSNU", "-LUT", "LUT1",
                                                        "-toCamera", "1"});
        // -200 does not fit into an exit byte. It arrives as -200 + 256 = 56, and the cast gives
        // the same 56 here, while the printed message still shows -200.
        EXPECT_EQ(r.status, static_cast<int>(static_cast<int8_t>(-200))) << r.out;
        EXPECT_NE(r.out.find("Failed to generate and upload calibration data into the camera. Error: -200"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(ToolRun, CalibgenPrnuGoesToTableOneByDefault)
{
    useCameras(1);
    // Neither "-LUT" nor "-imgSrc" is given, so this covers both defaults: the first table and the
    // camera as the source.
    const ToolOutput r = run("CALIBGEN", "", true, {"-calib", "PRNU", "-toCamera", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("into LUT: PRNU_LUT1\n"), std::string::npos) << r.out;
}

TEST_F(ToolRun, CalibgenFromFileNeedsNoCamera)
{
    // A camera is on offer, so the missing discovery text below shows that the tool did not look
    // for one.
    useCameras(1);
    writeTiff(dir / "src.tiff", 1024, 64);
    const fs::path prnu = dir / "file.prnu";
    const ToolOutput r = run("CALIBGEN", "", true,
                             {"-imgSrc", "disc", "-srcImgFile", (dir / "src.tiff").string(), "-calib", "PRNU",
                              "-toFile", "1", "-dstCalibFile", prnu.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Discovery running"), std::string::npos) << "no camera dialogue";
    EXPECT_GT(fs::file_size(prnu), 0u);

    // A source file that is no image fails the save with the SDK's code.
    std::ofstream(dir / "bad.tiff") << "not an image";
    // Without "-calib" the mode is DSNU, so the destination ends in .dsnu to get past the file
    // type check and reach the reading of the source.
    const ToolOutput bad = run("CALIBGEN", "", true,
                               {"-imgSrc", "disc", "-srcImgFile", (dir / "bad.tiff").string(), "-toFile", "1",
                                "-dstCalibFile", (dir / "bad.dsnu").string()});
    // The exact code comes from the SDK, so just a failure is asked for.
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find("Failed to generate calibration data and save it in file -"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("Error in generating and saving calibration data into the file. Error: "), std::string::npos);
}

// An output that is no regular file (a FIFO, a folder, a link to a device)
// never holds a tool up nor takes what it writes: featuredump takes its
// "cannot be created" way for Camera.csv and goes on without the trace for
// LOGFile.txt; calibgen fails with the writer's -200 and no success text,
// for its destination and for the reference file that an upload writes in
// the home folder. Whatever stands in the file's place is left as it was.
TEST_F(ToolRun, OutputsThatAreNoRegularFilesAreRefused)
{
    useCameras(1);
    writeTiff(dir / "src.tiff", 1024, 64);
    // Opening a FIFO for writing normally waits until someone reads it. A tool that did so would
    // hang forever; the limit turns that into a failed case.
    limitSeconds = 60;
    enum Kind { Fifo, Folder, DeviceLink };
    const std::vector<std::string> toFile = {"-imgSrc", "disc", "-srcImgFile", (dir / "src.tiff").string(), "-calib",
                                             "PRNU", "-toFile", "1", "-dstCalibFile", (dir / "out.prnu").string()};
    // The mode is DSNU because the reference file in the table below is reference_file.dsnu. As
    // home is empty, the tool's home folder is the test's folder, where that file is put.
    const std::vector<std::string> toCamera = {"-imgSrc", "camera", "-calib", "DSNU", "-toCamera", "1"};
    const std::string noCsv = "open of Output file: Camera.csv failed!\nPress 'ENTER' to continue !!\n"
                              "press enter to exit\n";
    const std::string saveFailed = "Error in generating and saving calibration data into the file. Error: -200\n";
    const std::string uploadFailed = "Error in generating and uploading calibration data into the camera. Error: -200\n";
    struct Case {
        const char* tool;
        const char* file;
        Kind kind;
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    // 56 after the cast, the value run() reports for a tool that returns -200.
    const int writerFailure = static_cast<int8_t>(-200);
    const std::vector<Case> cases = {
        {"FEATUREDUMP", "Camera.csv", Fifo, {}, -1, noCsv},
        {"FEATUREDUMP", "Camera.csv", Folder, {}, -1, noCsv},
        {"FEATUREDUMP", "Camera.csv", DeviceLink, {}, -1, noCsv},
        {"FEATUREDUMP", "LOGFile.txt", Fifo, {}, 0, "Output file: Camera.csv successful opened!\n"},
        {"FEATUREDUMP", "LOGFile.txt", DeviceLink, {}, 0, "Output file: Camera.csv successful opened!\n"},
        {"CALIBGEN", "out.prnu", Fifo, toFile, writerFailure, saveFailed},
        {"CALIBGEN", "out.prnu", Folder, toFile, writerFailure, saveFailed},
        {"CALIBGEN", "out.prnu", DeviceLink, toFile, writerFailure, saveFailed},
        {"CALIBGEN", "reference_file.dsnu", Fifo, toCamera, writerFailure, uploadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.file + " " + std::to_string(c.kind));
        const fs::path path = dir / c.file;
        fs::remove_all(path);
        // Removes the table of the case before, so that csvLines() cannot read old rows. This must
        // come before the new item is made, which may be Camera.csv itself. fs::remove throws on a
        // folder with content, so the Camera.csv folder row needs another Camera.csv row after it,
        // whose remove_all clears the folder.
        fs::remove(dir / "Camera.csv");
        if (c.kind == Fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else if (c.kind == Folder) {
            fs::create_directory(path);
            // A file inside the folder shows afterwards whether the folder was emptied or
            // replaced.
            std::ofstream(path / "inside") << "kept";
        } else {
            // Writing through this link would succeed and lose the data, so a tool that follows it
            // would report success with nothing saved.
            fs::create_symlink("/dev/null", path);
        }
        const ToolOutput r = run(c.tool, "", true, c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Successfully generated"), std::string::npos) << r.out;
        if (c.status == 0) {
            // Losing the trace must not cost the table, which still has to hold its features.
            EXPECT_GT(csvLines().size(), 10u);
        }
        if (c.kind == Fifo) {
            // symlink_status looks at the item itself, so a FIFO replaced by a regular file is
            // noticed.
            ASSERT_TRUE(fs::is_fifo(fs::symlink_status(path)));
            // O_NONBLOCK lets the open return at once though no writer is there. The read then
            // gives 0 for an empty FIFO without a writer.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            char byte;
            EXPECT_LE(::read(fd, &byte, 1), 0) << "bytes went into the FIFO";
            ::close(fd);
        } else if (c.kind == Folder) {
            std::ifstream inside(path / "inside");
            std::string text;
            std::getline(inside, text);
            EXPECT_EQ(text, "kept");
        } else {
            ASSERT_TRUE(fs::is_symlink(path));
            // The link must still point to the same place, so neither a new file nor another link
            // has taken its position.
            EXPECT_EQ(fs::read_symlink(path), "/dev/null");
        }
    }
}

TEST_F(ToolRun, CalibgenBadUploadFlagStillSaves)
{
    useCameras(1);
    // No "-imgSrc" and no "-calib" are given, so the save takes its image from the camera and
    // makes DSNU data, which fits the .dsnu name.
    const ToolOutput r = run("CALIBGEN", "", true,
                             {"-toCamera", "2", "-toFile", "1", "-dstCalibFile", (dir / "x.dsnu").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    // The prefix test requires the complaint about the flag to be the very first output, before
    // any camera dialogue.
    EXPECT_EQ(r.out.rfind("The provided upload calibration file to camera is not correct. Please select either "
                          "\"0\" or \"1\".\nUploading calibration file to camera will not be done.\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(fs::exists(dir / "x.dsnu"));
}
