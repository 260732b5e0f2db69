/*
 * Supplies the main window with texts, channel lists and still-image frames, and keeps no state
 * between calls. The stream list's item text doubles as storage for the device id: one function
 * writes it, another parses it back, so their wording has to change together. Image files end up
 * as frame containers, by way of the TIFF reader or Qt's decoder.
 */
#include "mainwindow/ViewSupport.h"

#include "device/FrameContainers.h"
#include "views/TiffImageContainer.h"

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <cstdio>
#include <memory>

namespace MainViews {

const char* const kImageFileFilter =
    "All Image Files (*.bmp *.tiff *.tif *.jpg *.png);;BMP Files (*.bmp);;TIFF Files (*.tiff *.tif);;"
    "JPG Files (*.jpg);;PNG Files (*.png)";
const char* const kStaticImageName = "Static Image";

QStringList channelNamesForPixelFormat(const QString& pixelFormat, bool* recognised)
{
    const QString text = pixelFormat.toLower();
    QStringList channels;
    if (text.contains(QLatin1String("mono"))) {
        channels << QStringLiteral("Grey");
    } else if (text.contains(QLatin1String("rgba")) || text.contains(QLatin1String("bgra"))) {
        // Tested before "rgb" because "rgba8" contains "rgb" too; in the other order the alpha
        // channel would be lost.
        channels << QStringLiteral("Red") << QStringLiteral("Green") << QStringLiteral("Blue")
                 << QStringLiteral("Alpha");
    } else if (text.contains(QLatin1String("rgb")) || text.contains(QLatin1String("bgr"))) {
        channels << QStringLiteral("Red") << QStringLiteral("Green") << QStringLiteral("Blue");
    }
    if (recognised != nullptr) {
        *recognised = !channels.isEmpty();
    }
    return channels;
}

QString streamItemText(uint32_t streamIndex, unsigned long deviceId)
{
    return QStringLiteral("Data stream #") + QString::number(streamIndex) + QStringLiteral(" Device ID #") +
        QString::number(deviceId);
}

bool deviceIdFromStreamItemText(const QString& text, unsigned long& deviceId)
{
    // The "ID" in the pattern skips the stream number: "Data stream #0 Device ID #3" gives 3, not
    // 0.
    static const QRegularExpression pattern(QStringLiteral("ID #(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return false;
    }
    bool ok = false;
    const unsigned long id = match.captured(1).toULong(&ok);
    // Digits too large for an unsigned long fail here, and `deviceId` keeps its old value.
    if (!ok) {
        return false;
    }
    deviceId = id;
    return true;
}

BaseImageContainerPtr loadImageFileFrame(const QString& path, QString* problem)
{
    if (path.contains(QLatin1String(".tif"), Qt::CaseInsensitive)) {
        auto frame = std::make_shared<TiffImageContainer>(path.toStdString());
        if (problem != nullptr) {
            *problem = QString::fromStdString(frame->problem());
        }
        // Returned even when the reader reports a problem, so callers check isNull() as well as
        // the pointer.
        return frame;
    }
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        if (problem != nullptr) {
            *problem = reader.errorString();
        }
        return nullptr;
    }
    if (image.format() != QImage::Format_RGBA8888) {
        image = image.convertToFormat(QImage::Format_RGB888);
    }
    return std::make_shared<QImageContainer>(image);
}

int saveRAW(const char* path, unsigned long size, const unsigned char* data)
{
    if (path == nullptr) {
        return 1;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return 1;
    }
    int result = 0;
    // Size 0 never touches `data` and leaves an empty file.
    if (size > 0 && (data == nullptr || std::fwrite(data, 1, size, file) != size)) {
        result = 2;
    }
    // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed
    // write.
    if (std::fclose(file) != 0 && result == 0) {
        result = 2;
    }
    return result;
}

bool isFormatSupportedByBMP(KYR::kyrPixelFormat format)
{
    return format == 0x01080001 || format == 0x02180014 || format == 0x02200016;
}

} // namespace MainViews
