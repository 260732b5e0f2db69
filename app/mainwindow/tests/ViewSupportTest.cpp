// The main window's view helpers: channel names by pixel format, the
// data-stream list texts, still images read from files of every offered
// kind (and files that are no image), raw files, and the panel registry of
// the stream listeners.
#include "mainwindow/StreamPanelRegistry.h"
#include "mainwindow/ViewSupport.h"

#include "device/FrameContainers.h"
#include "views/ImgFileUtil.h"
#include "views/TiffImageContainer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <vector>

namespace {

using MainViews::channelNamesForPixelFormat;

// The flag is expected to be true exactly when the channel list is not empty, so an unknown format
// is told by the flag and by the empty list alike.
TEST(ViewSupport, ChannelNamesFollowThePixelFormatText)
{
    const QStringList rgb{"Red", "Green", "Blue"};
    const QStringList rgba{"Red", "Green", "Blue", "Alpha"};
    struct Case {
        const char* format;
        QStringList channels;
    };
    // Letter case varies between the entries, so matching must ignore it. The names come in the
    // order red, green, blue even for texts that begin with BGR, and the texts with an "a" after
    // the colours must be told apart from plain RGB to get the fourth name.
    const std::vector<Case> cases{
        {"Mono12", {"Grey"}},   {"mono8", {"Grey"}},  {"BGRa8", rgba},  {"RGBa10", rgba},
        {"RGB8", rgb},          {"bgr12", rgb},       {"BayerRG8", {}}, {"", {}},
    };
    for (const Case& c : cases) {
        // Starts as true, so a call that leaves the flag alone fails for the two formats without
        // channels.
        bool recognised = true;
        EXPECT_EQ(channelNamesForPixelFormat(c.format, &recognised), c.channels) << c.format;
        EXPECT_EQ(recognised, !c.channels.isEmpty()) << c.format;
    }
}

// Writing and parsing are checked against the same literal text, so the two helpers cannot drift
// apart in their wording without a failure here.
TEST(ViewSupport, StreamItemTextCarriesTheDeviceId)
{
    EXPECT_EQ(MainViews::streamItemText(0, 3), "Data stream #0 Device ID #3");
    EXPECT_EQ(MainViews::streamItemText(5, 12), "Data stream #5 Device ID #12");

    unsigned long id = 99;
    EXPECT_TRUE(MainViews::deviceIdFromStreamItemText("Data stream #5 Device ID #12", id));
    EXPECT_EQ(id, 12u);
    // The id part missing, the number missing, a number that is no number, and no text at all.
    // Each must fail and leave the caller's id at 99, a value that none of the texts holds.
    for (const char* text : {"Data stream #5", "Data stream #5 Device ID #", "Data stream #5 Device ID #x", ""}) {
        id = 99;
        EXPECT_FALSE(MainViews::deviceIdFromStreamItemText(text, id)) << text;
        EXPECT_EQ(id, 99u) << text;
    }
}

// At the default size red runs from 0 to 180 and green from 0 to 160, so neighbouring pixels
// differ and a shifted or mirrored image would show. An RGB888 row of 7 pixels has 21 bytes, which
// QImage pads to 24, so the padding is exercised too. The alpha of 128 counts only in formats that
// have alpha.
QImage testImage(QImage::Format format, int width = 7, int height = 5)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, QColor(x * 30, y * 40, 200, 128));
        }
    }
    return image;
}

TEST(ViewSupport, ImageFilesOfEveryOfferedKindBecomeFrames)
{
    QTemporaryDir dir;
    const QImage source = testImage(QImage::Format_RGB888);
    const QString bmp = dir.filePath("a.bmp");
    const QString png = dir.filePath("a.png");
    const QString jpg = dir.filePath("a.jpg");
    ASSERT_TRUE(source.save(bmp));
    ASSERT_TRUE(source.save(png));
    ASSERT_TRUE(source.save(jpg));

    // JPEG loses detail when it is saved, so this loop compares only size, format and frame data;
    // pixels are compared for the PNG below.
    for (const QString& path : {bmp, png, jpg}) {
        BaseImageContainerPtr frame = MainViews::loadImageFileFrame(path);
        ASSERT_TRUE(frame) << path.toStdString();
        ASSERT_FALSE(frame->isNull()) << path.toStdString();
        auto* container = dynamic_cast<QImageContainer*>(frame.get());
        ASSERT_NE(container, nullptr) << path.toStdString();
        EXPECT_EQ(container->image().format(), QImage::Format_RGB888) << path.toStdString();
        EXPECT_EQ(frame->imageInfo().width, 7u);
        EXPECT_EQ(frame->imageInfo().height, 5u);
        EXPECT_EQ(frame->imageInfo().pixelFormat, 0x02180014u);
        EXPECT_EQ(frame->number(), 0);
        EXPECT_EQ(frame->timestamp(), 0u);
    }
    // Lossless files keep the pixels.
    BaseImageContainerPtr pngFrame = MainViews::loadImageFileFrame(png);
    auto* fromPng = dynamic_cast<QImageContainer*>(pngFrame.get());
    ASSERT_NE(fromPng, nullptr);
    // QImage compares size, format and pixels, so this holds only because the source was made as
    // RGB888, the format the loader delivers.
    EXPECT_EQ(fromPng->image(), source);

    // An image with alpha that Qt does not decode as RGBA8888 is shown without it.
    const QString argb = dir.filePath("alpha.png");
    ASSERT_TRUE(testImage(QImage::Format_ARGB32).save(argb));
    auto argbFrame = MainViews::loadImageFileFrame(argb);
    ASSERT_TRUE(argbFrame);
    EXPECT_EQ(dynamic_cast<QImageContainer*>(argbFrame.get())->image().format(), QImage::Format_RGB888);
    EXPECT_EQ(argbFrame->imageInfo().channels, 3u);
}

// The reader is chosen by the file suffix. The cast to TiffImageContainer proves the choice: a
// frame read through Qt could have the same width and still come from the wrong reader.
TEST(ViewSupport, TiffFilesAreReadByTheTiffReaderWhateverTheCase)
{
    QTemporaryDir dir;
    std::vector<unsigned char> pixels(16 * 4);
    // The 64 values run from 0 to 189 in steps of 3, so none wraps at 256 and each pixel is
    // distinct.
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>(i * 3);
    }
    const KYR::kyrImageInfo info{16, 4, 16, 1, 0x01080001};
    for (const char* name : {"mono.tif", "MONO.TIF", "mono.tiff", "Mono.Tiff"}) {
        const QString path = dir.filePath(name);
        ASSERT_EQ(ImgFileUtil::saveAsTIFF(pixels.data(), info, path, false), 0) << name;
        BaseImageContainerPtr frame = MainViews::loadImageFileFrame(path);
        ASSERT_TRUE(frame) << name;
        ASSERT_NE(dynamic_cast<TiffImageContainer*>(frame.get()), nullptr) << name;
        ASSERT_FALSE(frame->isNull()) << name;
        EXPECT_EQ(frame->imageInfo().width, 16u);
        EXPECT_EQ(frame->imageInfo().pixelFormat, 0x01080001u);
        // The vector is built from the frame's own byte count, so a frame with padding or missing
        // bytes fails as well as one with changed values.
        EXPECT_EQ(std::vector<unsigned char>(frame->data(), frame->data() + frame->dataSizeBytes()), pixels);
    }
}

TEST(ViewSupport, FilesThatAreNoImageGiveNoFrame)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("notes.png");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is no picture");
    // Closed before the copy: QFile buffers what is written, and the copy below needs the text to
    // be on disk.
    file.close();
    const QString badTiff = dir.filePath("broken.tif");
    QFile::copy(text, badTiff);
    const QString truncatedPng = dir.filePath("cut.png");
    {
        ASSERT_TRUE(testImage(QImage::Format_RGB888, 64, 64).save(truncatedPng));
        QFile cut(truncatedPng);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        // Forty bytes keep the 8-byte PNG signature and the 25-byte header chunk, so the file
        // still passes for a PNG and fails only when its pixels are decoded. The enclosing block
        // closes the file before it is loaded.
        cut.resize(40);
    }

    // Each says why, in the reader's words.
    for (const QString& path : {text, truncatedPng, dir.filePath("missing.bmp")}) {
        QString problem;
        EXPECT_FALSE(MainViews::loadImageFileFrame(path, &problem)) << path.toStdString();
        EXPECT_FALSE(problem.isEmpty()) << path.toStdString();
    }
    // The TIFF reader gives a frame without data for a file it cannot read.
    for (const QString& path : {badTiff, dir.filePath("missing.tif")}) {
        QString problem;
        BaseImageContainerPtr frame = MainViews::loadImageFileFrame(path, &problem);
        // Both a missing frame and a frame without data count as failure, so callers have to test
        // for the two; the problem text is set either way.
        EXPECT_TRUE(!frame || frame->isNull()) << path.toStdString();
        EXPECT_FALSE(problem.isEmpty()) << path.toStdString();
    }
}

// The result codes seen here are 0 for success, 1 when the file cannot be opened and 2 when the
// data cannot be written.
TEST(ViewSupport, RawFilesAreWrittenWholeOrReported)
{
    QTemporaryDir dir;
    const QByteArray path = dir.filePath("frame.raw").toLocal8Bit();
    const std::vector<unsigned char> data{1, 2, 3, 4, 5};
    {
        // Leaves a file of 100 bytes, longer than the 5 written next. The block ends first so that
        // the file is flushed and closed before saveRAW opens it.
        QFile longer(QString::fromLocal8Bit(path));
        ASSERT_TRUE(longer.open(QIODevice::WriteOnly));
        longer.write(QByteArray(100, 'x'));
    }
    EXPECT_EQ(MainViews::saveRAW(path.constData(), data.size(), data.data()), 0);
    QFile written(QString::fromLocal8Bit(path));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\x01\x02\x03\x04\x05")); // truncated, not overlaid

    EXPECT_EQ(MainViews::saveRAW(dir.filePath("no/such/folder.raw").toLocal8Bit().constData(), 5, data.data()), 1);
    // On Linux this device opens normally and refuses every write as if the disk were full. With
    // only 5 bytes, a buffered writer learns of it no earlier than its flush or close, so that
    // result has to be checked too.
    EXPECT_EQ(MainViews::saveRAW("/dev/full", data.size(), data.data()), 2);

    EXPECT_TRUE(MainViews::isFormatSupportedByBMP(0x01080001));
    EXPECT_TRUE(MainViews::isFormatSupportedByBMP(0x02180014));
    EXPECT_TRUE(MainViews::isFormatSupportedByBMP(0x02200016));
    // Differs from an accepted code only in the last digit, so the whole code has to be compared
    // and not just its upper part.
    EXPECT_FALSE(MainViews::isFormatSupportedByBMP(0x02180015)); // BGR8
    EXPECT_FALSE(MainViews::isFormatSupportedByBMP(0x01100005)); // Mono12
}

TEST(StreamPanelRegistry, ListedStreamsOnlyAndPanelsForgottenEverywhere)
{
    StreamPanelRegistry registry;
    // Made-up addresses: the registry may store and compare panels but must not follow the
    // pointers, or this test would crash.
    auto* a = reinterpret_cast<CentralDisplay*>(0x10);
    auto* b = reinterpret_cast<CentralDisplay*>(0x20);
    QList<CentralDisplay*> panels;
    // False means the stream is not listed. A listed stream without panels gives true and an empty
    // list, as the checks below show.
    EXPECT_FALSE(registry.panels("s1", panels));

    registry.setPanels("s1", {a}); // not listed: nothing kept
    EXPECT_FALSE(registry.hasStream("s1"));

    registry.addStream("s1");
    registry.addStream("s2");
    ASSERT_TRUE(registry.panels("s1", panels));
    EXPECT_TRUE(panels.isEmpty());
    registry.setPanels("s1", {a, b});
    registry.setPanels("s2", {b});
    registry.addStream("s1"); // already listed: keeps its panels
    ASSERT_TRUE(registry.panels("s1", panels));
    EXPECT_EQ(panels, (QList<CentralDisplay*>{a, b}));

    // Takes the panel out of both streams. The second loses its only panel and still stays listed.
    registry.forget(b);
    ASSERT_TRUE(registry.panels("s1", panels));
    EXPECT_EQ(panels, (QList<CentralDisplay*>{a}));
    ASSERT_TRUE(registry.panels("s2", panels));
    EXPECT_TRUE(panels.isEmpty());

    registry.removeStream("s1");
    EXPECT_FALSE(registry.hasStream("s1"));
    registry.clear();
    EXPECT_FALSE(registry.hasStream("s2"));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Registering a logger under a name already in use makes spdlog throw, hence the lookup first.
    // At level err the warnings and debug lines of the tested code stay out of the test output.
    if (!spdlog::get("main")) {
        spdlog::stderr_logger_mt("main")->set_level(spdlog::level::err);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
