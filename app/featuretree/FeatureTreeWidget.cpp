/*
 * Shows a feature model through a filter model in a tree view, and handles clicks, searches,
 * detail boxes and the saved expansion around it. A rebuild saves the expanded rows, drops the old
 * source model, builds a new one while events keep running, swaps in a new filter, opens the
 * command buttons and restores the expansion. Both models are looked up from the view each time,
 * so most methods simply do nothing while there is no source model. Indexes that come from the
 * view belong to the filter and must be mapped before the source model sees them. Expansion is
 * kept by display text in a settings file, because indexes do not survive a rebuild.
 */
#include "featuretree/FeatureTreeWidget.h"

#include "featuretree/FeatureTreeDelegate.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeItem.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeText.h"

#include "device/ConfigData.h"

#include "core/Log.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using FeatureTreeText::latin1;

namespace {

// saveState() writes with beginGroup() while restoreState() reads the joined path
// "FeatureTree/ExpandedItems". Both go through these two constants, so the saved list is found
// again.
const char* const kSettingsGroup = "FeatureTree";
const char* const kExpandedItemsKey = "ExpandedItems";

// Feature trees are a few levels deep; a saved list that would lead the
// restore deeper than this is not one we wrote.
constexpr int kMaxRestoreDepth = 64;

// Types without a case here read as "Unknown". detailText() leaves the type line out for types up
// to KYR_BOOLEAN_TYPE, so those do not reach this function.
const char* typeName(KYR::kyrFeatureType type)
{
    switch (type) {
    case KYR::KYR_INT_TYPE: return "Integer";
    case KYR::KYR_FLOAT_TYPE: return "Float";
    case KYR::KYR_STRING_TYPE: return "String";
    case KYR::KYR_ENUMERATION_TYPE: return "Enumeration";
    case KYR::KYR_ENUMENTRY_TYPE: return "Enumeration Entry";
    case KYR::KYR_CATEGORY: return "Category";
    case KYR::KYR_COMMAND: return "Command";
    case KYR::KYR_REGISTER: return "Register";
    case KYR::KYR_PORT: return "Port";
    default: return "Unknown";
    }
}

// Returns the whole line with its line break, whereas typeName() and visibilityName() return the
// bare word that detailText() puts into a format.
const char* accessLine(KYR::kyrAccessMode mode)
{
    switch (mode) {
    case KYR::KYR_ACCESSMODE_NOT_AVAILABLE: return "Access Mode: N/A\n";
    case KYR::KYR_ACCESSMODE_READ_ONLY: return "Access Mode: Read Only\n";
    case KYR::KYR_ACCESSMODE_READ_WRITE: return "Access Mode: Read/Write\n";
    case KYR::KYR_ACCESSMODE_WRITE_ONLY: return "Access Mode: Write Only\n";
    default: return "Access Mode: Unknown\n";
    }
}

const char* visibilityName(KYR::kyrFeatureVisibility visibility)
{
    switch (visibility) {
    case KYR::KYR_VISIBILITY_BEGINNER: return "Beginner";
    case KYR::KYR_VISIBILITY_EXPERT: return "Expert";
    case KYR::KYR_VISIBILITY_GURU: return "Guru";
    case KYR::KYR_VISIBILITY_DEVELOPER: return "Developer";
    case KYR::KYR_VISIBILITY_INVISIBLE: return "Invisible";
    default: return "Unknown";
    }
}

// Builds the text of the detail box from the record's parameter block alone. The name line is
// dropped when the name is empty, and the closing lines depend on the type. An integer from 0 to
// 255 in steps of 1 ends with "Minimum: 0", "Maximum: 255" and "Increment: 1", the last without a
// line break.
QString detailText(const kyrFeatureData& data)
{
    const KYR::kyrFeatureParameter& p = data.parameter;
    QString text;
    const QString name = latin1(p.name);
    if (!name.isEmpty()) {
        text += "Feature Name: " + name + "\n";
    }
    // This relies on the numeric order of the type enumeration: a type at or before
    // KYR_BOOLEAN_TYPE gets no type line, so reordering the enumeration changes the text.
    if (p.type > KYR::KYR_BOOLEAN_TYPE) {
        text += QString::asprintf("Type: %s\n", typeName(p.type));
    }
    text += accessLine(p.accessMode);
    text += QString::asprintf("Visibility: %s\n", visibilityName(p.visibility));
    switch (p.type) {
    case KYR::KYR_INT_TYPE:
        // The casts make the arguments match %lld whatever 64-bit type the record uses; a mismatch
        // in a variadic call is undefined behaviour.
        text += QString::asprintf("Minimum: %lld\nMaximum: %lld\nIncrement: %lld", static_cast<long long>(p.minimumInt),
                                  static_cast<long long>(p.maximumInt), static_cast<long long>(p.incrementInt));
        break;
    case KYR::KYR_FLOAT_TYPE:
        text += QString::asprintf("Minimum: %f\nMaximum: %f\nIncrement: %f", p.minimumFloat, p.maximumFloat,
                                  p.incrementFloat);
        break;
    case KYR::KYR_STRING_TYPE:
        // The length counts the bytes up to the first zero. strnlen keeps the count inside the
        // field even if no zero terminates it, in which case the full field size is shown.
        text += QString::asprintf("Length: %ld", static_cast<long>(strnlen(p.valueString, sizeof(p.valueString))));
        break;
    default: break;
    }
    return text;
}

// The comparison of a conditional invalidation: the feature's current value
// on the left, the condition's value on the right.
bool conditionHolds(const kyrFeatureData& data, const QString& op, const QString& right)
{
    // An enumeration is turned into its text first, so that a condition can be compared with it as
    // a string further down.
    const QVariant left = data.parameter.type == KYR::KYR_ENUMERATION_TYPE ? QVariant(data.value.toString()) : data.value;
    // Shared by the integer and the floating-point comparison. An operator that is not one of the
    // six yields false, which invalidateFeature() takes as a condition that does not hold.
    auto compare = [&op](auto a, auto b) {
        if (op == "==") {
            return a == b;
        }
        if (op == "!=") {
            return a != b;
        }
        if (op == "<") {
            return a < b;
        }
        if (op == ">") {
            return a > b;
        }
        if (op == "<=") {
            return a <= b;
        }
        if (op == ">=") {
            return a >= b;
        }
        return false;
    };
    // The right side decides how both sides are compared, from the strictest reading to the
    // loosest: integer, floating point, truth value, text. "10" compares as integers and "2.5" as
    // doubles. "5000000000" does not fit an int, so toInt() fails and it is compared as a double
    // too.
    bool ok = false;
    const int integer = right.toInt(&ok, 10);
    if (ok) {
        return compare(left.toInt(), integer);
    }
    const double number = right.toDouble(&ok);
    if (ok) {
        return compare(left.toDouble(), number);
    }
    // The words true and false are accepted in any letter case, but only equality and inequality
    // mean something for them; an ordering operator gives false.
    if (right.compare("true", Qt::CaseInsensitive) == 0 || right.compare("false", Qt::CaseInsensitive) == 0) {
        const bool truth = right.compare("true", Qt::CaseInsensitive) == 0;
        if (op == "==") {
            return left.toBool() == truth;
        }
        if (op == "!=") {
            return left.toBool() != truth;
        }
        return false;
    }
    // Plain text is compared with case, and again only for equality and inequality.
    if (op == "==") {
        return left.toString() == right;
    }
    if (op == "!=") {
        return left.toString() != right;
    }
    return false;
}

} // namespace

// ====================================================================== view

FeatureTreeView::FeatureTreeView(QWidget* parent)
    : QTreeView(parent)
{
}

// Walks the filter's persistent indexes instead of the whole tree, relying on QTreeView holding
// its expanded rows as persistent indexes. An entry whose direct parent is collapsed is skipped,
// since its own expansion cannot be seen. Without a filter model the answer is false.
bool FeatureTreeView::isWholeTreeViewCollapsed() const
{
    auto* filter = qobject_cast<FeatureTreeFilterModel*>(model());
    if (filter == nullptr) {
        return false;
    }
    for (const QModelIndex& index : filter->getPersistentIndexList()) {
        const QModelIndex parentIndex = index.parent();
        if (parentIndex.isValid() && !isExpanded(parentIndex)) {
            continue;
        }
        if (isExpanded(index)) {
            return false;
        }
    }
    return true;
}

bool FeatureTreeView::event(QEvent* event)
{
    // Sent for every event the view receives and before the event is handled, so it reports the
    // state before that event. Receivers must cope with the same value arriving many times.
    emit treeViewExpansionChanged(!isWholeTreeViewCollapsed());
    return QTreeView::event(event);
}

void FeatureTreeView::mousePressEvent(QMouseEvent* event)
{
    const QPoint position = event->localPos().toPoint();
    const QModelIndex index = indexAt(position);
    // A press to the left of the item's own rectangle falls on the indentation, where the branch
    // arrow is. If an item starts at x = 40 and its row is collapsed, a press at x = 12 announces
    // the expansion before the base class acts on the press.
    if (index.isValid() && position.x() < visualRect(index).left() - visualRect(rootIndex()).left() &&
        !isExpanded(index)) {
        emit treeViewExpansionChanged(true);
    }
    QTreeView::mousePressEvent(event);
}

// ====================================================================== widget

FeatureTreeWidget::FeatureTreeWidget(FeatureManagerQt* manager, bool readOnly, KYR::kyrFeatureVisibility,
                                     QWidget* parent)
    : QWidget(parent)
    , m_readOnly(readOnly)
    , m_featureManager(manager)
{
    // No model is created here and the visibility argument is left unused: the view stays empty
    // until reset() is called with a level.
    m_view = new FeatureTreeView(this);
    m_view->setObjectName("treeView");
    m_view->setMouseTracking(false);
    // The view starts no editor on its own. onTreeViewItemClicked() and onTreeViewItemActivated()
    // call edit() themselves, and command cells get persistent editors from openCommandEditors().
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    m_delegate = new FeatureTreeDelegate(m_view);
    m_view->setItemDelegate(m_delegate);

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &FeatureTreeWidget::onCustomContextMenu);
    connect(m_view, &QAbstractItemView::clicked, this, &FeatureTreeWidget::onTreeViewItemClicked);
    connect(m_view, &QAbstractItemView::activated, this, &FeatureTreeWidget::onTreeViewItemActivated);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &FeatureTreeWidget::onFeatureDoubleClicked);
    connect(m_view, &FeatureTreeView::treeViewExpansionChanged, this, &FeatureTreeWidget::treeViewExpansionChanged);

    connect(m_delegate, &FeatureTreeDelegate::setDataFailed, this, &FeatureTreeWidget::setDataFailed);
    // Second connection of the same signal. Direct slots run in the order of connection, so
    // listeners of our own setDataFailed hear of the failure before the delegate is told to close
    // its editor.
    connect(m_delegate, &FeatureTreeDelegate::setDataFailed, this,
            &FeatureTreeWidget::updateAfterErrorMessageDisplayed);
    connect(this, &FeatureTreeWidget::setDelegateEditorToClose, m_delegate, &FeatureTreeDelegate::setEditorToClose);
    if (m_featureManager != nullptr) {
        connect(m_featureManager, &FeatureManagerQt::userSetLoadResultSent, this,
                &FeatureTreeWidget::userSetLoadResultSent);
        connect(m_featureManager, &FeatureManagerQt::userSetSaveResultSent, this,
                &FeatureTreeWidget::userSetSaveResultSent);
        connect(m_featureManager, &FeatureManagerQt::triggerDelayLinesResultSent, this,
                &FeatureTreeWidget::triggerDelayLinesResultSent);
        connect(m_featureManager, &FeatureManagerQt::ledFlashEnableResultSent, this,
                &FeatureTreeWidget::ledFlashEnableResultSent);
    }

    m_contextMenu = new QMenu("Main Context", this);
    m_detailAction = new QAction("Display Feature Detail", this);
    m_detailAction->setCheckable(false);
    connect(m_detailAction, &QAction::triggered, this, &FeatureTreeWidget::onEnablePollingActionTriggered);
    m_contextMenu->addAction(m_detailAction);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    m_searchActive = false;
}

FeatureTreeWidget::~FeatureTreeWidget()
{
    // The saved expansion bridges the rebuilds and searches of a running widget, so it is removed
    // together with it.
    QFile::remove(getFeatureTreeSettingsFile());
    // The view goes first, while this object is still whole: it takes the
    // source model (and so the feature observers) with it, and its last
    // events no longer reach our signals.
    m_view->disconnect(this);
    m_delegate->disconnect(this);
    delete m_view;
    // filterModel() tests this pointer, so look-ups made during the rest of the destruction find
    // no model instead of a deleted view.
    m_view = nullptr;
    // A panel closed while its model is being built leaves the manager to
    // the build, which still reads through it.
    if (m_featureManager != nullptr && !m_building) {
        // The widget releases the manager although it did not create it. The source model went
        // with the view above, so nothing in the tree reads through the manager by now. While a
        // build is running, reset() does this instead, so the deletion is posted in one place or
        // the other.
        m_featureManager->deleteLater();
    }
}

FeatureManagerQt* FeatureTreeWidget::getFeatureManager() const
{
    return m_featureManager;
}

// Null before the first reset() and once the destructor has deleted the view.
FeatureTreeFilterModel* FeatureTreeWidget::filterModel() const
{
    return m_view != nullptr ? qobject_cast<FeatureTreeFilterModel*>(m_view->model()) : nullptr;
}

// Null while a model is being built and after clear(), even though the emptied filter is still in
// the view. Callers use that as the sign that there is no tree to work on.
FeatureTreeModel* FeatureTreeWidget::sourceModel() const
{
    FeatureTreeFilterModel* filter = filterModel();
    return filter != nullptr ? qobject_cast<FeatureTreeModel*>(filter->sourceModel()) : nullptr;
}

// Mirrors the connections made in reset(), so that taking a model down does not reach our
// listeners. The commandAccessModeChanged connection is left out here and ends when the model is
// deleted. A new forwarded signal belongs in both places.
void FeatureTreeWidget::disconnectSourceModel(FeatureTreeModel* model)
{
    disconnect(model, &FeatureTreeModel::deviceResetClicked, this, &FeatureTreeWidget::deviceResetClicked);
    disconnect(model, &FeatureTreeModel::updateXMLClicked, this, &FeatureTreeWidget::updateXMLClicked);
    disconnect(model, &FeatureTreeModel::setDataFailed, this, &FeatureTreeWidget::setDataFailed);
    disconnect(model, &FeatureTreeModel::dataChanged, this, &FeatureTreeWidget::onDataChangedFired);
}

// ------------------------------------------------------------------ building

void FeatureTreeWidget::reset(KYR::kyrFeatureVisibility visibility)
{
    if (m_building) {
        // The build lets the event loop run; a rebuild asked for meanwhile
        // follows once the current one is in place.
        m_resetPending = true;
        // Only the latest level is kept: three requests during one build lead to a single further
        // rebuild, at the level asked for last.
        m_pendingVisibility = visibility;
        return;
    }
    FeatureTreeFilterModel* oldFilter = filterModel();
    FeatureTreeModel* oldModel = sourceModel();
    if (oldFilter != nullptr && oldModel != nullptr) {
        disconnectSourceModel(oldModel);
        // Must come before the source is detached, because saveState() needs both models and the
        // rows that the view still shows as expanded.
        saveState();
        // The filter lets go of the model before it is deleted. The emptied filter stays in the
        // view during the build, so a search typed meanwhile is stored in it and can be carried
        // over below.
        oldFilter->setSourceModel(nullptr);
        delete oldModel;
    }
    m_view->reset();

    // The build lets the event loop run, and the panel may be closed
    // meanwhile: the model has no parent until it is in place.
    QPointer<FeatureTreeWidget> self(this);
    // A local copy, because the widget's members can no longer be read if it is destroyed during
    // the build.
    FeatureManagerQt* manager = m_featureManager;
    m_building = true;
    auto* model = new FeatureTreeModel(manager, m_readOnly, visibility, nullptr);
    // The widget was destroyed during the build, so only locals may be touched from here. The
    // destructor saw m_building set and left the manager to us; the model goes first because the
    // manager has to outlive it.
    if (!self) {
        delete model;
        if (manager != nullptr) {
            manager->deleteLater();
        }
        return;
    }
    m_building = false;
    // From here the view owns the model, so deleting the view in the destructor also ends the
    // model, before the manager is released.
    model->setParent(m_view);
    auto* filter = new FeatureTreeFilterModel(this);

    connect(model, &FeatureTreeModel::deviceResetClicked, this, &FeatureTreeWidget::deviceResetClicked);
    connect(model, &FeatureTreeModel::updateXMLClicked, this, &FeatureTreeWidget::updateXMLClicked);
    connect(model, &FeatureTreeModel::setDataFailed, this, &FeatureTreeWidget::setDataFailed);
    connect(model, &FeatureTreeModel::dataChanged, this, &FeatureTreeWidget::onDataChangedFired);
    connect(model, &FeatureTreeModel::commandAccessModeChanged, this, &FeatureTreeWidget::onCommandAccessModeChanged,
            Qt::DirectConnection);

    // A search in force (also one typed while the model was built) stays in
    // force across the rebuild.
    if (oldFilter != nullptr) {
        filter->setFilterRegExp(oldFilter->filterRegExp());
    }
    // Attached after the search expression is set, so the rows are filtered by it from the start.
    filter->setSourceModel(model);
    // QAbstractItemView::setModel() creates a new selection model and does not delete the previous
    // one, so it is deleted here. The old filter too may only go after setModel(), since the view
    // points to it until then. On the first build both pointers are null and the deletes do
    // nothing.
    QItemSelectionModel* oldSelection = m_view->selectionModel();
    m_view->setModel(filter);
    delete oldSelection;
    delete oldFilter;

    // Rows that come back after a search get their command buttons again.
    connect(filter, &QAbstractItemModel::rowsInserted, this,
            [this, filter](const QModelIndex& parent, int first, int last) {
                // This connection is made after setModel(), so the view has taken in the new rows
                // before editors are opened on them. Each column is passed on because walkTree()
                // starts at the given cell: column 1 may hold a command, while the children hang
                // below another cell of the row.
                for (int row = first; row <= last; ++row) {
                    for (int column = 0; column < filter->columnCount(parent); ++column) {
                        openCommandEditors(filter->index(row, column, parent));
                    }
                }
            });
    // Covers the rows that are there already; the connection above only sees rows inserted later.
    openCommandEditors(QModelIndex());
    restoreState();
    m_view->resizeColumnToContents(0);

    if (m_resetPending) {
        // Cleared before the nested call. If it were still set, the nested reset() would find it
        // at its own end and rebuild again without stopping.
        m_resetPending = false;
        reset(m_pendingVisibility);
    }
}

void FeatureTreeWidget::onResetButtonClicked(int level)
{
    reset(static_cast<KYR::kyrFeatureVisibility>(level));
}

// Visits the cell itself, then the cells below it row by row and column by column, each followed
// by its own subtree. The invalid root is not visited, so its children are the first cells a
// visitor sees, one level deeper than the depth passed in. Row and column counts are read once per
// level, so a visitor must not add or remove rows.
void FeatureTreeWidget::walkTree(const QModelIndex& index, const Visitor& visitor, int depth)
{
    const QAbstractItemModel* model = m_view->model();
    if (model == nullptr) {
        return;
    }
    if (index.isValid()) {
        visitor(index, m_view, depth);
    }
    if (!model->hasChildren(index)) {
        return;
    }
    if (index.model() != nullptr && (index.flags() & Qt::ItemNeverHasChildren)) {
        return;
    }
    const int rows = model->rowCount(index);
    const int columns = model->columnCount(index);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            walkTree(model->index(row, column, index), visitor, depth + 1);
        }
    }
}

// Gives the command cells in column 1 below the index, or at it, a persistent editor, which is the
// button the user presses. Cells that have one already are skipped, so it can be called again for
// rows that come back.
void FeatureTreeWidget::openCommandEditors(const QModelIndex& index)
{
    FeatureTreeFilterModel* filter = filterModel();
    FeatureTreeModel* source = sourceModel();
    if (filter == nullptr || source == nullptr) {
        return;
    }
    walkTree(index, [filter, source](const QModelIndex& cell, QTreeView* view, int) {
        if (cell.column() != 1 || view->isPersistentEditorOpen(cell)) {
            return;
        }
        const FeatureTreeRecord* record = source->itemRecord(filter->mapToSource(cell));
        if (record != nullptr && record->parameter.type == KYR::KYR_COMMAND) {
            view->openPersistentEditor(cell);
        }
    });
}

// The source model names the feature, so the way to its button is the reverse of a click: name to
// source index, then to column 1, where the button sits, then to the filter's index. A row hidden
// by the filter maps to an invalid index, which has no widget, and nothing happens. In a read-only
// panel the button stays disabled even when the command is available.
void FeatureTreeWidget::onCommandAccessModeChanged(const char* featureName, bool isAvailable)
{
    FeatureTreeFilterModel* filter = filterModel();
    FeatureTreeModel* source = sourceModel();
    if (filter == nullptr || source == nullptr || featureName == nullptr) {
        return;
    }
    const QModelIndex sourceIndex = source->indexOfFeature(QString::fromLatin1(featureName));
    if (!sourceIndex.isValid()) {
        return;
    }
    const QModelIndex cell = filter->mapFromSource(sourceIndex.sibling(sourceIndex.row(), 1));
    if (auto* button = qobject_cast<QPushButton*>(m_view->indexWidget(cell))) {
        button->setEnabled(isAvailable && !m_readOnly);
    }
}

void FeatureTreeWidget::updateAllChildFeatures(QString name)
{
    if (FeatureTreeModel* source = sourceModel()) {
        source->updateAllChildItems(name);
    }
}

// Two invalid indexes tell the view that the change is not limited to one cell: it reloads its
// open editors and repaints the viewport. The features themselves are not read again by this.
void FeatureTreeWidget::refresh()
{
    QMetaObject::invokeMethod(m_view, "dataChanged", Qt::DirectConnection, Q_ARG(QModelIndex, QModelIndex()),
                              Q_ARG(QModelIndex, QModelIndex()), Q_ARG(QVector<int>, QVector<int>()));
}

void FeatureTreeWidget::collapseAll()
{
    m_view->collapseAll();
}

void FeatureTreeWidget::expandAll()
{
    m_view->expandAll();
}

void FeatureTreeWidget::collapseOrExpandTreeView()
{
    // A single open branch is enough for the tree to count as expanded, so the first call then
    // collapses everything and the next one expands it.
    if (m_view->isWholeTreeViewCollapsed()) {
        expandAll();
        emit treeViewExpansionChanged(true);
    } else {
        collapseAll();
        emit treeViewExpansionChanged(false);
    }
}

void FeatureTreeWidget::updateAfterErrorMessageDisplayed()
{
    emit setDelegateEditorToClose(true);
}

void FeatureTreeWidget::onDataChangedFired(QModelIndex, QModelIndex, QVector<int>)
{
    // The reported indexes belong to the source model and not to the view, so they are left aside
    // and the whole viewport is repainted.
    m_view->viewport()->update();
}

// ------------------------------------------------------------------ mouse and keys

void FeatureTreeWidget::onTreeViewItemClicked(const QModelIndex& index)
{
    if (index.model() != nullptr && (index.flags() & Qt::ItemIsEditable)) {
        m_view->edit(index);
    }
}

void FeatureTreeWidget::onTreeViewItemActivated(const QModelIndex& index)
{
    if (index.column() != 1 || index.model() == nullptr || !(index.flags() & Qt::ItemIsEditable)) {
        return;
    }
    // A checkable value is flipped at once, and the return keeps an editor from opening over it.
    if (index.flags() & Qt::ItemIsUserCheckable) {
        FeatureTreeFilterModel* filter = filterModel();
        FeatureTreeModel* source = sourceModel();
        if (filter == nullptr || source == nullptr) {
            return;
        }
        const QModelIndex sourceIndex = filter->mapToSource(index);
        // The check state converts to a truth value: Qt::Unchecked is 0 and gives false,
        // Qt::Checked is 2 and gives true. A checked cell is therefore written as false and an
        // unchecked one as true.
        const bool checked = source->data(sourceIndex, Qt::CheckStateRole).toBool();
        source->setData(sourceIndex, !checked, Qt::EditRole);
        return;
    }
    m_view->edit(index);
}

// Leaves the target of the detail box in the action's data, where onEnablePollingActionTriggered()
// picks it up. Both the menu and the double click must call this first. An index that is not from
// the current filter clears the data, so an earlier target is not used by mistake.
void FeatureTreeWidget::prepareDetailAction(const QModelIndex& viewIndex)
{
    FeatureTreeFilterModel* filter = filterModel();
    if (filter == nullptr || viewIndex.model() != filter) {
        m_detailAction->setData(QVariant());
        return;
    }
    // The value column of the row is taken whichever column was clicked, so both lead to the same
    // cell.
    const QModelIndex sourceIndex = filter->mapToSource(viewIndex.sibling(viewIndex.row(), 1));
    const bool polling = sourceIndex.data(PollingEnabledRole).toBool();
    // Kept as a persistent index: a rebuild of the model before the action
    // runs leaves it invalid instead of dangling.
    m_detailAction->setData(QVariant::fromValue(QPersistentModelIndex(sourceIndex)));
    m_detailAction->setChecked(polling);
}

void FeatureTreeWidget::onCustomContextMenu(const QPoint& point)
{
    const QModelIndex index = m_view->indexAt(point);
    if (!index.isValid()) {
        return;
    }
    prepareDetailAction(index);
    m_contextMenu->popup(m_view->viewport()->mapToGlobal(point));
}

void FeatureTreeWidget::onFeatureDoubleClicked(QModelIndex index)
{
    if (!index.isValid()) {
        return;
    }
    prepareDetailAction(index);
    // Called directly and not through the action, so sender() is the view here. The call then
    // counts as a double click and turns polling on once the box is closed.
    onEnablePollingActionTriggered(true);
}

void FeatureTreeWidget::onEnablePollingActionTriggered(bool bChecked)
{
    // Only a double click sets the polling flag: merely looking at a
    // feature's details from the menu must not stop it following the camera.
    const bool fromMenu = sender() == m_detailAction;
    const QVariant data = m_detailAction->data();
    QPersistentModelIndex index;
    if (data.canConvert<QPersistentModelIndex>()) {
        index = data.value<QPersistentModelIndex>();
    }
    FeatureTreeModel* source = sourceModel();
    // The stored index is refused if it was invalidated by a rebuild, if there is no tree, or if
    // it belongs to a model other than the current one.
    if (!index.isValid() || source == nullptr || index.model() != source) {
        return;
    }
    auto* item = static_cast<FeatureTreeItem*>(index.internalPointer());
    kyrFeatureData record = item->data();
    // The read goes into a copy, so a failed one leaves the held record untouched and the box
    // shows the last known values.
    kyrFeatureData fresh = record;
    if (m_featureManager != nullptr &&
        m_featureManager->GetData(FeatureTreeText::bytes(record.parameter.name).constData(), fresh, false, false)) {
        record = fresh;
        // The fresh record also goes into the model, so that the tree and the box show the same
        // values.
        source->setData(index, QVariant::fromValue(record), SetFeatureDataRole);
    }

    QMessageBox box(QMessageBox::Information, "Feature Detail", detailText(record), QMessageBox::Ok, this);
    box.exec();

    // exec() runs its own event loop, in which a rebuild may have deleted the model. A persistent
    // index that is still valid shows that its model exists, so this test has to come before
    // source is used again.
    if (!fromMenu && index.isValid()) {
        source->setData(index, bChecked, SetPollingEnabledRole);
    }
}

// ------------------------------------------------------------------ conditional invalidation

void FeatureTreeWidget::invalidateFeature(QString name, QString condition)
{
    // Invalidates a feature unless a readable condition says no. The condition has three parts
    // with single spaces between them, as in "Width > 100": if Width reads 80, the comparison is
    // false and nothing happens. An empty condition, one with another number of parts (a doubled
    // space adds an empty part) or a feature that cannot be read leads to the invalidation without
    // a test.
    FeatureTreeModel* source = sourceModel();
    if (source == nullptr) {
        return;
    }
    const QStringList parts = condition.split(' ', Qt::KeepEmptyParts);
    if (!condition.isEmpty() && parts.size() == 3) {
        kyrFeatureData data;
        if (m_featureManager != nullptr && m_featureManager->GetData(parts.at(0).toUtf8().constData(), data)) {
            if (!conditionHolds(data, parts.at(1), parts.at(2))) {
                return;
            }
        }
    }
    source->OnFeatureInvalidated(name);
}

// ------------------------------------------------------------------ search and find

void FeatureTreeWidget::setSearchWordInModel(QRegExp searchWord)
{
    // The expansion is saved once, before the first letter filters any rows away and takes their
    // expansion along. Typing "g", then "ga", then clearing the field gives one save and one
    // restore.
    if (!searchWord.isEmpty() && !m_searchActive) {
        saveState();
        m_searchActive = true;
    }
    if (FeatureTreeFilterModel* filter = filterModel()) {
        filter->setFilterRegExp(searchWord);
    }
    // Runs after the filter has been lifted above, because only rows that are present again can be
    // expanded.
    if (searchWord.isEmpty() && m_searchActive) {
        restoreState();
        m_searchActive = false;
    }
}

void FeatureTreeWidget::findAndScrollOnMatchingString(const QString& text)
{
    FeatureTreeFilterModel* filter = filterModel();
    if (filter == nullptr || sourceModel() == nullptr) {
        return;
    }
    // Starts at the first top-level row and stops at the first hit. It asks the filter and not the
    // source, so hidden features are not found, and without MatchCaseSensitive the letter case
    // does not matter.
    const QModelIndexList found = filter->match(filter->index(0, 0), Qt::DisplayRole, text, 1,
                                                Qt::MatchContains | Qt::MatchRecursive);
    if (found.isEmpty()) {
        return;
    }
    m_view->selectionModel()->select(found.first(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // scrollTo() also opens the collapsed parents of the hit, so it becomes visible.
    m_view->scrollTo(found.first());
}

// ------------------------------------------------------------------ saved expansion

QString FeatureTreeWidget::getFeatureTreeSettingsFile()
{
    return ConfigData::getConfigurationRootPath() + QDir::separator() + "featureTreeState.ini";
}

void FeatureTreeWidget::saveState()
{
    // Without a model (as while one is being built) there is no expansion
    // to keep, and the state saved before stays.
    FeatureTreeFilterModel* filter = filterModel();
    if (filter == nullptr || sourceModel() == nullptr) {
        return;
    }
    QStringList expanded;
    // Only the display text is stored, without the path to the row. Two expanded rows with the
    // same text give two entries, and the order of the list carries no meaning; restoreStep()
    // copes with both.
    for (const QModelIndex& index : filter->getPersistentIndexList()) {
        if (index.isValid() && m_view->isExpanded(index)) {
            expanded << index.data(Qt::DisplayRole).toString();
        }
    }
    const QString path = getFeatureTreeSettingsFile();
    // The second attempt exists for a file that could not be used: it is removed after the first
    // one, and the next starts from nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            // The inner scope destroys the settings object before the file is removed, so it
            // cannot write to it afterwards.
            QSettings settings(path, QSettings::IniFormat);
            settings.beginGroup(kSettingsGroup);
            settings.setValue(kExpandedItemsKey, expanded);
            settings.endGroup();
            // Forces the write now, so that status() tells whether it worked.
            settings.sync();
            if (settings.status() == QSettings::NoError) {
                return;
            }
        }
        // A file that cannot be read is not merged into: the state it held
        // is lost anyway, so it makes way for the current one.
        KLOG_WARNING << "The feature tree state file " << path.toStdString()
                     << " could not be used; it is written anew.";
        QFile::remove(path);
    }
    KLOG_ERROR << "The feature tree state could not be saved to " << path.toStdString() << ".";
}

void FeatureTreeWidget::restoreState()
{
    FeatureTreeFilterModel* filter = filterModel();
    if (filter == nullptr) {
        return;
    }
    QStringList names;
    const QString path = getFeatureTreeSettingsFile();
    // Without a file, as before the first save or after clear(), the list stays empty and no row
    // is expanded.
    if (QFileInfo::exists(path)) {
        QSettings settings(path, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            KLOG_WARNING << "The feature tree state file " << path.toStdString()
                         << " could not be read; no items are expanded from it.";
        } else {
            names = settings.value(QString(kSettingsGroup) + "/" + kExpandedItemsKey).toStringList();
        }
    }
    if (names.isEmpty()) {
        return;
    }

    // A name can expand at most as many rows as begin with it: further
    // copies (and names that match no row) cannot come from a save of this
    // tree and are dropped before the search.
    QStringList texts;
    // Collects the column 0 texts of the rows that the filter lets through, since only those can
    // be expanded.
    walkTree(QModelIndex(), [&texts](const QModelIndex& index, QTreeView*, int) {
        if (index.column() == 0) {
            texts << index.data(Qt::DisplayRole).toString();
        }
    });
    QHash<QString, int> room;
    QStringList usable;
    for (const QString& name : names) {
        auto it = room.find(name);
        if (it == room.end()) {
            int count = 0;
            for (const QString& text : texts) {
                // Uses the same test as the search in restoreStep(): begins with the name, in any
                // letter case. With the rows "Gain", "Gain Auto" and "Gamma", the name "Gain" has
                // room for 2, so a third copy in the file is dropped.
                count += text.startsWith(name, Qt::CaseInsensitive) ? 1 : 0;
            }
            it = room.insert(name, count);
        }
        if (it.value() > 0) {
            --it.value();
            usable << name;
        }
    }
    restoreStep(usable, filter->index(0, 0), 0);
}

// Looks for each name first among the top-level rows, then among the children of the given row,
// expands the hit and goes on below it. The list is shared by all steps, and an expanded name
// leaves it. Take "Width" and "Image", where Width lies below Image and another row comes first:
// Width is not found at first, Image is expanded, and the step below Image then finds Width. The
// order of the saved names thus does not matter.
void FeatureTreeWidget::restoreStep(QStringList& names, const QModelIndex& index, int depth)
{
    FeatureTreeFilterModel* filter = filterModel();
    if (filter == nullptr || !index.isValid() || depth >= kMaxRestoreDepth) {
        return;
    }
    // The loop runs over a copy, because the shared list shrinks both here and in the deeper
    // steps.
    const QStringList pending = names;
    for (const QString& name : pending) {
        // A name that a deeper step has expanded already is done.
        if (!names.contains(name)) {
            continue;
        }
        QModelIndexList found =
            filter->match(filter->index(0, index.column()), Qt::DisplayRole, name, 1, Qt::MatchStartsWith);
        if (found.isEmpty()) {
            found = filter->match(filter->index(0, index.column(), index), Qt::DisplayRole, name, 1,
                                  Qt::MatchStartsWith);
        }
        if (found.isEmpty()) {
            continue;
        }
        m_view->expand(found.first());
        // Removed before going deeper. Each further step has one name less to place, which ends
        // the recursion even without the depth limit.
        names.removeOne(name);
        restoreStep(names, found.first(), depth + 1);
    }
}

void FeatureTreeWidget::clear()
{
    // Drops the tree in the same order as reset(): disconnect, detach, delete. The expansion is
    // not saved but its file removed, so the next build starts collapsed. The emptied filter stays
    // in the view and hands its search expression to that build. filterModel() cannot be null
    // here, since the source model was found through it.
    if (FeatureTreeModel* source = sourceModel()) {
        disconnectSourceModel(source);
        filterModel()->setSourceModel(nullptr);
        delete source;
    }
    const QString path = getFeatureTreeSettingsFile();
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
    m_view->reset();
}

QStringList FeatureTreeWidget::getModelStringList()
{
    QStringList list;
    if (FeatureTreeModel* source = sourceModel()) {
        // Lists from the source model, so rows hidden by a search or by their record are included.
        forEach(list, source, QModelIndex());
    }
    return list;
}

// Adds each row's column 0 text before those of its children: a row A with children B and C,
// followed by D, gives A, B, C, D.
void FeatureTreeWidget::forEach(QStringList& list, QAbstractItemModel* model, QModelIndex parent)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        list << index.data(Qt::DisplayRole).toString();
        if (model->hasChildren(index)) {
            forEach(list, model, index);
        }
    }
}
