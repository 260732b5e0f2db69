/*
 * Keeps a row or column of tab widgets and moves pages between them. Each tab widget is wired up
 * once, when it is created, and its signals drive the splitting, combining and closing; the slots
 * find the tab widget concerned through sender(). The list of tab widgets and the splitter's
 * children are kept in the same order, and the first entry is the target when all views are
 * combined. After a change of layout the button states are brought up to date and the panes get
 * equal shares again.
 */
#include "display/CustomSplitter.h"

#include "display/CentralDisplay.h"
#include "display/CustomTabWidget.h"
#include "display/DisplayResources.h"
#include "display/DraggableTabBar.h"
#include "widgets/SharedIcons.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <QTabBar>
#include <QVBoxLayout>

CustomSplitter::CustomSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent)
{
    initDisplayResources();
}

CustomSplitter::~CustomSplitter() = default;

CustomTabWidget* CustomSplitter::createCustomTabWidget()
{
    auto* tabWidget = new CustomTabWidget(this);
    addWidget(tabWidget);
    connect(tabWidget, &CustomTabWidget::newHorizontalSplitViewRequested, this,
            &CustomSplitter::onCreateHorizontalSplitViewClicked);
    connect(tabWidget, &CustomTabWidget::newVerticalSplitViewRequested, this,
            &CustomSplitter::onCreateVerticalSplitViewClicked);
    connect(tabWidget, &CustomTabWidget::combineViewToParentRequested, this, &CustomSplitter::onCombineToParentClicked);
    connect(tabWidget, &CustomTabWidget::combineAllViewsRequested, this, &CustomSplitter::onCombineAllViewsClicked);
    // Emptied tab widgets report here, so that onAllTabsRemoved can close them or put the
    // placeholder in.
    connect(tabWidget, &CustomTabWidget::allTabsRemoved, this, &CustomSplitter::onAllTabsRemoved);
    // Pages come and go (new views, splits, drags between tab widgets): the
    // least height of their image views follows.
    connect(tabWidget, &CustomTabWidget::numTabChanged, this, &CustomSplitter::fitViewersToStack);

    tabWidget->setObjectName(QStringLiteral("customTabWidget-%1").arg(m_tabWidgets.size()));
    tabWidget->setEnabled(true);
    tabWidget->setTabsClosable(true);
    tabWidget->setCurrentIndex(-1);

    m_tabWidgets.append(tabWidget);
    // Sent after the append, so that the index it carries is already valid in getViewTabWidgets().
    emit newCustomTabWidgetCreated(m_tabWidgets.size() - 1);

    if (m_tabWidgets.size() == 1) {
        tabWidget->hideCombineViewButton();
        tabWidget->hideCombineAllViewsbutton();
    } else {
        m_tabWidgets.first()->showCombineAllViewsButton();
    }
    updateStateOfSplitViewButtons();
    return tabWidget;
}

// Without a focused tab widget the first one is taken, and with an empty list a new one is made,
// so the result is never null.
CustomTabWidget* CustomSplitter::getCustomTabWidgetWithFocus()
{
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        if (tabWidget->hasFocus()) {
            return tabWidget;
        }
    }
    if (!m_tabWidgets.isEmpty()) {
        return m_tabWidgets.first();
    }
    return createCustomTabWidget();
}

void CustomSplitter::updateStateOfSplitViewButtons()
{
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        // Emitted on the tab widget's behalf: its own onNumTabsChanged then sets the split buttons
        // by its tab count, and fitViewersToStack runs as well.
        emit tabWidget->numTabChanged();
    }
    if (m_tabWidgets.size() == 1) {
        CustomTabWidget* only = m_tabWidgets.first();
        only->hideCombineViewButton();
        only->hideCombineAllViewsbutton();
        only->showAllSplitButtons();
    }
}

void CustomSplitter::updateTabWidgetsSize()
{
    // Equal weights: the splitter shares its length equally. The weights
    // stand above every pane's minimum size, which the splitter would
    // otherwise take as the pane's share.
    const int length = orientation() == Qt::Horizontal ? width() : height();
    // QWIDGETSIZE_MAX / 64 is 262143, more than a usual pane minimum. Three panes in a splitter
    // 1200 pixels wide each get that weight, and the splitter scales them down to about 400 pixels
    // each.
    const int weight = std::max(QWIDGETSIZE_MAX / 64, length);
    setSizes(QList<int>::fromVector(QVector<int>(m_tabWidgets.size(), weight)));
    fitViewersToStack();
}

void CustomSplitter::fitViewersToStack()
{
    // One above the other, every panel needs its tab bar, settings bar and
    // read-outs. From three panels on these alone take the better part of a
    // screen, and image views at their usual least height (that of their
    // scroll area's scroll bar) would push the window beyond it: they give
    // up their height down to the breadth of a scroll bar instead, the
    // read-outs keep theirs. Hidden pages count for a tab widget's least
    // height as well.
    const bool crowded = orientation() == Qt::Vertical && m_tabWidgets.size() > 2;
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        for (int i = 0; i < tabWidget->count(); ++i) {
            if (auto* panel = qobject_cast<CentralDisplay*>(tabWidget->widget(i))) {
                QScrollArea* viewerArea = panel->scrollArea_2;
                const int strip = viewerArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, viewerArea);
                // 0 lifts the explicit minimum, so that the scroll area's own size hint counts
                // again once three stacked panes become two.
                viewerArea->setMinimumHeight(crowded ? strip : 0);
            }
        }
    }
}

void CustomSplitter::hideSplitViewButton(Qt::Orientation orientation)
{
    for (CustomTabWidget* tabWidget : m_tabWidgets) {
        tabWidget->hideSplitButton(orientation);
    }
}

void CustomSplitter::closeTabWidget(int index)
{
    if (index < 0 || index >= m_tabWidgets.size()) {
        return;
    }
    // The entries behind it move down by one here, which is why callers that close several tab
    // widgets go from the end.
    CustomTabWidget* tabWidget = m_tabWidgets.takeAt(index);
    tabWidget->close();
    // Out of the splitter now; the object itself goes when nothing of it
    // runs any more.
    tabWidget->hide();
    tabWidget->setParent(nullptr);
    DraggableTabBar::deleteWhenNoDrag(tabWidget);
}

// Unlike combining, this does not rescue the pages: they stay in the tab widgets that are closed.
void CustomSplitter::closeSecondaryTabWidgets()
{
    if (m_tabWidgets.size() > 1) {
        for (int i = m_tabWidgets.size() - 1; i >= 1; --i) {
            closeTabWidget(i);
        }
    }
    updateTabWidgetsSize();
}

// Without a sender only the orientation changes. If the sender has no current page, the new tab
// widget stays empty.
void CustomSplitter::split(CustomTabWidget* sender, Qt::Orientation orientation)
{
    setOrientation(orientation);
    if (sender == nullptr) {
        return;
    }
    CustomTabWidget* created = createCustomTabWidget();
    const int current = sender->currentIndex();
    QWidget* page = sender->widget(current);
    if (page != nullptr) {
        // Read before removeTab, which drops the text together with the tab; the page itself
        // survives and is given a new parent by addTab.
        const QString text = sender->tabText(current);
        sender->removeTab(current);
        emit sender->numTabChanged();
        created->addTab(page, text);
        emit created->numTabChanged();
    }
    // One splitter has one orientation, so the other direction is no longer on offer. This has to
    // follow the creation, or the new tab widget would keep the button;
    // updateStateOfSplitViewButtons shows it again when one tab widget is left.
    hideSplitViewButton(orientation == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal);
    updateTabWidgetsSize();
}

void CustomSplitter::onCreateHorizontalSplitViewClicked()
{
    split(qobject_cast<CustomTabWidget*>(sender()), Qt::Horizontal);
}

void CustomSplitter::onCreateVerticalSplitViewClicked()
{
    split(qobject_cast<CustomTabWidget*>(sender()), Qt::Vertical);
}

void CustomSplitter::moveAllTabs(CustomTabWidget* from, CustomTabWidget* to)
{
    // The remaining tabs move up after each removal, so index 0 is the next one and the order is
    // kept: A, B moved behind X gives X, A, B.
    while (from->count() > 0) {
        QWidget* page = from->widget(0);
        const QString text = from->tabText(0);
        from->removeTab(0);
        to->addTab(page, text);
        emit to->numTabChanged();
    }
}

void CustomSplitter::onCombineToParentClicked()
{
    auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());
    const int index = m_tabWidgets.indexOf(tabWidget);
    // Covers both an unknown sender (-1) and the first tab widget, which has no left neighbour to
    // take the tabs.
    if (index < 1) {
        return;
    }
    // The pages must be out before the tab widget closes, since they would otherwise go with it.
    moveAllTabs(tabWidget, m_tabWidgets.at(index - 1));
    closeTabWidget(index);
    updateStateOfSplitViewButtons();
    updateTabWidgetsSize();
}

void CustomSplitter::onCombineAllViewsClicked()
{
    if (m_tabWidgets.size() >= 2) {
        // Going from the end keeps the indexes still to come valid. It also sets the tab order:
        // tab widgets holding A, B and C end up as A, C, B.
        for (int k = m_tabWidgets.size() - 1; k >= 1; --k) {
            moveAllTabs(m_tabWidgets.at(k), m_tabWidgets.first());
            closeTabWidget(k);
        }
    }
    updateStateOfSplitViewButtons();
    updateTabWidgetsSize();
}

void CustomSplitter::onAllTabsRemoved()
{
    auto* tabWidget = qobject_cast<CustomTabWidget*>(sender());
    // This is the splitter's own indexOf. It fits the list as well, because creating appends to
    // both and closing takes from both.
    const int index = tabWidget != nullptr ? indexOf(tabWidget) : -1;
    if (m_tabWidgets.size() > 1 && index >= 0) {
        // The last tab widget is never closed, even when empty; it is the one that can carry the
        // placeholder.
        closeTabWidget(index);
    }
    updateStateOfSplitViewButtons();
    // The former second tab widget is now the first and has nothing to its left to combine with.
    if (index == 0 && m_tabWidgets.size() > 1) {
        m_tabWidgets.first()->hideCombineViewButton();
    }
    enableAddTabIconWidget();
}

void CustomSplitter::enableAddTabIconWidget()
{
    if (!m_cameraConnected || m_tabWidgets.size() != 1 || m_tabWidgets.first()->count() != 0) {
        return;
    }
    CustomTabWidget* tabWidget = m_tabWidgets.first();
    auto* page = new QWidget(tabWidget);
    page->setObjectName(QStringLiteral("AddTabIcon"));
    auto* layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignHCenter);
    auto* button = new QPushButton(page);
    button->setIcon(sharedIcon(QStringLiteral(":/new_tab.png")));
    button->setIconSize(QSize(90, 90));
    button->setMaximumSize(100, 100);
    button->setToolTip(tr("Click to configure and create a new viewer tab"));
    layout->addWidget(button);
    tabWidget->addTab(page, QString());
    // With the bar hidden the placeholder does not look like a tab; closeAddTabIconWidget shows
    // the bar again.
    tabWidget->tabBar()->hide();
    // Goes straight to tabAddRequested and past addTabButtonClicked, so newTabAdded is not emitted
    // on this way.
    connect(button, &QPushButton::clicked, tabWidget, &CustomTabWidget::tabAddRequested);
}

void CustomSplitter::closeAddTabIconWidget()
{
    if (m_tabWidgets.isEmpty()) {
        return;
    }
    CustomTabWidget* tabWidget = m_tabWidgets.first();
    auto* page = tabWidget->findChild<QWidget*>(QStringLiteral("AddTabIcon"));
    // Exactly two tabs means the placeholder and the first real view. With the placeholder alone
    // it has to stay, as it is the only page.
    if (page == nullptr || m_tabWidgets.size() != 1 || tabWidget->count() != 2) {
        return;
    }
    if (tabWidget->tabBar()->isHidden()) {
        tabWidget->tabBar()->show();
    }
    // Nothing is removed here: the page takes the same way as a tab whose close button was
    // clicked.
    emit tabWidget->tabCloseRequested(tabWidget->indexOf(page));
}
