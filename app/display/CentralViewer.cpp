/*
 * Saves the image a viewer shows to a file the user picks. The derived class supplies the view;
 * the save then asks for a name, checks the disk space and branches on that name: either the
 * QImage is written, or the raw frame data goes through an optional BGR8 to RGB8 conversion into
 * the TIFF writer. A failed space check or write ends in showWarning, which derived classes can
 * override.
 */
#include "display/CentralViewer.h"

#include "device/ConfigData.h"
#include "device/ImageConvert.h"
#include "views/GLImageView.h"
#include "views/ImgFileUtil.h"
#include "views/PixelFormats.h"

#include "core/Log.h"

#include <QApplication>
#include <QMessageBox>

namespace {

// Shows the wait cursor while it lives.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor twice and take a foreign entry off Qt's stack of override
    // cursors.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

CentralViewer::CentralViewer(const std::shared_ptr<ConfigData>& config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
}

CentralViewer::~CentralViewer() = default;

void CentralViewer::showWarning(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text, QMessageBox::Ok);
}

void CentralViewer::saveCurrentImage()
{
    GLImageView* view = getGLImgView();
    if (view == nullptr) {
        return;
    }
    const KYR::kyrImageInfo shownInfo = view->getCurrentImageInfo();
    QString selectedFilter;
    const QString fileName = ImgFileUtil::getImageFileSaveName(m_config, shownInfo, &selectedFilter);
    const QImage image = view->getCurrentImage();
    if (fileName.isEmpty()) {
        return; // the user cancelled the dialog
    }

    // Held by pointer so that it can be dropped before a modal warning box opens.
    std::unique_ptr<WaitCursor> cursor = std::make_unique<WaitCursor>();
    // The uncompressed size counts, whatever the file format: 1920 x 1080 pixels of 4 bytes are
    // 8294400 bytes, reported as 8294 KB.
    const auto bytes = static_cast<size_t>(image.sizeInBytes());
    if (!ImgFileUtil::isEnoughFreeSpaceForSave(fileName, bytes)) {
        cursor.reset();
        showWarning(QStringLiteral("Unable to save file - insufficient disk space available."),
                    QStringLiteral("Please free up some space on your disk or choose another location to save the "
                                   "file. You need at least ~ %1 KB.")
                        .arg(static_cast<qulonglong>(bytes / 1000)));
        return;
    }

    if (!fileName.contains(QStringLiteral(".tif"), Qt::CaseInsensitive)) {
        if (ImgFileUtil::saveImage(image, fileName) != 0) {
            KLOG_ERROR << "[ERROR] - Save image failed.";
            cursor.reset();
            showWarning(QStringLiteral("Save image"), QStringLiteral("[ERROR] - Save image failed."));
        }
        return;
    }

    unsigned char* raw = nullptr;
    unsigned long length = 0;
    KYR::kyrImageInfo info{};
    view->getCurrentImageRaw(&raw, length, &info);
    // Owns the array from here on; if it is null, the 8 below makes the save count as failed.
    std::unique_ptr<unsigned char[]> buffer(raw);
    if (buffer && info.pixelFormat == QLV::PixelFormats::BGR8) {
        uint8_t* converted = nullptr;
        KYR::kyrImageInfo convertedInfo = info;
        QLV::ImageConvert::convertImg(buffer.get(), info, &converted, convertedInfo, QLV::PixelFormats::RGB8);
        if (converted != nullptr) {
            // Buffer and info must change together, or the writer would take RGB8 data for BGR8.
            buffer.reset(converted);
            info = convertedInfo;
        }
    }
    const bool lzw = selectedFilter.contains(QStringLiteral("LZW"));
    const int result = buffer ? ImgFileUtil::saveAsTIFF(buffer.get(), info, fileName, lzw) : 8;
    if (result != 0) {
        KLOG_ERROR << "[ERROR] - Save tiff image failed.";
        cursor.reset();
        showWarning(QStringLiteral("Save image"), QStringLiteral("[ERROR] - Save tiff image failed."));
    }
}
