// The base of every viewer that a viewer panel shows (the image view and
// the plot viewers). The panel hands images to its viewer through the
// virtual operations below and lets the user save the shown image through
// saveCurrentImage. The viewer shares the program's configuration.
//
// The flag of the image operations tells live frames (false) from still
// ones (true: an image loaded from a file, a stored frame shown again).
// Live frames arrive on a data stream's event-fetching thread.
#pragma once

#include "object/Frame.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class ConfigData;
class GLImageView;

class CentralViewer : public QWidget {
    Q_OBJECT

public:
    CentralViewer(const std::shared_ptr<ConfigData>& config, QWidget* parent);
    ~CentralViewer() override;

    // The OpenGL view that shows this viewer's current image, or null.
    virtual GLImageView* getGLImgView() const = 0;
    virtual void onNewImageData(const QImage& image, bool stillImage) = 0;
    virtual void onNewImageData(BaseImageContainerPtr frame, bool stillImage) = 0;
    virtual void onUpdateImageData(BaseImageContainerPtr frame, bool stillImage) = 0;

    // Asks for a file name and writes the image of the OpenGL view: TIFF for
    // names containing ".tif" (LZW when the LZW filter was chosen), every
    // other name through QImage by its suffix.
    void saveCurrentImage();

    const std::shared_ptr<ConfigData>& config() const { return m_config; }

protected:
    // A warning box with an OK button.
    virtual void showWarning(const QString& title, const QString& text);

private:
    std::shared_ptr<ConfigData> m_config;
};
