/*
 * Shows one data stream in a panel: an image or a plot in the middle, with selectors and read-outs
 * around it. Frame records arrive on the delivering thread, which stores them under m_readoutMutex
 * and touches no widget; a timer on the GUI thread writes the newest one into the fields. A change
 * of view type cuts the old viewer's connections, builds the new viewer and connects it, in that
 * order. The pixel values under the mouse are read again after each mouse move and each paint. The
 * start and stop of grabbing lock and free the selectors.
 */
#include "display/CentralDisplay.h"

#include "display/CentralViewer.h"
#include "display/DisplayResources.h"
#include "display/PlotViewers.h"
#include "views/GLImageView.h"
#include "views/ImageOptions.h"
#include "views/ImageViewScrolled.h"
#include "views/PixelFormats.h"
#include "widgets/FlowLayout.h"
#include "widgets/SharedIcons.h"

#include "core/Log.h"
#include "kyrFeatures.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

// Numbers the panels in the order they are made. It is a plain integer, so panels must be made on
// one thread, as Qt asks of widgets anyway.
uint64_t CentralDisplay::s_id = 0;

namespace {

// Indexed by ViewType, with an empty text in front of the first real type. The selector's entries
// have to be spelt the same, since both directions of the conversion compare exactly.
const char* const kViewTypeTexts[] = {"", "All Channel", "Single Channel", "Horizontal Line Plot",
                                      "Vertical Line Plot", "Histogram"};
const char* const kChannelTexts[] = {"red", "green", "blue"};

// Built on first use, so a lookup can be set before the first panel exists and whatever the order
// in which static objects are initialised.
CentralDisplay::DeviceHandleLookup& handleLookup()
{
    static CentralDisplay::DeviceHandleLookup lookup;
    return lookup;
}

// Space a line edit keeps on each side of its text, and its cursor's width.
constexpr int kLineEditTextMargin = 2;
constexpr int kLineEditCursorWidth = 1;

// A half is rounded up (towards positive infinity).
int roundHalfUp(double value)
{
    // Negative values follow the same rule: -0.5 gives 0 and -1.5 gives -1, where std::round would
    // give -1 and -2.
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

// The order of the steps matters. setupUi() makes the widgets the rest works on, and the mouse
// read-out must exist before setupLineEditSizes() measures its fields and before
// initializeCentralViewerObjects() connects it.
CentralDisplay::CentralDisplay(const std::shared_ptr<ConfigData>& config, const QStringList& dataStreamNames,
                               const QString& dataStreamName, const ViewType& viewType, QWidget* parent,
                               const QString& channel, const QString& devSerialNumber)
    : QWidget(parent),
      m_dataStreamNames(dataStreamNames),
      m_currentDataStreamName(dataStreamName),
      m_viewType(viewType),
      m_config(config),
      m_devSerialNumber(devSerialNumber)
{
    m_id = s_id++;
    m_interval.restart();
    // A layout item has no parent object. The row owns it while m_spacerInRow is true and the
    // panel owns it otherwise; the destructor relies on that flag.
    m_trailingSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    // However fast frames come, the image row is redrawn at this pace only;
    // while none come, the timer rests.
    m_readoutTimer = new QTimer(this);
    m_readoutTimer->setInterval(kReadoutIntervalMs);
    connect(m_readoutTimer, &QTimer::timeout, this, &CentralDisplay::refreshFrameInfos);

    initDisplayResources();
    setupUi(this);
    // The form makes its icons for every panel: the panels draw the
    // program's shared ones instead (see sharedIcon).
    for (auto entry : {std::make_pair(static_cast<QAbstractButton*>(pb_imageOptions), ":/options.png"),
                       std::make_pair(static_cast<QAbstractButton*>(pb_options), ":/options.png"),
                       std::make_pair(static_cast<QAbstractButton*>(pb_enableCalc), ":/enableCalc.png"),
                       std::make_pair(static_cast<QAbstractButton*>(pushButton_3), ":/plus.png"),
                       std::make_pair(static_cast<QAbstractButton*>(resetView_btn), ":/reset.png"),
                       std::make_pair(static_cast<QAbstractButton*>(fitToScreen_btn), ":/fit.png"),
                       std::make_pair(static_cast<QAbstractButton*>(saveImage_btn), ":/res/img/save.png")}) {
        entry.first->setIcon(sharedIcon(QString::fromLatin1(entry.second)));
    }
    actionReset_View->setIcon(sharedIcon(QStringLiteral(":/reset.png")));
    actionFill_Screen->setIcon(sharedIcon(QStringLiteral(":/fit.png")));
    actionSave_Image->setIcon(sharedIcon(QStringLiteral(":/res/img/save.png")));
    scrollArea_3->setBackgroundRole(QPalette::Light);
    updateSourceList();
    setupUIInternal();

    m_mousePositionWidget = new MousePositionWidget(this);
    m_mouseEventFilter = new MousePositionWidget::MouseMoveEventFilter(m_mousePositionWidget, this);

    setupLineEditSizes();
    initializeViewer();
    initializeCentralViewerObjects();

    for (QWidget* widget : {static_cast<QWidget*>(label_3), static_cast<QWidget*>(line_2),
                            static_cast<QWidget*>(line_3), static_cast<QWidget*>(line_4),
                            static_cast<QWidget*>(line_5), static_cast<QWidget*>(pb_enableCalc),
                            static_cast<QWidget*>(pb_options), static_cast<QWidget*>(pb_zoomWindow)}) {
        widget->hide();
    }
    // Hidden and disabled together: onViewTypeChanged() reads the enabled state to learn whether
    // the selector still has to be shown.
    if (m_viewType != VIEW_TYPE_SINGLE_CHANNEL) {
        cb_selectChannel->hide();
        cb_selectChannel->setEnabled(false);
    }
    m_selChannel = CHANNEL_RED;
    if (!channel.isEmpty()) {
        // For a single-channel panel the box was filled by initializeCentralViewerObjects(), so
        // the search has to come after it. A name that is not in the box leaves the selection as
        // it is.
        const int index = cb_selectChannel->findText(channel, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            cb_selectChannel->setCurrentIndex(index);
        }
        line_2->show();
    }

    // Made last, so that setupConnections() gets a finished panel. It is created without a parent,
    // and the destructor deletes it.
    m_imageOptions = new QLV::ImageOptions();
    m_imageOptions->setupConnections(this);
}

// The connections are cut before the read-out is deleted, because their slots use it. The event
// filter has to come off the view before it is deleted itself, and the viewer goes after both.
CentralDisplay::~CentralDisplay()
{
    delete m_imageOptions;
    m_imageOptions = nullptr;
    for (const QMetaObject::Connection& connection : m_viewerConnections) {
        disconnect(connection);
    }
    m_viewerConnections.clear();
    if (m_filteredView != nullptr) {
        m_filteredView->removeEventFilter(m_mouseEventFilter);
    }
    delete m_mouseEventFilter;
    m_mouseEventFilter = nullptr;
    delete m_mousePositionWidget;
    m_mousePositionWidget = nullptr;
    setCentralViewer(nullptr);
    if (!m_spacerInRow) {
        delete m_trailingSpacer; // otherwise the row owns it
    }
    m_trailingSpacer = nullptr;
}

void CentralDisplay::setupNetworkRow()
{
    networkStatusBar = new FlowLayout(networkInfosContainer, kReadoutRowHeight);
    networkStatusBar->setObjectName(QStringLiteral("networkStatusBar"));
    networkStatusBar->setContentsMargins(0, 0, 0, 0);
    networkStatusBar->setSpacing(4);
    networkStatusBar->addWidget(labelFrameID);
    networkStatusBar->addWidget(lineEditFrameID);
    const std::tuple<QFrame*, QLabel*, QLineEdit*> groups[] = {
        {line_15, labelFrameTime, lineEditFrameTime},       {line_6, labelTransferSpeed, lineEditTxSpeed},
        {line_11, labelAcquiredPckts, lineEditAcquiredPckts}, {line_12, labelLostPckts, lineEditLostPckts},
        {line_13, labelDrawnImgs, lineEditDrawnImgs},       {line_14, labelDroppedImgs, lineEditDroppedImgs},
    };
    // The frame id stands first without a separator; each of these six groups brings its own in
    // front, which updateNetworkInfos() can hide together with the label and the field.
    for (const auto& [separator, label, field] : groups) {
        networkStatusBar->addSeparator(separator);
        networkStatusBar->addWidget(label);
        networkStatusBar->addWidget(field);
    }
    // The row wraps at the visible width, also when the image row makes
    // the area wider than that.
    scrollArea->viewport()->installEventFilter(this);
    // Each further line needs more height, so the scroll area is fitted again whenever the row
    // wraps differently.
    connect(networkStatusBar, &FlowLayout::lineCountChanged, this, &CentralDisplay::fitReadoutHeight);
}

// The event is passed on in either case: swallowing the viewport's resize would keep the scroll
// area from handling it.
bool CentralDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scrollArea->viewport() && event->type() == QEvent::Resize) {
        networkStatusBar->setWrapWidth(static_cast<QResizeEvent*>(event)->size().width());
    }
    return QWidget::eventFilter(watched, event);
}

// The selectors are connected while no viewer exists yet, which is why initializeViewer() blocks
// their signals when it sets the starting entries.
void CentralDisplay::setupUIInternal()
{
    connect(cb_source, &QComboBox::currentTextChanged, this, &CentralDisplay::onSourceChanged);
    connect(cb_viewType, &QComboBox::currentTextChanged, this, &CentralDisplay::onViewTypeChanged);
    connect(cb_selectChannel, &QComboBox::currentTextChanged, this, &CentralDisplay::onSelChannelChanged);
    connect(pushButton_3, &QPushButton::clicked, this, &CentralDisplay::onPlusClicked);

    setupNetworkRow();
    QSizePolicy policy = networkInfosContainer->sizePolicy();
    // A hidden row must take no room, because the area's height is worked out from the visible
    // rows alone.
    policy.setRetainSizeWhenHidden(false);
    networkInfosContainer->setSizePolicy(policy);
    networkInfosContainer->hide();

    // Stands in these fields until the first figures arrive.
    for (QLineEdit* field : {lineEditTxSpeed, lineEditAcquiredPckts, lineEditLostPckts, lineEditDrawnImgs,
                             lineEditDroppedImgs}) {
        field->setText(QStringLiteral("N/A"));
    }

    // The buttons just trigger the actions, and each viewer is connected to the actions, so a
    // change of viewer does not concern the buttons.
    addAction(actionReset_View);
    addAction(actionFill_Screen);
    addAction(actionSave_Image);
    connect(fitToScreen_btn, &QAbstractButton::clicked, actionFill_Screen, &QAction::trigger);
    connect(resetView_btn, &QAbstractButton::clicked, actionReset_View, &QAction::trigger);
    connect(saveImage_btn, &QAbstractButton::clicked, actionSave_Image, &QAction::trigger);
    verticalLayout->addStretch();
    // A button does not follow the action it triggers, so the enabled state is copied on each
    // change. This has to be connected before the setEnabled(false) below, so that the button is
    // switched off with the action.
    connect(actionSave_Image, &QAction::changed, this,
            [this]() { saveImage_btn->setEnabled(actionSave_Image->isEnabled()); });
    actionSave_Image->setEnabled(false);
}

// ---------------------------------------------------------------- names

QString CentralDisplay::viewTypeString(ViewType type)
{
    // The table is indexed directly, so a value outside it has to be turned away first; it gives
    // an empty text.
    if (type < VIEW_TYPE_ALL_CHANNEL || type > VIEW_TYPE_HISTOGRAM) {
        return QString();
    }
    return QString::fromLatin1(kViewTypeTexts[type]);
}

// Reverses viewTypeString() and minds the case: "Histogram" is found, "histogram" gives
// VIEW_TYPE_UNKNOWN.
ViewType CentralDisplay::stringToViewType(const QString& text)
{
    for (int type = VIEW_TYPE_ALL_CHANNEL; type <= VIEW_TYPE_HISTOGRAM; ++type) {
        if (text == QLatin1String(kViewTypeTexts[type])) {
            return static_cast<ViewType>(type);
        }
    }
    return VIEW_TYPE_UNKNOWN;
}

QString CentralDisplay::selChanString(ChannelType channel)
{
    if (channel < CHANNEL_RED || channel > CHANNEL_BLUE) {
        return QString();
    }
    return QString::fromLatin1(kChannelTexts[channel]);
}

ChannelType CentralDisplay::stringToSelChan(const QString& text)
{
    for (int channel = CHANNEL_RED; channel <= CHANNEL_BLUE; ++channel) {
        if (text == QLatin1String(kChannelTexts[channel])) {
            return static_cast<ChannelType>(channel);
        }
    }
    return CHANNEL_RED;
}

// ---------------------------------------------------------------- sources

void CentralDisplay::updateSourceList()
{
    // Clearing and refilling changes the current text. Without the blocker onSourceChanged() would
    // run and announce a stream that nobody chose.
    const QSignalBlocker blocker(cb_source);
    cb_source->clear();
    cb_source->addItems(m_dataStreamNames);
}

void CentralDisplay::addDataStreamToList(const QString& name)
{
    m_dataStreamNames.append(name);
    updateSourceList();
}

void CentralDisplay::remDataStreamFromList(const QString& name)
{
    // Takes out the first match only: of two equal names one stays, and a name that is not in the
    // list changes nothing.
    m_dataStreamNames.removeOne(name);
    updateSourceList();
}

// ---------------------------------------------------------------- viewer

void CentralDisplay::setCentralViewer(CentralViewer* viewer)
{
    // Going on with the same pointer would delete the viewer that is to stay.
    if (viewer == m_viewer) {
        return;
    }
    CentralViewer* old = nullptr;
    {
        // Without a mutex the lock stays empty and guards nothing. With one, the swap waits until
        // a thread that is using the viewer has let go of it.
        std::unique_lock<std::recursive_mutex> lock;
        if (m_viewerMutex != nullptr) {
            lock = std::unique_lock<std::recursive_mutex>(*m_viewerMutex);
        }
        old = m_viewer.data();
        m_viewer = viewer;
    }
    if (old == nullptr) {
        return;
    }
    // No frame reaches the old viewer any more: it goes without the lock,
    // which the listeners take on the grab threads. It leaves with its
    // sub-window, so that the area never keeps empty sub-windows.
    QPointer<QMdiSubWindow> subWindow = qobject_cast<QMdiSubWindow*>(old->parentWidget());
    delete old;
    // The QPointer is null if the sub-window went together with the viewer. A sub-window that
    // holds the new viewer as well is kept.
    if (subWindow != nullptr && (m_viewer == nullptr || subWindow != m_viewer->parentWidget())) {
        mdiArea->removeSubWindow(subWindow);
        delete subWindow;
    }
}

// Needs m_viewer to be set. The sub-window becomes the viewer's parent, and that is how
// setCentralViewer() and setSubWin() find it again.
void CentralDisplay::addViewerSubWindow()
{
    QMdiSubWindow* subWindow = mdiArea->addSubWindow(m_viewer);
    // Frameless before it is maximised: a sub-window with a frame that is
    // maximised inside a main window moves its window icon and buttons into
    // the main window's menu bar, where they stay when the frame goes.
    subWindow->setWindowFlags(Qt::FramelessWindowHint);
    // Without an icon of its own a sub-window takes a new copy of the
    // style's.
    subWindow->setWindowIcon(sharedStandardIcon(QStyle::SP_TitleBarMenuButton));
    subWindow->show();
    subWindow->showMaximized();
    mdiArea->setViewMode(QMdiArea::SubWindowView);
}

// Both image types use the same class; what a single channel needs in addition is connected in
// initializeCentralViewerObjects(). For an unknown type an error is logged and m_viewer is not
// touched.
void CentralDisplay::createViewerWidget()
{
    CentralViewer* viewer = nullptr;
    switch (m_viewType) {
    case VIEW_TYPE_ALL_CHANNEL:
    case VIEW_TYPE_SINGLE_CHANNEL:
        viewer = new ImageViewScrolled(m_config);
        break;
    case VIEW_TYPE_HORIZONTAL_LINE_PLOT:
    case VIEW_TYPE_VERTICAL_LINE_PLOT:
    case VIEW_TYPE_HISTOGRAM:
        viewer = DisplayPlots::create(m_viewType, m_config);
        break;
    default:
        break;
    }
    if (viewer == nullptr) {
        KYR_LOG(error) << "Unknown View Type!";
        return;
    }
    // m_viewer has to be the new viewer before the next call, which wraps whatever m_viewer points
    // to. The old viewer and its sub-window are deleted here.
    setCentralViewer(viewer);
    addViewerSubWindow();
}

// Returns null when there is no viewer to wrap; otherwise the title goes to the sub-window that
// has just become the viewer's parent.
QMdiSubWindow* CentralDisplay::setSubWin(ImageViewScrolled*, const QString& title)
{
    if (m_viewer == nullptr) {
        return nullptr;
    }
    addViewerSubWindow();
    QMdiSubWindow* subWindow = qobject_cast<QMdiSubWindow*>(m_viewer->parentWidget());
    if (subWindow != nullptr) {
        subWindow->setWindowTitle(title);
    }
    return subWindow;
}

void CentralDisplay::initializeViewer()
{
    {
        // The starting entries are no choice of the user: unblocked, they would make the panel
        // announce a change of stream and view type while it is still being built. A name the
        // boxes do not hold leaves them as they are.
        const QSignalBlocker sourceBlocker(cb_source);
        const QSignalBlocker viewBlocker(cb_viewType);
        const int source = cb_source->findText(m_currentDataStreamName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (source >= 0) {
            cb_source->setCurrentIndex(source);
        }
        const int view = cb_viewType->findText(viewTypeString(m_viewType), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (view >= 0) {
            cb_viewType->setCurrentIndex(view);
        }
        createViewerWidget();
    }
}

// Connects the current viewer with the panel. Each connection made here goes into
// m_viewerConnections, since a lambda can be disconnected by its handle alone. One left out
// between two objects that outlive the viewer, such as the read-out and the panel, would be made a
// second time for the next viewer and run its slot twice.
void CentralDisplay::initializeCentralViewerObjects()
{
    if (m_viewer == nullptr) {
        if (!isImageViewType()) {
            scrollArea->hide();
            m_mousePositionWidget->hide();
        }
        return;
    }
    QVector<QMetaObject::Connection>& c = m_viewerConnections;
    GLImageView* view = m_viewer->getGLImgView();
    MousePositionWidget* readout = m_mousePositionWidget;

    // The position has to be stored before it is turned into pixel values. The connection is
    // direct because the event is valid only while the signal is being sent.
    c << connect(readout, &MousePositionWidget::mouseMove, this,
                 [this](QEvent* event) {
                     setPositionOnMouseMove(event);
                     setTransformedMousePosition();
                 },
                 Qt::DirectConnection);
    if (view != nullptr) {
        // m_filteredView remembers which view carries the filter, so that it can be taken off that
        // view even if m_viewer has changed meanwhile.
        view->installEventFilter(m_mouseEventFilter);
        m_filteredView = view;
        // A new image under a resting mouse changes the values as well, so they are read again
        // after each paint.
        c << connect(view, &GLImageView::imagePainted, this, [this]() { setTransformedMousePosition(); },
                     Qt::DirectConnection);
    }
    c << connect(actionSave_Image, &QAction::triggered, m_viewer.data(), &CentralViewer::saveCurrentImage);

    if (isImageViewType()) {
        if (view != nullptr) {
            c << connect(readout, &MousePositionWidget::mouseWheel, view, &GLImageView::onMouseWheel);
            c << connect(view->viewrect(), &Viewrect::zoomValueChanged, this, &CentralDisplay::onZoomValueChanged);
            c << connect(view, &GLImageView::numberOfChannelsChanged, readout,
                         &MousePositionWidget::onNumChannelsChanged);
        }
        auto* imageView = qobject_cast<ImageViewScrolled*>(m_viewer.data());
        if (m_viewType == VIEW_TYPE_SINGLE_CHANNEL) {
            // No frame has told the number of channels yet, so -1 asks the device for its pixel
            // format. The first numberOfChannelsChanged refills the box from the real count.
            fillChannelTypes(-1);
            if (imageView != nullptr) {
                // Queued, so that the box is refilled on the panel's own thread, whichever thread
                // reports the change.
                c << connect(imageView, &ImageViewScrolled::numberOfChannelsChanged, this,
                             [this](int channels) { fillChannelTypes(channels); }, Qt::QueuedConnection);
                c << connect(cb_selectChannel, &QComboBox::currentTextChanged, this,
                             [this, imageView](const QString& text) {
                                 imageView->setSingleChannelType(
                                     static_cast<SingleChannelType>(stringToSingleChannelType(text)));
                                 emit viewTypeChanged(text);
                             });
            }
            // fillChannelTypes() blocks the box's signals, so its current entry is announced by
            // hand here. Without this the new view would not be told which channel to show.
            emit cb_selectChannel->currentTextChanged(cb_selectChannel->currentText());
        }
        // The spacer has to stay last in the row: it is taken out, the read-out is added, and the
        // spacer goes in again behind it. The flag follows each move, because it tells who owns
        // the spacer.
        if (m_spacerInRow) {
            imageInfoStatusBar->removeItem(m_trailingSpacer);
            m_spacerInRow = false;
        }
        imageInfoStatusBar->addWidget(readout);
        imageInfoStatusBar->addItem(m_trailingSpacer);
        m_spacerInRow = true;
        if (imageView != nullptr) {
            // Counted on the delivering thread: no event per frame.
            c << connect(imageView, &ImageViewScrolled::newImageInfo, this, &CentralDisplay::onNewImageInfoData,
                         Qt::DirectConnection);
            // A frame shown again (a step through the frame burst) is shown,
            // not counted.
            c << connect(imageView, &ImageViewScrolled::updateImageInfo, this,
                         &CentralDisplay::onUpdateImageInfoData, Qt::DirectConnection);
        }
        scrollArea->show();
        readout->show();
    } else {
        scrollArea->hide();
        readout->hide();
        c << DisplayPlots::connect(m_viewType, m_viewer.data(), readout, this);
    }

    if (view != nullptr) {
        Viewrect* rect = view->viewrect();
        c << connect(actionReset_View, &QAction::triggered, rect, [rect]() { rect->fitToImageSize(); });
        c << connect(actionFill_Screen, &QAction::triggered, view, [view]() { view->onFitToViewRect(); });
    }
    c << connect(scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
                 &CentralDisplay::onScrollbarRangeChanged);
}

// Closes the viewer and cuts it off but does not delete it; setCentralViewer() does that when the
// next one takes its place. The filter is removed here, as the closed view lives on until then.
// The spacer stays in the row with its flag set.
void CentralDisplay::destroyCentralViewerObjects()
{
    if (m_viewer != nullptr) {
        m_viewer->close();
    }
    for (const QMetaObject::Connection& connection : m_viewerConnections) {
        disconnect(connection);
    }
    m_viewerConnections.clear();
    if (m_filteredView != nullptr) {
        m_filteredView->removeEventFilter(m_mouseEventFilter);
        m_filteredView = nullptr;
    }
    if (isImageViewType() && m_mousePositionWidget != nullptr) {
        imageInfoStatusBar->removeWidget(m_mousePositionWidget);
    }
}

// Replaces the viewer by a fresh one of the same type, using the same three steps as a change of
// view type.
void CentralDisplay::resetCentralViewer()
{
    destroyCentralViewerObjects();
    createViewerWidget();
    initializeCentralViewerObjects();
    if (getCurrentViewTypeStr() == QLatin1String("All Channel")) {
        // Default-built records put the fields back to their starting values. The frame number is
        // not among them: updateFrameInfos() takes it from m_frameCounter, which keeps counting.
        updateFrameInfos(FrameInfoData());
        updateNetworkInfos(DataTransferStats());
        lineEditZoom->clear();
    }
}

// ---------------------------------------------------------------- selectors

void CentralDisplay::onSourceChanged(QString text)
{
    emit dataStreamChanged(text);
}

void CentralDisplay::onViewTypeChanged(QString text)
{
    const ViewType type = stringToViewType(text);
    // Setting up a single-channel viewer may enable the selector already;
    // whether it still has to be shown is decided by its state before.
    const bool selectorWasOff = !cb_selectChannel->isEnabled();
    if (type != m_viewType) {
        // The old viewer is taken down while m_viewType still names its type, because that decides
        // whether the read-out leaves the image row. The new type has to be set before the next
        // two calls, which build and connect by it.
        destroyCentralViewerObjects();
        m_viewType = type;
        createViewerWidget();
        initializeCentralViewerObjects();
    }
    if (m_viewType == VIEW_TYPE_SINGLE_CHANNEL) {
        if (selectorWasOff) {
            line_2->show();
            label_3->show();
            cb_selectChannel->setEnabled(true);
            cb_selectChannel->show();
        }
    } else {
        line_2->hide();
        label_3->hide();
        cb_selectChannel->setEnabled(false);
        cb_selectChannel->hide();
    }
    emit viewTypeChanged(text);
}

void CentralDisplay::onSelChannelChanged(QString text)
{
    m_selChannel = stringToSelChan(text);
    // Reached with the box still disabled when initializeCentralViewerObjects() announces the
    // first channel of a new single-channel view.
    if (m_viewType == VIEW_TYPE_SINGLE_CHANNEL && !cb_selectChannel->isEnabled()) {
        cb_selectChannel->setEnabled(true);
    }
    emit selChannelChanged(text);
}

// ---------------------------------------------------------------- read-outs

void CentralDisplay::onZoomValueChanged(float zoom)
{
    // The value is a percentage already: 100 is shown as "100.0%".
    lineEditZoom->setText(QString::number(static_cast<double>(zoom), 'f', 1) + QLatin1Char('%'));
}

void CentralDisplay::onPlusClicked()
{
    const bool scrollBarVisible = scrollArea->horizontalScrollBar()->isVisible();
    if (networkInfosContainer->isVisible()) {
        pushButton_3->setIcon(sharedIcon(QStringLiteral(":/plus.png")));
        networkInfosContainer->hide();
        scrollArea->setFixedHeight(scrollBarVisible ? 40 : 20);
    } else {
        pushButton_3->setIcon(sharedIcon(QStringLiteral(":/minus.png")));
        networkInfosContainer->show();
        scrollArea->setFixedHeight(scrollBarVisible ? 60 : 40);
    }
    // Setting the height resizes the area and so lays out the row shown or
    // hidden just now, which may bring up or take away the scroll bar: the
    // range rule then ran inside the call above, whose second half put back
    // the height it started with. The rule has the last word.
    const QScrollBar* bar = scrollArea->horizontalScrollBar();
    onScrollbarRangeChanged(bar->minimum(), bar->maximum());
}

// One row for the image values, one more if the scroll bar has anything to scroll, and one for
// each line of the visible network row. A scroll bar and a network row wrapped into two lines make
// four rows.
void CentralDisplay::onScrollbarRangeChanged(int min, int max)
{
    int height = kReadoutRowHeight;
    if (min > 0 || max > 0) {
        height += kReadoutRowHeight;
    }
    if (networkInfosContainer->isVisible()) {
        height += kReadoutRowHeight * networkStatusBar->lineCount();
    }
    scrollArea->setFixedHeight(height);
}

// Runs the same rule with the scroll bar's present range, for changes that come from the network
// row and not from the bar.
void CentralDisplay::fitReadoutHeight()
{
    const QScrollBar* bar = scrollArea->horizontalScrollBar();
    onScrollbarRangeChanged(bar->minimum(), bar->maximum());
}

// Returns at once when there is no viewer, or when the viewer has no GLImageView.
void CentralDisplay::waitForViewerPaint() const
{
    GLImageView* view = m_viewer != nullptr ? m_viewer->getGLImgView() : nullptr;
    if (view != nullptr) {
        view->waitForPaint();
    }
}

void CentralDisplay::onGrabbingStart()
{
    // Lets statistics through again; onGrabbingStop() had closed the display to records of the
    // last acquisition.
    m_statisticsFinal = false;
    {
        // The three values describe one measuring window and are changed on the delivering thread
        // too, so they are reset under one lock. Otherwise a frame could be counted into a
        // half-reset window.
        std::lock_guard<std::mutex> lock(m_readoutMutex);
        m_interval.restart();
        m_fps = 0.0;
        m_fpsWindowCount = 0.0;
    }
    waitForViewerPaint();
    lineEditFPS->setText(QStringLiteral("0.0(0.0)"));
    // Locked until onGrabbingStop(): during an acquisition neither the stream nor the view type
    // can be changed from the panel, and no image can be saved.
    actionSave_Image->setEnabled(false);
    cb_source->setEnabled(false);
    cb_viewType->setEnabled(false);
}

void CentralDisplay::onGrabbingStop()
{
    waitForViewerPaint();
    refreshFrameInfos(); // the last frames of the acquisition
    // The statistics thread reports once a second: its last record may be
    // up to a second old. The stream has stopped, its counters are final.
    KYR::kyrAcquistionStatistics stats{};
    // The record is shown first and the flag set afterwards; from then on onNewAcquisitionStats()
    // drops what was still on its way. Without a reader, or when reading fails, the flag stays
    // false and late records are still shown.
    if (m_statisticsReader && m_statisticsReader(stats)) {
        showAcquisitionStats(stats);
        m_statisticsFinal = true;
    }
    actionSave_Image->setEnabled(true);
    cb_source->setEnabled(true);
    cb_viewType->setEnabled(true);
}

// Runs on the delivering thread for each new frame, so it changes plain members under the lock and
// leaves the widgets to the timer.
void CentralDisplay::onNewImageInfoData(KYR::kyrImageInfo imageInfo, int frameID, int64_t timeStamp,
                                        double fpsDrawing)
{
    std::lock_guard<std::mutex> lock(m_readoutMutex);
    m_fpsWindowCount += 1.0;
    const int64_t elapsed = m_interval.elapsedMs();
    // The rate is the mean over a window of at least one second: 90 frames in 1200 ms give 90 /
    // 1200 * 1000 = 75. Until the first window is full it stays at the 0 set by onGrabbingStart().
    if (elapsed >= 1000) {
        m_fps = m_fpsWindowCount / static_cast<double>(elapsed) * 1000.0;
        m_fpsWindowCount = 0.0;
        m_interval.restart();
    }
    m_frameCounter += 1;
    recordFrameInfo(imageInfo, frameID, timeStamp, fpsDrawing);
}

void CentralDisplay::onUpdateImageInfoData(KYR::kyrImageInfo imageInfo, int frameID, int64_t timeStamp,
                                           double fpsDrawing)
{
    std::lock_guard<std::mutex> lock(m_readoutMutex);
    recordFrameInfo(imageInfo, frameID, timeStamp, fpsDrawing);
}

// The caller must hold m_readoutMutex; locking it again here would hang, since a std::mutex cannot
// be taken twice by one thread. Each record replaces the one before: of ten new frames between two
// ticks the last is shown, while m_frameCounter has counted all ten.
void CentralDisplay::recordFrameInfo(const KYR::kyrImageInfo& imageInfo, int frameID, int64_t timeStamp,
                                     double fpsDrawing)
{
    m_frameInfo.frameId = frameID;
    m_frameInfo.width = imageInfo.width;
    m_frameInfo.height = imageInfo.height;
    m_frameInfo.timeStamp = timeStamp;
    m_frameInfo.fps = std::max(0.0, m_fps);
    m_frameInfo.fpsDrawing = fpsDrawing;
    // Kept for showAcquisitionStats(), which works out the transfer speed from the size of one
    // frame.
    m_lastImageInfo = imageInfo;
    if (!m_frameInfoPending) {
        // The first frame since the last refresh: the timer may rest. It is
        // started on the GUI thread; a panel deleted meanwhile takes the
        // call with it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_readoutTimer->isActive()) {
                    m_readoutTimer->start();
                }
            },
            Qt::QueuedConnection);
    }
    // Stays set until refreshFrameInfos() has taken the record, so at most one start call is
    // posted per refresh and the event queue does not grow with the frame rate.
    m_frameInfoPending = true;
}

void CentralDisplay::refreshFrameInfos()
{
    // The record is copied under the lock and shown after it is released. updateFrameInfos() takes
    // the same mutex through frameCounter(), so calling it inside the block would deadlock, and
    // the delivering thread would have to wait for the widgets.
    FrameInfoData shown;
    {
        std::lock_guard<std::mutex> lock(m_readoutMutex);
        if (!m_frameInfoPending) {
            // Nothing came since the last tick. A frame that comes after
            // this check starts the timer again.
            m_readoutTimer->stop();
            return;
        }
        m_frameInfoPending = false;
        shown = m_frameInfo;
    }
    updateFrameInfos(shown);
}

// Returns a copy, as the next frame may overwrite the record once the lock is released.
FrameInfoData CentralDisplay::frameInfo() const
{
    std::lock_guard<std::mutex> lock(m_readoutMutex);
    return m_frameInfo;
}

int64_t CentralDisplay::frameCounter() const
{
    std::lock_guard<std::mutex> lock(m_readoutMutex);
    return m_frameCounter;
}

void CentralDisplay::updateFrameCounter(int n)
{
    {
        std::lock_guard<std::mutex> lock(m_readoutMutex);
        // Counting goes on from n with the next new frame. The lock ends before the field is
        // written, so no frame waits for the widget.
        m_frameCounter = n;
    }
    showFrameCounter(n);
}

void CentralDisplay::showFrameCounter(int64_t n)
{
    lineEditFrameNr->setText(QString::number(static_cast<int>(n)));
}

void CentralDisplay::updateFrameInfos(const FrameInfoData& info)
{
    // Shown, not stored again: frames counted meanwhile must not get lost.
    showFrameCounter(frameCounter());
    lineEditFrameID->setText(QString::number(info.frameId));
    lineEditImageSize->setText(QString::number(info.width) + QStringLiteral(" x ") + QString::number(info.height));
    lineEditFrameTime->setText(QString::number(info.timeStamp));
    lineEditFPS->setText(QStringLiteral("%1 (%2)")
                             .arg(QString::number(info.fps, 'f', 1), QString::number(info.fpsDrawing, 'f', 1)));
    // Draws the field at once, where setText() alone leaves it to the next paint event.
    lineEditFPS->repaint();
}

void CentralDisplay::onNewAcquisitionStats(KYR::kyrAcquistionStatistics stats)
{
    if (m_statisticsFinal) {
        return; // sent before the stop: older than the counts shown
    }
    showAcquisitionStats(stats);
}

void CentralDisplay::showAcquisitionStats(const KYR::kyrAcquistionStatistics& stats)
{
    // A hidden row saves the work, and m_transferStats keeps the values of the last record that
    // was shown.
    if (!networkInfosContainer->isVisible()) {
        return;
    }
    double fps = 0.0;
    uint64_t imageBytes = 0;
    {
        // The rate and the frame size are taken together, since the delivering thread may change
        // both between two reads.
        std::lock_guard<std::mutex> lock(m_readoutMutex);
        fps = m_fps;
        // 64 bits: a frame may be larger than 4 GiB.
        imageBytes = static_cast<uint64_t>(m_lastImageInfo.bytesPerLine) * m_lastImageInfo.height;
    }
    // Bits per frame times frames per second, in units of 1e9: frames of 2000000 bytes at a rate
    // of 50 give 50 * 2000000 * 8 / 1e9 = 0.8.
    m_transferStats.transferSpeed = std::max(0.0, fps) * static_cast<double>(imageBytes) * 8.0 / 1e9;
    // The counts are made signed because updateNetworkInfos() takes a negative one as not
    // reported.
    m_transferStats.numUnderrun = static_cast<int64_t>(stats.numUnderrun);
    m_transferStats.frameLoss = static_cast<int64_t>(stats.frameLoss);
    m_transferStats.numDelivered = static_cast<int64_t>(stats.numDelivered);
    m_transferStats.packetsReceived = static_cast<int64_t>(stats.paketsReceived);
    m_transferStats.packetsLost = static_cast<int64_t>(stats.paketLoss);
    updateNetworkInfos(m_transferStats);
}

void CentralDisplay::updateNetworkInfos(const DataTransferStats& stats) const
{
    lineEditTxSpeed->setText(QString::number(stats.transferSpeed, 'f', 2));
    lineEditDrawnImgs->setText(QString::number(stats.numDelivered));
    // A negative value hides the whole group, its separator included, so that no two separators
    // end up side by side. Zero is a real count and is shown.
    const auto showGroup = [](int64_t value, QWidget* separator, QWidget* label, QLineEdit* field) {
        const bool shown = value >= 0;
        separator->setVisible(shown);
        label->setVisible(shown);
        field->setVisible(shown);
        if (shown) {
            field->setText(QString::number(value));
        }
    };
    showGroup(stats.packetsReceived, line_11, labelAcquiredPckts, lineEditAcquiredPckts);
    showGroup(stats.packetsLost, line_12, labelLostPckts, lineEditLostPckts);
    // Few producers report "FrameLoss"; every one counts its underruns,
    // the frames lost for want of a buffer.
    showGroup(stats.frameLoss >= 0 ? stats.frameLoss : stats.numUnderrun, line_14, labelDroppedImgs,
              lineEditDroppedImgs);
}

void CentralDisplay::setupLineEditSizes()
{
    // One font, that of the frame time field, is measured for all the fields sized here.
    const QFontMetrics metrics(lineEditFrameTime->font());
    const auto fix = [&metrics](QLineEdit* field, const QString& sample) {
        // The sample's width and what a line edit keeps around its text:
        // without it the first digits of the longest texts were cut off.
        const QMargins text = field->textMargins();
        const QMargins contents = field->contentsMargins();
        int frame = 0;
        if (field->hasFrame()) {
            QStyleOptionFrame option;
            option.initFrom(field);
            frame = 2 * field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
        }
        // The bounding box covers the drawn digits and the advance covers the room up to the next
        // character. Either can be the wider one, so the larger of the two is taken.
        field->setFixedWidth(std::max(metrics.boundingRect(sample).width(), metrics.horizontalAdvance(sample)) +
                             2 * kLineEditTextMargin + kLineEditCursorWidth + text.left() + text.right() +
                             contents.left() + contents.right() + frame);
    };
    // Twenty digits hold the largest unsigned 64-bit number, 18446744073709551615, as well as the
    // lowest signed one with its minus sign.
    fix(lineEditFrameTime, QStringLiteral("00000000000000000000"));
    fix(lineEditFPS, QStringLiteral("0000.0 (0000.0)"));
    // Every count the field shows (a 32-bit number): at line-scan rates
    // seven digits are passed within minutes.
    fix(lineEditFrameNr, QStringLiteral("0000000000"));
    fix(lineEditImageSize, QStringLiteral("000000 x 000000"));
    fix(lineEditZoom, QStringLiteral("00000.0%"));
    // The network row: the frame id as the view reports it (a 32-bit
    // number), the stream's counters, which run for days.
    fix(lineEditFrameID, QStringLiteral("-0000000000"));
    fix(lineEditTxSpeed, QStringLiteral("00000.00"));
    for (QLineEdit* field : {lineEditAcquiredPckts, lineEditLostPckts, lineEditDrawnImgs, lineEditDroppedImgs}) {
        fix(field, QStringLiteral("000000000000"));
    }
    // The panel's own fields are sized by now; what follows needs the read-out, which the
    // constructor makes before it calls this method.
    if (m_mousePositionWidget == nullptr) {
        KYR_LOG(error) << "Mouse widget is empty!";
        return;
    }
    MousePositionWidget* w = m_mousePositionWidget;
    for (QLineEdit* field : {w->lineEditXCoord, w->lineEditYCoord, w->lineEditRVal, w->lineEditGVal, w->lineEditBVal,
                             w->lineEditAVal}) {
        // Five digits hold 65535, the largest value of a 16-bit channel, and coordinates up to
        // 99999.
        fix(field, QStringLiteral("00000"));
    }
}

// ---------------------------------------------------------------- pixel read-out

void CentralDisplay::setPositionOnMouseMove(QEvent* event)
{
    // An event of another kind leaves the last position in place.
    auto* mouse = dynamic_cast<QMouseEvent*>(event);
    if (mouse == nullptr) {
        return;
    }
    // Kept in the view's own coordinates. The step to image coordinates is made at each read,
    // because zooming or scrolling moves the image under a mouse that rests.
    m_mousePosition = QPoint(roundHalfUp(mouse->localPos().x()), roundHalfUp(mouse->localPos().y()));
}

// These formats store a 16-bit word per channel, which a QRgb with its 8 bits would cut down. For
// them the values are read from the raw frame instead of the QImage.
bool CentralDisplay::isNon8BitsColorImage(const KYR::kyrImageInfo& info) const
{
    switch (info.pixelFormat) {
    case 0x02300018u: // RGB10
    case 0x02300019u: // BGR10
    case 0x0230001Au: // RGB12
    case 0x0230001Bu: // BGR12
    case 0x0240005Fu: // RGBa10
    case 0x02400061u: // RGBa12
        return true;
    default:
        return false;
    }
}

// Reads the pixel in one of three ways: from the raw frame for the formats above, straight from
// memory for 16-bit grey, and through QImage for the rest, with 8 bits per channel. Without a view
// or an image the read-out keeps what it shows.
void CentralDisplay::setTransformedMousePosition() const
{
    GLImageView* view = m_viewer != nullptr ? m_viewer->getGLImgView() : nullptr;
    if (view == nullptr || m_mousePositionWidget == nullptr) {
        return;
    }
    const QPoint p = view->getTransformedPos(m_mousePosition);
    const KYR::kyrImageInfo info = view->getCurrentImageInfo();
    if (isNon8BitsColorImage(info)) {
        setTransformedMousePositionForNon8BitsColorImage(p, info);
        return;
    }
    const QImage image = view->getCurrentImage();
    if (image.isNull()) {
        return;
    }
    // The mouse can be over the area around the image, and a position there would make the reads
    // below leave the image's memory.
    if (!image.rect().contains(p)) {
        m_mousePositionWidget->setDisplayedValuesFromPixel(Pixel(0, 0));
        return;
    }
    std::vector<int32_t> values;
    if (image.format() == QImage::Format_Grayscale16) {
        // Two bytes per pixel, but rows are bytesPerLine apart, which can be more than 2 * width:
        // if a row of 3 pixels takes 8 bytes instead of 6, pixel (1, 2) is at 2 * 8 + 2 * 1 = 18.
        const qsizetype offset = static_cast<qsizetype>(p.y()) * image.bytesPerLine() + 2 * p.x();
        uint16_t word = 0;
        std::memcpy(&word, image.constBits() + offset, sizeof(word));
        values.push_back(word);
    } else {
        const QRgb rgb = image.pixel(p.x(), p.y());
        values = {qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(rgb)};
    }
    m_mousePositionWidget->setDisplayedValuesFromPixel(Pixel(p, std::move(values)));
}

void CentralDisplay::setTransformedMousePositionForNon8BitsColorImage(const QPoint& imagePos,
                                                                      const KYR::kyrImageInfo& info) const
{
    if (m_mousePositionWidget == nullptr) {
        return;
    }
    // The cast turns a negative coordinate into a very large number, -1 into 4294967295, so one
    // comparison per axis catches both sides.
    if (static_cast<uint32_t>(imagePos.x()) >= info.width || static_cast<uint32_t>(imagePos.y()) >= info.height) {
        m_mousePositionWidget->setDisplayedValuesFromPixel(Pixel(0, 0));
        return;
    }
    GLImageView* view = m_viewer != nullptr ? m_viewer->getGLImgView() : nullptr;
    if (view == nullptr) {
        return;
    }
    unsigned char* data = nullptr;
    unsigned long length = 0;
    KYR::kyrImageInfo raw = info;
    view->getCurrentImageRaw(&data, length, &raw);
    // The raw copy belongs to the caller. Held here, it is freed on each of the returns below, and
    // a null pointer does no harm.
    const std::unique_ptr<unsigned char[]> owner(data);
    if (data == nullptr || length == 0) {
        return;
    }
    const bool withAlpha = info.pixelFormat == 0x0240005Fu || info.pixelFormat == 0x02400061u;
    const size_t words = withAlpha ? 4 : 3;
    // Widened to 64 bits before multiplying, so that large frames do not overflow. In a
    // four-channel frame with 800 bytes per line, pixel (10, 2) starts at 2 * 800 + 10 * 4 * 2 =
    // 1680, and its 8 bytes need a length of at least 1688.
    const uint64_t offset = static_cast<uint64_t>(imagePos.y()) * raw.bytesPerLine +
        static_cast<uint64_t>(imagePos.x()) * words * 2;
    if (offset + words * 2 > length) {
        return; // the copy is shorter than its description says
    }
    std::vector<int32_t> values;
    for (size_t i = 0; i < words; ++i) {
        uint16_t word = 0;
        // Copied byte by byte, because a position in a byte buffer need not be aligned for a
        // 16-bit read.
        std::memcpy(&word, data + offset + 2 * i, sizeof(word));
        values.push_back(word);
    }
    m_mousePositionWidget->setDisplayedValuesFromPixel(Pixel(imagePos, std::move(values)));
}

// Read back from the text of the fields, so it is the coordinate shown at the moment; an empty
// field counts as 0.
QPoint CentralDisplay::getCurrentCoordinate()
{
    if (m_mousePositionWidget == nullptr) {
        return QPoint();
    }
    return QPoint(m_mousePositionWidget->lineEditXCoord->text().toInt(),
                  m_mousePositionWidget->lineEditYCoord->text().toInt());
}

// ---------------------------------------------------------------- still images

void CentralDisplay::displayStaticImage(const QImage& image)
{
    // A still image belongs to no stream of the list, so there is no source to choose while it is
    // shown.
    cb_source->setEnabled(false);
    if (m_viewer == nullptr) {
        KYR_LOG(error) << "Central Viewer cannot be empty!";
        return;
    }
    m_viewer->onNewImageData(image, true);
}

void CentralDisplay::displayStaticImage(const BaseImageContainerPtr& frame) const
{
    cb_source->setEnabled(false);
    if (m_viewer == nullptr) {
        KYR_LOG(error) << "Central Viewer cannot be empty!";
        return;
    }
    m_viewer->onNewImageData(BaseImageContainerPtr(frame), true);
}

// ---------------------------------------------------------------- channels

void CentralDisplay::setDeviceHandleLookup(DeviceHandleLookup lookup)
{
    handleLookup() = std::move(lookup);
}

KYR::kyrHandle CentralDisplay::getDeviceHandle() const
{
    // A lookup that has been set replaces the parsing of the name altogether; its answer is
    // returned as it is, even if it is 0.
    if (handleLookup()) {
        return handleLookup()(*this);
    }
    // "<producer stream id>D<device handle>"
    const int d = m_currentDataStreamName.lastIndexOf(QLatin1Char('D'));
    // The last D counts, since the stream id in front may contain one too: "ID7D42" gives 42. With
    // no D, nothing behind it, or something that is not a decimal number, the result is 0.
    if (d < 0 || d + 1 >= m_currentDataStreamName.size()) {
        return 0;
    }
    bool ok = false;
    const qulonglong handle = m_currentDataStreamName.mid(d + 1).toULongLong(&ok, 10);
    return ok ? static_cast<KYR::kyrHandle>(handle) : 0;
}

// The case does not matter, so the box's "Red" and a plain "red" give the same channel. Any other
// text, the empty one included, gives SINGLE_CHANNEL_NONE.
int CentralDisplay::stringToSingleChannelType(const QString& text) const
{
    const QString name = text.toLower();
    if (name == QLatin1String("red")) {
        return SINGLE_CHANNEL_RED;
    }
    if (name == QLatin1String("green")) {
        return SINGLE_CHANNEL_GREEN;
    }
    if (name == QLatin1String("blue")) {
        return SINGLE_CHANNEL_BLUE;
    }
    if (name == QLatin1String("alpha")) {
        return SINGLE_CHANNEL_ALPHA;
    }
    if (name == QLatin1String("grey")) {
        return SINGLE_CHANNEL_GREY;
    }
    return SINGLE_CHANNEL_NONE;
}

void CentralDisplay::fillChannelTypes(int numChannels) const
{
    // The former state is put back at the end, not simply false, so a caller that has blocked the
    // box finds it still blocked. With signals off, callers that need the new entry announced have
    // to do it themselves.
    const bool wasBlocked = cb_selectChannel->blockSignals(true);
    cb_selectChannel->clear();
    const QStringList colours = {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")};
    const QStringList withAlpha = colours + QStringList{QStringLiteral("Alpha")};
    const QStringList grey = {QStringLiteral("Grey")};

    if (numChannels == -1) {
        char buffer[256] = {};
        // One less than the buffer, so that its last byte stays free for the terminator.
        size_t length = 255;
        const KYR::kyrErr err = KYR::kyrGetFeatureString(getDeviceHandle(), "PixelFormat", buffer, &length,
                                                         KYR::KYR_REMOTE_DEVICE_MODULE);
        // A device that does not have the feature gives no hint, so all four channels are offered.
        // After any other error the box stays empty.
        if (err == KYR::KYR_ERR_NOT_FOUND) {
            cb_selectChannel->addItems(withAlpha);
        } else if (err != KYR::KYR_SUCCESS) {
            KYR_LOG(error) << "Can not get pixel format from device!";
        } else {
            buffer[255] = '\0';
            const QString format = QString::fromUtf8(buffer);
            // The formats with alpha are tested before those without: "RGBa8" contains "rgb" as
            // well and would lose its fourth channel if the shorter name came first.
            if (format.contains(QLatin1String("mono"), Qt::CaseInsensitive)) {
                cb_selectChannel->addItems(grey);
            } else if (format.contains(QLatin1String("rgba"), Qt::CaseInsensitive) ||
                       format.contains(QLatin1String("bgra"), Qt::CaseInsensitive)) {
                cb_selectChannel->addItems(withAlpha);
            } else if (format.contains(QLatin1String("rgb"), Qt::CaseInsensitive) ||
                       format.contains(QLatin1String("bgr"), Qt::CaseInsensitive)) {
                cb_selectChannel->addItems(colours);
            } else {
                KYR_LOG(error) << "Can not parse pixel format: " << format.toStdString();
            }
        }
    } else {
        auto* imageView = qobject_cast<ImageViewScrolled*>(m_viewer.data());
        // The box is empty by now, so the channel in use is asked of the view and selected again
        // below if the new list still has it. With Alpha in use, going from 4 channels to 3 finds
        // no match, and the first entry, Red, stays current.
        const QString current = imageView != nullptr ? imageView->getCurrentChannelTypeString() : QString();
        switch (numChannels) {
        case 1:
            cb_selectChannel->addItems(grey);
            break;
        case 3:
            cb_selectChannel->addItems(colours);
            break;
        case 4:
            cb_selectChannel->addItems(withAlpha);
            break;
        default:
            KYR_LOG(error) << "Number of channels " << numChannels << " are not supported!";
            break;
        }
        const int index = current.isEmpty() ? -1
                                            : cb_selectChannel->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0) {
            cb_selectChannel->setCurrentIndex(index);
        }
    }
    cb_selectChannel->blockSignals(wasBlocked);
}

// ---------------------------------------------------------------- events

void CentralDisplay::resizeEvent(QResizeEvent* event)
{
    emit resized();
    QWidget::resizeEvent(event);
}

void CentralDisplay::showEvent(QShowEvent* event)
{
    emit displayed();
    QWidget::showEvent(event);
}

// The viewer is cut off first, so no further frame reaches the panel while the listeners of
// closeDataStream() do their work. onGrabbingStop() comes after that signal, because it reads the
// counters as final ones.
void CentralDisplay::closeEvent(QCloseEvent* event)
{
    destroyCentralViewerObjects();
    emit closeDataStream();
    onGrabbingStop();
    QWidget::closeEvent(event);
}
