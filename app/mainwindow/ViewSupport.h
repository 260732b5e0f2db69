// Small helpers of the main window's view handling: the channel names a
// new view offers for a pixel format, the texts of the data-stream list,
// still images read from files and two raw-file and format helpers.
#pragma once

#include "object/Frame.h"

#include "kyrTypes.h"

#include <QString>
#include <QStringList>

namespace MainViews {

// The file-open filter of still images.
extern const char* const kImageFileFilter;
// The stream name and tab title of a still-image panel.
extern const char* const kStaticImageName;

// The channel names for the text of a camera's "PixelFormat" (compared
// without regard to case, first match wins): "mono" gives Grey, "rgba" or
// "bgra" red, green, blue and alpha, "rgb" or "bgr" red, green and blue.
// Any other text gives an empty list and clears `recognised`.
QStringList channelNamesForPixelFormat(const QString& pixelFormat, bool* recognised = nullptr);

// "Data stream #<index> Device ID #<deviceId>".
QString streamItemText(uint32_t streamIndex, unsigned long deviceId);
// The decimal number that follows "ID #" in an item text; false when there
// is none.
bool deviceIdFromStreamItemText(const QString& text, unsigned long& deviceId);

// A frame over the image file at `path`: TIFF files (".tif" anywhere in the
// path, any case) through the TIFF reader, everything else decoded by Qt and
// kept as RGBA8888 when decoded so, else converted to RGB888. Null when the
// file cannot be decoded; the frame may still be empty (isNull()). `problem`
// (when given) gets the reader's reason why a file cannot be shown.
BaseImageContainerPtr loadImageFileFrame(const QString& path, QString* problem = nullptr);

// Writes `size` bytes of `data` to the binary file `path` (created or
// truncated): 0 when written, 1 when the file cannot be opened, 2 when the
// write fails.
int saveRAW(const char* path, unsigned long size, const unsigned char* data);

// Whether a frame of this format can be written as a bitmap (Mono8, RGB8,
// RGBa8).
bool isFormatSupportedByBMP(KYR::kyrPixelFormat format);

} // namespace MainViews
