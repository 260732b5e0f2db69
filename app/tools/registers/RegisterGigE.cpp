/*
 * Reads and writes 32-bit camera registers in two ways: directly, from one address and value
 * field, and through a table whose rows go by way of the camera's indirect register pairs. Texts
 * are parsed as hexadecimal before the device is touched, and a failure ends up in the error
 * field. Successful table accesses also fill the read column and add a line to the log. The table
 * is loaded from an INI file when the dialog is built and, if the check box is set, written back
 * when it closes. Since the table can be sorted, code that fills or walks rows by index turns
 * sorting off first.
 */
#include "tools/registers/RegisterGigE.h"

#include "kyrFeatures.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableWidget>
#include <QTime>

#include <algorithm>

namespace {

// The camera's indirect register access.
constexpr uint64_t kIndirectWriteAddress = 0xA184;
constexpr uint64_t kIndirectWriteValue = 0xA188;
// Both directions take two steps: the target address goes into the address register, then the
// value register is written or read. The address has to go first, because it selects what the
// value register stands for.
constexpr uint64_t kIndirectReadAddress = 0xA18C;
constexpr uint64_t kIndirectReadValue = 0xA190;

// More rows than any hand-kept register list holds: a larger "size" in the
// file is not taken as it stands.
constexpr int kMaxListRows = 10000;

// Pads to eight lower-case digits: 0xA000 becomes "0000a000". With equal lengths the text order of
// a sorted column is also the numeric order.
QString hex8(uint32_t v)
{
    return QStringLiteral("%1").arg(v, 8, 16, QLatin1Char('0'));
}

// Empty text, a character that is no hex digit and a number above 32 bits all fail, and value then
// keeps what it had. A leading "0x" is accepted.
bool parseHex(const QString& text, uint32_t& value)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 16);
    if (ok)
        value = v;
    return ok;
}

} // namespace

// Shows the low 16 bits, which carry the status, and falls back to the whole code if they are
// zero, so that a failure does not look like 0. For example -1010 is 0xFFFFFC0E and shows as
// "0x0000fc0e", while 0xF1000000 shows in full.
QString RegisterGigE::statusText(KYR::kyrErr code)
{
    const uint32_t full = static_cast<uint32_t>(code);
    const uint16_t status = static_cast<uint16_t>(full & 0xFFFFu);
    const uint32_t shown = status == 0 ? full : status;
    return QStringLiteral("0x%1").arg(shown, 8, 16, QLatin1Char('0'));
}

namespace {

// Hands over the four bytes as they lie in memory, without swapping them here.
KYR::kyrErr writeReg(KYR::kyrHandle device, uint64_t address, uint32_t value)
{
    return KYR::kyrWriteMemory(device, address, reinterpret_cast<const char*>(&value), sizeof(value));
}

KYR::kyrErr readReg(KYR::kyrHandle device, uint64_t address, uint32_t& value)
{
    return KYR::kyrReadMemory(device, address, reinterpret_cast<char*>(&value), sizeof(value));
}

// The item belongs to nobody until setItem passes it to the table, which then deletes it.
QTableWidgetItem* centred(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return item;
}

// A cell that was never filled has no item. It reads as empty text, which parseHex then turns down
// like other bad input.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

} // namespace

RegisterGigE::RegisterGigE(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    // Close goes through reject, so it saves the list in the same way as the Escape key.
    connect(closeButton, &QPushButton::clicked, this, &RegisterGigE::reject);
    connect(readButton, &QPushButton::clicked, this, &RegisterGigE::read_register);
    connect(writeButton, &QPushButton::clicked, this, &RegisterGigE::write_register);
    connect(pushButtonClearLog, &QPushButton::clicked, this, &RegisterGigE::clear_log_history);

    fitErrorField();

    checkBoxSaveRegEdit->setChecked(true);
    m_currentAddress = 0xA000;
    addressEdit->setText(hex8(m_currentAddress));
    m_currentValue = 0;
    valueEdit->setText(hex8(m_currentValue));

    // Fixed once from the working directory at construction, so that a later change of directory
    // does not make the save go to a different file from the load.
    m_registerListPath = QDir::currentPath() + QStringLiteral("/RegisterList.ini");

    // Created without a parent; adding it to the grid layout below gives it to the dialog.
    m_table = new QTableWidget(0, 4);
    m_table->setObjectName(QStringLiteral("registerTable"));
    const int widths[4] = {180, 120, 120, 120};
    for (int c = 0; c < 4; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->setHorizontalHeaderLabels(
        {tr("Name"), tr("Register Addr 0x"), tr("Write Value 0x"), tr("Read Value 0x")});
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setStyleSheet(QStringLiteral("QTableView {selection-background-color: gray;}"));
    m_table->horizontalHeader()->setSectionsClickable(true);

    if (QFile::exists(m_registerListPath)) {
        loadRegisterListFromFile();
    } else {
        m_table->setRowCount(3);
        for (int row = 0; row < 3; ++row)
            setRow(row, QStringLiteral("Default Name"), QStringLiteral("00000000"), QStringLiteral("00000000"));
    }
    // Switched on after the rows are filled. With sorting active, setting one cell can move its
    // row, and the remaining cells would land in another one.
    m_table->setSortingEnabled(true);
    gridLayout->addWidget(m_table);
    m_table->show();
}

RegisterGigE::~RegisterGigE() = default;

// Expects the row to exist and sorting to be off, as it addresses the same index four times. Items
// already in the cells are replaced and deleted by the table.
void RegisterGigE::setRow(int row, const QString& name, const QString& address, const QString& target)
{
    m_table->setItem(row, 0, centred(name));
    m_table->setItem(row, 1, centred(address));
    m_table->setItem(row, 2, centred(target));
    QTableWidgetItem* read = centred(QString());
    // The read column is filled by the program alone, so its cells cannot be edited.
    read->setFlags(read->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, 3, read);
    m_table->setRowHeight(row, 12);
}

// Puts in a new item, so the read-only flag has to be cleared from it again. If the table is
// sorted by this column the row may move here, and the index must not be used afterwards; the
// callers go on with the value and address alone.
void RegisterGigE::setReadCell(int row, uint32_t value)
{
    QTableWidgetItem* item = centred(hex8(value));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    m_table->setItem(row, 3, item);
}

void RegisterGigE::fitErrorField()
{
    // A failed row access at a two-digit row is shown whole, its code up to
    // five characters long; the tool tip keeps any longer message.
    const QString longest =
        QStringLiteral("Writing Register Address to 'almightyReadReigsterReg' failed in row 99. Err: -1010");
    QLineEdit* field = lineEditErrorSphinxLibReadWriteAccess;
    const int text = field->fontMetrics().horizontalAdvance(longest);
    QStyleOptionFrame option;
    option.initFrom(field);
    // initFrom leaves the frame width unset, and the style needs it to add the right border in
    // sizeFromContents.
    option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
    const QMargins margins = field->textMargins() + field->contentsMargins();
    // The line edit keeps 2 pixels free on either side of its text, and
    // room for the cursor.
    const int inner = text + 2 * 2 + 1 + margins.left() + margins.right();
    const QSize needed =
        field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, field->sizeHint().height()), field);
    // A minimum and not a fixed width: the layout may still make the field wider.
    field->setMinimumWidth(needed.width());
}

void RegisterGigE::showError(const QString& text)
{
    lineEditErrorSphinxLibReadWriteAccess->setText(text);
    // setText leaves the cursor at the end, which would show the tail of a long message; moving it
    // to 0 brings the beginning into view.
    lineEditErrorSphinxLibReadWriteAccess->setCursorPosition(0);
    // The field is disabled, so it cannot be scrolled: a message longer than
    // the field (fitErrorField) is whole in its tool tip.
    lineEditErrorSphinxLibReadWriteAccess->setToolTip(text);
}

// Gives lines such as "[09:05:07] read 0x00000001 from register 0x0000a000". The three strings are
// put in by one arg call, so a percent sign in one of them could not be taken for a placeholder.
void RegisterGigE::addHistory(const char* verb, uint32_t value, uint32_t address)
{
    const QTime now = QTime::currentTime();
    const QString line = QStringLiteral("[%1:%2:%3] %4 0x%5 from register 0x%6\n")
                             .arg(now.hour(), 2, 10, QLatin1Char('0'))
                             .arg(now.minute(), 2, 10, QLatin1Char('0'))
                             .arg(now.second(), 2, 10, QLatin1Char('0'))
                             .arg(QLatin1String(verb), hex8(value), hex8(address));
    plainTextEditLogField->insertPlainText(line);
}

// Accesses the typed address itself, without the indirect registers, and leaves the table and the
// log alone. If the address does not parse nothing happens; if the read fails, the value field and
// m_currentValue keep their last contents.
void RegisterGigE::read_register()
{
    uint32_t address = 0;
    if (!parseHex(addressEdit->text(), address))
        return;
    m_currentAddress = address;
    uint32_t value = 0;
    const KYR::kyrErr result = readReg(cameraHandle, address, value);
    if (result == KYR::KYR_SUCCESS) {
        m_currentValue = value;
        valueEdit->setText(hex8(m_currentValue));
        return;
    }
    // Passes on the low byte of the handle and the low 16 bits of the code; the error field below
    // is set separately.
    emit setError(static_cast<unsigned char>(cameraHandle & 0xFF), static_cast<unsigned short>(result & 0xFFFF), 0,
                  QStringLiteral("kyrReadMemory()"));
    showError(QStringLiteral("Read failed at register 0x%1. Err: %2").arg(hex8(address), statusText(result)));
}

// The address is remembered before the value is parsed, so a bad value changes m_currentAddress
// but sends nothing to the camera.
void RegisterGigE::write_register()
{
    uint32_t address = 0;
    if (!parseHex(addressEdit->text(), address))
        return;
    m_currentAddress = address;
    uint32_t value = 0;
    if (!parseHex(valueEdit->text(), value))
        return;
    m_currentValue = value;
    const KYR::kyrErr result = writeReg(cameraHandle, address, value);
    if (result == KYR::KYR_SUCCESS)
        return;
    emit setError(static_cast<unsigned char>(cameraHandle & 0xFF), static_cast<unsigned short>(result & 0xFFFF), 0,
                  QStringLiteral("kyrWriteMemory()"));
    showError(QStringLiteral("Write failed at register 0x%1. Err: %2").arg(hex8(address), statusText(result)));
}

void RegisterGigE::clear_log_history()
{
    plainTextEditLogField->clear();
}

bool RegisterGigE::readRegValFromRow(int row)
{
    // Also catches the -1 that currentRow returns when no cell is current, so the button handlers
    // need no check of their own.
    if (row < 0 || row >= m_table->rowCount())
        return false;
    const QString rowText = QString::number(row);
    uint32_t address = 0;
    if (!parseHex(cellText(m_table, row, 1), address)) {
        showError(QStringLiteral("No hex input at row ") + rowText);
        return false;
    }
    // If this write fails the read must not follow, as the value register would still answer for
    // the address selected before.
    KYR::kyrErr result = writeReg(cameraHandle, kIndirectReadAddress, address);
    if (result != KYR::KYR_SUCCESS) {
        showError(QStringLiteral("Writing Register Address to 'almightyReadReigsterReg' failed in row ") + rowText +
                  QStringLiteral(". Err: ") + statusText(result));
        return false;
    }
    uint32_t value = 0;
    result = readReg(cameraHandle, kIndirectReadValue, value);
    if (result != KYR::KYR_SUCCESS) {
        showError(QStringLiteral("Read Register failed in row ") + rowText + QStringLiteral(". Err: ") +
                  statusText(result));
        return false;
    }
    // Comes after both accesses have succeeded, so a failed read leaves the older value in the
    // column.
    setReadCell(row, value);
    addHistory("read", value, address);
    return true;
}

// Both cells are parsed before the first write, so a bad target value leaves the camera's address
// register as it was.
bool RegisterGigE::writeRegValIntoRow(int row)
{
    if (row < 0 || row >= m_table->rowCount())
        return false;
    const QString rowText = QString::number(row);
    uint32_t address = 0;
    if (!parseHex(cellText(m_table, row, 1), address)) {
        showError(QStringLiteral("No hex address at row ") + rowText);
        return false;
    }
    uint32_t value = 0;
    if (!parseHex(cellText(m_table, row, 2), value)) {
        showError(QStringLiteral("No hex target value at row ") + rowText);
        return false;
    }
    KYR::kyrErr result = writeReg(cameraHandle, kIndirectWriteAddress, address);
    if (result != KYR::KYR_SUCCESS) {
        showError(QStringLiteral("Writing Register Address to 'almightyWriteReigsterReg' on row ") + rowText +
                  QStringLiteral(" failed. Err:") + statusText(result));
        return false;
    }
    result = writeReg(cameraHandle, kIndirectWriteValue, value);
    if (result != KYR::KYR_SUCCESS) {
        showError(QStringLiteral("Write Register failed in row ") + rowText + QStringLiteral(". Err: ") +
                  statusText(result));
        return false;
    }
    // Shows the value that was sent, not one read back: a register that changes or ignores what is
    // written shows its real content after a read.
    setReadCell(row, value);
    addHistory("write", value, address);
    return true;
}

void RegisterGigE::on_pushButton_readValueOfCurrentReg_clicked()
{
    readRegValFromRow(m_table->currentRow());
}

void RegisterGigE::on_pushButton_writeValueToCurrentReg_clicked()
{
    writeRegValIntoRow(m_table->currentRow());
}

void RegisterGigE::on_pushButtonReadRegAll_2_clicked()
{
    // Rows keep their places while they are walked: a new value in a sorted
    // column would otherwise move rows under the loop.
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    const int rows = m_table->rowCount();
    // A failing row does not stop the walk. The error field is overwritten each time, so at the
    // end it names the last row that failed.
    for (int row = 0; row < rows; ++row)
        readRegValFromRow(row);
    m_table->setSortingEnabled(sorting);
}

void RegisterGigE::on_pushButtonWriteRegAll_2_clicked()
{
    const bool sorting = m_table->isSortingEnabled();
    // Needed here as well, because a successful write fills the read column and could move the row
    // in a sorted table.
    m_table->setSortingEnabled(false);
    const int rows = m_table->rowCount();
    for (int row = 0; row < rows; ++row)
        writeRegValIntoRow(row);
    m_table->setSortingEnabled(sorting);
}

void RegisterGigE::on_pushButton_addNewRow_clicked()
{
    // Keeps the appended row at its index until its cells are filled; switching sorting back on
    // then moves it to its sorted place.
    m_table->setSortingEnabled(false);
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    setRow(row, QStringLiteral("DefaultName"), QStringLiteral("00000000"), QStringLiteral("00000000"));
    m_table->viewport()->update();
    m_table->setSortingEnabled(true);
}

void RegisterGigE::on_pushButton_deleteCurrentRow_clicked()
{
    const int row = m_table->currentRow();
    // Nothing is selected, as in an empty table.
    if (row < 0)
        return;
    m_table->removeRow(row);
    m_table->viewport()->update();
}

void RegisterGigE::loadRegisterListFromFile()
{
    QSettings settings(m_registerListPath, QSettings::IniFormat);
    // Remembered for saveRegisterListIntoFile, which then sets the file aside instead of deleting
    // it.
    m_listFileUnreadable = settings.status() != QSettings::NoError;
    if (m_listFileUnreadable) {
        showError(QStringLiteral("RegisterList.ini could not be read; it is kept as RegisterList.ini.bad when the "
                                 "list is saved."));
    }
    int size = settings.beginReadArray(QStringLiteral("RegisterList"));
    if (size < 0)
        size = 0;
    if (size > kMaxListRows) {
        // Only the entries that the file holds are taken.
        int highest = 0;
        // Looks for the last index that has keys, with the work bounded by kMaxListRows. If the
        // file claims 2000000 entries but holds the first three, highest becomes 3 and three rows
        // are made; a gap below the highest entry becomes a row with empty texts.
        for (int i = 0; i < kMaxListRows; ++i) {
            settings.setArrayIndex(i);
            if (!settings.childKeys().isEmpty())
                highest = i + 1;
        }
        showError(QStringLiteral("RegisterList.ini names %1 entries; %2 are read.").arg(size).arg(highest));
        size = highest;
    }
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    // Going through 0 drops the old rows with their items before the new ones are made.
    m_table->setRowCount(0);
    m_table->setRowCount(size);
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        setRow(i, settings.value(QStringLiteral("RegisterName")).toString(),
               settings.value(QStringLiteral("RegisterAddress")).toString(),
               settings.value(QStringLiteral("TargetValue")).toString());
    }
    settings.endArray();
    m_table->setSortingEnabled(sorting);
    m_table->viewport()->update();
}

// Writes the list into a fresh file. QSettings merges into what is on disk, so entries of a longer
// former list would otherwise stay behind the new ones.
void RegisterGigE::saveRegisterListIntoFile()
{
    if (QFile::exists(m_registerListPath)) {
        if (m_listFileUnreadable) {
            const QString kept = m_registerListPath + QStringLiteral(".bad");
            // QFile::rename does not replace an existing file, so an earlier .bad copy has to go
            // first.
            QFile::remove(kept);
            QFile::rename(m_registerListPath, kept);
            // From here on the file is the dialog's own, and the next save may replace it.
            m_listFileUnreadable = false;
        } else {
            QFile::remove(m_registerListPath);
        }
    }
    QSettings settings(m_registerListPath, QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("RegisterList"));
    int entry = 0;
    // Fills up short input on the left: "A000" is stored as "0000A000" and an empty cell as
    // "00000000". Longer text is not cut, and nothing is checked for being hexadecimal.
    auto padded = [](const QString& text) { return text.rightJustified(8, QLatin1Char('0')); };
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (m_table->item(row, 0) == nullptr || m_table->item(row, 1) == nullptr || m_table->item(row, 2) == nullptr)
            continue;
        // Counted apart from row, so that a skipped row leaves no gap in the stored array.
        settings.setArrayIndex(entry++);
        const QString name = cellText(m_table, row, 0);
        settings.setValue(QStringLiteral("RegisterName"), name.isEmpty() ? QStringLiteral("DefaultName") : name);
        settings.setValue(QStringLiteral("RegisterAddress"), padded(cellText(m_table, row, 1)));
        settings.setValue(QStringLiteral("TargetValue"), padded(cellText(m_table, row, 2)));
    }
    // Also stores the number of entries, which beginReadArray returns at the next load.
    settings.endArray();
    settings.sync();
}

// Saves before the base class closes the dialog, while the table and check box still show the
// user's last state. With the box cleared, the edits are dropped and the file stays as it was.
void RegisterGigE::reject()
{
    if (checkBoxSaveRegEdit->isChecked())
        saveRegisterListIntoFile();
    QDialog::reject();
}
