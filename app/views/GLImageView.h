// The OpenGL image view: shows the newest frame of a data stream. The
// frame's bytes are streamed unconverted into pixel-unpack buffers, copied
// into one texture (or, for images taller than the texture limit, into up
// to 16 stacked tile textures) and turned into colours by the fragment
// shader of the frame's pixel format. Frames arrive on any thread through
// onNewImageData; every OpenGL call runs on the GUI thread in paintGL.
//
// Frames are handed over newest-wins: a delivering thread asks the GUI
// thread for a repaint only when no request of this view is pending, and the
// GUI thread repaints for new frames at most once per refresh of the screen
// (less often when repaints are slow, see minimumRepaintIntervalMs). However
// fast frames come, at most one request per view waits in the GUI thread's
// queue and the view holds no more than the frames of its slots.
//
// A format whose shader does not build on this graphics card, and packed
// images that the card cannot hold in a texture buffer, are converted to
// 32-bit RGBA on the CPU and shown that way; the failure is logged once.
#pragma once

#include "views/Fps.h"
#include "views/OpenGLTransform.h"
#include "views/ViewMetaTypes.h"
#include "views/Viewrect.h"

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QColor>
#include <QImage>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QOpenGLWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QOpenGLFunctions_3_3_Core;
class QTimer;

class GLImageView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    // Most tiles one image is split into.
    static constexpr unsigned kMaxTiles = 16;

    GLImageView(QWidget* parent, QSize imageSize);
    ~GLImageView() override;

    QSize sizeHint() const override;

    // The zoom state; the scroll area, the viewer panel, the plot viewers
    // and the ROI window connect to its signals.
    Viewrect m_viewrect;
    Viewrect* viewrect() { return &m_viewrect; }

    // ---- frame intake (any thread)
    void setNthImageToDraw(unsigned n);
    void useOneBuffer(const bool& on);
    void clearImages();
    bool isSourceImageAvailable() const;
    // Returns once a texture upload that runs on the GUI thread has ended.
    void waitForPaint();
    // Whether a repaint request for a new frame waits for the GUI thread.
    bool isUpdatePending() const { return m_updatePending.load(); }
    // Shortest time between two repaints for new frames: one refresh of the
    // view's screen (60 Hz when the screen does not tell), or twice as long
    // as the last repaint took to reach the screen, whichever is longer (at
    // most 500 ms).
    int minimumRepaintIntervalMs() const;
    // How long the last repaint took until the event loop ran again (the
    // paint and the window's composition), in milliseconds; 0 before the
    // first paint. GUI thread.
    double repaintCycleMs() const { return m_repaintCycleMs; }

    // ---- image access (GUI thread)
    bool hasCurrentImage() const;
    KYR::kyrImageInfo getCurrentImageInfo() const;
    // Copies the bytes of the image in the textures into *data (allocated
    // with new[] when null or smaller than needed; the caller frees it).
    void getCurrentImageRaw(unsigned char** data, unsigned long& length, KYR::kyrImageInfo* info);
    // The current image as a QImage that owns a copy of the pixels; null for
    // formats that a QImage cannot hold.
    QImage getCurrentImage();
    QPoint getTransformedPos(const QPoint& p) const;
    static int64_t getPixelMemoryOffset(const QPoint& p, KYR::kyrImageInfo info);
    double getFps() const { return m_shownFps.load(); }

    // ---- zoom (GUI thread)
    void zoom(double factor, const QPoint& pos);
    void zoom(double factor);
    bool isFitToWindow() const { return m_fitToWindow; }

    // ---- pixel formats and their OpenGL forms
    static unsigned toOpenGLTextureFormat(KYR::kyrPixelFormat format);
    static unsigned toOpenGLPixelFormat(KYR::kyrPixelFormat format);
    static unsigned toOpenGLPixelType(KYR::kyrPixelFormat format);
    static unsigned getSinglePixelBufferSize(KYR::kyrPixelFormat format);
    static unsigned getTextureTargetFromImageInfo(const KYR::kyrImageInfo& info);
    static int64_t getTextureWidthFromImageInfo(const KYR::kyrImageInfo& info, int64_t maxTextureBufferSize);
    static int64_t getTextureHeightFromImageInfo(const KYR::kyrImageInfo& info, int64_t maxTextureBufferSize);
    // Tiles for an image of `height` rows with the texture limit `maxSize`
    // (1 when more than kMaxTiles would be needed; the error is logged).
    static uint64_t computeTileCount(uint32_t height, int64_t maxSize);
    // Six floats per vertex, four vertices per tile; six indices per tile.
    static std::vector<float> makeVertexData(uint64_t tiles);
    static std::vector<uint32_t> makeIndexData(uint64_t tiles);

    // The fragment shader of a format (the flat background for formats
    // without one of their own).
    virtual std::string getGLShaderForPixelFormat(KYR::kyrPixelFormat format) const;
    bool isDirectDisplaySupportedForFormat(KYR::kyrPixelFormat format) const;

    // The surface format the view asks for: an OpenGL 3.3 core context
    // (desktops and Mesa give their newest core version for it), or the
    // platform default when this machine cannot make one.
    static QSurfaceFormat requestedFormat();

signals:
    void requestGUIUpdate();
    void updateImageSize(QSize size);
    void numberOfChannelsChanged(int channels);
    void imagePainted();

public slots:
    void onNewImageData(BaseImageContainerPtr img);
    void setFitToWindow(bool fit);
    void onFitToViewRect();
    void onMouseWheel(QEvent* event);
    void setImageSize(QSize size);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void initializeGL() override;
    void paintGL() override;

private slots:
    void scaleChanged(float scale);
    void virtualPosChanged(const QPoint& vpos);
    // The GUI side of a repaint request: takes the newest image size and
    // repaints, or waits for the screen's next refresh first.
    void onGUIUpdateRequested();

private:
    BaseImageContainerPtr getNextSourceImage(bool testImage);
    BaseImageContainerPtr getSingleNextSourceImage();
    BaseImageContainerPtr prepareFrameForUpload(BaseImageContainerPtr frame);
    void drawImage();
    void setupTextureNumber(const BaseImageContainerPtr& frame);
    bool hasSourceImageInfoChanged(const KYR::kyrImageInfo& info) const;
    static bool validateImageInfo(const KYR::kyrImageInfo& info);
    bool isMultitextured() const { return m_tileCount > 1; }
    void setupTexture(const BaseImageContainerPtr& frame, bool rebuild);
    void setupMultitexture(const BaseImageContainerPtr& frame, bool rebuild);
    void setupPixelBuffers();
    void createTexture(int width, int height, unsigned target, const KYR::kyrImageInfo& info, bool recreate);
    void createTextures(int width, int height, uint64_t n, unsigned target, const KYR::kyrImageInfo& info);
    void copyInputDataToOpenGLBuffer(const BaseImageContainerPtr& frame);
    void copyInputDataToOpenGLBuffers(const BaseImageContainerPtr& frame);
    void setTextureOfOpenGLBuffer(int width, int height, unsigned target, KYR::kyrPixelFormat format);
    void setTextureOfOpenGLBuffers(int width, int tileHeight, unsigned target, KYR::kyrPixelFormat format);
    void checkAndEmitChannelChange(const BaseImageContainerPtr& frame);
    void createVertexBuffer();
    void setupShaderProgram(const KYR::kyrImageInfo& info, bool rebuild, bool debug);
    void setupDefaultShaderProgram(const KYR::kyrImageInfo& info, bool rebuild, bool debug);
    QOpenGLShaderProgram* programFor(KYR::kyrPixelFormat format, bool debug);
    bool textureBuffersAvailable();
    void deleteTileBuffers();
    // Frees every OpenGL object; with keepImage the shown image is queued
    // again so that a new context shows it.
    void releaseGLResources(bool keepImage);
    void updateFps();
    void deliverPendingUpdate();

    OpenGLTransform* m_mvpTransform;
    WidgetToImageOpenGLTransform* m_widgetToImage;
    QOpenGLShaderProgram* m_program = nullptr; // one of m_programs
    QOpenGLBuffer m_vertexBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLVertexArrayObject m_vao;
    QOpenGLBuffer m_indexBuffer{QOpenGLBuffer::IndexBuffer};
    std::atomic<bool> m_uploaded{false};
    QColor m_clearColor{Qt::lightGray};
    std::recursive_mutex m_paintMutex;
    BaseImageContainerPtr m_slots[2];
    std::unique_ptr<QOpenGLBuffer> m_singleBuffer;
    std::vector<std::unique_ptr<QOpenGLBuffer>> m_tileBuffers;
    std::vector<unsigned> m_tileTextures;
    unsigned m_singleTexture = 0;
    int8_t m_slotIndex = -1;
    mutable std::recursive_mutex m_sourceMutex;
    QSize m_imageSize;
    bool m_fitToWindow = false;
    Fps m_fps;
    std::atomic<double> m_shownFps{0.0};
    KYR::kyrImageInfo m_currentImage{0, 0, 0, 0, 0};
    int m_channelCount = 0;
    int64_t m_maxTextureBufferSize = 0;
    std::atomic<unsigned> m_nth{1};
    std::atomic<uint64_t> m_deliveredFrames{0}; // live frames and stills may come on two threads
    bool m_firstPaint = true;
    uint64_t m_tileCount = 1;
    std::atomic<bool> m_singleSlot{false};
    // Set by the delivering thread when it asks for a repaint; cleared on the
    // GUI thread when the request is carried out.
    std::atomic<bool> m_updatePending{false};
    QSize m_latestImageSize; // of the newest frame taken; under m_sourceMutex
    QTimer* m_repaintTimer = nullptr;
    std::chrono::steady_clock::time_point m_lastFrameRepaint{};
    double m_repaintCycleMs = 0.0; // the last paint until the event loop ran again

    // Shader programs built so far, by pixel format (null: it failed to
    // build on this card; the format is then shown in its RGBA form).
    std::map<KYR::kyrPixelFormat, std::unique_ptr<QOpenGLShaderProgram>> m_programs;
    std::unique_ptr<QOpenGLShaderProgram> m_debugProgram;
    QOpenGLFunctions_3_3_Core* m_core = nullptr;
    bool m_coreChecked = false;
    int m_vertexTiles = 0; // tiles of the geometry in the buffers
    QMetaObject::Connection m_contextConnection;
};
