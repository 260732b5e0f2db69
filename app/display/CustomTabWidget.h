// A view tab widget: viewer panels as closable tabs on a draggable tab bar,
// an add-tab button right after the last tab and, at the right end of the
// tab row, four view buttons (horizontal split, vertical split, combine into
// the tab widget to the left, combine all). The tab widget only turns the
// clicks into signals; the split view layout and the main window act on
// them. The split buttons are enabled only while it holds two or more tabs.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>
#include <QProxyStyle>
#include <QTabWidget>

class QGroupBox;

// Puts the left-corner widget (the add-tab button) right after the tabs.
class CustomTabStyle : public QProxyStyle {
    Q_OBJECT

public:
    explicit CustomTabStyle(QObject* parent);

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
};

// A small painted button of fixed size without focus: the normal picture, or
// the hover picture while it is enabled and under the mouse.
class CustomViewButton : public QAbstractButton {
    Q_OBJECT

public:
    CustomViewButton(int width, int height, QWidget* parent);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

    // The picture the next paint draws.
    QString currentPicture() const;

protected:
    virtual QString picture() const = 0;
    virtual QString hoverPicture() const = 0;
    void paintEvent(QPaintEvent* event) override;

    QIcon m_icon;

private:
    QSize m_size;
};

class HorizontalSplitButton : public CustomViewButton {
    Q_OBJECT

public:
    HorizontalSplitButton(int width, int height, QWidget* parent);

protected:
    QString picture() const override { return QStringLiteral(":/split_horizontal.png"); }
    QString hoverPicture() const override { return QStringLiteral(":/split_horizontal_hover.png"); }
};

class VerticalSplitButton : public CustomViewButton {
    Q_OBJECT

public:
    VerticalSplitButton(int width, int height, QWidget* parent);

protected:
    QString picture() const override { return QStringLiteral(":/split_vertical.png"); }
    QString hoverPicture() const override { return QStringLiteral(":/split_vertical_hover.png"); }
};

class CombineViewButton : public CustomViewButton {
    Q_OBJECT

public:
    CombineViewButton(int width, int height, QWidget* parent);

protected:
    QString picture() const override { return QStringLiteral(":/combine.png"); }
    QString hoverPicture() const override { return QStringLiteral(":/combine_hover.png"); }
};

class CombineAllViewsButton : public CustomViewButton {
    Q_OBJECT

public:
    CombineAllViewsButton(int width, int height, QWidget* parent);

protected:
    QString picture() const override { return QStringLiteral(":/combine_all.png"); }
    QString hoverPicture() const override { return QStringLiteral(":/combine_all_hover.png"); }
};

// The "New tab" button.
class AddTabButton : public QAbstractButton {
    Q_OBJECT

public:
    AddTabButton(int width, int height, QWidget* parent);

    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize m_size;
    QIcon m_icon;
};

class CustomTabWidget : public QTabWidget {
    Q_OBJECT

public:
    explicit CustomTabWidget(QWidget* parent);
    ~CustomTabWidget() override;

    void showSplitButton(const Qt::Orientation& orientation);
    void hideSplitButton(const Qt::Orientation& orientation);
    void showAllSplitButtons();
    void hideCombineViewButton();
    void showCombineAllViewsButton();
    void hideCombineAllViewsbutton();
    void enableHorSplitViewButton(bool enabled);
    void enableVerSplitViewButton(bool enabled);

    HorizontalSplitButton* horizontalSplitButton() const { return m_horSplitButton; }
    VerticalSplitButton* verticalSplitButton() const { return m_verSplitButton; }
    CombineViewButton* combineViewButton() const { return m_combineButton; }
    CombineAllViewsButton* combineAllViewsButton() const { return m_combineAllButton; }
    AddTabButton* addTabButton() const { return m_addTabButton; }
    int buttonSide() const { return m_buttonSide; }

signals:
    void newHorizontalSplitViewRequested();
    void newVerticalSplitViewRequested();
    void combineViewToParentRequested();
    void combineAllViewsRequested();
    void tabAddRequested();
    void newTabAdded();
    void numTabChanged();
    void allTabsRemoved();
    void visibilityChanged(bool visible);

protected slots:
    void addTabButtonClicked(bool checked);
    void onNumTabsChanged();
    void resetViewOnTabAdded();

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isWholeWidgetVisible() const;

    HorizontalSplitButton* m_horSplitButton = nullptr;
    VerticalSplitButton* m_verSplitButton = nullptr;
    CombineViewButton* m_combineButton = nullptr;
    CombineAllViewsButton* m_combineAllButton = nullptr;
    QGroupBox* m_buttonBox = nullptr;
    AddTabButton* m_addTabButton = nullptr;
    const int m_margin = 4;
    int m_buttonSide = 0;
    // While the add-tab button's request runs: the tab it adds.
    bool m_addingTab = false;
    QPointer<QWidget> m_addedTab;
};
