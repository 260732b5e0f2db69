// Update file-type detection from the leading bytes of a file.
#include "SimCamera.h"

#include "kyrFileTransfer.h"

#include <sys/stat.h>

#include <cstring>

using namespace KYR;
using namespace fttest;

namespace {

// Text shorter than size is padded with dots and longer text is never cut, so bytes("APPL", 20)
// gives four letters and sixteen dots, while the default size of 0 gives just the text.
std::vector<uint8_t> bytes(const std::string& text, size_t size = 0)
{
    std::vector<uint8_t> v(text.begin(), text.end());
    if (v.size() < size) {
        v.resize(size, '.');
    }
    return v;
}

// The marker 56 EF EF EF fills offsets 32 to 35, so a buffer needs at least 36 bytes to hold it;
// smaller sizes come back as plain 'x' filler.
std::vector<uint8_t> firmware(size_t size)
{
    std::vector<uint8_t> v(size, 'x');
    if (size >= 36) {
        v[32] = 0x56;
        v[33] = v[34] = v[35] = 0xEF;
    }
    return v;
}

// An empty expected type means that nothing was recognised: typeOf() hands over a zeroed buffer
// and gets it back as an empty string.
struct Case {
    const char* name;
    std::vector<uint8_t> content;
    const char* offered;    // type when the camera offers the first names
    const char* alternative; // type when it offers only the alternatives
};

std::vector<Case> table()
{
    std::vector<uint8_t> bomXml = {0xEF, 0xBB, 0xBF};
    for (char c : std::string("<?xml version")) bomXml.push_back(static_cast<uint8_t>(c));
    // The leading APPL alone would give Application, as the first row shows. With 0x60 0x82 at
    // offsets 12 and 13 the expected type becomes SensorFile, so this row proves that the override
    // beats the magic.
    std::vector<uint8_t> sensorOverride = bytes("APPL", 20);
    sensorOverride[12] = 0x60;
    sensorOverride[13] = 0x82;
    std::vector<uint8_t> shortOverride = bytes("ZZZZ", 13); // byte 13 is not in the file
    shortOverride[12] = 0x60;
    // Several rows fix the order of the checks. SHC followed by <?xml must stay a shading table,
    // but DDx followed by <?xml must be Xml although plain DD is a gamma file. The marker counts
    // at 37 bytes and not at 36.
    return {
        {"application", bytes("APPL", 40), "Application", "Application"},
        {"bitstream", bytes("FPGA"), "Bitstream", "Bitstream"},
        {"hardware calibration", bytes("HWCA"), "HWCalibFile", "HWCalibFile"},
        {"black offset table", bytes("BREF", 20), "BrefLut1", "DSNULUT1"},
        {"shading table before xml", bytes("SHC<?xml"), "ShcLut1", "PRNULUT1"},
        {"sensor", bytes("SENS"), "SensorFile", "SensorFile"},
        {"user defined", bytes("KM"), "User Defined", "User Defined"},
        {"xml behind a byte-order mark", bomXml, "Xml", "Xml"},
        {"xml behind DD", bytes("DDx<?xml"), "Xml", "Xml"},
        {"xml", bytes("XML"), "Xml", "Xml"},
        {"default user set", bytes("UserSetV"), "Default", "Default"},
        {"user set", bytes("UserSetX"), "UserSet1", "UserData"},
        {"gamma", bytes("DD"), "GammaLut", "GammaLUT"},
        {"package", bytes("DevicePackage"), "PackageDescriptionFile", "PackageDescriptionFile"},
        {"firmware of 37 bytes", firmware(37), "Firmware", "Firmware"},
        {"firmware marker in a 36-byte file", firmware(36), "", ""},
        {"sensor override", sensorOverride, "SensorFile", "SensorFile"},
        {"override beyond the file", shortOverride, "", ""},
        {"too short for its magic", bytes("APP"), "", ""},
        {"one byte", bytes("D"), "", ""},
        {"empty", {}, "", ""},
    };
}

class FileType : public SimCamera {
protected:
    // Each call overwrites the same update.bin. The size is passed on separately from the real
    // buffer, so it must not exceed 64.
    std::string typeOf(const std::vector<uint8_t>& content, size_t size = 64)
    {
        const std::string path = writeFile(temp.file("update.bin"), content);
        char out[64];
        std::memset(out, 0, sizeof(out));
        EXPECT_EQ(kyrGetUpdateFileType(device, path.c_str(), out, size), KYR_SUCCESS);
        return out;
    }
};

} // namespace

TEST_F(FileType, TableOnACameraWithTheFirstNames)
{
    open();
    for (const auto& c : table()) {
        EXPECT_EQ(typeOf(c.content), c.offered) << c.name;
    }
    EXPECT_TRUE(logged("Name of file type: "));
}

TEST_F(FileType, TableOnACameraWithTheAlternativeNames)
{
    // This must be set before open(), which pastes it into the device's JSON object; hence a bare
    // member without braces or a leading comma.
    deviceJson = "\"files\": [\"DSNULUT1\", \"PRNULUT1\", \"UserData\", \"GammaLUT\"]";
    open();
    for (const auto& c : table()) {
        EXPECT_EQ(typeOf(c.content), c.alternative) << c.name;
    }
    EXPECT_TRUE(logged("USING File Selector 'DSNULUT1' for >= TIRAVEL 1.0"));
}

// No camera is opened here: handle 0 is enough for these calls, so type names do not depend on a
// device's file list.
TEST_F(FileType, BufferRulesAndInvalidArguments)
{
    const std::string path = writeFile(temp.file("pkg.bin"), bytes("DevicePackage"));
    char out[64];
    std::memset(out, 'q', sizeof(out));
    // PackageDescriptionFile has 22 characters and needs 23 bytes with its terminator, so 22 is
    // the largest size that fails and 23 the smallest that works.
    EXPECT_EQ(kyrGetUpdateFileType(0, path.c_str(), out, 22), KYR_SUCCESS);
    EXPECT_EQ(out[0], '\0'); // does not fit: emptied
    EXPECT_EQ(kyrGetUpdateFileType(0, path.c_str(), out, 23), KYR_SUCCESS);
    EXPECT_STREQ(out, "PackageDescriptionFile");

    std::vector<char> big(5000, 'q');
    EXPECT_EQ(kyrGetUpdateFileType(0, path.c_str(), big.data(), big.size()), KYR_SUCCESS);
    EXPECT_EQ(big[0], 'q'); // a size above the copy limit leaves the buffer alone

    // A missing file and unknown content both report success and leave the buffer as it was,
    // unlike a name that does not fit, which empties it. The return value alone cannot tell a
    // caller whether a type was found.
    std::strcpy(out, "keep");
    EXPECT_EQ(kyrGetUpdateFileType(0, temp.file("missing").c_str(), out, sizeof(out)), KYR_SUCCESS);
    EXPECT_STREQ(out, "keep");
    const std::string plain = writeFile(temp.file("plain.bin"), bytes("nothing known here"));
    EXPECT_EQ(kyrGetUpdateFileType(0, plain.c_str(), out, sizeof(out)), KYR_SUCCESS);
    EXPECT_STREQ(out, "keep");
    // A FIFO nobody writes to is no file of any type, and is not waited for.
    const std::string fifo = temp.file("fifo.bin");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(kyrGetUpdateFileType(0, fifo.c_str(), out, sizeof(out)), KYR_SUCCESS);
    EXPECT_STREQ(out, "keep");

    // Each call spoils one argument and keeps the others usable, so the error can only come from
    // that one.
    EXPECT_EQ(kyrGetUpdateFileType(0, path.c_str(), out, 0), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetUpdateFileType(0, nullptr, out, sizeof(out)), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetUpdateFileType(0, "", out, sizeof(out)), KYR_ERR_INVALID_PARAMETER);
    EXPECT_EQ(kyrGetUpdateFileType(0, path.c_str(), nullptr, 10), KYR_ERR_INVALID_PARAMETER);
}
