// The application object, the process logger and the program version.
#include "mainwindow/ProcessLogger.h"
#include "mainwindow/QLVApplication.h"
#include "mainwindow/QLVMainWindow.h"

#include "core/Log.h"
#include "device/ConfigData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <spdlog/spdlog.h>

namespace {

// Each call truncates and rewrites the same file, so a case sees only its own text. The QFile
// closes on return, which flushes the text before the caller reads it.
QString writeTemp(QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath("revisionHeaderGen.txt");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

} // namespace

TEST(Version, ComesFromTheRevisionFile)
{
    QTemporaryDir dir;
    // The number in the file is not used: 9.8.7 and 1.0.0 both come out as 2.7.1, and only the two
    // parts after it are carried over. Text with a hyphen but no three-part version leaves both
    // parts empty, hence "2.7.1--".
    struct Case {
        QByteArray text;
        QString version;
    } cases[] = {
        {"#define MyAppVersion \"9.8.7-beta-42\"\n", "2.7.1-beta-42"},
        {"MyAppVersion \"1.0.0-rc_2-7\"", "2.7.1-rc_2-7"},
        {"no hyphen here", "2.7.1"},
        {"a-b but no version", "2.7.1--"},
        {"MyAppVersion \"1.0-x-3\"", "2.7.1--"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QLVMainWindow::versionFromFile(writeTemp(dir, c.text)), c.version) << c.text.toStdString();
    }
    // A file that cannot be opened gives a fixed text of its own, distinct from the "2.7.1" of a
    // file without a hyphen.
    EXPECT_EQ(QLVMainWindow::versionFromFile(dir.filePath("missing.txt")), "2.7.1 Beta-x");
}

TEST(Application, AnswersItsFoldersAndSettings)
{
    auto* app = dynamic_cast<QLVApplication*>(QCoreApplication::instance());
    // Fatal, because the lines below use the pointer; the test program has to run with a
    // QLVApplication as its application object.
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->getApplicationRootDir(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(app->getApplicationPluginsDir(), QCoreApplication::applicationDirPath() + QDir::separator() + "plugins");
    EXPECT_EQ(app->getApplicationConfigDir(), ConfigData::getConfigurationRootPath());
    ASSERT_NE(app->getApplicationSettings(), nullptr);
    // QSettings derives its storage place from these two names, so changing either would leave
    // stored settings behind.
    EXPECT_EQ(app->getApplicationSettings()->organizationName(), "Velmarinth");
    EXPECT_EQ(app->getApplicationSettings()->applicationName(), "QLV2");
    EXPECT_TRUE(app->testAttribute(Qt::AA_DisableWindowContextHelpButton));
}

TEST(ProcessLog, RecordsOfTheProgramAndTheSdkGoToLogTxtInTheConfigurationFolder)
{
    const QString path = ConfigData::getConfigurationRootPath() + QDir::separator() + "log.txt";
    auto logger = spdlog::get(KYR::KYR_PROCESS_LOGGER);
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->level(), spdlog::level::trace);
    ASSERT_GE(logger->sinks().size(), 2u);

    KLOG_ERROR << "a record of the program";
    // The test reads the file through a handle of its own, so buffered records must be written out
    // first.
    logger->flush();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("a record of the program"));
    // Date, time, severity, thread, the writing function and its line, message.
    const QRegularExpression record(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ERROR \\[\\d+\\] "
        "\\[[^\\]]*ProcessLog_RecordsOfTheProgramAndTheSdkGoToLogTxtInTheConfigurationFolder_Test[^\\]]*@\\d+\\] "
        "a record of the program");
    EXPECT_TRUE(record.match(text).hasMatch()) << text.toStdString();
    KLOG_INFO << "an info record";
    logger->flush();
    // The first readAll() left the position at the end; going back reads both records again.
    file.seek(0);
    // Two spaces follow INFO because the severity is padded to the five letters of ERROR.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QRegularExpression(" INFO  \\[\\d+\\] .* an info record")));
}

TEST(ProcessLog, AnOutgrownFileIsStartedAnewAndASmallOneAppendedTo)
{
    QTemporaryDir dir;
    const std::string small = dir.filePath("small.txt").toStdString();
    const std::string big = dir.filePath("big.txt").toStdString();
    {
        QFile file(QString::fromStdString(small));
        file.open(QIODevice::WriteOnly);
        file.write("earlier line\n");
    }
    {
        QFile file(QString::fromStdString(big));
        file.open(QIODevice::WriteOnly);
        // Ten bytes past the limit, so the file counts as outgrown when the sink opens it.
        file.write(QByteArray(static_cast<int>(ProcessLogger::MAX_FILE_SIZE) + 10, 'x'));
    }
    for (const std::string& path : {small, big}) {
        // The logger and its sink end with each pass, which closes the file before it is examined
        // below.
        spdlog::logger logger("probe", ProcessLogger::makeFileSink(path));
        logger.error("new record");
        logger.flush();
    }
    QFile smallFile(QString::fromStdString(small));
    smallFile.open(QIODevice::ReadOnly);
    const QByteArray smallText = smallFile.readAll();
    EXPECT_TRUE(smallText.startsWith("earlier line\n"));
    EXPECT_TRUE(smallText.contains("new record"));
    // The old filler would push the size far past this bound if the record had been appended.
    EXPECT_LT(QFileInfo(QString::fromStdString(big)).size(), 1000);

}
