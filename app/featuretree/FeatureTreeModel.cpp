/*
 * Builds a tree of camera features from the SDK's nodes and serves it to item views as two
 * columns, name and value. The walk makes an item for each shown feature and enters it in
 * m_itemsByName, which later turns a name back into an item. Afterwards an edit is written through
 * the feature manager and read back, while an invalidation reads the feature anew and compares.
 * Records are replaced through replaceRecord, which keeps the name table right, and reportChanged
 * follows, in that order, because views fetch the data during the signal.
 */
#include "featuretree/FeatureTreeModel.h"

#include "featuretree/FeatureTreeItem.h"
#include "featuretree/FeatureTreeText.h"

#include "device/DeviceMetaTypes.h"

#include "core/Log.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QHostAddress>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>

#include <cmath>

using FeatureTreeText::bytes;
using FeatureTreeText::latin1;

namespace {

// How long the build may run before it lets the event loop work.
constexpr qint64 kYieldIntervalMs = 15;

bool isWritableMode(KYR::kyrAccessMode mode)
{
    return mode == KYR::KYR_ACCESSMODE_READ_WRITE || mode == KYR::KYR_ACCESSMODE_WRITE_ONLY;
}

// The record that stands for a feature whose description could not be read:
// the node's own name and type, whatever of the description the SDK did fill
// in (names, tooltip, visibility), no value, and marked not available so
// that it is neither shown nor edited until a later read succeeds.
kyrFeatureData unreadableRecord(const std::string& name, KYR::kyrFeatureType type,
                                const KYR::kyrFeatureParameter& partial)
{
    kyrFeatureData record;
    FeatureTreeText::copy(record.parameter.name, name.c_str());
    const QByteArray displayName = bytes(partial.displayName);
    // An item without a display name would show an empty cell, so the node's name steps in.
    FeatureTreeText::copy(record.parameter.displayName, displayName.isEmpty() ? name.c_str() : displayName.constData());
    FeatureTreeText::copy(record.parameter.tooltip, partial.tooltip);
    record.parameter.type = type;
    record.parameter.visibility = partial.visibility;
    // walk() drops records without this flag; with it the item is built and can be filled by a
    // later read.
    record.parameter.isFeature = true;
    record.parameter.accessMode = KYR::KYR_ACCESSMODE_NOT_AVAILABLE;
    return record;
}

// The written value in the form the record keeps for the type.
QVariant normalizedValue(KYR::kyrFeatureType type, const QVariant& value)
{
    // Used when a written feature cannot be read back: an editor's text "12" for an integer
    // becomes the number 12, so that the row holds a number and not the editor's text.
    switch (type) {
    case KYR::KYR_BOOLEAN_TYPE: return QVariant(value.toBool());
    case KYR::KYR_INT_TYPE: return QVariant(value.toLongLong());
    case KYR::KYR_FLOAT_TYPE: return QVariant(value.toDouble());
    case KYR::KYR_STRING_TYPE:
    case KYR::KYR_ENUMERATION_TYPE: return QVariant(value.toString());
    default: return value;
    }
}

} // namespace

FeatureTreeModel::FeatureTreeModel(FeatureManagerQt* manager, bool readOnly, KYR::kyrFeatureVisibility visibility,
                                   QObject* parent)
    : QAbstractItemModel(parent)
    , m_readOnly(readOnly)
    , m_visibility(visibility)
    , m_featureManager(manager)
{
    QLV::registerDeviceMetaTypes();
    _setupModelData();
    // Connected after the build, so invalidations that arrive while the constructor lets events
    // run do not reach a half-built tree. The direct connection runs the slot in the emitting
    // thread, and the slot touches items without a lock, so the signal has to come from the
    // model's own thread.
    if (m_featureManager != nullptr) {
        connect(m_featureManager, &FeatureManagerQt::featureInvalidated, this, &FeatureTreeModel::OnFeatureInvalidated,
                Qt::DirectConnection);
    }
}

FeatureTreeModel::~FeatureTreeModel()
{
    // Needs the items' names to unregister the callbacks, so it comes before the delete, which
    // takes the items below the root with it.
    destroyModelData(QModelIndex());
    delete m_rootItem;
    m_rootItem = nullptr;
}

// ------------------------------------------------------------------ building

void FeatureTreeModel::_setupModelData()
{
    kyrFeatureData rootData;
    // isAllParentNodesVisible recognises the root by this very name.
    FeatureTreeText::copy(rootData.parameter.name, "Root");
    auto* root = new FeatureTreeItem(rootData, nullptr);

    FeatureTreeItem* previous = m_rootItem;
    if (previous != nullptr) {
        beginResetModel();
        // Has to see the old tree, so it runs before m_rootItem is replaced.
        destroyModelData(QModelIndex());
    }
    m_rootItem = root;
    // The table points into the old tree and must be emptied before that is deleted.
    m_itemsByName.clear();
    delete previous;

    QSet<QString> seen;
    kyrFeatureData scratch;
    m_sinceYield.start();
    // Without a manager or a root node the model is left with a childless root item and shows no
    // rows.
    const std::shared_ptr<KYR::FeatureTreeNode> top =
        m_featureManager != nullptr ? m_featureManager->getFeatureTreeRoot() : nullptr;
    if (top) {
        walk(top, m_rootItem, seen, scratch);
    }
    if (previous != nullptr) {
        endResetModel();
    }
}

// Depth first, children in their stored order, each shown child's subtree
// before its next sibling. The open nodes are kept on a stack of our own, so
// that the depth of the tree costs no stack of the thread.
void FeatureTreeModel::walk(const std::shared_ptr<KYR::FeatureTreeNode>& top, FeatureTreeItem* topItem,
                            QSet<QString>& seen, kyrFeatureData& scratch)
{
    struct Open {
        std::shared_ptr<KYR::FeatureTreeNode> node;
        FeatureTreeItem* item;
        QString name;
        // A copy: the SDK may re-read the module's features while we work.
        std::vector<std::shared_ptr<KYR::FeatureTreeNode>> children;
        // Position in children of the next one to visit.
        size_t next;
        // Whether this node and all its ancestors are available: -1 until
        // asked, once for all children.
        int visible;
    };
    auto nameOf = [](const std::shared_ptr<KYR::FeatureTreeNode>& node) {
        std::string name;
        node->feature->GetName(name);
        return name;
    };

    std::vector<Open> open;
    // The names of the open nodes: a child that names one of them would lead
    // the walk round in a circle.
    QSet<QString> openNames;
    // The top node may have no feature; its name is then empty. The top is not entered in seen, so
    // openNames alone keeps its name from appearing again below it.
    const QString topName = top->feature ? QString::fromLatin1(nameOf(top).c_str()) : QString();
    open.push_back({top, topItem, topName, top->children, 0, -1});
    openNames.insert(topName);

    // The node of open level `level` and all its ancestors available. The
    // level below is known by then: its shown child is this level's node.
    auto visibleAt = [&open](size_t level) {
        Open& at = open[level];
        if (at.visible < 0) {
            if (level == 0 || open[level - 1].visible < 0) {
                at.visible = at.node->isVisible() ? 1 : 0;
            } else {
                bool available = false;
                // Once the level above is known to be unavailable, this one is too and the SDK is
                // not asked. A failing IsAvailable counts as not available.
                at.visible = open[level - 1].visible == 1 && at.node->feature &&
                        at.node->feature->IsAvailable(available) == KYR::KYR_SUCCESS && available
                    ? 1
                    : 0;
            }
        }
        return at.visible == 1;
    };

    while (!open.empty()) {
        if (open.back().next >= open.back().children.size()) {
            // The name leaves the path before the entry that holds it goes. Shown leaves with a
            // name are pushed and popped as well, so the event loop gets its chance about once per
            // item, not only after a whole category.
            openNames.remove(open.back().name);
            open.pop_back();
            yieldToEventLoop();
            continue;
        }
        const size_t level = open.size() - 1;
        // The position moves on before any of the checks below can skip the child; otherwise a
        // skipped one would be visited forever.
        const std::shared_ptr<KYR::FeatureTreeNode> child = open.back().children[open.back().next++];
        if (!child || !child->feature) {
            continue;
        }
        const std::string name = nameOf(child);
        KYR::kyrFeatureType type = KYR::KYR_UNKNOWN_TYPE;
        child->feature->GetDataType(type);
        // Nothing below such a node is visited through it, and its name is not marked as seen.
        if (type == KYR::KYR_UNKNOWN_TYPE) {
            continue;
        }
        const QString key = QString::fromLatin1(name.c_str());
        // Open names below the top are in seen as well, so this test has to come first for the
        // warning to appear. With A over B over A, the second A is reported here; with B under
        // both A and C, the second B is dropped silently by the next test.
        if (openNames.contains(key)) {
            KLOG_WARNING << "The feature \"" << name << "\" is listed below itself; the feature tree leaves it out there.";
            continue;
        }
        if (seen.contains(key)) {
            continue;
        }

        if (!m_featureManager->GetData(name.c_str(), scratch, false, false)) {
            KLOG_FATAL << QString("[ERROR] - GEVGetFeatureParameter(%1) [%2]").arg(key).arg(0).toStdString();
            // The partial description is read from scratch itself; the new record is complete
            // before the assignment overwrites it.
            scratch = unreadableRecord(name, type, scratch.parameter);
        }
        KYR::kyrFeatureParameter& record = scratch.parameter;
        // A feature is no more available than the node above it, even if its own description says
        // otherwise. It can still get an item, which the filter then rejects.
        if (record.isFeature && !visibleAt(level)) {
            record.accessMode = KYR::KYR_ACCESSMODE_NOT_AVAILABLE;
        }
        // Marked before the test for being shown, so the first place met in the walk decides: a
        // feature left out here is not taken in at a later one.
        seen.insert(key);

        const bool shown = record.visibility != KYR::KYR_VISIBILITY_INVISIBLE &&
            (record.visibility <= m_visibility || record.visibility == KYR::KYR_VISIBILITY_DEVELOPER) &&
            record.isFeature;
        // What lies below a hidden node is not visited through it, but can still be met under
        // another parent.
        if (!shown) {
            continue;
        }
        // Categories get no callback; destroyModelData skips them likewise, so the two conditions
        // belong together.
        if (type != KYR::KYR_CATEGORY) {
            m_featureManager->RegisterInvalidateCB(name.c_str());
        }
        if (record.isFeature && record.accessMode <= KYR::KYR_ACCESSMODE_NOT_AVAILABLE) {
            // Whatever name the description of an unavailable feature came with, the record gets
            // the node's, on which findItem and the unregistering rely.
            FeatureTreeText::copy(record.name, name.c_str());
        }
        FeatureTreeItem* parentItem = open.back().item;
        auto* item = new FeatureTreeItem(scratch, parentItem);
        parentItem->appendChild(item);
        // Keyed by the name in the record, not the node's, since findItem checks an entry against
        // the record.
        m_itemsByName.insert(latin1(item->record().parameter.name), item);

        // A nameless node becomes an item without children: its subtree is not walked.
        if (!name.empty()) {
            open.push_back({child, item, key, child->children, 0, -1});
            openNames.insert(key);
        }
    }
}

// Keeps the GUI responsive while a large tree is built, without paying for
// an event-loop pass after every node.
void FeatureTreeModel::yieldToEventLoop()
{
    // At 14 ms nothing happens, at 15 events are handled. The clock restarts only afterwards, so
    // time spent in handlers does not use up the next interval.
    if (m_sinceYield.elapsed() >= kYieldIntervalMs) {
        QCoreApplication::processEvents();
        m_sinceYield.restart();
    }
}

// ------------------------------------------------------------------ structure

FeatureTreeItem* FeatureTreeModel::itemOf(const QModelIndex& index) const
{
    // The pointer in an index is an item only if this model made the index; a proxy's index holds
    // something else and must not be cast.
    if (!index.isValid() || index.model() != this) {
        return nullptr;
    }
    return static_cast<FeatureTreeItem*>(index.internalPointer());
}

QModelIndex FeatureTreeModel::indexOfItem(const FeatureTreeItem* item, int column) const
{
    // The root and, further down, an item its parent no longer lists both give the invalid index.
    if (item == nullptr || item == m_rootItem) {
        return QModelIndex();
    }
    const int row = item->childIndex();
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<FeatureTreeItem*>(item));
}

QModelIndex FeatureTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex checks against rowCount and columnCount, which rejects negative and too large
    // positions.
    if (m_rootItem == nullptr || !hasIndex(row, column, parent)) {
        return QModelIndex();
    }
    FeatureTreeItem* parentItem = parent.isValid() ? itemOf(parent) : m_rootItem;
    FeatureTreeItem* childItem = parentItem != nullptr ? parentItem->child(row) : nullptr;
    // The index carries the child, not its parent, so parent() can climb from there.
    return childItem != nullptr ? createIndex(row, column, childItem) : QModelIndex();
}

QModelIndex FeatureTreeModel::parent(const QModelIndex& index) const
{
    FeatureTreeItem* item = itemOf(index);
    if (item == nullptr) {
        return QModelIndex();
    }
    FeatureTreeItem* parentItem = item->parent();
    // The root item has no index, so the parent of a top-level row is the invalid index, the one
    // views use for the root.
    if (parentItem == nullptr || parentItem == m_rootItem) {
        return QModelIndex();
    }
    return createIndex(parentItem->childIndex(), 0, parentItem);
}

int FeatureTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only cells of the first column have children, matching parent(), which hands out column 0.
    if (parent.column() > 0 || m_rootItem == nullptr) {
        return 0;
    }
    FeatureTreeItem* item = parent.isValid() ? itemOf(parent) : m_rootItem;
    return item != nullptr ? item->childCount() : 0;
}

int FeatureTreeModel::columnCount(const QModelIndex&) const
{
    return 2;
}

QVariant FeatureTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == 0) {
            return QStringLiteral("Property");
        }
        if (section == 1) {
            return QStringLiteral("Value");
        }
    }
    return QVariant();
}

bool FeatureTreeModel::insertRows(int, int, const QModelIndex&)
{
    return false;
}

bool FeatureTreeModel::removeRows(int, int, const QModelIndex&)
{
    return false;
}

kyrFeatureData FeatureTreeModel::getItemData(const QModelIndex& index) const
{
    FeatureTreeItem* item = itemOf(index);
    return item != nullptr ? item->data() : kyrFeatureData();
}

const FeatureTreeRecord* FeatureTreeModel::itemRecord(const QModelIndex& index) const
{
    FeatureTreeItem* item = itemOf(index);
    // Points into the item, so it must not be kept beyond a rebuild of the tree, and its contents
    // change with every replaceRecord on that item.
    return item != nullptr ? &item->record() : nullptr;
}

QList<QModelIndex> FeatureTreeModel::getPersistentIndexList() const
{
    return persistentIndexList();
}

// Despite its name this deletes nothing: it unregisters the callbacks of the items below parent,
// and the destructor and _setupModelData delete the items afterwards. The callback of parent's own
// item is left alone.
void FeatureTreeModel::destroyModelData(const QModelIndex& parent)
{
    if (m_featureManager == nullptr) {
        return;
    }
    FeatureTreeItem* start = parent.isValid() ? itemOf(parent) : m_rootItem;
    if (start == nullptr || parent.column() > 0) {
        return;
    }
    // Depth first over the items below `start`, with a stack of our own.
    QVector<FeatureTreeItem*> pending;
    // Pushed last to first, so that takeLast yields them in row order: rows 0, 1, 2 go in as 2, 1,
    // 0.
    for (int row = start->childCount() - 1; row >= 0; --row) {
        pending.append(start->child(row));
    }
    while (!pending.isEmpty()) {
        FeatureTreeItem* item = pending.takeLast();
        if (item == nullptr) {
            continue;
        }
        if (item->record().parameter.type != KYR::KYR_CATEGORY) {
            m_featureManager->UnregisterInvalidateCB(item->record().parameter.name.constData());
        }
        for (int row = item->childCount() - 1; row >= 0; --row) {
            pending.append(item->child(row));
        }
    }
}

FeatureTreeItem* FeatureTreeModel::findItem(const QString& name) const
{
    if (m_rootItem == nullptr || m_rootItem->childCount() == 0) {
        return nullptr;
    }
    FeatureTreeItem* item = m_itemsByName.value(name, nullptr);
    // The entry counts only if the record still bears the name. Asking for a name that is not in
    // the tree therefore costs a pass over all items.
    if (item != nullptr && latin1(item->record().parameter.name) == name) {
        return item;
    }
    // A record replaced under another name: look through the whole tree,
    // and act only on a single match.
    FeatureTreeItem* found = nullptr;
    QVector<FeatureTreeItem*> pending{m_rootItem};
    while (!pending.isEmpty()) {
        FeatureTreeItem* current = pending.takeLast();
        for (int row = 0; row < current->childCount(); ++row) {
            FeatureTreeItem* child = current->child(row);
            if (latin1(child->record().parameter.name) == name) {
                if (found != nullptr) {
                    return nullptr;
                }
                found = child;
            }
            pending.append(child);
        }
    }
    return found;
}

QModelIndex FeatureTreeModel::indexOfFeature(const QString& name) const
{
    return indexOfItem(findItem(name));
}

void FeatureTreeModel::replaceRecord(FeatureTreeItem* item, const kyrFeatureData& data)
{
    const QString before = latin1(item->record().parameter.name);
    item->updateData(data);
    const QString after = latin1(item->record().parameter.name);
    if (before != after) {
        // The old entry may by now belong to another item with that name, and must then stay.
        // Renaming A to B drops A's entry only if it leads here, then files the item under B.
        if (m_itemsByName.value(before) == item) {
            m_itemsByName.remove(before);
        }
        m_itemsByName.insert(after, item);
    }
}

// Both cells of the item's row: the value cell shows what the record holds,
// and the filter tests the row again.
void FeatureTreeModel::reportChanged(FeatureTreeItem* item)
{
    const QModelIndex first = indexOfItem(item, 0);
    // An item that its parent does not list has no index, so nothing is sent.
    if (first.isValid()) {
        emit dataChanged(first, indexOfItem(item, 1));
    }
}

// ------------------------------------------------------------------ values

QVariant FeatureTreeModel::valueText(const FeatureTreeRecord& data) const
{
    const FeatureTreeRecord::Parameter& p = data.parameter;
    switch (p.type) {
    case KYR::KYR_ENUMERATION_TYPE: {
        // The value holds the entry name; the display name at the same position is shown. With
        // entries {Off, Once} and display names {Off, One shot}, the value Once stops at i = 1 and
        // gives One shot. No match leaves the cell empty.
        const QString current = data.value.toString();
        for (int i = 0; i < data.displayNames.size(); ++i) {
            if (i < data.entryNames.size() && data.entryNames.at(i) == current) {
                return data.displayNames.at(i);
            }
        }
        return QVariant();
    }
    case KYR::KYR_COMMAND:
        // A command has no text. Each request for its cell instead tells listeners whether the
        // command is writable now, asked of the manager rather than taken from the record's access
        // mode.
        emit commandAccessModeChanged(p.name.constData(), m_featureManager != nullptr &&
                                          m_featureManager->isFeatureWritable(p.name.constData()));
        return QString();
    default: break;
    }
    // Without this an unread value would convert to "Off" or 0 and look like a real one.
    if (!data.value.isValid()) {
        return QVariant();
    }
    switch (p.type) {
    case KYR::KYR_STRING_TYPE: return data.value;
    case KYR::KYR_BOOLEAN_TYPE: return data.value.toBool() ? QStringLiteral("On") : QStringLiteral("Off");
    case KYR::KYR_INT_TYPE: {
        const qlonglong value = data.value.toLongLong();
        switch (p.representation) {
        case KYR::KYR_REPRESENTATION_HEX_NUMBER: {
            // A negative number keeps its sign in front of the digits.
            const qulonglong magnitude = value < 0 ? 0 - static_cast<qulonglong>(value) : static_cast<qulonglong>(value);
            // 255 gives 0xFF and -255 gives 0x-FF; toUpper touches the digits only. Taking the
            // magnitude in unsigned arithmetic also covers the smallest qlonglong, whose positive
            // counterpart does not fit the signed type.
            return QString("0x") + (value < 0 ? "-" : "") + QString::number(magnitude, 16).toUpper();
        }
        case KYR::KYR_REPRESENTATION_IPV4_ADDRESS:
            // Only the low 32 bits count, the highest of their bytes becoming the first number.
            return QHostAddress(static_cast<quint32>(static_cast<quint64>(value) & 0xFFFFFFFFu)).toString();
        case KYR::KYR_REPRESENTATION_MAC_ADDRESS: {
            const quint64 bits = static_cast<quint64>(value);
            QStringList groups;
            // Six bytes from bit 40 down; the top 16 bits are ignored. 0x1A2B gives
            // 00-00-00-00-1A-2B.
            for (int shift = 40; shift >= 0; shift -= 8) {
                groups << QString("%1").arg((bits >> shift) & 0xFF, 2, 16, QChar('0')).toUpper();
            }
            return groups.join('-');
        }
        default: return QString::number(value);
        }
    }
    case KYR::KYR_FLOAT_TYPE: {
        const QLocale locale;
        char format = 'g';
        if (p.displayNotation == KYR::KYR_NOTATION_FIXED) {
            format = 'f';
        } else if (p.displayNotation == KYR::KYR_NOTATION_SCIENTIFIC) {
            format = 'e';
        }
        int precision = p.displayPrecision;
        // A description without a display precision leaves 0, which would
        // show one significant digit in the automatic notation; the
        // description standard's default is 6.
        if (format == 'g' && precision <= 0) {
            precision = 6;
        }
        QString text = locale.toString(data.value.toDouble(), format, precision);
        // The locale's digit grouping is taken out but its decimal point kept: in an English
        // locale 1234.5 with fixed notation and precision 2 goes from 1,234.50 to 1234.50 before
        // the unit follows.
        text.remove(locale.groupSeparator());
        return text + " " + latin1(p.valueUnit);
    }
    default: return QVariant();
    }
}

QVariant FeatureTreeModel::data(const QModelIndex& index, int role) const
{
    if (m_rootItem == nullptr) {
        return QVariant();
    }
    FeatureTreeItem* item = itemOf(index);
    if (item == nullptr) {
        return QVariant();
    }
    const FeatureTreeRecord& record = item->record();
    const FeatureTreeRecord::Parameter& p = record.parameter;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0) {
            return latin1(p.displayName);
        }
        return index.column() == 1 ? valueText(record) : QVariant();
    // The tooltip kept beside the description wins; the description's own text is the fallback.
    case Qt::ToolTipRole: return record.tooltip.isEmpty() ? latin1(p.tooltip) : record.tooltip;
    case Qt::FontRole:
        // rowCount gives 0 for the second column, so only the name of an item with children turns
        // bold, not its value.
        if (hasChildren(index)) {
            QFont font;
            font.setWeight(75);
            return font;
        }
        return QVariant();
    case Qt::BackgroundRole:
        // Goes by the feature's name and the text last read: "DEV_STATUS_OK" is green, anything
        // else, an empty text too, is red.
        if (index.column() == 1 && p.name == "DeviceStatus") {
            const bool ok = p.valueString == "DEV_STATUS_OK";
            return QBrush(QColor(ok ? "#00b140" : "#dc143c"));
        }
        return QVariant();
    case Qt::CheckStateRole:
        if (p.type == KYR::KYR_BOOLEAN_TYPE && index.column() == 1) {
            // An unread value converts to false and shows as unchecked.
            return record.value.toBool() ? Qt::Checked : Qt::Unchecked;
        }
        return QVariant();
    // Builds the whole SDK-sized record at each call; FeatureNameRole or itemRecord spare that.
    case FeatureDataRole: return QVariant::fromValue(record.full());
    case FeatureNameRole: return latin1(p.name);
    case PollingEnabledRole: return item->pollingEnabled;
    default: return QVariant();
    }
}

Qt::ItemFlags FeatureTreeModel::flags(const QModelIndex& index) const
{
    // The root (an invalid index) has no flags of its own, as item views
    // expect of every model.
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    if (index.row() < 0 || index.column() < 0 || index.model() == nullptr) {
        return Qt::ItemIsSelectable;
    }
    if (index.column() == 0) {
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    }
    FeatureTreeItem* item = itemOf(index);
    if (item == nullptr) {
        KLOG_FATAL << "[ERROR] Feature tree item not found!";
        return Qt::NoItemFlags;
    }
    const FeatureTreeRecord::Parameter& p = item->record().parameter;
    // A read-only model overrides the access mode in the record.
    const bool writable = isWritableMode(p.accessMode) && !m_readOnly;
    if (p.type == KYR::KYR_BOOLEAN_TYPE) {
        // Without ItemIsEnabled the box of a locked boolean is drawn but views do not toggle it.
        return writable ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled
                        : Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    }
    return writable ? Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled : Qt::ItemIsSelectable;
}

bool FeatureTreeModel::isValueChanged(const kyrFeatureData& data, const QVariant& value) const
{
    return valueDiffers(data.parameter.type, data.value, value);
}

bool FeatureTreeModel::valueDiffers(KYR::kyrFeatureType type, const QVariant& held, const QVariant& value)
{
    // Both sides are converted to the feature's type first, so the text "5" from an editor equals
    // a held 5. NaN counts as different from everything, itself included. Commands and
    // enumerations always differ, so running a command again reaches the device; for types not
    // listed the answer is false, and setData then writes nothing.
    switch (type) {
    case KYR::KYR_STRING_TYPE: return held.toString() != value.toString();
    case KYR::KYR_INT_TYPE: return held.toLongLong() != value.toLongLong();
    case KYR::KYR_FLOAT_TYPE: {
        const double a = held.toDouble();
        const double b = value.toDouble();
        return std::isnan(a) || std::isnan(b) || a != b;
    }
    case KYR::KYR_BOOLEAN_TYPE: return held.toBool() != value.toBool();
    case KYR::KYR_ENUMERATION_TYPE:
    case KYR::KYR_COMMAND: return true;
    default: return false;
    }
}

bool FeatureTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || m_rootItem == nullptr) {
        return false;
    }
    FeatureTreeItem* item = itemOf(index);
    // The first two roles change the item only and do not write to the camera; the others lead on
    // to the write below.
    switch (role) {
    case SetPollingEnabledRole:
        if (item != nullptr) {
            item->pollingEnabled = value.toBool();
        }
        return true;
    case SetFeatureDataRole:
        if (item != nullptr) {
            // A variant of another type replaces the record with an empty one.
            replaceRecord(item, value.canConvert<kyrFeatureData>() ? value.value<kyrFeatureData>() : kyrFeatureData());
            reportChanged(item);
        }
        return true;
    case Qt::CheckStateRole:
        if (item == nullptr || item->record().parameter.type != KYR::KYR_BOOLEAN_TYPE) {
            return false;
        }
        break;
    case Qt::EditRole:
    case Qt::UserRole:
        if (item == nullptr) {
            return false;
        }
        break;
    default: return false;
    }

    kyrFeatureData record = item->data();
    // Having nothing to write counts as success.
    if (!isValueChanged(record, value)) {
        return true;
    }
    // SetValue reports success as 0. After a failed write this method leaves the row alone and
    // tells the view the edit was refused.
    if (m_featureManager == nullptr || m_featureManager->SetValue(record, value, false) != 0) {
        return false;
    }
    // Saved before GetData reuses the record, which a failed read may leave half filled.
    const KYR::kyrFeatureType type = record.parameter.type;
    const QByteArray name = bytes(record.parameter.name);
    const QByteArray displayName = bytes(record.parameter.displayName);
    // The row takes the value the feature reads back as, which need not be the one written. The
    // comparison is with the item's present record, not with the copy made above.
    if (m_featureManager->GetData(name.constData(), record, false, false)) {
        if (valueDiffers(item->record().parameter.type, item->record().value, record.value)) {
            replaceRecord(item, record);
        }
    } else if (type != KYR::KYR_COMMAND) {
        // The write went through but the feature cannot be read back: show
        // what was written rather than a half-filled description.
        item->updateValue(normalizedValue(type, value));
    }
    // The message box runs its own event loop and deviceResetClicked runs the slots connected to
    // it; either may delete the model, and with it the item, before the call returns.
    QPointer<FeatureTreeModel> self(this);
    if (type == KYR::KYR_COMMAND) {
        _popUpMessageBox(displayName.constData());
    }
    if (self) {
        reportChanged(item);
    }
    return true;
}

void FeatureTreeModel::_popUpMessageBox(const char* displayName)
{
    const QString name = QString::fromLatin1(displayName);
    // Matched against the display name, ignoring case. Other commands end without a message.
    auto is = [&name](const char* text) { return name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0; };
    if (is("UserSetLoad")) {
        QMessageBox box(QMessageBox::Information, "User Set Control", "Load User Setting successful!", QMessageBox::Ok);
        box.exec();
    } else if (is("UserSetSave")) {
        QMessageBox box(QMessageBox::Information, "User Set Control", "Save User Setting successful!", QMessageBox::Ok);
        box.exec();
    } else if (is("DeviceReset")) {
        emit deviceResetClicked();
    }
}

// ------------------------------------------------------------------ invalidation

void FeatureTreeModel::OnFeatureInvalidated(const QString& name)
{
    FeatureTreeItem* item = findItem(name);
    // A feature without an item or with polling switched off is not even read.
    if (item == nullptr || !item->pollingEnabled) {
        return;
    }
    kyrFeatureData fresh;
    if (!m_featureManager->GetData(name.toUtf8().constData(), fresh, false, true)) {
        // Nothing trustworthy to compare or to clamp: keep what is shown.
        KLOG_WARNING << "The invalidated feature " << name.toStdString()
                     << " could not be read; its row keeps the last value read.";
        return;
    }
    // May clamp the fresh value, write the bound to the camera and hide the children, so it is
    // more than a test and should run once per read.
    if (hasFeatureChanged(item->data(), fresh, item)) {
        if (isFeatureToBeHidden(item->data(), fresh)) {
            // A feature that just became unavailable keeps the name it had, so the item stays
            // findable under it. This comes before the comparison, which includes the name.
            FeatureTreeText::copy(fresh.parameter.name, item->record().parameter.name.constData());
        }
        // An enumeration or a command counts as changed at every
        // invalidation; read again just as the row holds it (a polled
        // enumeration, every second), it has nothing new to show, and a
        // report would repaint the tree and with it the whole window.
        if (FeatureTreeRecord(fresh) == item->record()) {
            return;
        }
        // Record first, signal second: views and the filter read the record while the signal runs.
        replaceRecord(item, fresh);
        reportChanged(item);
    }
}

bool FeatureTreeModel::hasFeatureChanged(const kyrFeatureData& old, kyrFeatureData& fresh, FeatureTreeItem* item)
{
    // Below an unavailable ancestor a change counts as none, and the row keeps its record. The
    // later tests have side effects and run only if the earlier ones found nothing: a changed
    // value ends the chain before clamping and before the children are hidden.
    if (!isAllParentNodesVisible(item)) {
        return false;
    }
    if (isValueChanged(old, fresh.value)) {
        return true;
    }
    if (isfeatureValueRangeChanged(old, fresh)) {
        return true;
    }
    return isFeatureAccesibilityChanged(old, fresh, item);
}

bool FeatureTreeModel::isAllParentNodesVisible(FeatureTreeItem* item) const
{
    if (item == nullptr) {
        return false;
    }
    // Starts at the parent; the item's own access mode is not looked at. For a feature in a
    // category under the root, the category is tested and its parent ends the climb with true. For
    // an item directly under the root, current has no parent and the answer is false.
    FeatureTreeItem* current = item->parent();
    while (true) {
        FeatureTreeItem* parentItem = current != nullptr ? current->parent() : nullptr;
        if (current == nullptr || parentItem == nullptr) {
            return false;
        }
        if (current->record().parameter.accessMode < KYR::KYR_ACCESSMODE_READ_ONLY) {
            return false;
        }
        if (parentItem->record().parameter.name == "Root") {
            return true;
        }
        current = parentItem;
    }
}

bool FeatureTreeModel::isfeatureValueRangeChanged(const kyrFeatureData& old, kyrFeatureData& fresh)
{
    KYR::kyrFeatureParameter& p = fresh.parameter;
    // Clamping writes to the camera; only a value that the camera reported
    // and that may be written is clamped (a write-only feature reports no
    // value, a read-only one cannot take the bound).
    const bool clampable = p.accessMode == KYR::KYR_ACCESSMODE_READ_WRITE;
    bool changed = false;
    if (p.type == KYR::KYR_INT_TYPE) {
        changed = old.parameter.minimumInt != p.minimumInt || old.parameter.maximumInt != p.maximumInt;
        if (clampable) {
            // Integers are clamped whether or not the limits moved. With a value of 500 and a new
            // maximum of 400, bound becomes 400 and goes into valueInt, into the fresh value and
            // to the camera.
            const qlonglong value = fresh.value.toLongLong();
            qlonglong bound = value;
            if (value < p.minimumInt) {
                bound = p.minimumInt;
            } else if (value > p.maximumInt) {
                bound = p.maximumInt;
            }
            if (bound != value) {
                p.valueInt = bound;
                fresh.value = QVariant(bound);
                m_featureManager->SetValue(fresh, fresh.value, false);
            }
        }
    } else if (p.type != KYR::KYR_FLOAT_TYPE) {
        return false;
    }
    // A float whose limits did not move ends here unclamped; an integer returns the result found
    // above. With limits 0 to 20 now 0 to 8, a float value of 10 goes on and is set to 8.
    if (p.minimumFloat == old.parameter.minimumFloat && old.parameter.maximumFloat == p.maximumFloat) {
        return changed;
    }
    if (clampable && p.type == KYR::KYR_FLOAT_TYPE) {
        const double value = fresh.value.toDouble();
        if (value < p.minimumFloat) {
            p.valueFloat = p.minimumFloat;
            fresh.value = QVariant(p.minimumFloat);
            m_featureManager->SetValue(fresh, fresh.value, false);
        } else if (value > p.maximumFloat) {
            p.valueFloat = p.maximumFloat;
            fresh.value = QVariant(p.maximumFloat);
            m_featureManager->SetValue(fresh, fresh.value, false);
        }
    }
    return true;
}

bool FeatureTreeModel::isFeatureAccesibilityChanged(const kyrFeatureData& old, kyrFeatureData& fresh,
                                                    FeatureTreeItem* item)
{
    // Called for its effect on the children; it acts only when the feature is to be hidden.
    updateChildFeatureVisibility(old, fresh, item);
    return old.parameter.accessMode != fresh.parameter.accessMode;
}

bool FeatureTreeModel::isFeatureToBeHidden(const kyrFeatureData& old, const kyrFeatureData& fresh) const
{
    // True just at the step from read-only or better to not available; a feature that already was
    // unavailable gives false, so its children are not marked again.
    return old.parameter.accessMode >= KYR::KYR_ACCESSMODE_READ_ONLY &&
        fresh.parameter.accessMode <= KYR::KYR_ACCESSMODE_NOT_AVAILABLE;
}

bool FeatureTreeModel::isFeatureToBeReDisplayed(const kyrFeatureData&, const kyrFeatureData&) const
{
    return false;
}

void FeatureTreeModel::updateChildFeatureVisibility(const kyrFeatureData& old, kyrFeatureData& fresh,
                                                    FeatureTreeItem* item)
{
    if (item == nullptr || item->childCount() == 0) {
        return;
    }
    if (isFeatureToBeReDisplayed(old, fresh) || !isFeatureToBeHidden(old, fresh)) {
        return;
    }
    for (int row = 0; row < item->childCount(); ++row) {
        // reportChanged runs the slots connected to the model, so the tree is looked at anew in
        // each round.
        if (m_rootItem->childCount() == 0) {
            return;
        }
        FeatureTreeItem* child = item->child(row);
        kyrFeatureData copy = child->data();
        // Skips a child whose name leads to another item or to none.
        if (findItem(latin1(copy.parameter.name)) != child) {
            continue;
        }
        // Only direct children are marked. Deeper items keep their own mode, but
        // isAllParentNodesVisible fails for them from now on because it meets the marked parent.
        copy.parameter.accessMode = KYR::KYR_ACCESSMODE_NOT_AVAILABLE;
        replaceRecord(child, copy);
        reportChanged(child);
    }
}

void FeatureTreeModel::updateAllChildItems(QString name)
{
    // Re-reads what lies below the named item, not the item itself, and does not look at the
    // polling flags.
    FeatureTreeItem* item = findItem(name);
    if (item == nullptr) {
        return;
    }
    // A child with children of its own is refreshed as its name finds it,
    // before its next sibling; the items whose children are being refreshed
    // are kept on a stack of our own.
    struct Open {
        FeatureTreeItem* item;
        int row;
    };
    QVector<Open> open{{item, 0}};
    while (!open.isEmpty()) {
        // The append further down may move the entries and end this reference; the row is
        // therefore advanced beforehand, and top is not used again after the append.
        Open& top = open.last();
        if (top.row >= top.item->childCount()) {
            open.removeLast();
            continue;
        }
        if (m_rootItem->childCount() == 0) {
            return;
        }
        FeatureTreeItem* child = top.item->child(top.row++);
        const QString childName = latin1(child->record().parameter.name);
        // Leaves out the child together with everything below it.
        if (findItem(childName) != child) {
            continue;
        }
        kyrFeatureData fresh;
        if (m_featureManager->GetData(childName.toUtf8().constData(), fresh, false, true)) {
            replaceRecord(child, fresh);
            reportChanged(child);
        } else {
            KLOG_WARNING << "The feature " << childName.toStdString()
                         << " could not be read; its row keeps the last value read.";
        }
        // Reached after a failed read as well. The item is looked up again by the name it had
        // before the read; if the fresh record bears another name, nothing may be found and the
        // subtree is left as it is.
        if (child->childCount() > 0) {
            if (FeatureTreeItem* below = findItem(childName)) {
                open.append({below, 0});
            }
        }
    }
}
