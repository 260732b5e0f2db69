// Image files: the "Save Image File" dialog with its default name, the free
// space check, TIFF writing and reading (libtiff), BMP/PNG/JPG through
// QImage, raw dumps, and the tables that name pixel formats and give their
// bit depths. ImgCreator::rgb builds a synthetic RGB test frame.
//
// Result codes of the save and load functions: 0 success, 1 the TIFF file
// cannot be opened for reading, 3 a TIFF sample plane cannot be read (or
// the file's layout is refused), 4 the TIFF writer cannot be created, 5 the
// file cannot be opened for writing, 6 the file cannot be created or
// written, 7 nothing to write, 8 no image.
#pragma once

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

class ConfigData;

namespace ImgFileUtil {

// The save dialog's filter list and proposed path for an image, at `now`.
struct SaveProposal {
    QString fileName; // "image_<w>x<h>_<format>_<bits>bit_<yyyy-MM-dd-hh-mm-ss>"
    QString path;     // stored save folder + "/" + fileName
    QString filters;
};
SaveProposal makeSaveProposal(const std::shared_ptr<ConfigData>& config, const KYR::kyrImageInfo& info,
                              const QDateTime& now);

QString getImageFileSaveName(const std::shared_ptr<ConfigData>& config, const KYR::kyrImageInfo& info,
                             QString* selectedFilter);

// The dialog that getImageFileSaveName runs (caption, proposed path, filter
// list, selected filter in and out); replaceable, for instance by tests.
using SaveFileDialog = std::function<QString(const QString& caption, const QString& proposedPath,
                                             const QString& filters, QString* selectedFilter)>;
void setSaveFileDialog(SaveFileDialog dialog);

bool isEnoughFreeSpaceForSave(const QString& path, size_t bytes);

// One row per strip, the tags of the program's TIFF files; LZW on request.
int saveAsTIFF(unsigned char* data, const KYR::kyrImageInfo& info, const QString& path, bool lzw);
// The whole image as one strip with bits per sample from toTiffPixelPitch;
// `size` bounds what is read from `data`.
int saveAsTIFF(unsigned char* data, size_t size, const KYR::kyrImageInfo& info, const QString& path);
int saveImage(const QImage& image, const QString& path);
int saveAsBmp(const QImage& image, const QString& path);
int saveAsRAW(char* path, size_t length, unsigned char* data);

// Reads a TIFF file of 1, 3 or 4 samples per pixel into an 8-bit grey,
// RGB888 or RGBA8888 image (16-bit samples give their high bytes). A file
// that cannot be read gives its reason in `problem`, when given.
int loadTIFFtoQImage(const char* path, QImage& image, QString* problem = nullptr);
int loadBMPtoQImage(const char* path, QImage& image);

QString getPixelFormatName(KYR::kyrPixelFormat format);
// Significant bits of one channel; throws std::out_of_range for formats
// outside the table.
int getBitsPerChannelFromPixelFormat(const KYR::kyrPixelFormat& format);
float toTiffPixelPitch(KYR::kyrPixelFormat format);
bool isFormatSupportedByBMP(const KYR::kyrPixelFormat& format);
bool isFormatSupportedByJPG(const KYR::kyrPixelFormat& format);
bool isFormatSupportedByPNG(const KYR::kyrPixelFormat& format);

} // namespace ImgFileUtil

namespace ImgCreator {
// An RGB8 frame of width x height whose pixel x holds (3x, 3x+1, 3x+2) mod
// 256 in every row; frame id 1.
BaseImageContainerPtr rgb(unsigned width, unsigned height);
} // namespace ImgCreator
