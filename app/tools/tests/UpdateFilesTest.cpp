// The files around the update dialog: remembered paths, package list lines
// and their folder, the save-dialog table and the type guess by content.
#include "tools/tests/ToolsTestSupport.h"
#include "tools/update/UpdateFiles.h"

#include <QDir>
#include <QFile>

using namespace QLV::UpdateFiles;
using toolstest::readBytes;
using toolstest::writeBytes;

namespace {

class UpdateFilesTest : public toolstest::SimDevice {};

// The path log is one line of three fields joined by semicolons, in the order first, update,
// download. Reading a file that does not exist is no error: all three fields then hold the path of
// the log file itself. The writer adds no line end, which the byte comparison pins down.
TEST_F(UpdateFilesTest, PathLogWithoutFileGivesItsOwnPathAndRoundTripsWithoutLineEnd)
{
    const QString file = workFile("pathLog.ini");
    const PathCollection missing = readPathLog(file);
    EXPECT_EQ(missing.firstPath, file);
    EXPECT_EQ(missing.updatePath, file);
    EXPECT_EQ(missing.downloadPath, file);

    ASSERT_TRUE(writePathLog(file, PathCollection{"/a/first", "/b/update.bin", "/c/save.dump"}));
    EXPECT_EQ(readBytes(file), QByteArray("/a/first;/b/update.bin;/c/save.dump"));
    const PathCollection back = readPathLog(file);
    EXPECT_EQ(back, (PathCollection{"/a/first", "/b/update.bin", "/c/save.dump"}));
}

TEST_F(UpdateFilesTest, PathLogFieldsBeyondThreeAreIgnoredAndMissingOnesTakeTheFilePath)
{
    const QString file = workFile("pathLog.ini");
    // Of "one;two;three;four" the first three fields are kept; the fourth field and the second
    // line leave no trace in the result.
    writeBytes(file, "one;two;three;four\nsecond line;x;y");
    EXPECT_EQ(readPathLog(file), (PathCollection{"one", "two", "three"}));

    // The leading semicolon makes the first field present but empty, so it stays empty. Only a
    // field that is absent, here the third, falls back to the file path.
    writeBytes(file, ";only");
    EXPECT_EQ(readPathLog(file), (PathCollection{"", "only", file}));

    // An empty file is not treated like a missing one: it still yields one empty first field, and
    // just the other two fall back.
    writeBytes(file, "");
    EXPECT_EQ(readPathLog(file), (PathCollection{"", file, file}));
}

TEST_F(UpdateFilesTest, PathLogThatCannotBeWrittenReportsIt)
{
    // The parent folders do not exist, so this also shows that the writer does not create them and
    // answers false instead.
    EXPECT_FALSE(writePathLog(workFile("no/such/folder/pathLog.ini"), PathCollection{"a", "b", "c"}));
}

TEST_F(UpdateFilesTest, PackageLinesAreClassifiedByTheirFirstCharacters)
{
    struct Case {
        const char* line;
        PackageLine::Kind kind;
        const char* category;
        const char* file;
        const char* command;
    };
    // An entry is split at its first '=' and nothing is trimmed: "UserSet1 = a=b.bin" gives the
    // category "UserSet1 " and the file " a=b.bin". Without '=' the whole line serves as both
    // category and file, or as the command for EXECUTE_COMMAND. The prefixes are case sensitive
    // and must start at the first character, so a blank before ';' turns a comment into an entry.
    const Case cases[] = {
        {"", PackageLine::Empty, "", "", ""},
        {"; a comment = x", PackageLine::Comment, "", "", ""},
        {"VERSION=1.2.3", PackageLine::Version, "", "", ""},
        {"VERSIONS are ignored too", PackageLine::Version, "", "", ""},
        {"EXECUTE_COMMAND=DeviceReset", PackageLine::Command, "", "", "DeviceReset"},
        {"EXECUTE_COMMAND", PackageLine::Command, "", "", "EXECUTE_COMMAND"},
        {"Application=fw/app.bin", PackageLine::Entry, "Application", "fw/app.bin", ""},
        {"UserSet1 = a=b.bin", PackageLine::Entry, "UserSet1 ", " a=b.bin", ""},
        {"noequals.bin", PackageLine::Entry, "noequals.bin", "noequals.bin", ""},
        {" ;not a comment", PackageLine::Entry, " ;not a comment", " ;not a comment", ""},
        {"version=lower case is an entry", PackageLine::Entry, "version", "lower case is an entry", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const PackageLine l = parsePackageLine(QString::fromUtf8(c.line));
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.category, QString::fromUtf8(c.category));
        EXPECT_EQ(l.fileName, QString::fromUtf8(c.file));
        EXPECT_EQ(l.command, QString::fromUtf8(c.command));
    }
}

// An accepted entry comes back as folder, '/' and the entry as written, without cleaning up the
// path. An empty result means the entry was refused, so callers have to test for that before using
// it.
TEST_F(UpdateFilesTest, PackageEntriesStayInsideTheListFolder)
{
    const QString folder = workFile("pkg");
    ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
    writeBytes(folder + "/sub/app.bin", "x");
    writeBytes(workFile("outside.bin"), "x");
    // The link itself lies inside the folder but its target does not. Comparing path text alone
    // would accept it, so the check has to resolve links.
    ASSERT_TRUE(QFile::link(workFile("outside.bin"), folder + "/link.bin"));

    EXPECT_EQ(packageEntryPath(folder, "sub/app.bin"), folder + "/sub/app.bin");
    // A file need not exist to get a path; the check concerns its place, not its presence.
    EXPECT_EQ(packageEntryPath(folder, "missing.bin"), folder + "/missing.bin");
    // A ".." is no reason for refusal as long as the resolved path ends below the folder.
    EXPECT_EQ(packageEntryPath(folder, "sub/../sub/app.bin"), folder + "/sub/../sub/app.bin");
    // A leading '/' is appended as written and stays below the folder.
    EXPECT_EQ(packageEntryPath(folder, "/sub/app.bin"), folder + "//sub/app.bin");

    EXPECT_TRUE(packageEntryPath(folder, "../outside.bin").isEmpty());
    // The first ".." leads from sub back to the folder and the second one leaves it, so counting
    // just a leading ".." would miss this case.
    EXPECT_TRUE(packageEntryPath(folder, "sub/../../outside.bin").isEmpty());
    EXPECT_TRUE(packageEntryPath(folder, "..").isEmpty());
    EXPECT_TRUE(packageEntryPath(folder, "").isEmpty());
    EXPECT_TRUE(packageEntryPath(folder, "link.bin").isEmpty());
}

TEST_F(UpdateFilesTest, PackageListPathsAreRecognisedByNameAndExactExtension)
{
    EXPECT_TRUE(isPackageListPath("/x/ListFile_v2.ini"));
    EXPECT_TRUE(isPackageListPath("/x/PackageFile.ini"));
    // The name is found in the folder part too and without regard to case, and ".ini" may be
    // followed by more text. The next line shows that the extension, unlike the name, must be in
    // lower case.
    EXPECT_TRUE(isPackageListPath("/packagefile/x.ini.bak"));
    EXPECT_FALSE(isPackageListPath("/x/PackageFile.INI"));
    EXPECT_FALSE(isPackageListPath("/x/package.ini"));
}

TEST_F(UpdateFilesTest, DownloadCategoriesChooseTheSaveFilter)
{
    // Matching depends on case for some names: "Application" gets *.bin while "application" drops
    // to the *.* fallback, and "GammaLut" and "GAMMALUT" differ in the same way.
    const std::pair<const char*, const char*> cases[] = {
        {"Bitstream", "Download File (*.bin)"},   {"Application", "Download File (*.bin)"},
        {"application", "Download File (*.*)"},   {"DeviceXml", "Download File (*.xml)"},
        {"ShcLut1", "Download File (*.prnu)"},    {"PRNULUT2", "Download File (*.prnu)"},
        {"BrefLut1", "Download File (*.dsnu)"},   {"DSNULUT1", "Download File (*.dsnu)"},
        {"SensorFile", "Download File (*.bin)"},  {"GammaLut", "Download File (*.dd)"},
        {"GAMMALUT", "Download File (*.*)"},      {"UserData", "Download File (*.dump)"},
        {"User Data", "Download File (*.dump)"},  {"UserSet1", "Download File (*.*)"},
        {"Xml Shc", "Download File (*.xml)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const DownloadTarget t = downloadTargetFor(c.first);
        EXPECT_EQ(t.filter, QString(c.second));
        // The extension is empty exactly when the fallback filter was chosen, so it can tell a
        // known category from an unknown one.
        EXPECT_EQ(t.extension.isEmpty(), QString(c.second) == "Download File (*.*)");
    }
}

TEST_F(UpdateFilesTest, SingleUpdateFlagsFollowTheCategory)
{
    // The two flags are independent: "User Defined" sets just the first, "Application" just the
    // second, and "UserSet1" neither.
    EXPECT_TRUE(updateFlagsFor("User Defined").isUserDefinedUpdate);
    EXPECT_FALSE(updateFlagsFor("User Defined").checksumEnabledElement);
    EXPECT_FALSE(updateFlagsFor("UserSet1").isUserDefinedUpdate);
    EXPECT_FALSE(updateFlagsFor("UserSet1").checksumEnabledElement);
    EXPECT_FALSE(updateFlagsFor("Application").isUserDefinedUpdate);
    EXPECT_TRUE(updateFlagsFor("Application").checksumEnabledElement);
    EXPECT_FALSE(updateFlagsFor("Allocation Table").checksumEnabledElement);
}

TEST_F(UpdateFilesTest, UpdateTypeGuessReadsTheHeaderFirstAndThePathSecond)
{
    // Twenty zero bytes followed by twelve 0xFF bytes. The file name used for it below contains
    // "bref_sensor", which would give BrefLUT by path, so the case proves that content wins.
    QByteArray ff(32, '\0');
    for (int i = 20; i < 32; ++i)
        ff[i] = char(0xFF);
    QByteArray bitstreamText(40, 'x');
    // Nine characters are overwritten at offset 16, so the text stays 40 bytes long and the marker
    // sits at bytes 16 to 24.
    bitstreamText.replace(16, 9, "Bitstream");
    QByteArray xmlText(40, 'x');
    xmlText.replace(16, 8, "XML File");
    // The explicit length is needed because of the zero byte: taken as a C string, the data would
    // end after two bytes.
    const QByteArray appl("\x02\x80\x00\xB0", 4);
    const QByteArray caacZero("CAAC\0\0\0\0", 8);
    // Here the application bytes begin at offset 8, behind the CAAC block; in the next sample CAAC
    // itself begins at offset 4.
    const QByteArray caacAppl = QByteArray("CAACxxxx", 8) + appl;
    const QByteArray sizeThenCaac = QByteArray("\x00\x40\x00\x00", 4) + "CAAC";

    ASSERT_TRUE(QDir().mkpath(workFile("gamma")));
    struct Case {
        const char* path; // relative to the working folder
        QByteArray bytes;
        const char* type;
    };
    const Case cases[] = {
        {"bref_sensor_ff.bin", ff, "Bitstream"},
        {"a.bin", bitstreamText, "Bitstream"},
        {"b.bin", QByteArray("\xEF\xBB\xBF<?xml version"), "XML File"},
        {"c.bin", xmlText, "XML File"},
        {"d.bin", appl, "Application"},
        {"e.bin", caacZero, "Application"},
        {"f.bin", caacAppl, "Application"},
        {"g.bin", sizeThenCaac, "Application"},
        {"gamma/plain.txt", "plain text", "GammaLUT"},
        {"BREF_SENSOR.bin", "plain", "BrefLUT"},
        {"shading.bin", "plain", "ShadingLUT"},
        {"eeprom.bin", "plain", "EEPROM"},
        {"userdata.bin", "plain", "UserData"},
        {"ccm.bin", "plain", "ColorTransformationLUT"},
        {"x.mk", "plain", "Sensor File"},
        {"other.bin", "plain", "User"},
        {"short.bin", "\x02", "User"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        writeBytes(workFile(c.path), c.bytes);
        // The path is passed in relative form, so the current directory must be the working
        // folder. Since "gamma/plain.txt" shows that folder names count, an absolute path could
        // let the names of parent folders sway the guess.
        EXPECT_EQ(recommendedUpdateType(c.path), QString(c.type));
    }
    // The name contains "gamma", yet the answer is "User": the path is not consulted for a file
    // that is missing.
    EXPECT_EQ(recommendedUpdateType("missing_gamma.bin"), QString("User"));
}

} // namespace
