// The central view area: one splitter of view tab widgets, side by side or
// one above the other (one orientation for all). Splitting moves the current
// tab of a tab widget into a new tab widget at the end; combining moves the
// tabs of a tab widget into the one to its left, or all into the first.
// After a split in one direction only that direction's split buttons stay
// visible until the layout is back to one tab widget. While a camera is
// connected and no view is left, the single tab widget shows a placeholder
// page ("AddTabIcon") whose button asks for a new view.
//
// Closed tab widgets leave the list and the splitter at once and are deleted
// from the event loop (after any running tab drag), since they are often
// still emitting the signal that closed them.
#pragma once

#include <QSplitter>
#include <QVector>

class CustomTabWidget;

class CustomSplitter : public QSplitter {
    Q_OBJECT

public:
    explicit CustomSplitter(QWidget* parent);
    ~CustomSplitter() override;

    CustomTabWidget* createCustomTabWidget();
    QVector<CustomTabWidget*> getViewTabWidgets() const { return m_tabWidgets; }
    CustomTabWidget* getCustomTabWidgetWithFocus();

    void updateStateOfSplitViewButtons();
    void updateTabWidgetsSize();
    // The least height of the image views of the panels, by how many panels
    // stand one above the other.
    void fitViewersToStack();
    void hideSplitViewButton(Qt::Orientation orientation);
    void closeTabWidget(int index);
    void closeSecondaryTabWidgets();
    void updateCameraConnectionStatus(bool connected) { m_cameraConnected = connected; }
    bool isCameraConnected() const { return m_cameraConnected; }
    void enableAddTabIconWidget();
    void closeAddTabIconWidget();

signals:
    void newCustomTabWidgetCreated(int tabWidgetIndex);

private slots:
    void onCreateHorizontalSplitViewClicked();
    void onCreateVerticalSplitViewClicked();
    void onCombineToParentClicked();
    void onCombineAllViewsClicked();
    void onAllTabsRemoved();

private:
    void split(CustomTabWidget* sender, Qt::Orientation orientation);
    static void moveAllTabs(CustomTabWidget* from, CustomTabWidget* to);

    QVector<CustomTabWidget*> m_tabWidgets;
    bool m_cameraConnected = false;
};
