// Settings file of QLV2: defaults, parsing of hand-written files, round trips
// and the change signal.
#include "device/ConfigData.h"
#include "device/IniReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <sstream>
#include <vector>

namespace {

// Each case gets its own home and working folder.
class ConfigDataTest : public ::testing::Test {
protected:
    // HOME has to change before a case makes its first ConfigData, because the settings file is
    // looked for below it. The working folder changes too, since the image save path is kept in a
    // TMV.ini there. The old folder is noted before the switch so that TearDown can go back.
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no case goes on without
        // its temporary folders.
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_work.isValid());
        qputenv("HOME", m_home.path().toLocal8Bit());
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_work.path());
    }
    // Runs before the fixture's members are destroyed, so the process has left m_work by the time
    // that folder is deleted.
    void TearDown() override { QDir::setCurrent(m_oldCwd); }

    QString iniPath() const { return m_home.path() + "/.qlv2/TMV.ini"; }

    // Replaces the whole file, so one case can write several in a row. The ASSERT only returns
    // from this helper; the calling test goes on after the failure is recorded. The file is closed
    // when the helper returns, so a ConfigData made afterwards sees the full text.
    void writeIni(const QString& text)
    {
        QDir().mkpath(m_home.path() + "/.qlv2");
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // A missing file reads as an empty string, so text checks on it fail instead of stopping the
    // test.
    QString readIni() const
    {
        QFile file(iniPath());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // Both folders are deleted with their contents when the fixture is destroyed, which gives the
    // next case an empty home without a settings file.
    QTemporaryDir m_home;
    QTemporaryDir m_work;
    QString m_oldCwd;
};

TEST_F(ConfigDataTest, StartsWithoutFileAndCreatesNone)
{
    ConfigData config;
    EXPECT_FALSE(config.isCorruptImages()); // unreadable gives false, unlike the record default
    EXPECT_EQ(config.getDrawImagesVal(), 1);
    EXPECT_EQ(config.getDrawCountVal(), 10u);
    EXPECT_EQ(config.getNumImageBuffers("any"), 5u);
    EXPECT_FALSE(config.hasNumImageBuffers("any"));
    EXPECT_EQ(config.getDetailedLogVal(), KYR::KYR_LOG_INFO);
    EXPECT_EQ(config.getImageWaitTimeoutMilliseconds(), 30000u);
    EXPECT_EQ(config.getFeatureVisibilityLevel(), KYR::KYR_VISIBILITY_GURU);
    EXPECT_TRUE(config.isViewConfigWidgetEnabled());
    EXPECT_TRUE(config.isLoadPluginsEnabled());
    EXPECT_FALSE(config.isXMLCachingEnabled());
    EXPECT_FALSE(config.isIgnoreImageTimeout());
    EXPECT_FALSE(config.isStopsOnError());
    EXPECT_FALSE(config.getSwapWordVal());
    EXPECT_FALSE(config.findmaxpacketsize());
    EXPECT_EQ(config.getDefaultPacketDelay(), 0u);
    EXPECT_EQ(config.getPacketsOutOfOrderVal(), 0);
    EXPECT_EQ(config.getDisplayPixelFormat(), 0u);
    EXPECT_TRUE(QDir(m_home.path() + "/.qlv2").exists()); // asking for the path creates the folder
    // Neither constructing nor reading writes the file; only a changing setter does.
    EXPECT_FALSE(QFile::exists(iniPath()));

    ConfigData::Data record;
    EXPECT_TRUE(record.displayCorruptFrames);
}

// The first object lives in its own block, so the values checked on the second can only have come
// through the file.
TEST_F(ConfigDataTest, WrittenFileReadsBackTheSameValues)
{
    {
        ConfigData config;
        config.setCorruptImages(true);
        config.setDrawImagesVal(2);
        config.setDrawCountVal(7);
        // Differs from the default 10 on purpose: the second object must report 10 again, which
        // shows that this value is lost with the object.
        config.setImageWaitTimeoutMilliseconds(5000000000ul);
        // More than 32 bits can hold (4294967295 at most), so the round trip fails if the timeout
        // is narrowed anywhere on the way.
        config.setDetailedLogVal(KYR::KYR_LOG_WARNING);
        config.setIgnoreImageTimeout(true);
        config.setDefaultPacketDelay(1234);
        config.setPacketsOutOfOrderVal(3);
        config.setFindmaxpacketsize(true);
        config.setStopsOnError(true);
        config.setDisplayPixelFormat(0x0108000A);
        config.setSwapWordVal(true);
        config.setXMLCachingEnabled(true);
        config.setviewConfigWidgetEnabled(false);
        config.setLoadPluginsEnabled(false);
        config.setFeatureVisibilityLevel(KYR::KYR_VISIBILITY_BEGINNER);
        config.setNumImageBuffers("Stream0D12", 17);
        // The empty identifier stands for the global count, which the unknown stream "other" falls
        // back to below.
        config.setNumImageBuffers("", 9);
    }
    const QString text = readIni();
    // The format is written in lower case and padded to eight digits, although it was set as
    // 0x0108000A.
    EXPECT_TRUE(text.contains("Display_Pixel_Format=0x0108000a")) << text.toStdString();
    // The level is stored as one flag for each level, not as a number: the chosen one is 1, the
    // others 0.
    EXPECT_TRUE(text.contains("Detailed_Log_Warning=1"));
    EXPECT_TRUE(text.contains("Detailed_Log_Register=0"));
    EXPECT_TRUE(text.contains("[SNR]"));

    ConfigData config;
    EXPECT_TRUE(config.isCorruptImages());
    EXPECT_EQ(config.getDrawImagesVal(), 2);
    EXPECT_EQ(config.getDrawCountVal(), 10u); // never stored
    EXPECT_EQ(config.getImageWaitTimeoutMilliseconds(), 5000000000ul);
    EXPECT_EQ(config.getDetailedLogVal(), KYR::KYR_LOG_WARNING);
    EXPECT_TRUE(config.isIgnoreImageTimeout());
    EXPECT_EQ(config.getDefaultPacketDelay(), 1234u);
    EXPECT_EQ(config.getPacketsOutOfOrderVal(), 3);
    EXPECT_TRUE(config.findmaxpacketsize());
    EXPECT_TRUE(config.isStopsOnError());
    EXPECT_EQ(config.getDisplayPixelFormat(), 0x0108000Au);
    EXPECT_TRUE(config.getSwapWordVal());
    EXPECT_TRUE(config.isXMLCachingEnabled());
    EXPECT_FALSE(config.isViewConfigWidgetEnabled());
    EXPECT_FALSE(config.isLoadPluginsEnabled());
    EXPECT_EQ(config.getFeatureVisibilityLevel(), KYR::KYR_VISIBILITY_BEGINNER);
    EXPECT_TRUE(config.hasNumImageBuffers("Stream0D12"));
    EXPECT_EQ(config.getNumImageBuffers("Stream0D12"), 17u);
    EXPECT_EQ(config.getNumImageBuffers("other"), 9u);
}

TEST_F(ConfigDataTest, OnlyThreeLogLevelsSurviveARestart)
{
    // Each pair holds the level set and the level read after a restart. NONE and DEBUG come back
    // as INFO, the level used when no flag that is read back is set.
    const std::pair<KYR::kyrLogLevel, KYR::kyrLogLevel> cases[] = {
        {KYR::KYR_LOG_VERBOSE, KYR::KYR_LOG_VERBOSE}, {KYR::KYR_LOG_WARNING, KYR::KYR_LOG_WARNING},
        {KYR::KYR_LOG_ERROR, KYR::KYR_LOG_ERROR},     {KYR::KYR_LOG_NONE, KYR::KYR_LOG_INFO},
        {KYR::KYR_LOG_DEBUG, KYR::KYR_LOG_INFO},
    };
    // The file stays between rounds, so each round starts from the level the one before left and
    // must overwrite it.
    for (const auto& c : cases) {
        {
            ConfigData config;
            config.setDetailedLogVal(c.first);
        }
        ConfigData config;
        EXPECT_EQ(config.getDetailedLogVal(), c.second) << "level " << c.first;
    }
}

// One hand-written settings file and what it reads as.
struct ParseCase {
    const char* name;
    const char* text;
    // Runs on a ConfigData constructed after the text was written, since the file is read at
    // construction.
    std::function<void(ConfigData&)> check;
};

TEST_F(ConfigDataTest, HandWrittenFilesReadAsTheReaderDefines)
{
    const std::vector<ParseCase> cases = {
        {"switch as number", "[Settings]\nLoad_Plugins_Enabled=1\n",
         [](ConfigData& c) { EXPECT_FALSE(c.isLoadPluginsEnabled()); }},
        {"switch with capital", "[Settings]\nLoad_Plugins_Enabled=True\nXML_Caching_Enabled=true\n",
         [](ConfigData& c) {
             // Switches of this kind are on only for the exact word true; "True" and 1 both read
             // as off, even where the default is on.
             EXPECT_FALSE(c.isLoadPluginsEnabled());
             EXPECT_TRUE(c.isXMLCachingEnabled());
         }},
        {"view widget off", "[Settings]\nView_Config_Widget_Enabled=false\n",
         [](ConfigData& c) { EXPECT_FALSE(c.isViewConfigWidgetEnabled()); }},
        {"hex with prefix", "[Settings]\nDisplay_Pixel_Format=0x0108000b\n",
         [](ConfigData& c) { EXPECT_EQ(c.getDisplayPixelFormat(), 0x0108000Bu); }},
        {"hex without prefix, capitals", "[Settings]\nDisplay_Pixel_Format=0108000B\n",
         [](ConfigData& c) { EXPECT_EQ(c.getDisplayPixelFormat(), 0x0108000Bu); }},
        {"hex with capital prefix", "[Settings]\nDisplay_Pixel_Format=0X0108000B\n",
         [](ConfigData& c) { EXPECT_EQ(c.getDisplayPixelFormat(), 0x0108000Bu); }},
        {"draw mode cut to 8 bits", "[Settings]\nDraw_Images=258\n",
         [](ConfigData& c) { EXPECT_EQ(c.getDrawImagesVal(), 2); }},
        {"log flag with low byte clear", "[Settings]\nDetailed_Log_Warning=256\nSwap_Word=256\n",
         [](ConfigData& c) {
             // 256 is 0x100. A log flag is cut to its low byte, which is 0 here, so the warning
             // level counts as unset and INFO remains. Swap_Word is tested as a whole number and
             // is on.
             EXPECT_EQ(c.getDetailedLogVal(), KYR::KYR_LOG_INFO);
             EXPECT_TRUE(c.getSwapWordVal());
         }},
        {"last set log flag wins", "[Settings]\nDetailed_Log_Info=1\nDetailed_Log_Error=1\n",
         [](ConfigData& c) { EXPECT_EQ(c.getDetailedLogVal(), KYR::KYR_LOG_ERROR); }},
        {"lower-case key with blanks", "[Settings]\n  swap_word  =   1  \n",
         [](ConfigData& c) { EXPECT_TRUE(c.getSwapWordVal()); }},
        {"header in capitals", "[SETTINGS]\nSwap_Word=1\n", [](ConfigData& c) { EXPECT_TRUE(c.getSwapWordVal()); }},
        {"blanks inside the brackets", "[ Settings ]\nSwap_Word=1\nGlobal_Num_Buffers=9\n",
         [](ConfigData& c) {
             // Blanks inside the brackets are part of the group name, so the group is not found
             // and both keys keep their defaults, 5 instead of the 9 in the file.
             EXPECT_FALSE(c.getSwapWordVal());
             EXPECT_EQ(c.getNumImageBuffers(""), 5u);
         }},
        {"key under a later group", "[Settings]\nDraw_Images=0\n[Other]\nSwap_Word=1\n",
         [](ConfigData& c) { EXPECT_TRUE(c.getSwapWordVal()); }},
        {"key before the header", "Swap_Word=1\n[Settings]\nDraw_Images=0\n",
         [](ConfigData& c) { EXPECT_FALSE(c.getSwapWordVal()); }},
        {"empty value passed over", "[Settings]\nGlobal_Num_Buffers=   \nGlobal_Num_Buffers=12\nDraw_Images=\n",
         [](ConfigData& c) {
             // A value of nothing but blanks does not count as a match, so the search goes on to
             // the second line and finds 12. Draw_Images has no further line and keeps its default
             // 1.
             EXPECT_EQ(c.getNumImageBuffers("x"), 12u);
             EXPECT_EQ(c.getDrawImagesVal(), 1);
         }},
        {"not a number", "[Settings]\nGlobal_Num_Buffers=7abc\nDefault_Packet_Delay=abc\n",
         [](ConfigData& c) {
             // Leading digits are taken and the rest is dropped, so 7abc gives 7. Without any
             // leading digit the result is 0.
             EXPECT_EQ(c.getNumImageBuffers("x"), 7u);
             EXPECT_EQ(c.getDefaultPacketDelay(), 0u);
         }},
        {"first matching line wins, quotes kept", "[Settings]\nDraw_Images=2\nDraw_Images=0\nXML_Caching_Enabled=\"true\"\n",
         [](ConfigData& c) {
             // The search stops at the first line with a value, so 2 wins over the later 0. Quotes
             // stay in the value, and "true" with its quotes is not the word true.
             EXPECT_EQ(c.getDrawImagesVal(), 2);
             EXPECT_FALSE(c.isXMLCachingEnabled());
         }},
        {"windows line ends", "[Settings]\r\nStops_On_Error=1\r\nImage_Wait_Timeout_Milliseconds=42\r\n",
         [](ConfigData& c) {
             EXPECT_TRUE(c.isStopsOnError());
             EXPECT_EQ(c.getImageWaitTimeoutMilliseconds(), 42u);
         }},
    };
    for (const ParseCase& c : cases) {
        // Adds the case name to every failure message, as all cases share the same check line.
        SCOPED_TRACE(c.name);
        writeIni(QString::fromUtf8(c.text));
        ConfigData config;
        c.check(config);
    }
}

TEST_F(ConfigDataTest, ReaderResultCodes)
{
    std::string value;
    // The codes tell how far the search got: 1 no file, 2 no such group, 3 no such key, 0 found.
    EXPECT_EQ(KYR::getini((m_home.path() + "/missing.ini").toStdString(), "Settings", "a", value), 1);
    writeIni("[Other]\na=1\n");
    EXPECT_EQ(KYR::getini(iniPath().toStdString(), "Settings", "a", value), 2);
    writeIni("[Settings]\nb=1\n# comment = x\n; note\n");
    EXPECT_EQ(KYR::getini(iniPath().toStdString(), "Settings", "a", value), 3);
    writeIni("[settings]\n A = x = y \n");
    // Group and key match regardless of case, and blanks around the key are trimmed in the file as
    // well as in the argument. The line is split at its first equals sign only, so the value keeps
    // the second one.
    EXPECT_EQ(KYR::getini(iniPath().toStdString(), "Settings", " a\t", value), 0);
    EXPECT_EQ(value, "x = y");
}

// Takes the place of the global "main" logger while it lives and collects its messages in memory.
// It must exist before the ConfigData whose messages are to be counted.
class LogCapture {
public:
    LogCapture()
    {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        // Only the message text is kept, so the "[WARNING]" searched for below is part of the
        // message itself.
        sink->set_pattern("%v");
        m_logger = std::make_shared<spdlog::logger>("main", sink);
        m_logger->set_level(spdlog::level::trace);
        // Registering a name that is already taken throws, so the former logger has to go first.
        spdlog::drop("main");
        spdlog::register_logger(m_logger);
    }
    ~LogCapture() { spdlog::drop("main"); }
    int count(const std::string& text) const
    {
        const std::string all = m_stream.str();
        int n = 0;
        for (auto pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1))
            ++n;
        return n;
    }

private:
    // Declared before the logger, hence destroyed after it: the sink writes to this stream by
    // reference.
    std::ostringstream m_stream;
    std::shared_ptr<spdlog::logger> m_logger;
};

TEST_F(ConfigDataTest, UnreadableKeysAreLoggedOneByOne)
{
    LogCapture log;
    { ConfigData config; }
    // One message for each of the 18 keys read at construction, even though all fail for the same
    // reason.
    EXPECT_EQ(log.count("[WARNING] - TMV.ini: could not be opened"), 18);

    writeIni("[Other]\nx=1\n");
    { ConfigData config; }
    EXPECT_EQ(log.count("[WARNING] - TMV.ini: section not found"), 18);

    writeIni("[Settings]\nDraw_Images=1\nSwap_Word=\n");
    { ConfigData config; }
    EXPECT_EQ(log.count("[WARNING] - TMV.ini: key [Swap_Word] not found"), 1);
    EXPECT_EQ(log.count("[WARNING] - TMV.ini: key [Draw_Images] not found"), 0);
    // The log is never emptied between steps: 18 messages from the missing group plus 17 from the
    // last file, where only Draw_Images could be read. The empty Swap_Word counts as not found.
    EXPECT_EQ(log.count("not found"), 18 + 17);
}

TEST_F(ConfigDataTest, OnlyRealChangesSignalAndWrite)
{
    ConfigData config;
    QSignalSpy spy(&config, &ConfigData::onConfigChange);
    // These three calls set what the object already holds, its defaults, so they must neither
    // signal nor create the file.
    config.setDrawImagesVal(1);
    config.setImageWaitTimeoutMilliseconds(30000);
    config.setLoadPluginsEnabled(true);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(QFile::exists(iniPath()));

    config.setDrawCountVal(3); // not stored, yet the file is written
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(QFile::exists(iniPath()));
}

TEST_F(ConfigDataTest, WritingKeepsOtherGroups)
{
    writeIni("[Producers]\nlist=a.cti\n[Settings]\nDraw_Images=2\n");
    ConfigData config;
    config.setSwapWordVal(true);
    QSettings settings(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(settings.value("Producers/list").toString(), "a.cti");
    // Comes from the file, not from a setter: changing Swap_Word must carry the loaded values
    // along when the group is written.
    EXPECT_EQ(settings.value("Settings/Draw_Images").toInt(), 2);
    EXPECT_EQ(settings.value("Settings/Swap_Word").toInt(), 1);
}

TEST_F(ConfigDataTest, BufferCountsPerStream)
{
    ConfigData config;
    QSignalSpy spy(&config, &ConfigData::onConfigChange);

    config.setNumImageBuffers("", 8); // empty identifier sets the global count
    // "s1" has no entry of its own yet, so it reports the global count.
    EXPECT_EQ(config.getNumImageBuffers("s1"), 8u);
    EXPECT_EQ(spy.count(), 1);

    config.setNumImageBuffers("s1", 8); // new entry 8 (was created as 0)
    EXPECT_TRUE(config.hasNumImageBuffers("s1"));
    EXPECT_EQ(spy.count(), 2);

    config.setNumImageBuffers("", 5);
    // The signal count reaches 4 with one for the global change from 8 to 5 and one for its change
    // back to 8 here. The entry for "s1" stays at 8.
    config.setNumImageBuffers("s1", 8); // entry equal: the global count becomes 8
    EXPECT_EQ(config.getNumImageBuffers("other"), 8u);
    EXPECT_EQ(spy.count(), 4);

    config.setNumImageBuffers("s2", 0); // new identifier with 0: entry 0, then the global count 0
    EXPECT_TRUE(config.hasNumImageBuffers("s2"));
    EXPECT_EQ(config.getNumImageBuffers("s2"), 0u);
    EXPECT_EQ(config.getNumImageBuffers("other"), 0u);
    // Only the global change from 8 to 0 signals; creating the entry with 0 does not.
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(ConfigDataTest, IdentityAndEquality)
{
    auto a = std::make_shared<ConfigData>();
    auto b = std::make_shared<ConfigData>();
    // Despite its name this is true for the very same object and false for another one, whatever
    // their values. Values are compared by the operator below, which takes a plain pointer.
    EXPECT_TRUE(a->isConfigDataDifferent(a));
    EXPECT_FALSE(a->isConfigDataDifferent(b));
    EXPECT_TRUE(*a == b.get());
    b->setSwapWordVal(true);
    EXPECT_FALSE(*a == b.get());
    // Puts the one compared difference back, so that only Stops_On_Error differs in the last
    // check.
    b->setSwapWordVal(false);
    b->setStopsOnError(true); // takes no part in the comparison
    EXPECT_TRUE(*a == b.get());
}

TEST_F(ConfigDataTest, SaveImagePathInWorkingFolder)
{
    ConfigData config;
    EXPECT_TRUE(config.getSaveImgPath().isEmpty());
    const QString folder = m_home.path() + "/shots";
    QDir().mkpath(folder);
    // Only the folder part is kept; the image file itself does not have to exist.
    config.setSaveImgPath(folder + "/image.tiff");
    EXPECT_EQ(config.getSaveImgPath(), QDir(folder).absolutePath());
    EXPECT_TRUE(QFile::exists(m_work.path() + "/TMV.ini"));
    QDir(folder).removeRecursively();
    // The folder is checked on each call, so a stored path whose folder has since been deleted
    // reads as empty.
    EXPECT_TRUE(config.getSaveImgPath().isEmpty());
}

} // namespace
