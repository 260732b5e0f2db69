// Saving the shown image from a viewer: writer choice by name, compression
// by filter, BGR8 to RGB, free space and failures.
#include "display/CentralViewer.h"

#include "device/ConfigData.h"
#include "views/GLImageView.h"
#include "views/ImageViewScrolled.h"
#include "views/ImgFileUtil.h"
#include "views/PixelFormats.h"

#include "../../views/tests/ViewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <tiffio.h>

using namespace QLV::PixelFormats;
using Bytes = std::vector<uint8_t>;

namespace {

// The image viewer with its warning boxes recorded instead of shown.
class RecordingViewer : public ImageViewScrolled {
public:
    explicit RecordingViewer(const std::shared_ptr<ConfigData>& config) : ImageViewScrolled(config) {}
    // Each shown warning is kept as title and text, in order. Nothing clears the list, so within
    // one test its size counts the warnings of the saves so far.
    std::vector<std::pair<QString, QString>> warnings;

protected:
    void showWarning(const QString& title, const QString& text) override { warnings.emplace_back(title, text); }
};

// A viewer without an OpenGL view.
class NoViewViewer : public CentralViewer {
public:
    NoViewViewer() : CentralViewer(nullptr, nullptr) {}
    // With no view there is no image to take, which is the case saveCurrentImage() has to leave
    // without asking for a file name.
    GLImageView* getGLImgView() const override { return nullptr; }
    void onNewImageData(const QImage&, bool) override {}
    void onNewImageData(BaseImageContainerPtr, bool) override {}
    void onUpdateImageData(BaseImageContainerPtr, bool) override {}
};

// What a test compares of a TIFF file. The defaults stay when the file cannot be opened, so
// `opened` has to be looked at before the other fields mean anything.
struct TiffFacts {
    bool opened = false;
    uint16_t compression = 0, samples = 0;
    Bytes firstRow;
};

// Reads the file back through libtiff instead of the viewer's own code. A missing file or one that
// is no TIFF, such as a PNG, makes TIFFOpen return null and leaves `opened` false.
TiffFacts readTiff(const QString& path)
{
    TiffFacts facts;
    TIFF* tif = TIFFOpen(path.toUtf8().constData(), "r");
    if (tif == nullptr) {
        return facts;
    }
    facts.opened = true;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &facts.compression);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &facts.samples);
    // The size is that of one decoded row: 2 pixels of 3 samples with 8 bits give 6 bytes.
    // TIFFReadScanline unpacks LZW, so the same expected row serves both compressions.
    facts.firstRow.resize(static_cast<size_t>(TIFFScanlineSize(tif)));
    TIFFReadScanline(tif, facts.firstRow.data(), 0, 0);
    TIFFClose(tif);
    return facts;
}

class SaveImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ViewTest::app();
        ASSERT_TRUE(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        // Files written under a relative name land in the temporary folder too. The old folder is
        // kept, because TearDown has to leave this one before m_dir removes it.
        QDir::setCurrent(m_dir.path());
        m_viewer = std::make_unique<RecordingViewer>(std::make_shared<ConfigData>());
        m_viewer->resize(100, 100);
        m_viewer->show();
        // A failed ASSERT here skips the test body, but TearDown still runs, so it has to cope
        // with a half-finished setup.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_viewer.get()));
    }
    void TearDown() override
    {
        m_viewer.reset();
        // The function set by answer() captures this fixture. It is taken out here, as the setting
        // is shared by the whole process and would outlive the object it points to.
        ImgFileUtil::setSaveFileDialog({});
        QDir::setCurrent(m_oldCwd);
    }

    // Shows a frame and renders it, so that the view holds it.
    void showFrame(const Bytes& pixels, uint32_t width, uint32_t height, uint32_t channels, uint32_t format)
    {
        // Rows are taken as packed without padding: 12 bytes in 2 rows give 6 bytes per line. The
        // height must not be zero.
        const uint32_t bpl = static_cast<uint32_t>(pixels.size() / height);
        m_viewer->onNewImageData(ViewTest::makeFrame(pixels, width, height, bpl, channels, format), false);
        // Grabbing paints at once, without waiting for the event loop. The picture it returns is
        // not needed.
        m_viewer->getGLImgView()->grabFramebuffer();
    }

    // The next save dialog answers `name` (in the temporary folder) with
    // `filter` selected.
    void answer(const QString& name, const QString& filter)
    {
        // Counting starts again with each answer, so m_dialogs == 1 after a save means that this
        // save asked exactly once.
        m_dialogs = 0;
        // The name and filter are captured by value, because the function is called later, during
        // saveCurrentImage(), when the parameters of answer() are gone.
        ImgFileUtil::setSaveFileDialog([this, name, filter](const QString&, const QString&, const QString&,
                                                            QString* selected) {
            ++m_dialogs;
            *selected = filter;
            // An empty name stands for a cancelled dialog and an absolute path is taken as it is.
            // Anything else is placed in the temporary folder.
            return name.isEmpty() || name.startsWith('/') ? name : m_dir.filePath(name);
        });
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_oldCwd;
    std::unique_ptr<RecordingViewer> m_viewer;
    int m_dialogs = 0;
};

// The viewer gets these texts back as the selected filter. In the cases below only the LZW text
// leads to LZW compression, and a TIFF saved under the PNG filter comes out uncompressed.
const QString kPlainTiff = "Uncompressed TIFF Files (*.tiff *.tif)";
const QString kLzwTiff = "LZW TIFF Files (*.tiff *.tif)";
const QString kPng = "PNG Files (*.png)";

} // namespace

// The dialog function would answer with a usable path, so a count of zero shows that the viewer
// returned before asking, not that the dialog was cancelled.
TEST(CentralViewerBase, WithoutAViewNothingHappens)
{
    ViewTest::app();
    int dialogs = 0;
    ImgFileUtil::setSaveFileDialog([&](const QString&, const QString&, const QString&, QString*) {
        ++dialogs;
        return QString("/tmp/never.png");
    });
    NoViewViewer viewer;
    viewer.saveCurrentImage();
    EXPECT_EQ(dialogs, 0);
    // There is no fixture to do this here, and the function refers to the local counter, which
    // ends with this test.
    ImgFileUtil::setSaveFileDialog({});
}

// The name alone picks the writer, whatever its letter case, and the filter only the compression.
// "c.png" therefore becomes a PNG despite the LZW filter, and "d.tif" a TIFF despite the PNG
// filter.
TEST_F(SaveImage, WriterFollowsTheNameCompressionTheFilter)
{
    // Two rows of two pixels: the first row is 10 to 60, and the pixel at (1, 1) is the last
    // triple, 100, 110, 120.
    const Bytes rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    showFrame(rgb, 2, 2, 3, RGB8);
    const struct {
        const char* name;
        QString filter;
        bool tiff;
        uint16_t compression;
    } cases[] = {
        {"a.TIF", kLzwTiff, true, COMPRESSION_LZW},
        {"b.tiff", kPlainTiff, true, COMPRESSION_NONE},
        {"c.png", kLzwTiff, false, 0},
        {"d.tif", kPng, true, COMPRESSION_NONE},
        {"e.tif.png", kPng, true, COMPRESSION_NONE}, // ".tif" anywhere in the name
    };
    for (const auto& c : cases) {
        answer(c.name, c.filter);
        m_viewer->saveCurrentImage();
        EXPECT_EQ(m_dialogs, 1);
        const TiffFacts facts = readTiff(path(c.name));
        EXPECT_EQ(facts.opened, c.tiff) << c.name;
        if (c.tiff) {
            EXPECT_EQ(facts.compression, c.compression) << c.name;
            EXPECT_EQ(facts.firstRow, Bytes(rgb.begin(), rgb.begin() + 6)) << c.name;
        } else {
            // The PNG is checked at its last pixel, which comes out right only if both the row
            // length and the channel order were kept.
            const QImage png(path(c.name));
            EXPECT_EQ(png.pixelColor(1, 1), QColor(100, 110, 120)) << c.name;
        }
    }
    EXPECT_TRUE(m_viewer->warnings.empty());
}

TEST_F(SaveImage, BgrImagesKeepTheirColours)
{
    // Two pixels stored as blue, green, red. The first, 1, 2, 3, must be written as 3, 2, 1, and
    // the second, 4, 5, 6, is read back as red 6, green 5, blue 4.
    const Bytes bgr = {1, 2, 3, 4, 5, 6};
    showFrame(bgr, 2, 1, 3, BGR8);
    answer("bgr.tif", kPlainTiff);
    m_viewer->saveCurrentImage();
    EXPECT_EQ(readTiff(path("bgr.tif")).firstRow, (Bytes{3, 2, 1, 6, 5, 4}));
    answer("bgr.png", kPng);
    m_viewer->saveCurrentImage();
    EXPECT_EQ(QImage(path("bgr.png")).pixelColor(1, 0), QColor(6, 5, 4));
}

// The four-channel format fails on the way to PNG with one warning and one log entry and leaves no
// file behind, while the TIFF writer takes the same frame.
TEST_F(SaveImage, FormatsWithoutQImageOnlyAsTiff)
{
    ViewTest::LogCapture log;
    const Bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8};
    showFrame(bgra, 2, 1, 4, BGRa8);
    answer("x.png", kPng);
    m_viewer->saveCurrentImage();
    // The size is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(m_viewer->warnings.size(), 1u);
    EXPECT_EQ(m_viewer->warnings[0].first, "Save image");
    EXPECT_EQ(m_viewer->warnings[0].second, "[ERROR] - Save image failed.");
    EXPECT_TRUE(log.has("error", "[ERROR] - Save image failed."));
    EXPECT_FALSE(QFile::exists(path("x.png")));

    answer("x.tif", kPlainTiff);
    m_viewer->saveCurrentImage();
    // The bytes arrive in their stored order, so unlike BGR8 this format is not swapped for the
    // file.
    EXPECT_EQ(readTiff(path("x.tif")).firstRow, bgra);
    EXPECT_EQ(m_viewer->warnings.size(), 1u);
}

TEST_F(SaveImage, FailuresAndCancel)
{
    ViewTest::LogCapture log;
    // The frame has 1000 * 500 * 3 = 1,500,000 bytes. That size is the source of the "1500 KB" in
    // the last message, counted in thousands of bytes.
    showFrame(Bytes(1000 * 500 * 3, 9), 1000, 500, 3, RGB8);
    // The dialog is cancelled: nothing is written or shown.
    answer(QString(), kPng);
    m_viewer->saveCurrentImage();
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(m_viewer->warnings.empty());
    // The folder is searched by pattern, since a cancelled dialog gives no name to look for.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QStringList() << "*.png" << "*.tif").isEmpty());

    // A folder that does not exist.
    answer("missing/y.tif", kPlainTiff);
    m_viewer->saveCurrentImage();
    ASSERT_EQ(m_viewer->warnings.size(), 1u);
    // The TIFF writer has its own message, different from the "Save image failed." of the other
    // formats.
    EXPECT_EQ(m_viewer->warnings[0].second, "[ERROR] - Save tiff image failed.");
    EXPECT_TRUE(log.has("error", "[ERROR] - Save tiff image failed."));

    // A volume without free space (the process file system has none).
    answer("/proc/qlv2-test-image.png", kPng);
    m_viewer->saveCurrentImage();
    ASSERT_EQ(m_viewer->warnings.size(), 2u);
    // This warning carries the reason in its title and the advice in its text, so both are
    // compared.
    EXPECT_EQ(m_viewer->warnings[1].first, "Unable to save file - insufficient disk space available.");
    EXPECT_EQ(m_viewer->warnings[1].second,
              "Please free up some space on your disk or choose another location to save the file. You need at "
              "least ~ 1500 KB.");
    // Neither the cancel nor the two failures may leave an override cursor set, as it would stay
    // on for the whole application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
