// The item model behind every feature tree: one model per module of an open
// device, built once from the module's feature tree. Rows never change after
// the build; invalidations and edits replace item records and report the
// changed rows, and a feature is hidden by marking its record not available
// (the filter model then hides its row).
#pragma once

#include "device/FeatureManagerQt.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QString>

#include <memory>

class FeatureTreeItem;
struct FeatureTreeRecord;

// Data roles of the feature tree model beyond Qt's own.
enum FeatureTreeRole {
    FeatureDataRole = Qt::UserRole + 1,   // the item's kyrFeatureData
    FeatureNameRole = Qt::UserRole + 2,   // the feature's symbolic name
    SetPollingEnabledRole = Qt::UserRole + 3,
    PollingEnabledRole = Qt::UserRole + 4,
    SetFeatureDataRole = Qt::UserRole + 5,
};

class FeatureTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // Builds the whole tree from the manager's feature tree for the level.
    // The manager is not owned and must outlive the model.
    FeatureTreeModel(FeatureManagerQt* manager, bool readOnly, KYR::kyrFeatureVisibility visibility,
                     QObject* parent);
    ~FeatureTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The tree's shape is fixed once built: both refuse.
    bool insertRows(int row, int count, const QModelIndex& parent) override;
    bool removeRows(int row, int count, const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // A copy of the record of a valid index of this model.
    kyrFeatureData getItemData(const QModelIndex& index) const;
    // What the item keeps of the record (no copy), or null for an index
    // without item.
    const FeatureTreeRecord* itemRecord(const QModelIndex& index) const;
    QList<QModelIndex> getPersistentIndexList() const;
    // Detaches the manager's invalidation observer from every feature below
    // `parent`.
    void destroyModelData(const QModelIndex& parent);

    // The column-0 index of the one item of that feature name, else invalid.
    QModelIndex indexOfFeature(const QString& name) const;

    bool isValueChanged(const kyrFeatureData& data, const QVariant& value) const;

    // Re-reads every item below the item of the named feature.
    void updateAllChildItems(QString name);
    bool hasFeatureChanged(const kyrFeatureData& old, kyrFeatureData& fresh, FeatureTreeItem* item);
    bool isfeatureValueRangeChanged(const kyrFeatureData& old, kyrFeatureData& fresh);
    bool isFeatureAccesibilityChanged(const kyrFeatureData& old, kyrFeatureData& fresh, FeatureTreeItem* item);
    bool isFeatureToBeHidden(const kyrFeatureData& old, const kyrFeatureData& fresh) const;
    bool isFeatureToBeReDisplayed(const kyrFeatureData& old, const kyrFeatureData& fresh) const;
    void updateChildFeatureVisibility(const kyrFeatureData& old, kyrFeatureData& fresh, FeatureTreeItem* item);
    bool isAllParentNodesVisible(FeatureTreeItem* item) const;

    KYR::kyrFeatureVisibility visibility() const { return m_visibility; }
    bool isReadOnly() const { return m_readOnly; }

signals:
    void deviceResetClicked();
    void updateXMLClicked();
    void setDataFailed();
    // Raised whenever a command's value cell is asked for its text; the name
    // is valid only while the signal is delivered (connect directly).
    void commandAccessModeChanged(const char* featureName, bool isAvailable) const;

public slots:
    void OnFeatureInvalidated(const QString& name);

protected:
    void _setupModelData();
    void _popUpMessageBox(const char* displayName);

private:
    void walk(const std::shared_ptr<KYR::FeatureTreeNode>& node, FeatureTreeItem* parentItem,
              QSet<QString>& seen, kyrFeatureData& scratch);
    void yieldToEventLoop();
    FeatureTreeItem* itemOf(const QModelIndex& index) const;
    QModelIndex indexOfItem(const FeatureTreeItem* item, int column = 0) const;
    FeatureTreeItem* findItem(const QString& name) const;
    void replaceRecord(FeatureTreeItem* item, const kyrFeatureData& data);
    void reportChanged(FeatureTreeItem* item);
    QVariant valueText(const FeatureTreeRecord& data) const;
    static bool valueDiffers(KYR::kyrFeatureType type, const QVariant& held, const QVariant& value);

    bool m_readOnly;
    KYR::kyrFeatureVisibility m_visibility;
    FeatureManagerQt* m_featureManager;
    FeatureTreeItem* m_rootItem = nullptr;

    // Every item by its feature name, for the look-ups of invalidations.
    QHash<QString, FeatureTreeItem*> m_itemsByName;
    QElapsedTimer m_sinceYield;
};
