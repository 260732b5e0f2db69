/*
 * Shows camera frames in an OpenGL widget with zoom and pan, and reads the shown image back. A
 * frame enters through onNewImageData, possibly on another thread, and waits in a slot under
 * m_sourceMutex; a paced request then brings the GUI thread to paintGL. There drawImage takes the
 * frame, checks or converts it, copies it through pixel buffers into one texture or several
 * stacked tiles, and draws it with the shader of its format. m_currentImage describes what the
 * buffers hold, so paints without a new frame and the read-back rely on it. GL resources belong to
 * one context and are rebuilt when the widget gets another.
 */
#include "views/GLImageView.h"

#include "views/FrameConversion.h"
#include "views/GLShaders.h"
#include "views/ImgFileUtil.h"
#include "views/PixelFormats.h"

#include "core/Log.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QResizeEvent>
#include <QShowEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVector4D>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

#ifndef GL_TEXTURE_BUFFER
// The GL header of some platforms stops at OpenGL 1.1, so these guards define only the constants
// that the header lacks.
#define GL_TEXTURE_BUFFER 0x8C2A
#endif
#ifndef GL_MAX_TEXTURE_BUFFER_SIZE
#define GL_MAX_TEXTURE_BUFFER_SIZE 0x8C2B
#endif
#ifndef GL_R8UI
#define GL_R8UI 0x8232
#endif
#ifndef GL_R16
#define GL_R16 0x822A
#endif
#ifndef GL_UNSIGNED_INT_10_10_10_2
#define GL_UNSIGNED_INT_10_10_10_2 0x8036
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_UNPACK_SWAP_BYTES
#define GL_UNPACK_SWAP_BYTES 0x0CF0
#endif

using namespace QLV::PixelFormats;

namespace {

// How a pixel format travels to OpenGL: the texture's internal format, the layout and sample type
// of the uploaded data, and the bytes that one pixel takes in a tight row.
struct GLFormat {
    unsigned internalFormat;
    unsigned pixelFormat;
    unsigned pixelType;
    unsigned bytesPerPixel;
};

// A zero pixelFormat marks a format that cannot be drawn; prepareFrameForUpload and
// validateImageInfo test for it. RGB8 and BGR8 give the same entry, as do RGBa8 and BGRa8, so the
// upload does not reorder channels and the fragment shader has to tell them apart.
GLFormat glFormatOf(KYR::kyrPixelFormat format)
{
    switch (format) {
    case Mono8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    // Packed samples are uploaded as raw integer bytes for the shader to unpack. The 2 is no
    // measure of their size in memory; uploadBytes takes another path for them.
    case Mono10p:
    case Mono12p: return {GL_R8UI, GL_RED, GL_UNSIGNED_BYTE, 2};
    case Mono10:
    case Mono12:
    case Mono16: return {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2};
    case RGB8:
    case BGR8: return {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3};
    case RGBa8:
    case BGRa8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case RGB10p32: return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_10_10_10_2, 4};
    case RGB10:
    case RGB12: return {GL_RGB12, GL_RGB, GL_UNSIGNED_SHORT, 6};
    case RGBa10:
    case RGBa12: return {GL_RGBA12, GL_RGBA, GL_UNSIGNED_SHORT, 8};
    default: return {0, 0, 0, 1};
    }
}

// Bytes of one row as the textures hold it: tight, without padding.
uint64_t tightRowBytes(const KYR::kyrImageInfo& info)
{
    // Widened before the multiplication so that it is done in 64 bits. An RGB8 row of 5 pixels
    // gives 15 bytes, even if the source pads its lines to 16.
    return static_cast<uint64_t>(info.width) * glFormatOf(info.pixelFormat).bytesPerPixel;
}

// Bytes that the pixel-unpack buffer of an image holds.
uint64_t uploadBytes(const KYR::kyrImageInfo& info)
{
    // Packed images are uploaded with their own line length, so their size comes from bytesPerLine
    // and not from a tight row.
    if (isPackedMono(info.pixelFormat)) {
        return requiredImageBytes(info.pixelFormat, info.width, info.height, info.bytesPerLine);
    }
    return tightRowBytes(info) * info.height;
}

// Copies `rows` rows of an image into tight rows at `dst`.
void copyRows(const uint8_t* src, uint64_t srcBytesPerLine, uint64_t rowBytes, uint64_t rows, uint8_t* dst)
{
    // Without padding the image is one contiguous block and a single copy does. Otherwise the two
    // offsets drift apart: with lines of 16 bytes and tight rows of 15, row 2 is read at byte 32
    // and written at byte 30.
    if (srcBytesPerLine == rowBytes) {
        std::memcpy(dst, src, rowBytes * rows);
        return;
    }
    for (uint64_t r = 0; r < rows; ++r) {
        std::memcpy(dst + r * rowBytes, src + r * srcBytesPerLine, rowBytes);
    }
}

// Invalidating the range tells the driver that the old content is not needed, so it need not wait
// for a transfer still reading it. If the range cannot be mapped, plain mapping is tried; the
// result can still be null, and callers must check it before they write or unmap.
void* mapForWriting(QOpenGLBuffer& buffer, int size)
{
    void* p = buffer.mapRange(0, size, QOpenGLBuffer::RangeWrite | QOpenGLBuffer::RangeInvalidateBuffer);
    return p != nullptr ? p : buffer.map(QOpenGLBuffer::WriteOnly);
}

std::string hexFormat(KYR::kyrPixelFormat format)
{
    std::ostringstream text;
    // The width applies only to the next output, the number, so the prefix is not padded. A value
    // of 0x1080001 is written as 0x01080001.
    text << "0x" << std::hex << std::setw(8) << std::setfill('0') << format;
    return text.str();
}

} // namespace

// The surface format has to be set before the widget creates its context. m_mvpTransform is a
// child of the widget, while m_widgetToImage gets no parent and is deleted in the destructor.
GLImageView::GLImageView(QWidget* parent, QSize imageSize)
    : QOpenGLWidget(parent)
    , m_mvpTransform(new OpenGLTransform(this))
    , m_widgetToImage(new WidgetToImageOpenGLTransform(nullptr))
    , m_imageSize(imageSize)
{
    QLV::registerViewMetaTypes();
    setFormat(requestedFormat());
    connect(&m_viewrect, &Viewrect::scaleChanged, this, &GLImageView::scaleChanged);
    connect(&m_viewrect, &Viewrect::virtualPosChanged, this, &GLImageView::virtualPosChanged);
    // The view signals itself to change threads: emitted from a stream's thread, the signal is
    // queued to the GUI thread, where the widget lives; emitted on the GUI thread, the slot runs
    // at once.
    connect(this, &GLImageView::requestGUIUpdate, this, &GLImageView::onGUIUpdateRequested);
    connect(this, &GLImageView::updateImageSize, this, &GLImageView::setImageSize);
    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setSingleShot(true);
    m_repaintTimer->setTimerType(Qt::PreciseTimer);
    connect(m_repaintTimer, &QTimer::timeout, this, &GLImageView::deliverPendingUpdate);
    setMouseTracking(true);
    // Image rows run from top to bottom, while OpenGL's y axis points up. Both transforms take the
    // flip, so that a widget position maps back to the pixel drawn there.
    m_mvpTransform->setVerticalFlip(true);
    m_widgetToImage->setVerticalFlip(true);
    m_mvpTransform->setImageSize(m_imageSize);
    m_widgetToImage->setImageSize(m_imageSize);
}

GLImageView::~GLImageView()
{
    // The context outlives this part of the object; it must not call back.
    QObject::disconnect(m_contextConnection);
    // GL objects must go while the context still exists, which is before the base class destructor
    // runs. The shown image is not kept, since nothing will draw it again.
    releaseGLResources(false);
    clearImages();
    delete m_widgetToImage;
}

QSurfaceFormat GLImageView::requestedFormat()
{
    // Worked out once, at the first call, and reused for later views. A context can be created
    // with a lower version than asked for, so the probe checks the version it really got before
    // 3.3 core is requested for the widgets.
    static const QSurfaceFormat format = [] {
        QSurfaceFormat wanted = QSurfaceFormat::defaultFormat();
        wanted.setVersion(3, 3);
        wanted.setProfile(QSurfaceFormat::CoreProfile);
        QOpenGLContext probe;
        probe.setFormat(wanted);
        if (probe.create() && probe.format().version() >= qMakePair(3, 3)) {
            return wanted;
        }
        KLOG_WARNING << "No OpenGL 3.3 core context on this machine; the image view uses the default context.";
        return QSurfaceFormat::defaultFormat();
    }();
    return format;
}

QSize GLImageView::sizeHint() const
{
    return m_imageSize;
}

// ---------------------------------------------------------------- formats

unsigned GLImageView::toOpenGLTextureFormat(KYR::kyrPixelFormat format)
{
    return glFormatOf(format).internalFormat;
}

unsigned GLImageView::toOpenGLPixelFormat(KYR::kyrPixelFormat format)
{
    return glFormatOf(format).pixelFormat;
}

unsigned GLImageView::toOpenGLPixelType(KYR::kyrPixelFormat format)
{
    return glFormatOf(format).pixelType;
}

unsigned GLImageView::getSinglePixelBufferSize(KYR::kyrPixelFormat format)
{
    return glFormatOf(format).bytesPerPixel;
}

unsigned GLImageView::getTextureTargetFromImageInfo(const KYR::kyrImageInfo& info)
{
    // Packed mono needs access to single bytes by index, which a texture buffer offers; the other
    // formats use an ordinary 2D texture.
    return isPackedMono(info.pixelFormat) ? GL_TEXTURE_BUFFER : GL_TEXTURE_2D;
}

// For packed mono this is a count of bytes, not pixels: the whole image as one run, cut at the
// texture buffer limit. A Mono10p image of 1000x4 gives 5000, as four pixels take five bytes.
// setupShaderProgram hands the value to the shader as "twidth".
int64_t GLImageView::getTextureWidthFromImageInfo(const KYR::kyrImageInfo& info, int64_t maxTextureBufferSize)
{
    if (!isPackedMono(info.pixelFormat)) {
        return info.width;
    }
    const double k = info.pixelFormat == Mono10p ? 1.25 : 1.5;
    const auto bytes = static_cast<int64_t>(static_cast<double>(info.width) * info.height * k);
    return std::min(maxTextureBufferSize, bytes);
}

// For packed mono, the number of whole runs of the above width that the image fills. A Mono12p
// image of 1920x1080 has 3110400 bytes; with a limit of 65536 the width is 65536 and the height
// 47.
int64_t GLImageView::getTextureHeightFromImageInfo(const KYR::kyrImageInfo& info, int64_t maxTextureBufferSize)
{
    if (!isPackedMono(info.pixelFormat)) {
        return info.height;
    }
    const double k = info.pixelFormat == Mono10p ? 1.25 : 1.5;
    const int64_t width = getTextureWidthFromImageInfo(info, maxTextureBufferSize);
    // The limit is 0 when the context offers no texture buffers, so the division below must not be
    // reached.
    if (width <= 0) {
        return 0;
    }
    return static_cast<int64_t>(static_cast<double>(info.width) * info.height * k / static_cast<double>(width));
}

// The number of tiles stacked on top of one another so that none is higher than the texture limit;
// the width is not split. A height of 10000 with a limit of 4096 gives 2.44, rounded up to 3. A
// height within the limit, or an unknown limit, gives 1.
uint64_t GLImageView::computeTileCount(uint32_t height, int64_t maxSize)
{
    if (maxSize <= 0 || height <= maxSize) {
        return 1;
    }
    KLOG_DEBUG << "The requested texture size has exceeded the maximum:" << height << ">" << maxSize;
    auto tiles = static_cast<uint64_t>(std::ceil(static_cast<double>(height) / static_cast<double>(maxSize)));
    KLOG_INFO << "- multi-texture rendering (the number of textures: " << tiles << ")";
    // Each tile occupies a texture unit, and setupDefaultShaderProgram has room for kMaxTiles of
    // them, so a larger count is never returned.
    if (tiles > kMaxTiles) {
        KLOG_ERROR << "The image cannot be rendered! Your hardware configuration is not able to create a requested "
                      "amount of textures:"
                   << tiles << ">" << kMaxTiles;
        tiles = 1;
    }
    return tiles;
}

// Builds one quad per tile, from the top of clip space (1) down to the bottom (-1). A vertex has
// six floats: position x, y, z, texture coordinates u, v and the tile's id, so a tile takes 24.
// setupShaderProgram describes the same layout to OpenGL, and the two must change together.
std::vector<float> GLImageView::makeVertexData(uint64_t tiles)
{
    std::vector<float> data;
    data.reserve(tiles * 24);
    const float h = 2.0f / static_cast<float>(tiles);
    for (uint64_t i = 0; i < tiles; ++i) {
        const float bottom = 1.0f - static_cast<float>(i + 1) * h;
        const float top = 1.0f - static_cast<float>(i) * h;
        // Ids run against the drawing order because the transform flips the picture vertically.
        // With two tiles, the quad from y 0 to 1 gets id 1 and the one from -1 to 0 gets id 0;
        // after the flip, tile 0 with the first image rows is on top.
        const float id = static_cast<float>(tiles - 1 - i);
        const float vertices[4][6] = {
            {-1.0f, bottom, 0.0f, 0.0f, 0.0f, id},
            {1.0f, bottom, 0.0f, 1.0f, 0.0f, id},
            {1.0f, top, 0.0f, 1.0f, 1.0f, id},
            {-1.0f, top, 0.0f, 0.0f, 1.0f, id},
        };
        for (const auto& v : vertices) {
            data.insert(data.end(), v, v + 6);
        }
    }
    return data;
}

// Two triangles per quad that share its diagonal. The four vertices of tile 1 start at 4, so its
// indices are 4, 5, 6, 6, 7, 4.
std::vector<uint32_t> GLImageView::makeIndexData(uint64_t tiles)
{
    std::vector<uint32_t> data;
    data.reserve(tiles * 6);
    for (uint32_t i = 0; i < tiles; ++i) {
        const uint32_t b = 4 * i;
        data.insert(data.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
    return data;
}

// A format without a shader of its own gets the background shader, which doubles as the mark for
// "not supported".
std::string GLImageView::getGLShaderForPixelFormat(KYR::kyrPixelFormat format) const
{
    const auto shaders = GLShaders::getFragmentShaders();
    const auto it = shaders.find(format);
    return it != shaders.end() ? it->second : GLShaders::g_fragBackground_glsl;
}

bool GLImageView::isDirectDisplaySupportedForFormat(KYR::kyrPixelFormat format) const
{
    return getGLShaderForPixelFormat(format) != GLShaders::g_fragBackground_glsl;
}

// ---------------------------------------------------------------- intake

void GLImageView::onNewImageData(BaseImageContainerPtr img)
{
    // Null and empty images are turned away before they are counted, so they do not shift the
    // choice of every n-th frame.
    if (!img) {
        return;
    }
    const KYR::kyrImageInfo info = img->imageInfo();
    if (info.width == 0 || info.height == 0) {
        return;
    }
    const uint64_t delivered = m_deliveredFrames.fetch_add(1) + 1;
    // With m_nth at 3, the frames 3, 6 and 9 pass and the others are dropped here, before they can
    // replace a waiting frame.
    if (delivered % m_nth.load() != 0) {
        return;
    }
    // Only the newest frame waits: an older one still waiting is let go at
    // once (and with it, possibly, an SDK buffer), after the lock.
    BaseImageContainerPtr older[2];
    {
        std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
        // The first frame goes to slot 0, later ones alternate between the slots, and in
        // single-slot mode slot 0 is used throughout. Both slots are emptied before the new frame
        // is stored, so at most one frame waits in either mode.
        const int next = (m_slotIndex == -1 || m_singleSlot.load()) ? 0 : 1 - m_slotIndex;
        older[0] = std::move(m_slots[next]);
        older[1] = std::move(m_slots[1 - next]);
        m_slots[next] = std::move(img);
        m_slotIndex = static_cast<int8_t>(next);
        m_latestImageSize = QSize(static_cast<int>(info.width), static_cast<int>(info.height));
    }
    m_uploaded.exchange(false);
    // One request at a time: while one waits, the GUI thread will find this
    // frame (and its size) when it carries the request out.
    const QSize size(static_cast<int>(info.width), static_cast<int>(info.height));
    // The exchange lets only the first of several frames post a request. The frame is already in
    // its slot at this point, and deliverPendingUpdate clears the flag before it reads, so a frame
    // arriving in between is either found by that call or posts a request of its own. The size
    // goes first so that the transforms fit the image when it is painted.
    if (!m_updatePending.exchange(true)) {
        emit updateImageSize(size);
        emit requestGUIUpdate();
    } else if (QThread::currentThread() == thread()) {
        // A frame given on the GUI thread (a still image) takes its size at
        // once, also while a repaint waits for the screen's refresh.
        setImageSize(size);
    }
}

// The shortest time between two repaints for new frames. At 60 Hz the refresh part is floor(16.67)
// = 16 ms; if the last repaint cycle took 30 ms, the paced part of 60 ms wins.
int GLImageView::minimumRepaintIntervalMs() const
{
    const QScreen* shown = screen();
    double rate = shown != nullptr ? shown->refreshRate() : 0.0;
    // Written as a negation so that a NaN rate falls back to 60 as well as zero or a negative one.
    if (!(rate >= 1.0)) {
        rate = 60.0;
    }
    const double refresh = std::floor(1000.0 / std::min(rate, 1000.0));
    // Repaints for new frames take at most half of the GUI thread's time,
    // however long drawing and showing the window take on this machine (a
    // software renderer on a loaded machine may take tens of milliseconds),
    // and the newest frame is shown at least twice a second.
    const double paced = std::min(2.0 * m_repaintCycleMs, 500.0);
    return std::max(1, static_cast<int>(std::max(refresh, paced)));
}

void GLImageView::onGUIUpdateRequested()
{
    if (m_repaintTimer->isActive()) {
        return; // the repaint is already set for the screen's next refresh
    }
    const auto sinceLast = std::chrono::steady_clock::now() - m_lastFrameRepaint;
    const auto interval = std::chrono::milliseconds(minimumRepaintIntervalMs());
    // The cast cuts off the fraction, so one millisecond is added to keep the timer from firing
    // early: with 16 ms wanted and 10.4 ms gone, 5.6 becomes 5 and the timer runs for 6 ms.
    if (sinceLast < interval) {
        // The request stays pending meanwhile, so frames that arrive until
        // then post nothing.
        m_repaintTimer->start(static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(interval - sinceLast).count() + 1));
        return;
    }
    deliverPendingUpdate();
}

void GLImageView::deliverPendingUpdate()
{
    // Cleared before the size is read. If it were cleared afterwards, a frame arriving in between
    // would see a request still pending and post none, and its size could be missed.
    m_updatePending.store(false);
    QSize size;
    {
        std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
        size = m_latestImageSize;
    }
    if (size.isValid() && !size.isEmpty()) {
        setImageSize(size);
    }
    m_lastFrameRepaint = std::chrono::steady_clock::now();
    update();
}

// Takes effect with the next frame delivered. Zero is raised to 1, as onNewImageData divides by
// the value.
void GLImageView::setNthImageToDraw(unsigned n)
{
    // Every frame is drawn at the least.
    m_nth = std::max(1u, n);
}

void GLImageView::useOneBuffer(const bool& on)
{
    m_singleSlot = on;
}

void GLImageView::clearImages()
{
    // Declared before the lock guard, so it is destroyed after it: letting go of a frame can run
    // foreign code, which should not happen under m_sourceMutex. The shown texture is left as it
    // is.
    BaseImageContainerPtr dropped[2]; // let go of after the lock
    std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
    dropped[0] = std::move(m_slots[0]);
    dropped[1] = std::move(m_slots[1]);
}

bool GLImageView::isSourceImageAvailable() const
{
    std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
    return m_slots[0] != nullptr || m_slots[1] != nullptr;
}

// Returns once an upload running in setupTexture or setupMultitexture has ended, since both hold
// m_paintMutex throughout. The mutex is recursive, so a call from within the upload's own thread
// does not block.
void GLImageView::waitForPaint()
{
    std::lock_guard<std::recursive_mutex> lock(m_paintMutex);
}

// Moves the newest frame out, so a frame is uploaded once. Later paints get null until another
// arrives, and drawImage then draws the existing texture again.
BaseImageContainerPtr GLImageView::getSingleNextSourceImage()
{
    std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
    BaseImageContainerPtr frame;
    if (m_slotIndex == 0 || m_slotIndex == 1) {
        frame = std::move(m_slots[m_slotIndex]);
        m_slots[m_slotIndex].reset();
    }
    return frame;
}

BaseImageContainerPtr GLImageView::getNextSourceImage(bool testImage)
{
    if (testImage) {
        return ImgCreator::rgb(512, 512);
    }
    return getSingleNextSourceImage();
}

// ---------------------------------------------------------------- GL set-up

void GLImageView::initializeGL()
{
    initializeOpenGLFunctions();
    QObject::disconnect(m_contextConnection);
    // The connection is direct because the GL objects can be deleted, and the shown image read
    // back, only while the old context is still alive. The earlier connection is dropped first, so
    // the handler does not run for a context already left.
    m_contextConnection = connect(
        context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGLResources(true); },
        Qt::DirectConnection);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_MULTISAMPLE);
    m_mvpTransform->setImageSize(m_imageSize);
    m_widgetToImage->setImageSize(m_imageSize);
    m_viewrect.setBorder(m_mvpTransform->border());
    m_viewrect.setSrcImgSize(m_imageSize);
    m_singleBuffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::PixelUnpackBuffer);
    m_singleBuffer->setUsagePattern(QOpenGLBuffer::StreamDraw);
    m_singleBuffer->create();
    // The limit stays 0 without texture buffers. prepareFrameForUpload therefore asks for their
    // availability first and converts packed frames in that case.
    m_maxTextureBufferSize = 0;
    if (textureBuffersAvailable()) {
        GLint64 value = 0;
        m_core->glGetInteger64v(GL_MAX_TEXTURE_BUFFER_SIZE, &value);
        m_maxTextureBufferSize = value;
    }
}

// Looks up the 3.3 core functions once per context and remembers the answer, also a negative one,
// so the warning appears once. releaseGLResources resets both members, because the function table
// belongs to the context.
bool GLImageView::textureBuffersAvailable()
{
    if (!m_coreChecked) {
        m_coreChecked = true;
        m_core = context() != nullptr ? context()->versionFunctions<QOpenGLFunctions_3_3_Core>() : nullptr;
        if (m_core != nullptr && !m_core->initializeOpenGLFunctions()) {
            m_core = nullptr;
        }
        if (m_core == nullptr) {
            KLOG_WARNING << "The OpenGL context offers no texture buffers; packed monochrome images are converted "
                            "before they are shown.";
        }
    }
    return m_core != nullptr;
}

// Frees what belongs to the context and resets the bookkeeping so that the next paint builds it
// anew. The read-back must come before the buffers are destroyed. It is skipped when a frame is
// already waiting, since that one is newer than the shown image.
void GLImageView::releaseGLResources(bool keepImage)
{
    if (context() == nullptr) {
        return;
    }
    makeCurrent();
    if (keepImage && hasCurrentImage() && !isSourceImageAvailable()) {
        // The context goes (the widget moves to another window): keep the
        // shown image so that the next context shows it again.
        unsigned char* data = nullptr;
        unsigned long length = 0;
        KYR::kyrImageInfo info{};
        getCurrentImageRaw(&data, length, &info);
        if (data != nullptr) {
            auto record = std::make_unique<KYR::kyrNewBufferEventData>();
            record->imageData = data;
            record->imageDataSize = length;
            record->imageInfo = info;
            BaseImageContainerPtr kept = std::make_shared<KYR::OwningRawFrame>(std::move(record));
            std::lock_guard<std::recursive_mutex> lock(m_sourceMutex);
            // getSingleNextSourceImage takes the slot that m_slotIndex names, so the index must
            // follow the kept image into slot 0.
            m_slotIndex = 0;
            m_slots[0].swap(kept); // what the slot held goes after the lock
        }
    }
    // m_program only points into m_programs or at m_debugProgram, so it is cleared before its
    // owners are.
    m_program = nullptr;
    m_programs.clear();
    m_debugProgram.reset();
    m_vertexBuffer.destroy();
    m_indexBuffer.destroy();
    m_vao.destroy();
    // The zeroes force work later: m_vertexTiles makes createVertexBuffer upload the geometry
    // again, the empty m_currentImage makes the next frame count as changed, and the channel count
    // is announced afresh.
    m_vertexTiles = 0;
    if (m_singleTexture != 0) {
        glDeleteTextures(1, &m_singleTexture);
        m_singleTexture = 0;
    }
    if (!m_tileTextures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(m_tileTextures.size()), m_tileTextures.data());
        m_tileTextures.clear();
    }
    deleteTileBuffers();
    m_singleBuffer.reset();
    m_core = nullptr;
    m_coreChecked = false;
    m_currentImage = {0, 0, 0, 0, 0};
    m_channelCount = 0;
    doneCurrent();
}

// Needs a current context. The empty list also has a meaning of its own: getCurrentImageRaw then
// reads the single buffer.
void GLImageView::deleteTileBuffers()
{
    for (auto& buffer : m_tileBuffers) {
        buffer->destroy();
    }
    m_tileBuffers.clear();
}

// ---------------------------------------------------------------- paint

void GLImageView::paintGL()
{
    // The repaint cycle lasts until the event loop runs again: the paint and
    // the window's composition and flush that follow it.
    const auto start = std::chrono::steady_clock::now();
    // A zero timer fires when control is back in the event loop, so the measured time covers more
    // than this method. minimumRepaintIntervalMs uses the result to space the repaints.
    QTimer::singleShot(0, this, [this, start] {
        m_repaintCycleMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    });
    glClearColor(static_cast<float>(m_clearColor.redF()), static_cast<float>(m_clearColor.greenF()),
                 static_cast<float>(m_clearColor.blueF()), static_cast<float>(m_clearColor.alphaF()));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawImage();
    if (m_firstPaint) {
        update();
        m_firstPaint = false;
    }
    emit imagePainted();
}

// Decides what becomes of a frame before GL memory is touched. The result is the frame itself, an
// RGBA8 conversion if its format cannot be shown directly here, or null if its data are too short
// or the conversion fails. An undrawable format comes back as it is, and validateImageInfo keeps
// it from being uploaded.
BaseImageContainerPtr GLImageView::prepareFrameForUpload(BaseImageContainerPtr frame)
{
    frame = QLV::FrameConversion::withStoredLayout(frame);
    const KYR::kyrImageInfo info = frame->imageInfo();
    if (toOpenGLPixelFormat(info.pixelFormat) == 0) {
        return frame; // not drawable; taken from the queue and dropped
    }
    // The upload copies as many bytes as the image description implies, so a buffer shorter than
    // that would be read past its end.
    if (frame->data() == nullptr || !QLV::FrameConversion::fitsData(info, frame->dataSizeBytes())) {
        KLOG_ERROR << "The frame's data (" << frame->dataSizeBytes() << " bytes) do not hold the image it describes ("
                   << info.width << "x" << info.height << ", " << info.bytesPerLine << " bytes per line, format "
                   << hexFormat(info.pixelFormat) << "); it is not shown.";
        return {};
    }
    if (!isDirectDisplaySupportedForFormat(info.pixelFormat)) {
        return frame;
    }
    // The program is built here, ahead of the upload, because a shader that does not compile
    // changes which data must be uploaded. The result is cached, so later frames of the format pay
    // only for a lookup.
    bool convert = programFor(info.pixelFormat, false) == nullptr;
    if (!convert && isPackedMono(info.pixelFormat)) {
        const uint64_t bytes = uploadBytes(info);
        if (!textureBuffersAvailable()) {
            convert = true;
        } else if (bytes > static_cast<uint64_t>(m_maxTextureBufferSize)) {
            KLOG_DEBUG << "The packed image of " << bytes << " bytes exceeds the texture buffer limit of "
                       << m_maxTextureBufferSize << " bytes; it is shown converted.";
            convert = true;
        }
    }
    if (!convert) {
        return frame;
    }
    BaseImageContainerPtr converted = QLV::FrameConversion::convertToRGBA8Frame(*frame);
    if (!converted) {
        KLOG_ERROR << "The frame of pixel format " << hexFormat(info.pixelFormat) << " could not be converted for display.";
    }
    return converted;
}

// The order matters: the tile count is needed to judge whether textures must be rebuilt and how
// much geometry to make, and the upload sets m_currentImage, from which the shader is chosen.
// Without a new frame the upload is skipped and the last textures are drawn again.
void GLImageView::drawImage()
{
    BaseImageContainerPtr frame = getNextSourceImage(false);
    if (frame) {
        frame = prepareFrameForUpload(std::move(frame));
    }
    setupTextureNumber(frame);

    KYR::kyrImageInfo info{0, 0, 0, 0, 0};
    bool rebuild = false;
    if (frame) {
        info = frame->imageInfo();
        // Textures are rebuilt when size or format differ, and also when those needed now do not
        // exist, as after a change of context.
        rebuild = hasSourceImageInfoChanged(info)
                  || (m_tileCount > 1 ? m_tileTextures.size() != m_tileCount : m_singleTexture == 0);
    }
    createVertexBuffer();
    if (frame && validateImageInfo(info)) {
        if (isMultitextured()) {
            setupMultitexture(frame, rebuild);
        } else {
            setupTexture(frame, rebuild);
        }
    }
    // m_currentImage is passed and not info, which stays zero on a paint without a new frame.
    setupShaderProgram(m_currentImage, rebuild, false);
    if (m_program == nullptr) {
        updateFps();
        return;
    }
    m_vertexBuffer.bind();
    m_vao.bind();
    m_indexBuffer.bind();
    const unsigned target = getTextureTargetFromImageInfo(m_currentImage);
    if (isMultitextured()) {
        for (size_t i = 0; i < m_tileTextures.size(); ++i) {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
            glBindTexture(target, m_tileTextures[i]);
        }
    } else if (m_singleTexture != 0) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, m_singleTexture);
    }
    // The null pointer is an offset of 0 into the bound index buffer; a tile has six indices.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * m_tileCount), GL_UNSIGNED_INT, nullptr);
    updateFps();
}

// Counts paints, including those that zooming or panning causes, and renews the rate after more
// than a second: 25 paints in 1250 ms give 25 / 1250 * 1000 = 20. Until then the previous rate
// stays on show.
void GLImageView::updateFps()
{
    m_fps.count += 1.0;
    const int64_t ms = m_fps.interval.elapsedMs();
    if (ms > 1000) {
        m_fps.fps = m_fps.count / static_cast<double>(ms) * 1000.0;
        m_fps.count = 0.0;
        m_fps.interval.restart();
    }
    m_shownFps = std::max(0.0, m_fps.fps);
}

void GLImageView::setupTextureNumber(const BaseImageContainerPtr& frame)
{
    // Without a new frame the count must stay as it is, since it belongs to the textures about to
    // be drawn again.
    if (!frame) {
        return;
    }
    const KYR::kyrImageInfo info = frame->imageInfo();
    if (isPackedMono(info.pixelFormat)) {
        // Packed images live in one texture buffer, whose limit is not the
        // 2D texture size.
        m_tileCount = 1;
        return;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    m_tileCount = computeTileCount(info.height, maxSize);
}

// The line length is left out on purpose for unpacked images: m_currentImage holds the tight
// length after an upload, so a source with padded lines would differ at every frame and rebuild
// its texture each time.
bool GLImageView::hasSourceImageInfoChanged(const KYR::kyrImageInfo& info) const
{
    return info.width != m_currentImage.width || info.height != m_currentImage.height
           || info.pixelFormat != m_currentImage.pixelFormat;
}

bool GLImageView::validateImageInfo(const KYR::kyrImageInfo& info)
{
    return info.width != 0 && info.height != 0 && info.bytesPerLine != 0 && info.channels != 0
           && toOpenGLPixelFormat(info.pixelFormat) != 0;
}

// The count follows from the GL layout and not from info.channels, so RGB10p32, uploaded as RGBA,
// is announced as 4. The signal is sent only when the number changes.
void GLImageView::checkAndEmitChannelChange(const BaseImageContainerPtr& frame)
{
    int n = 0;
    switch (toOpenGLPixelFormat(frame->imageInfo().pixelFormat)) {
    case GL_RED: n = 1; break;
    case GL_RGB: n = 3; break;
    case GL_RGBA: n = 4; break;
    default: return;
    }
    if (n != m_channelCount) {
        m_channelCount = n;
        emit numberOfChannelsChanged(n);
    }
}

// Uploads a frame that fits one texture. On a rebuild, storage and texture are made for the new
// size; otherwise both are reused and only the content changes. The lock is held to the end so
// that waitForPaint can wait for it.
void GLImageView::setupTexture(const BaseImageContainerPtr& frame, bool rebuild)
{
    if (!frame || !m_singleBuffer) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_paintMutex);
    const KYR::kyrImageInfo info = frame->imageInfo();
    const auto w = static_cast<int>(getTextureWidthFromImageInfo(info, m_maxTextureBufferSize));
    const auto h = static_cast<int>(getTextureHeightFromImageInfo(info, m_maxTextureBufferSize));
    const unsigned target = getTextureTargetFromImageInfo(info);
    if (rebuild) {
        checkAndEmitChannelChange(frame);
        // Tile buffers left from a higher image would make the read-back take its data from them
        // instead of the single buffer.
        deleteTileBuffers();
        const auto size = static_cast<int>(uploadBytes(info));
        m_singleBuffer->bind();
        // The size must match exactly and not merely suffice, because getCurrentImageRaw takes the
        // buffer's size as the length of the image.
        if (m_singleBuffer->size() != size) {
            m_singleBuffer->allocate(size);
        }
        // Must be released before the texture is created: with an unpack buffer bound, the null
        // data pointer in createTexture would mean offset 0 in that buffer instead of "no data".
        m_singleBuffer->release();
        createTexture(static_cast<int>(info.width), static_cast<int>(info.height), target, info, true);
    }
    // A taken frame is always new: upload it whatever the flag says, so that
    // a frame that arrives during this upload cannot be skipped.
    copyInputDataToOpenGLBuffer(frame);
    setTextureOfOpenGLBuffer(w, h, target, info.pixelFormat);
    m_uploaded = true;
    m_currentImage = info;
    if (!isPackedMono(info.pixelFormat)) {
        // The buffer received tight rows, so the recorded line length must say so, or the
        // read-back would step through them with the source's padding. Packed images were copied
        // with their own line length and keep it.
        m_currentImage.bytesPerLine = static_cast<uint32_t>(tightRowBytes(info));
    }
}

void GLImageView::createTexture(int width, int height, unsigned target, const KYR::kyrImageInfo& info, bool recreate)
{
    if (m_singleTexture != 0 && !recreate) {
        return;
    }
    if (m_singleTexture != 0) {
        glDeleteTextures(1, &m_singleTexture);
        m_singleTexture = 0;
    }
    glGenTextures(1, &m_singleTexture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, m_singleTexture);
    // Only a 2D texture gets storage here; a texture buffer takes its storage from glTexBuffer in
    // setTextureOfOpenGLBuffer.
    if (target == GL_TEXTURE_2D) {
        const GLFormat gl = glFormatOf(info.pixelFormat);
        // The default minifying filter expects mipmaps, and without them the texture would be
        // incomplete and could not be sampled. Nearest filtering also keeps single pixels distinct
        // when zoomed in.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glTexImage2D(target, 0, static_cast<GLint>(gl.internalFormat), width, height, 0, gl.pixelFormat, gl.pixelType,
                     nullptr);
    }
    glBindTexture(target, 0);
}

// Relies on setupTexture having allocated the buffer for this size. Packed data go over in one
// block with their line length, other formats row by row without padding.
void GLImageView::copyInputDataToOpenGLBuffer(const BaseImageContainerPtr& frame)
{
    const KYR::kyrImageInfo info = frame->imageInfo();
    const uint64_t bytes = uploadBytes(info);
    m_singleBuffer->bind();
    auto* dst = static_cast<uint8_t*>(mapForWriting(*m_singleBuffer, static_cast<int>(bytes)));
    if (dst != nullptr) {
        if (isPackedMono(info.pixelFormat)) {
            std::memcpy(dst, frame->data(), bytes);
        } else {
            copyRows(frame->data(), info.bytesPerLine, tightRowBytes(info), info.height, dst);
        }
        m_singleBuffer->unmap();
    }
    m_singleBuffer->release();
}

// Makes the buffer's content available to the shader. For a 2D texture the pixels are transferred
// from the buffer; for packed mono the texture is attached to the buffer and reads its storage
// directly.
void GLImageView::setTextureOfOpenGLBuffer(int width, int height, unsigned target, KYR::kyrPixelFormat format)
{
    const GLFormat gl = glFormatOf(format);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(target, m_singleTexture);
    m_singleBuffer->bind();
    if (target == GL_TEXTURE_BUFFER) {
        if (textureBuffersAvailable()) {
            m_core->glTexBuffer(GL_TEXTURE_BUFFER, gl.internalFormat, m_singleBuffer->bufferId());
        }
    } else {
        // Rows are tight, while OpenGL by default expects them to start at multiples of 4. An RGB8
        // image 5 pixels wide has rows of 15 bytes and would be sheared.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (format == RGB10p32) {
            // The three values are stored most significant byte first.
            glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
        }
        // With the unpack buffer bound, the last argument is an offset into it, so null means its
        // beginning.
        glTexSubImage2D(target, 0, 0, 0, width, height, gl.pixelFormat, gl.pixelType, nullptr);
        if (format == RGB10p32) {
            // The swap setting belongs to the context and would otherwise reverse the bytes of
            // later 16-bit uploads too.
            glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        }
    }
    m_singleBuffer->release();
    glBindTexture(target, 0);
}

// Creates empty buffer objects, one per tile; setupMultitexture gives them their storage.
void GLImageView::setupPixelBuffers()
{
    deleteTileBuffers();
    for (uint64_t i = 0; i < m_tileCount; ++i) {
        auto buffer = std::make_unique<QOpenGLBuffer>(QOpenGLBuffer::PixelUnpackBuffer);
        buffer->setUsagePattern(QOpenGLBuffer::StreamDraw);
        buffer->create();
        m_tileBuffers.push_back(std::move(buffer));
    }
}

// The counterpart of setupTexture for images higher than the texture limit. The tiles are equally
// high: 10001 rows in 3 tiles give 3333 rows each, so 9999 rows are uploaded.
void GLImageView::setupMultitexture(const BaseImageContainerPtr& frame, bool rebuild)
{
    if (!frame) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(m_paintMutex);
    const KYR::kyrImageInfo info = frame->imageInfo();
    const unsigned target = getTextureTargetFromImageInfo(info);
    const uint64_t n = m_tileCount;
    const uint64_t tileRows = info.height / n;
    const auto tileBytes = static_cast<int>(tileRows * tightRowBytes(info));
    if (rebuild) {
        checkAndEmitChannelChange(frame);
        setupPixelBuffers();
        for (auto& buffer : m_tileBuffers) {
            buffer->bind();
            if (buffer->size() != tileBytes) {
                buffer->allocate(tileBytes);
            }
            buffer->release();
        }
        createTextures(static_cast<int>(info.width), static_cast<int>(info.height), n, target, info);
    }
    m_uploaded = true;
    copyInputDataToOpenGLBuffers(frame);
    setTextureOfOpenGLBuffers(static_cast<int>(info.width), static_cast<int>(tileRows), target, info.pixelFormat);
    m_currentImage = info;
    m_currentImage.bytesPerLine = static_cast<uint32_t>(tightRowBytes(info));
}

// Tile i is set up on texture unit i, the same order in which drawImage binds the tiles and the
// shader's "textures" array numbers them. The height divided by n must equal the tile rows used
// for the upload.
void GLImageView::createTextures(int width, int height, uint64_t n, unsigned target, const KYR::kyrImageInfo& info)
{
    if (!m_tileTextures.empty()) {
        glDeleteTextures(static_cast<GLsizei>(m_tileTextures.size()), m_tileTextures.data());
        m_tileTextures.clear();
    }
    const GLFormat gl = glFormatOf(info.pixelFormat);
    for (uint64_t i = 0; i < n; ++i) {
        GLuint name = 0;
        glGenTextures(1, &name);
        m_tileTextures.push_back(name);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(target, name);
        if (target == GL_TEXTURE_BUFFER) {
            glBindTexture(target, 0);
            continue;
        }
        glTexImage2D(target, 0, static_cast<GLint>(gl.internalFormat), width, static_cast<int>(height / n), 0,
                     gl.pixelFormat, gl.pixelType, nullptr);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glBindTexture(target, 0);
    }
    // The active unit is context state, and code that binds a texture without choosing a unit
    // expects the first.
    glActiveTexture(GL_TEXTURE0);
}

void GLImageView::copyInputDataToOpenGLBuffers(const BaseImageContainerPtr& frame)
{
    const KYR::kyrImageInfo info = frame->imageInfo();
    const uint64_t rowBytes = tightRowBytes(info);
    const uint64_t tileRows = info.height / m_tileBuffers.size();
    for (size_t i = 0; i < m_tileBuffers.size(); ++i) {
        QOpenGLBuffer& buffer = *m_tileBuffers[i];
        buffer.bind();
        auto* dst = static_cast<uint8_t*>(mapForWriting(buffer, static_cast<int>(tileRows * rowBytes)));
        if (dst != nullptr) {
            // The source offset uses the frame's own line length, padding included, while the tile
            // is written tight. With 3333 rows per tile and lines of 16 bytes, tile 1 starts at
            // byte 53328.
            copyRows(frame->data() + i * tileRows * info.bytesPerLine, info.bytesPerLine, rowBytes, tileRows, dst);
            buffer.unmap();
        }
        buffer.release();
    }
}

void GLImageView::setTextureOfOpenGLBuffers(int width, int tileHeight, unsigned target, KYR::kyrPixelFormat format)
{
    const GLFormat gl = glFormatOf(format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (format == RGB10p32) {
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_TRUE);
    }
    // Bounded by both lists, so a tile is uploaded only if it has a buffer and a texture.
    for (size_t i = 0; i < m_tileBuffers.size() && i < m_tileTextures.size(); ++i) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        glBindTexture(target, m_tileTextures[i]);
        m_tileBuffers[i]->bind();
        if (target == GL_TEXTURE_BUFFER) {
            if (textureBuffersAvailable()) {
                m_core->glTexBuffer(GL_TEXTURE_BUFFER, gl.internalFormat, m_tileBuffers[i]->bufferId());
            }
        } else {
            glTexSubImage2D(target, 0, 0, 0, width, tileHeight, gl.pixelFormat, gl.pixelType, nullptr);
        }
        m_tileBuffers[i]->release();
        glBindTexture(target, 0);
    }
    if (format == RGB10p32) {
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    }
    glActiveTexture(GL_TEXTURE0);
}

// Leaves the vertex array and both buffers bound. setupShaderProgram depends on that, because
// setAttributeBuffer refers to the vertex buffer bound at the time, and the vertex array remembers
// the index buffer bound while it is active.
void GLImageView::createVertexBuffer()
{
    if (!m_vao.isCreated()) {
        m_vao.create();
    }
    m_vao.bind();
    const int tiles = static_cast<int>(m_tileCount);
    if (!m_vertexBuffer.isCreated()) {
        m_vertexBuffer.create();
    }
    m_vertexBuffer.bind();
    if (!m_indexBuffer.isCreated()) {
        m_indexBuffer.create();
    }
    m_indexBuffer.bind();
    // The quads depend on nothing but the tile count; zoom and position go through the matrix, so
    // the geometry is rarely uploaded again.
    if (m_vertexTiles != tiles) {
        const std::vector<float> vertices = makeVertexData(m_tileCount);
        const std::vector<uint32_t> indices = makeIndexData(m_tileCount);
        m_vertexBuffer.allocate(vertices.data(), static_cast<int>(vertices.size() * sizeof(float)));
        m_indexBuffer.allocate(indices.data(), static_cast<int>(indices.size() * sizeof(uint32_t)));
        m_vertexTiles = tiles;
    }
}

// Returns the program of a format, building it at first use; null means that it could not be
// built. The caller gets a plain pointer, while m_programs or m_debugProgram keeps ownership.
QOpenGLShaderProgram* GLImageView::programFor(KYR::kyrPixelFormat format, bool debug)
{
    if (debug && m_debugProgram) {
        return m_debugProgram.get();
    }
    if (!debug) {
        const auto it = m_programs.find(format);
        if (it != m_programs.end()) {
            return it->second.get();
        }
    }
    const std::string fragment = debug ? GLShaders::g_fragDEBUG_glsl : getGLShaderForPixelFormat(format);
    auto program = std::make_unique<QOpenGLShaderProgram>();
    bool ok = program->addShaderFromSourceCode(QOpenGLShader::Vertex, QByteArray::fromStdString(GLShaders::g_vert_glsl))
              && program->addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray::fromStdString(fragment));
    if (ok) {
        // Locations take effect only when the program is linked, so they are bound first. The
        // numbers match those that setupShaderProgram enables.
        program->bindAttributeLocation("vertex", 0);
        program->bindAttributeLocation("texCoord", 1);
        program->bindAttributeLocation("texId", 2);
        ok = program->link();
    }
    if (!ok) {
        KLOG_ERROR << "The shader program for pixel format " << hexFormat(format)
                   << " could not be built; its frames are shown as 32-bit RGB images. "
                   << program->log().trimmed().toStdString();
        program.reset();
    }
    QOpenGLShaderProgram* result = program.get();
    if (debug) {
        m_debugProgram = std::move(program);
    } else {
        // A failure is stored as well, as a null entry. Later frames of the format then go
        // straight to conversion instead of compiling and logging again.
        m_programs[format] = std::move(program);
    }
    return result;
}

void GLImageView::setupDefaultShaderProgram(const KYR::kyrImageInfo& info, bool rebuild, bool debug)
{
    // A change of format or tile count comes with rebuild set, so the program and its texture
    // units can stay until then.
    if (m_program != nullptr && !rebuild) {
        return;
    }
    m_program = programFor(info.pixelFormat, debug);
    if (m_program == nullptr) {
        return;
    }
    m_program->bind();
    GLint units[kMaxTiles];
    const int n = static_cast<int>(std::min<uint64_t>(m_tileCount, kMaxTiles));
    for (int i = 0; i < n; ++i) {
        // Sampler i reads texture unit i, where drawImage binds tile i.
        units[i] = i;
    }
    m_program->setUniformValueArray("textures", units, n);
}

void GLImageView::setupShaderProgram(const KYR::kyrImageInfo& info, bool rebuild, bool debug)
{
    setupDefaultShaderProgram(info, rebuild, debug);
    if (m_program == nullptr) {
        return;
    }
    m_program->bind();
    for (int location = 0; location < 3; ++location) {
        m_program->enableAttributeArray(location);
    }
    // The stride is 24 bytes: the position takes bytes 0 to 11, the texture coordinates 12 to 19
    // and the tile id 20 to 23, as written by makeVertexData.
    constexpr int stride = 6 * sizeof(float);
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 3, stride);
    m_program->setAttributeBuffer(1, GL_FLOAT, 3 * sizeof(float), 2, stride);
    m_program->setAttributeBuffer(2, GL_FLOAT, 5 * sizeof(float), 1, stride);
    // Set at each paint, since zooming, panning and resizing change the matrix without a rebuild.
    m_program->setUniformValue("MVP", m_mvpTransform->transformMatrix());
    switch (info.pixelFormat) {
    case Mono10:
    case Mono12:
    case Mono10p:
    case Mono12p:
        // The extra sizes are given for the 10- and 12-bit mono formats only. For Mono10 and
        // Mono12 "twidth" equals the image width; for the packed ones it is a number of bytes.
        m_program->setUniformValue("twidth", static_cast<GLint>(getTextureWidthFromImageInfo(info, m_maxTextureBufferSize)));
        m_program->setUniformValue("iwidth", static_cast<GLint>(info.width));
        m_program->setUniformValue("iheight", static_cast<GLint>(info.height));
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- read-back

bool GLImageView::hasCurrentImage() const
{
    return (m_singleTexture != 0 && m_singleBuffer && m_singleBuffer->isCreated())
           || (!m_tileTextures.empty() && !m_tileBuffers.empty());
}

KYR::kyrImageInfo GLImageView::getCurrentImageInfo() const
{
    return m_currentImage;
}

// Copies the shown image out of the pixel buffers, in the layout m_currentImage describes. If
// *data is null, an array is made with new[] and belongs to the caller. If nothing can be read,
// *data and *info stay untouched, so a caller that passes null can test for null afterwards.
void GLImageView::getCurrentImageRaw(unsigned char** data, unsigned long& length, KYR::kyrImageInfo* info)
{
    if (data == nullptr || context() == nullptr) {
        return;
    }
    // Called from releaseGLResources, the context is already current and must stay so for the
    // deletions that follow; it is therefore released only if it was made current here.
    const bool switchContext = QOpenGLContext::currentContext() != context();
    if (switchContext) {
        makeCurrent();
    }
    if (m_tileBuffers.empty()) {
        if (m_singleBuffer && m_singleBuffer->isCreated() && m_singleBuffer->bind()) {
            const auto size = static_cast<unsigned long>(m_singleBuffer->size());
            const void* src = size > 0 ? m_singleBuffer->mapRange(0, static_cast<int>(size), QOpenGLBuffer::RangeRead)
                                       : nullptr;
            if (src != nullptr) {
                if (*data == nullptr || length < size) {
                    *data = new unsigned char[size];
                    length = size;
                }
                std::memcpy(*data, src, size);
                if (info != nullptr) {
                    *info = m_currentImage;
                }
                m_singleBuffer->unmap();
            }
            m_singleBuffer->release();
        }
    } else {
        const uint64_t n = m_tileBuffers.size();
        const uint64_t rowBytes = m_currentImage.bytesPerLine;
        const uint64_t tileRows = m_currentImage.height / n;
        // The buffer holds every row of the image; the rows below the last
        // whole tile are not drawn and stay zero.
        const uint64_t needed = std::max<uint64_t>(tileRows * rowBytes * n, rowBytes * m_currentImage.height);
        for (uint64_t i = 0; i < n; ++i) {
            QOpenGLBuffer& buffer = *m_tileBuffers[i];
            if (!buffer.bind()) {
                continue;
            }
            const int size = buffer.size();
            const void* src = size > 0 ? buffer.mapRange(0, size, QOpenGLBuffer::RangeRead) : nullptr;
            if (src != nullptr) {
                // The array is made when the first tile has been mapped, so a failed read-back
                // allocates nothing. Later tiles find it large enough and are added at their own
                // offsets.
                if (*data == nullptr || length < needed) {
                    *data = new unsigned char[needed]();
                    length = static_cast<unsigned long>(needed);
                }
                if (m_currentImage.height >= n) {
                    std::memcpy(*data + i * tileRows * rowBytes, src, std::min<uint64_t>(size, tileRows * rowBytes));
                }
                if (info != nullptr) {
                    *info = m_currentImage;
                }
                buffer.unmap();
            }
            buffer.release();
        }
    }
    if (switchContext) {
        doneCurrent();
    }
}

// Gives the shown image as a QImage, or a null QImage if there is none, its format has no match
// below or the read-back fails. A frame converted for display comes back as the RGBA8 image that
// was uploaded.
QImage GLImageView::getCurrentImage()
{
    if (m_singleTexture == 0 && m_tileTextures.empty()) {
        return QImage();
    }
    const KYR::kyrPixelFormat format = m_currentImage.pixelFormat;
    QImage::Format qformat = QImage::Format_Invalid;
    bool wide = false; // 16-bit samples of RGB10/12 and RGBa10/12
    switch (format) {
    case Mono8: qformat = QImage::Format_Grayscale8; break;
    case Mono10:
    case Mono12:
    case Mono16: qformat = QImage::Format_Grayscale16; break;
    case RGB8: qformat = QImage::Format_RGB888; break;
    case BGR8: qformat = QImage::Format_BGR888; break;
    case RGBa8: qformat = QImage::Format_RGBA8888; break;
    case RGB10:
    case RGB12:
        qformat = QImage::Format_RGBX64;
        wide = true;
        break;
    case RGBa10:
    case RGBa12:
        qformat = QImage::Format_RGBA64;
        wide = true;
        break;
    default: return QImage();
    }
    makeCurrent();
    unsigned char* data = nullptr;
    unsigned long length = 0;
    KYR::kyrImageInfo info{};
    getCurrentImageRaw(&data, length, &info);
    doneCurrent();
    if (data == nullptr) {
        return QImage();
    }
    const int w = static_cast<int>(info.width);
    const int h = static_cast<int>(info.height);
    if (!wide) {
        // The QImage uses the array without copying it and deletes it through the cleanup function
        // once the last image sharing it is gone. Below, the samples are copied, so the array is
        // deleted there.
        return QImage(data, w, h, static_cast<int>(info.bytesPerLine), qformat,
                      [](void* p) { delete[] static_cast<unsigned char*>(p); }, data);
    }
    // 10- and 12-bit samples in the low bits of 16-bit words become full
    // 16-bit samples of a 64-bit QImage.
    const unsigned shift = (format == RGB10 || format == RGBa10) ? 6 : 4;
    const unsigned maxValue = (format == RGB10 || format == RGBa10) ? 1023 : 4095;
    const int samples = (format == RGB10 || format == RGB12) ? 3 : 4;
    QImage image(w, h, qformat);
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = data + static_cast<size_t>(y) * info.bytesPerLine;
        auto* dst = reinterpret_cast<uint16_t*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                // The fourth sample of a format with three is the filler of RGBX64 and has to be
                // fully opaque.
                uint16_t v = 0xFFFF;
                if (c < samples) {
                    const unsigned raw = src[(x * samples + c) * 2] | (src[(x * samples + c) * 2 + 1] << 8);
                    // Clamping first keeps stray high bits from being shifted out: a 10-bit sample
                    // that reads 2000 becomes 1023 and stays white instead of turning darker.
                    v = static_cast<uint16_t>(std::min(raw, maxValue) << shift);
                }
                dst[x * 4 + c] = v;
            }
        }
    }
    delete[] data;
    return image;
}

// Maps a widget position to image pixels. It agrees with the picture because m_widgetToImage
// receives the same size, scale and position changes as the drawing matrix.
QPoint GLImageView::getTransformedPos(const QPoint& p) const
{
    if (p == QPoint(0, 0)) {
        return p;
    }
    const QVector4D v = m_widgetToImage->transformMatrix() * QVector4D(static_cast<float>(p.x()), static_cast<float>(p.y()), 0.0f, 1.0f);
    return QPoint(static_cast<int>(v.x()), static_cast<int>(v.y()));
}

// The byte at which a pixel begins, for rows without padding. In a Mono12p image 640 wide, pixel
// (3, 2) lies at 640 * 2 * 1.5 = 1920 plus 4.5 cut to 4, thus 1924. Formats not listed have one
// byte per channel, so the channel count serves as the pixel size.
int64_t GLImageView::getPixelMemoryOffset(const QPoint& p, KYR::kyrImageInfo info)
{
    double b = info.channels;
    switch (info.pixelFormat) {
    case Mono12p: b = 1.5; break;
    case Mono10p: b = 1.25; break;
    case Mono10:
    case Mono12:
    case Mono16: b = 2.0; break;
    case RGB10p32: b = 4.0; break;
    case RGB10:
    case RGB12: b = 6.0; break;
    case RGBa10:
    case RGBa12: b = 8.0; break;
    default: break;
    }
    return static_cast<int64_t>(static_cast<double>(info.width) * p.y() * b) + static_cast<int64_t>(p.x() * b);
}

// ---------------------------------------------------------------- zoom

void GLImageView::setFitToWindow(bool fit)
{
    if (fit == m_fitToWindow) {
        return;
    }
    m_fitToWindow = fit;
    if (fit) {
        m_viewrect.fitToBorder(size());
    }
}

// Fits the image once and leaves the mode alone, so a later resize does not refit it unless the
// mode is on.
void GLImageView::onFitToViewRect()
{
    m_viewrect.fitToBorder(size());
}

// Zooms so that the image point under pos stays where it is. Fit mode is left first, or the next
// resize would undo the zoom.
void GLImageView::zoom(double factor, const QPoint& pos)
{
    setFitToWindow(false);
    const double s0 = m_viewrect.scale();
    const QPoint v = m_viewrect.virtualPos();
    m_viewrect.zoom(factor);
    const double s1 = m_viewrect.scale();
    // The distance from the pixel's centre to the image origin grows with the scale. With the
    // origin at 0, pos at 99 and a scale tripled, x is 99.5 - 99.5 * 3 = -199. The ratio uses the
    // scale read back, so it holds whatever scale m_viewrect settles on.
    const double x = pos.x() + 0.5 + (v.x() - pos.x() - 0.5) * s1 / s0;
    const double y = pos.y() + 0.5 + (v.y() - pos.y() - 0.5) * s1 / s0;
    m_viewrect.setVirtualPos(QPoint(qRound(x), qRound(y)));
}

void GLImageView::zoom(double factor)
{
    // The overload adds half a pixel, so width - 1 gives the true centre: a width of 801 gives 400
    // and thus 400.5.
    zoom(factor, QPoint((width() - 1) / 2, (height() - 1) / 2));
}

void GLImageView::onMouseWheel(QEvent* event)
{
    if (event == nullptr || event->type() != QEvent::Wheel) {
        return;
    }
    if (m_singleTexture == 0 && m_tileTextures.empty()) {
        return;
    }
    auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint angle = wheel->angleDelta();
    const int d = angle.y() != 0 ? angle.y() : angle.x();
    // The exponential makes steps multiply, so one notch forward and one back cancel out. A usual
    // notch is 120, which gives exp(0.05), about 5 percent.
    const double factor = std::exp(d / 2400.0);
    const QPointF pos = wheel->position();
    zoom(factor, QPoint(qRound(pos.x()), qRound(pos.y())));
}

void GLImageView::wheelEvent(QWheelEvent* e)
{
    // The owner zooms (onMouseWheel); the wheel must not also scroll the
    // scroll area around the view.
    e->accept();
}

// The transforms get the size first, because the border handed to m_viewrect is worked out from
// it, and fitting needs the new border. The source size is compared separately, as m_viewrect can
// lag behind even when m_imageSize already matches.
void GLImageView::setImageSize(QSize size)
{
    if (size != m_imageSize) {
        m_imageSize = size;
        m_mvpTransform->setImageSize(size);
        m_widgetToImage->setImageSize(size);
        m_viewrect.setBorder(m_mvpTransform->border());
        if (m_fitToWindow) {
            m_viewrect.fitToBorder(this->size());
        }
    }
    if (size != m_viewrect.srcImgSize()) {
        m_viewrect.setSrcImgSize(size);
    }
}

// Both matrices must change together; otherwise getTransformedPos would name another pixel than
// the one drawn under the pointer. The same holds for virtualPosChanged.
void GLImageView::scaleChanged(float scale)
{
    m_mvpTransform->setScale(scale);
    m_widgetToImage->setScale(scale);
    update();
}

void GLImageView::virtualPosChanged(const QPoint& vpos)
{
    m_mvpTransform->setVirtualPos(vpos);
    m_widgetToImage->setVirtualPos(vpos);
    update();
}

void GLImageView::showEvent(QShowEvent* e)
{
    QOpenGLWidget::showEvent(e);
    // A repaint asked for while the view was hidden did nothing, and showing
    // it again only composes the last drawing: a frame that came meanwhile
    // is drawn now.
    if (isSourceImageAvailable()) {
        update();
    }
}

void GLImageView::resizeEvent(QResizeEvent* e)
{
    // The base class comes first, as it adapts the framebuffer to the new size.
    QOpenGLWidget::resizeEvent(e);
    m_mvpTransform->setWidgetSize(e->size());
    m_widgetToImage->setWidgetSize(e->size());
    // The first resize of a widget carries an invalid old size of -1. The image is fitted then
    // even without fit mode, so that it starts fully in view; later resizes keep the user's zoom
    // unless the mode is on.
    if (e->oldSize().width() < 0 || e->oldSize().height() < 0 || m_fitToWindow) {
        m_viewrect.fitToBorder(size());
    }
}
