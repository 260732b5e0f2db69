// The panel that shows and edits the features of one module of an open
// device: a tree view over the filter over the feature tree model, with the
// value editors, the feature-detail box, the search, the polling flags and
// the expansion state kept across rebuilds of the model.
#pragma once

#include "device/FeatureManagerQt.h"

#include <QModelIndex>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <QVector>
#include <QWidget>

#include <functional>

class FeatureTreeDelegate;
class FeatureTreeFilterModel;
class FeatureTreeModel;
class QAbstractItemModel;
class QAction;
class QMenu;

class FeatureTreeView : public QTreeView {
    Q_OBJECT

public:
    explicit FeatureTreeView(QWidget* parent = nullptr);

    // True when no item that the user can see is expanded; false without a
    // filter model.
    bool isWholeTreeViewCollapsed() const;

signals:
    void treeViewExpansionChanged(bool expanded);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class FeatureTreeWidget : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of `manager`. Builds no model: call reset() with the
    // visibility level.
    FeatureTreeWidget(FeatureManagerQt* manager, bool readOnly, KYR::kyrFeatureVisibility visibility,
                      QWidget* parent = nullptr);
    ~FeatureTreeWidget() override;

    // Rebuilds the model for a visibility level, keeping the expansion.
    void reset(KYR::kyrFeatureVisibility visibility);
    void onResetButtonClicked(int level);
    FeatureManagerQt* getFeatureManager() const;
    // Re-reads every feature below the named one.
    void updateAllChildFeatures(QString name);
    // Repaints the whole view.
    void refresh();
    void collapseOrExpandTreeView();

    // Re-reads a feature unless a condition "<feature> <operator> <value>"
    // on another feature's current value says otherwise.
    void invalidateFeature(QString name, QString condition);
    // Selects and shows the first item whose text contains `text`.
    void findAndScrollOnMatchingString(const QString& text);
    void saveState();
    void restoreState();
    static QString getFeatureTreeSettingsFile();
    // Drops the model and the saved expansion state.
    void clear();
    // The texts of all items, depth first.
    QStringList getModelStringList();
    void forEach(QStringList& list, QAbstractItemModel* model, QModelIndex parent = QModelIndex());

    FeatureTreeView* view() const { return m_view; }
    FeatureTreeModel* sourceModel() const;
    FeatureTreeFilterModel* filterModel() const;
    FeatureTreeDelegate* delegate() const { return m_delegate; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QAction* detailAction() const { return m_detailAction; }

signals:
    void deviceResetClicked();
    void updateXMLClicked();
    void setDataFailed();
    void treeViewExpansionChanged(bool expanded);
    void setDelegateEditorToClose(bool close);
    void userSetLoadResultSent(KYR::kyrErr error);
    void userSetSaveResultSent(KYR::kyrErr error);
    void triggerDelayLinesResultSent(KYR::kyrErr error, const QString& message);
    void ledFlashEnableResultSent(KYR::kyrErr error, const QString& message);

public slots:
    void onCustomContextMenu(const QPoint& point);
    void onEnablePollingActionTriggered(bool bChecked);
    void onFeatureDoubleClicked(QModelIndex index);
    void setSearchWordInModel(QRegExp searchWord);
    void collapseAll();
    void expandAll();
    void updateAfterErrorMessageDisplayed();
    void onDataChangedFired(QModelIndex topLeft, QModelIndex bottomRight, QVector<int> roles);
    void onTreeViewItemClicked(const QModelIndex& index);
    void onTreeViewItemActivated(const QModelIndex& index);

private:
    using Visitor = std::function<void(const QModelIndex&, QTreeView*, int)>;
    void walkTree(const QModelIndex& index, const Visitor& visitor, int depth = 0);
    void openCommandEditors(const QModelIndex& index);
    void onCommandAccessModeChanged(const char* featureName, bool isAvailable);
    void prepareDetailAction(const QModelIndex& viewIndex);
    void restoreStep(QStringList& names, const QModelIndex& index, int depth);
    void disconnectSourceModel(FeatureTreeModel* model);

    bool m_readOnly;
    FeatureManagerQt* m_featureManager;
    FeatureTreeView* m_view = nullptr;
    QMenu* m_contextMenu = nullptr;
    QAction* m_detailAction = nullptr;
    bool m_searchActive = false;

    FeatureTreeDelegate* m_delegate = nullptr;
    // A rebuild asked for while the model is being built runs right after.
    bool m_building = false;
    bool m_resetPending = false;
    KYR::kyrFeatureVisibility m_pendingVisibility = KYR::KYR_VISIBILITY_BEGINNER;
};
