/*
 * A tab widget with an add button right behind its last tab and split and combine buttons in the
 * right corner. The buttons do no work on the layout themselves: their clicks leave as signals for
 * the owner to act on. Changes in the number of tabs come together in one slot that enables or
 * disables splitting. Adding a tab is a round trip: the request goes out, the page inserted
 * meanwhile is remembered, and it is made current once the signal has returned. A proxy style
 * places the add button, and show and hide events report whether the whole widget can be seen.
 */
#include "display/CustomTabWidget.h"

#include "display/CentralDisplay.h"
#include "display/DisplayResources.h"
#include "display/DraggableTabBar.h"
#include "display/PlotViewers.h"
#include "views/GLImageView.h"
#include "widgets/SharedIcons.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>

// ---------------------------------------------------------------- style

CustomTabStyle::CustomTabStyle(QObject* parent) : QProxyStyle()
{
    // setStyle does not take ownership of a style, so the parent has to delete it.
    setParent(parent);
}

// Swaps the left corner and the tab bar. With a corner 20 wide and a bar 200 wide starting at x =
// 20, the bar moves to x = 0 and the corner to x = 200, 3 pixels down. Both branches must ask the
// base class, as calling this method again would apply the shift twice.
QRect CustomTabStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_TabWidgetLeftCorner) {
        const QRect tabBar = QProxyStyle::subElementRect(SE_TabWidgetTabBar, option, widget);
        const QRect corner = QProxyStyle::subElementRect(SE_TabWidgetLeftCorner, option, widget);
        return QRect(tabBar.width(), 3, corner.width(), corner.height());
    }
    if (element == SE_TabWidgetTabBar) {
        const QRect tabBar = QProxyStyle::subElementRect(SE_TabWidgetTabBar, option, widget);
        const QRect corner = QProxyStyle::subElementRect(SE_TabWidgetLeftCorner, option, widget);
        return tabBar.translated(-corner.width(), 0);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

// ---------------------------------------------------------------- buttons

CustomViewButton::CustomViewButton(int width, int height, QWidget* parent)
    : QAbstractButton(parent), m_size(width, height)
{
    initDisplayResources();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    resize(m_size);
}

// Follows the same rule as paintEvent: the hover picture needs an enabled button under the mouse.
QString CustomViewButton::currentPicture() const
{
    return isEnabled() && underMouse() ? hoverPicture() : picture();
}

void CustomViewButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    option.initFrom(this);
    const bool hovered = (option.state & QStyle::State_Enabled) && (option.state & QStyle::State_MouseOver);
    // Looked up on each paint, because the picture changes with the hover state.
    m_icon = sharedIcon(hovered ? hoverPicture() : picture());
    const int side = style()->pixelMetric(QStyle::PM_TitleBarButtonIconSize, &option, this);
    const QPixmap pixmap = m_icon.pixmap(side, side);
    QPainter painter(this);
    style()->drawItemPixmap(&painter, rect(), Qt::AlignCenter, pixmap);
}

HorizontalSplitButton::HorizontalSplitButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent)
{
    setToolTip(tr("Horizontal split-view"));
}

VerticalSplitButton::VerticalSplitButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent)
{
    setToolTip(tr("Vertical split-view"));
}

CombineViewButton::CombineViewButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent)
{
    setToolTip(tr("Combine tabs to the immediate left tab-widget"));
}

CombineAllViewsButton::CombineAllViewsButton(int width, int height, QWidget* parent)
    : CustomViewButton(width, height, parent)
{
    setToolTip(tr("Combine all tabs"));
}

AddTabButton::AddTabButton(int width, int height, QWidget* parent) : QAbstractButton(parent), m_size(width, height)
{
    initDisplayResources();
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(tr("New tab"));
    resize(m_size);
}

void AddTabButton::paintEvent(QPaintEvent*)
{
    // There is no hover picture here, so the icon is fetched once, on the first paint.
    if (m_icon.isNull()) {
        m_icon = sharedIcon(QStringLiteral(":/plus.png"));
    }
    QStyleOptionButton option;
    option.initFrom(this);
    const int w = style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, &option, this);
    const int h = style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, &option, this);
    QPainter painter(this);
    style()->drawItemPixmap(&painter, rect(), Qt::AlignCenter, m_icon.pixmap(w, h));
}

// ---------------------------------------------------------------- tab widget

CustomTabWidget::CustomTabWidget(QWidget* parent) : QTabWidget(parent)
{
    setStyle(new CustomTabStyle(this));

    // Measured before any layout: the default geometry of a new child.
    const int barHeight = tabBar()->height();
    // Falls back to the full bar height when the margin would leave less than one pixel, so the
    // subtraction cannot yield an empty or negative button size.
    m_buttonSide = barHeight - m_margin >= 1 ? barHeight - m_margin : barHeight;

    auto* bar = new DraggableTabBar(this);
    // Has to come before the first tab is added; the height above was taken from the default bar
    // that this one replaces.
    setTabBar(bar);
    bar->setMouseTracking(true);
    bar->setAcceptDrops(true);
    // Holds for the whole application, not just this bar: a drag starts after 30 pixels of
    // movement, so a slightly shaky click on a tab remains a click.
    QApplication::setStartDragDistance(30);

    m_addTabButton = new AddTabButton(m_buttonSide, m_buttonSide, this);
    connect(m_addTabButton, &QAbstractButton::clicked, this, &CustomTabWidget::addTabButtonClicked);
    connect(bar, &DraggableTabBar::allTabsRemoved, this, &CustomTabWidget::allTabsRemoved);
    // The corner is nominally on the left; CustomTabStyle moves it behind the tabs.
    setCornerWidget(m_addTabButton, Qt::TopLeftCorner);

    m_buttonBox = new QGroupBox(this);
    auto* layout = new QHBoxLayout(m_buttonBox);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_horSplitButton = new HorizontalSplitButton(m_buttonSide, m_buttonSide, m_buttonBox);
    m_verSplitButton = new VerticalSplitButton(m_buttonSide, m_buttonSide, m_buttonBox);
    m_combineButton = new CombineViewButton(m_buttonSide, m_buttonSide, m_buttonBox);
    m_combineAllButton = new CombineAllViewsButton(m_buttonSide, m_buttonSide, m_buttonBox);
    layout->addWidget(m_horSplitButton);
    layout->addWidget(m_verSplitButton);
    layout->addWidget(m_combineButton);
    layout->addWidget(m_combineAllButton);
    m_horSplitButton->setEnabled(true);
    m_verSplitButton->setEnabled(true);
    connect(m_horSplitButton, &QAbstractButton::clicked, this, &CustomTabWidget::newHorizontalSplitViewRequested);
    connect(m_verSplitButton, &QAbstractButton::clicked, this, &CustomTabWidget::newVerticalSplitViewRequested);
    connect(m_combineButton, &QAbstractButton::clicked, this, &CustomTabWidget::combineViewToParentRequested);
    connect(m_combineAllButton, &QAbstractButton::clicked, this, &CustomTabWidget::combineAllViewsRequested);
    setCornerWidget(m_buttonBox, Qt::TopRightCorner);

    connect(this, &CustomTabWidget::newTabAdded, this, &CustomTabWidget::onNumTabsChanged);
    connect(this, &CustomTabWidget::newTabAdded, this, &CustomTabWidget::resetViewOnTabAdded);
    connect(this, &QTabWidget::tabCloseRequested, this, &CustomTabWidget::onNumTabsChanged);
    // The signal is emitted from outside too: CustomSplitter uses it to have the split buttons
    // brought up to date.
    connect(this, &CustomTabWidget::numTabChanged, this, &CustomTabWidget::onNumTabsChanged);

    setFocusPolicy(Qt::StrongFocus);
}

CustomTabWidget::~CustomTabWidget() = default;

void CustomTabWidget::showSplitButton(const Qt::Orientation& orientation)
{
    // The cast gives both branches a common type; pointers to the two button classes do not
    // convert to each other.
    QWidget* button = orientation == Qt::Horizontal ? static_cast<QWidget*>(m_horSplitButton) : m_verSplitButton;
    if (button != nullptr) {
        button->show();
    }
}

void CustomTabWidget::hideSplitButton(const Qt::Orientation& orientation)
{
    QWidget* button = orientation == Qt::Horizontal ? static_cast<QWidget*>(m_horSplitButton) : m_verSplitButton;
    if (button != nullptr) {
        button->hide();
    }
}

void CustomTabWidget::showAllSplitButtons()
{
    showSplitButton(Qt::Horizontal);
    showSplitButton(Qt::Vertical);
}

void CustomTabWidget::hideCombineViewButton()
{
    if (m_combineButton != nullptr) {
        m_combineButton->hide();
    }
}

void CustomTabWidget::showCombineAllViewsButton()
{
    if (m_combineAllButton != nullptr) {
        m_combineAllButton->show();
    }
}

void CustomTabWidget::hideCombineAllViewsbutton()
{
    if (m_combineAllButton != nullptr) {
        m_combineAllButton->hide();
    }
}

void CustomTabWidget::enableHorSplitViewButton(bool enabled)
{
    if (m_horSplitButton != nullptr) {
        m_horSplitButton->setEnabled(enabled);
    }
}

void CustomTabWidget::enableVerSplitViewButton(bool enabled)
{
    if (m_verSplitButton != nullptr) {
        m_verSplitButton->setEnabled(enabled);
    }
}

void CustomTabWidget::addTabButtonClicked(bool)
{
    // The slots behind the signals may delete this tab widget, so it is checked after each emit
    // before a member is touched.
    QPointer<CustomTabWidget> self(this);
    m_addedTab = nullptr;
    // While this is set, tabInserted records the inserted page. If the request adds nothing,
    // m_addedTab stays null and the current tab is kept.
    m_addingTab = true;
    emit tabAddRequested();
    if (self == nullptr) {
        return;
    }
    m_addingTab = false;
    // The tab that was current is reset first; then the new tab is shown,
    // so that the user sees what the button made.
    emit newTabAdded();
    // The page may have been removed or moved to another tab widget by now, hence the search for
    // it.
    if (self != nullptr && m_addedTab != nullptr && indexOf(m_addedTab) >= 0) {
        setCurrentWidget(m_addedTab);
    }
}

void CustomTabWidget::tabInserted(int index)
{
    if (m_addingTab) {
        // With several insertions during one request the last page wins.
        m_addedTab = widget(index);
    }
    QTabWidget::tabInserted(index);
}

// A split takes the current tab away, so it needs a second one to stay behind: two tabs enable the
// buttons, one disables them. With no tab at all the buttons keep their last state.
void CustomTabWidget::onNumTabsChanged()
{
    const int tabs = count();
    if (tabs >= 2) {
        enableHorSplitViewButton(true);
        enableVerSplitViewButton(true);
    } else if (tabs == 1) {
        enableHorSplitViewButton(false);
        enableVerSplitViewButton(false);
    }
}

void CustomTabWidget::resetViewOnTabAdded()
{
    auto* display = qobject_cast<CentralDisplay*>(currentWidget());
    // The view type is matched by its text, so panels whose type name lacks "plot" are left alone,
    // as are pages that are no CentralDisplay, such as the placeholder.
    if (display == nullptr || !display->getCurrentViewTypeStr().contains(QLatin1String("plot"), Qt::CaseInsensitive)) {
        return;
    }
    CentralViewer* viewer = display->getViewerWidget();
    GLImageView* view = viewer != nullptr ? viewer->getGLImgView() : nullptr;
    // A plot without an image yet has nothing to reset.
    if (view != nullptr && view->hasCurrentImage()) {
        DisplayPlots::resetPlotWindow(viewer);
    }
}

void CustomTabWidget::tabRemoved(int index)
{
    // The tab is already out of count() at this point, so going from two tabs to one disables the
    // split buttons here.
    emit numTabChanged();
    QTabWidget::tabRemoved(index);
}

bool CustomTabWidget::isWholeWidgetVisible() const
{
    const QRegion region = visibleRegion();
    // Only the bounding box is compared. In a widget of 400 x 300, a covered strip of 100 at the
    // right leaves 300 x 300 and gives false, while a gap in the middle leaves the box whole and
    // gives true. A hidden widget has an empty region.
    return !region.isEmpty() && region.boundingRect() == QRect(0, 0, width(), height());
}

void CustomTabWidget::showEvent(QShowEvent* event)
{
    QTabWidget::showEvent(event);
    // The base class comes first; the value is then measured and not simply set to true, since a
    // shown widget can still be partly covered or clipped.
    emit visibilityChanged(isWholeWidgetVisible());
}

void CustomTabWidget::hideEvent(QHideEvent* event)
{
    QTabWidget::hideEvent(event);
    emit visibilityChanged(isWholeWidgetVisible());
}
