/*
 * Stateless helpers for plug-in tabs: a message box for the last device error, info icons,
 * visibility that follows a feature, and a table sized to its contents. The visibility functions
 * apply the same rules as FeatureView's hiding mode, but take manager, feature and widgets as
 * arguments on each call and leave the enabled state alone. Exceptions from the feature manager
 * are not caught here and reach the caller.
 */
#include "Utils.h"

#include "FeatureManager.h"
#include "InfoIcon.h"
#include "NumberConversion.h"

#include <QHeaderView>
#include <QAbstractItemDelegate>
#include <QMessageBox>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

// A text field of a record that may carry no terminating zero.
QString boundedText(const char* field, size_t size)
{
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}

// Fields the feature did not fill start with the blank they were prefilled
// with; an empty text tells nothing either.
bool filled(const char* field) { return field[0] != ' ' && field[0] != '\0'; }

} // namespace

// Builds the text from whichever record fields are filled and appends the code in any case, so the
// box is never blank. The box is modal: the call returns after the user has closed it.
void Utils::displayDeviceErrorMessage(FeatureManager& manager, const std::string& caption)
{
    const int64_t code = PluginNumbers::toInt64(manager.GetValue("DeviceErrorCode"));
    const KYR::kyrFeatureParameter record = manager.GetFeatureEnum("DeviceErrorMessage");

    QString text;
    if (filled(record.tooltip)) {
        text += boundedText(record.tooltip, sizeof(record.tooltip)) + "\n";
    }
    if (filled(record.displayName)) {
        text += boundedText(record.displayName, sizeof(record.displayName)) + "\n";
    }
    text += "Error code from the device: ";
    // At least eight hex digits, zero-padded: 42 becomes 0x0000002a. The unsigned cast shows a
    // negative code as its 64-bit two's complement, so -1 gives sixteen f digits.
    text += QString("0x%1").arg(static_cast<qulonglong>(code), 8, 16, QChar('0'));
    QMessageBox::warning(nullptr, "QLV " + QString::fromStdString(caption), text, QMessageBox::Ok,
                         QMessageBox::NoButton);
}

InfoIcon* Utils::addInfoIconToWidget(QWidget* widget, const QString& text)
{
    // An empty text leaves the layout untouched. Otherwise the widget may be moved into a
    // container, and each further call would add another icon, so call this once per widget. The
    // icon belongs to its Qt parent.
    if (text.isEmpty() || widget == nullptr) {
        return nullptr;
    }
    InfoIcon* icon = placeInfoIconBeside(widget);
    icon->setObjectName("InfoIcon");
    icon->setInfoText(text);
    icon->show();
    return icon;
}

void Utils::showInfoIcon(InfoIcon* icon)
{
    if (icon != nullptr) {
        icon->setVisible(true);
    }
}

void Utils::hideInfoIcon(InfoIcon* icon)
{
    if (icon != nullptr) {
        icon->setVisible(false);
    }
}

void Utils::internalHideWidget(QWidget* widget, bool hide)
{
    if (widget == nullptr) {
        return;
    }
    widget->setVisible(!hide);
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}

void Utils::internalShowWidget(QWidget* widget, bool show)
{
    if (widget == nullptr) {
        return;
    }
    widget->setVisible(show);
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    widget->setSizePolicy(policy);
}

void Utils::setInvisibleIfFeatureNotAvailable(FeatureManager* manager, const QString& feature, QWidget* widget,
                                              const std::vector<QWidget*>& companions)
{
    // The manager must not be null. A widget already invisible, if only because its parent is
    // hidden, is skipped along with its companions; null companions are tolerated by
    // internalHideWidget().
    if (widget == nullptr || !widget->isVisible() || manager->GetIsFeatureAvailable(feature)) {
        return;
    }
    internalHideWidget(widget, true);
    for (QWidget* companion : companions) {
        internalHideWidget(companion, true);
    }
}

void Utils::setVisibleIfFeatureAvailable(FeatureManager* manager, const QString& feature, QWidget* widget,
                                         const std::vector<QWidget*>& companions)
{
    if (widget == nullptr || widget->isVisible() || !manager->GetIsFeatureAvailable(feature)) {
        return;
    }
    internalShowWidget(widget, true);
    for (QWidget* companion : companions) {
        internalShowWidget(companion, true);
    }
}

void Utils::updateWidgetVisibility(FeatureManager* manager, const QString& feature, QWidget* widget,
                                   const std::vector<QWidget*>& companions)
{
    // The checks exclude each other for a given availability, so the order does not matter and a
    // widget is not hidden and shown again in one call.
    setInvisibleIfFeatureNotAvailable(manager, feature, widget, companions);
    setVisibleIfFeatureAvailable(manager, feature, widget, companions);
}

void Utils::setInvisibleIfFeatureNotExisting(FeatureManager* manager, const QString& feature, QWidget* widget,
                                             const std::vector<QWidget*>& companions)
{
    // Works in one direction: an existing feature leaves the widgets as they are, even if they
    // were hidden before.
    if (manager->Exists(feature)) {
        return;
    }
    internalHideWidget(widget, true);
    for (QWidget* companion : companions) {
        internalHideWidget(companion, true);
    }
}

// Measures every cell, widens columns where needed, and raises the table's size limits so that all
// rows, columns and visible headers fit without scrolling. Sizes set earlier act as lower bounds,
// so a later call with less content does not shrink the table.
void Utils::fitTableToContents(QTableWidget* table)
{
    if (table == nullptr) {
        return;
    }
    // A grid line takes one pixel of every section.
    const int grid = table->showGrid() ? 1 : 0;
    // The delegate is asked for sizes outside a paint event, so the option must be given the
    // table's style state and font by hand.
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    const auto needed = [&](int row, int column) {
        // A widget placed in a cell covers the item, so its own size hint counts instead of the
        // delegate's.
        if (QWidget* cell = table->cellWidget(row, column)) {
            return cell->sizeHint() + QSize(grid, grid);
        }
        const QModelIndex index = table->model()->index(row, column);
        return table->itemDelegate(index)->sizeHint(option, index) + QSize(grid, grid);
    };
    int rowHeight = 0;
    std::vector<int> columnWidths(static_cast<size_t>(table->columnCount()), 0);
    for (int row = 0; row < table->rowCount(); ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            const QSize size = needed(row, column);
            rowHeight = std::max(rowHeight, size.height());
            columnWidths[static_cast<size_t>(column)] = std::max(columnWidths[static_cast<size_t>(column)], size.width());
        }
    }
    int width = 0;
    for (int column = 0; column < table->columnCount(); ++column) {
        // A column is widened but not narrowed: at 100 pixels, contents of 80 leave it at 100 and
        // contents of 120 make it 120.
        const int columnWidth = std::max(table->columnWidth(column), columnWidths[static_cast<size_t>(column)]);
        table->setColumnWidth(column, columnWidth);
        width += columnWidth;
    }
    // Every row gets the tallest row's height: the rows share the height
    // equally when they stretch.
    const int frame = 2 * table->frameWidth();
    // Three rows of 24 pixels with a frame width of 1 need 3 * 24 + 2 = 74 pixels; a 25 pixel
    // header makes that 99.
    int height = table->rowCount() * rowHeight + frame;
    width += frame;
    // isHidden() tells whether the header was hidden explicitly, so the result is also right
    // before the table is first shown, when isVisible() would still be false.
    if (!table->verticalHeader()->isHidden()) {
        width += table->verticalHeader()->sizeHint().width();
    }
    if (!table->horizontalHeader()->isHidden()) {
        height += table->horizontalHeader()->sizeHint().height();
    }
    // The maximum is raised together with the minimum, so a fixed-size table can grow as well:
    // fixed at 200 by 100 and needing 240 by 90, it ends up fixed at 240 by 100.
    table->setMinimumSize(std::max(table->minimumWidth(), width), std::max(table->minimumHeight(), height));
    table->setMaximumSize(std::max(table->maximumWidth(), width), std::max(table->maximumHeight(), height));
    // The row count is tested first because a resize mode can be asked only of an existing
    // section. Row 0 stands for all rows; stretched rows get their height from the header, so
    // setting it would have no effect.
    if (table->rowCount() > 0 && table->verticalHeader()->sectionResizeMode(0) != QHeaderView::Stretch) {
        for (int row = 0; row < table->rowCount(); ++row) {
            table->setRowHeight(row, rowHeight);
        }
    }
}
