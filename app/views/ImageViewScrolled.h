// The image viewer of a viewer panel ("All Channel" and "Single Channel"):
// a scroll area with the OpenGL image view as its viewport. With a single
// channel selected, every multi-channel frame is first turned into a
// one-channel frame of that channel. After each frame it reports the
// frame's description as delivered (for a converted Bayer frame that of the
// raw frame), its number, time stamp and the view's drawing rate.
//
// Frames arrive on a data stream's event-fetching thread as well as on the
// GUI thread; the viewer takes no lock of its own (the view keeps the newest
// frame under its own lock).
#pragma once

#include "display/CentralViewer.h"
#include "ui_ImageViewScrolled.h"
#include "views/ViewMetaTypes.h"

#include "kyrTypes.h"

#include <atomic>
#include <cstdint>

enum SingleChannelType : int32_t {
    SINGLE_CHANNEL_NONE = 0,
    SINGLE_CHANNEL_GREY = 1,
    SINGLE_CHANNEL_RED = 2,
    SINGLE_CHANNEL_GREEN = 3,
    SINGLE_CHANNEL_BLUE = 4,
    SINGLE_CHANNEL_ALPHA = 5,
};

class ImageViewScrolled : public CentralViewer, public Ui::ImageViewScrolled {
    Q_OBJECT

public:
    explicit ImageViewScrolled(const std::shared_ptr<ConfigData>& config);
    ~ImageViewScrolled() override;

    GLImageView* getGLImgView() const override { return m_glImageView; }
    void onNewImageData(const QImage& image, bool stillImage) override;
    void onNewImageData(BaseImageContainerPtr frame, bool stillImage) override;
    void onUpdateImageData(BaseImageContainerPtr frame, bool stillImage) override;

    // Applies from the next frame on.
    void setSingleChannelType(const SingleChannelType& type);
    SingleChannelType singleChannelType() const { return static_cast<SingleChannelType>(m_singleChannelType.load()); }
    // "Grey", "Red", "Green", "Blue", "Alpha"; a null string for none.
    QString getCurrentChannelTypeString() const;

    // The one-channel frame of the selected channel; empty when none can be
    // made. Still images take the channel's byte of each pixel (by the
    // channel count); live frames the channel's sample (by the pixel format).
    BaseImageContainerPtr createSingleChannelFrame(BaseImageContainerPtr frame, bool stillImage) const;

signals:
    void onWindowClose();
    void newImageInfo(KYR::kyrImageInfo infoData, int imgNr, int64_t timeStamp, double fpsDrawing);
    void updateImageInfo(KYR::kyrImageInfo infoData, int imgNr, int64_t timeStamp, double fpsDrawing);
    void numberOfChannelsChanged(int channels);

public slots:
    void applyConfig();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    GLImageView* m_glImageView = nullptr;
    std::atomic<int32_t> m_singleChannelType{SINGLE_CHANNEL_NONE};
    std::atomic<int32_t> m_channelCount{0};
    std::atomic<int32_t> m_drawMode{0};
};
