/*
 * Lets the user enter an address, mask and gateway for one camera, given by its MAC address, and
 * sends them as a Force-IP command. Clicking an adapter in the list fills in a suggested address
 * and that adapter's mask. Setting the address checks all twelve octets, builds the command and
 * hands it to the exchange, which reports back through a signal; the dialog then shows the result
 * and closes. Adapter data, the suggestion's inputs and the command's target come from the host
 * object.
 */
#include "dialogs/ForceIpDialog.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QIntValidator>
#include <QMessageBox>
#include <QStyle>
#include <QTreeWidgetItem>

#include <cstring>

// Supplies the default host object and leaves the rest to the constructor below, so the set-up
// exists once.
ForceIP::ForceIP(unsigned char* ip, unsigned char* mac, QWidget* parent)
    : ForceIP(ip, mac, parent, std::make_shared<ForceIpHost>())
{
}

ForceIP::ForceIP(unsigned char* ip, unsigned char* mac, QWidget* parent, std::shared_ptr<ForceIpHost> host)
    : QDialog(parent)
    , m_host(std::move(host))
{
    setupUi(this);
    label_13->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));

    // Every octet edit takes 0 to 255; the gateway's too, so that a typing
    // error cannot send a wrong gateway to the camera.
    for (QLineEdit* edit : {le_gateway1, le_gateway2, le_gateway3, le_gateway4}) {
        edit->setText(QStringLiteral("0"));
        edit->setValidator(new QIntValidator(0, 255, edit));
    }
    const char* const subnet[] = {"255", "255", "0", "0"};
    QLineEdit* const subnetEdits[] = {le_subnet1, le_subnet2, le_subnet3, le_subnet4};
    for (int i = 0; i < 4; ++i) {
        subnetEdits[i]->setText(QString::fromLatin1(subnet[i]));
        subnetEdits[i]->setValidator(new QIntValidator(0, 255, subnetEdits[i]));
    }
    QLineEdit* const ipEdits[] = {le_IP1, le_IP2, le_IP3, le_IP4};
    for (int i = 0; i < 4; ++i) {
        // The edits start with the address passed in, so ip must point to four readable bytes;
        // they are copied into text and the pointer is not kept.
        ipEdits[i]->setText(QString::number(ip[i]));
        ipEdits[i]->setValidator(new QIntValidator(0, 255, ipEdits[i]));
    }

    treeWidget->setColumnCount(4);
    treeWidget->setHeaderLabels({tr("Name"), tr("IP Address"), tr("Subnet Mask"), tr("Status")});
    for (int column = 0; column < 4; ++column)
        treeWidget->header()->resizeSection(column, 200);
    updateAdapterList();

    // Copied because the command is built later, on a click, when the caller's buffer may be gone.
    // The buffer must hold at least as many bytes as m_mac.
    std::memcpy(m_mac, mac, sizeof(m_mac));

    m_exchange = new ForceIpExchange(this);
    connect(m_exchange, &ForceIpExchange::finished, this, &ForceIP::reportOutcome);

    connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(setButton, &QPushButton::clicked, this, &ForceIP::set_ip_qt);
    connect(pb_refresh, &QPushButton::clicked, this, &ForceIP::updateAdapterList);
    connect(treeWidget, &QTreeWidget::itemClicked, this, &ForceIP::recommendIP);
}

void ForceIP::updateAdapterList()
{
    m_adapters = m_host->ethernetAdapters();
    treeWidget->clear();
    auto* ethernet = new QTreeWidgetItem(treeWidget, QStringList{tr("Ethernet")});
    // The heading row has no address or mask in its columns, so it must not become the selected
    // row that recommendIP() reads.
    ethernet->setFlags(ethernet->flags() & ~Qt::ItemIsSelectable);
    const QIcon networkCard = style()->standardIcon(QStyle::SP_DriveNetIcon);
    for (const adapterInfo& adapter : qAsConst(m_adapters)) {
        // The column order matters beyond display: recommendIP() takes the address from column 1
        // and the mask from column 2 of the row's text.
        auto* row = new QTreeWidgetItem(ethernet, QStringList{adapter.name, adapter.ip, adapter.mask, adapter.status});
        row->setIcon(0, networkCard);
    }
    treeWidget->expandAll();
}

// Works from the selection and not from the clicked item passed in, and does nothing when no row
// is selected. The edits change only at the end, so each early return leaves what the user typed.
void ForceIP::recommendIP(QTreeWidgetItem*, int)
{
    const QList<QTreeWidgetItem*> selected = treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    const QTreeWidgetItem* row = selected.first();
    const Octets adapter = parseDottedOctets(row->text(1));
    const Octets mask = parseDottedOctets(row->text(2));

    if (!m_host->localHostHasIPv4()) {
        QMessageBox::warning(this, tr("No available network adapters"),
                             tr("No available network adapter has been found. "), QMessageBox::Ok);
        return;
    }

    // The host's own addresses go in so that the suggestion can avoid them; when none is left, the
    // status is NoFreeAddress.
    const AddressSuggestion suggestion =
        suggestAddress(adapter, mask, m_host->suggestionSeed(), m_host->allAddresses());
    if (suggestion.status == AddressSuggestion::FullMask) {
        QMessageBox::warning(this, tr("Something wrong with the configuration of subnet mask"),
                             QStringLiteral("%1.%2.%3.%4").arg(255).arg(255).arg(255).arg(mask[3]), QMessageBox::Ok);
        return;
    }
    if (suggestion.status == AddressSuggestion::NoFreeAddress) {
        QMessageBox::warning(this, tr("No free IP address"),
                             tr("Every address that can be suggested in the subnet of this adapter is used by this "
                                "computer."),
                             QMessageBox::Ok);
        return;
    }

    QLineEdit* const subnetEdits[] = {le_subnet1, le_subnet2, le_subnet3, le_subnet4};
    QLineEdit* const ipEdits[] = {le_IP1, le_IP2, le_IP3, le_IP4};
    // Mask and address are replaced together so that they fit the same adapter. The gateway edits
    // keep their text.
    for (int i = 0; i < 4; ++i) {
        subnetEdits[i]->setText(QString::number(mask[i]));
        ipEdits[i]->setText(QString::number(suggestion.address[i]));
    }
}

// Turns four edits into four bytes and stops at the first bad one, with a message and that edit
// selected for retyping. After false, octets may be partly filled: with 10, 0, an empty edit and
// 5, the first two bytes are already written.
bool ForceIP::readOctets(QLineEdit* const (&edits)[4], const QString& field, unsigned char* octets)
{
    for (int i = 0; i < 4; ++i) {
        uint8_t octet = 0;
        // The validator does not make this check needless: an edit being typed in may be empty,
        // and setText() does not consult the validator.
        if (!parseOctetText(edits[i]->text(), &octet)) {
            QMessageBox::warning(this, tr("Failed to update camera IP"),
                                 tr("The %1 is not valid: \"%2\" is no number from 0 to 255. Nothing has been sent.")
                                     .arg(field, edits[i]->text()),
                                 QMessageBox::Ok);
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
        octets[i] = octet;
    }
    return true;
}

void ForceIP::set_ip_qt()
{
    unsigned char ip[4] = {};
    unsigned char mask[4] = {};
    unsigned char gateway[4] = {};
    QLineEdit* const ipEdits[4] = {le_IP1, le_IP2, le_IP3, le_IP4};
    QLineEdit* const subnetEdits[4] = {le_subnet1, le_subnet2, le_subnet3, le_subnet4};
    QLineEdit* const gatewayEdits[4] = {le_gateway1, le_gateway2, le_gateway3, le_gateway4};
    // The checks run in order and stop at the first failure, so the user gets one message at a
    // time and nothing is built or sent from partial input.
    if (!readOctets(ipEdits, tr("IP address"), ip) || !readOctets(subnetEdits, tr("subnet mask"), mask)
        || !readOctets(gatewayEdits, tr("gateway"), gateway))
        return;

    _GigE_ForceIP command;
    setForceIPStruct(&command, m_mac, ip, mask, gateway);
    // A camera acknowledges within a second; the dialog waits for it, and
    // for nothing else, until then.
    setButton->setEnabled(false);
    cancelButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    // The command is a local variable, which is enough because start() writes the datagram before
    // it returns. The outcome arrives later in reportOutcome(), from the event loop, even when the
    // send fails.
    m_exchange->start(command, m_host->commandTarget());
}

void ForceIP::reportOutcome(const ForceIpOutcome& outcome)
{
    // Undoes the waiting state of set_ip_qt() before any message box opens, whatever the outcome.
    setButton->setEnabled(true);
    cancelButton->setEnabled(true);
    unsetCursor();
    switch (outcome.result) {
    case ForceIpOutcome::Confirmed:
        QMessageBox::information(this, tr("The camera IP was updated successfully"),
                                 tr("By next camera discovery, the new IP address will be used"), QMessageBox::Ok);
        break;
    case ForceIpOutcome::NotSent:
        QMessageBox::warning(this, tr("Failed to update camera IP"), tr("The new IP address could not be set"),
                             QMessageBox::Ok);
        break;
    case ForceIpOutcome::Refused:
        // The status is shown as four hexadecimal digits padded with zeros, so a status of 5 reads
        // 0x0005.
        QMessageBox::warning(this, tr("Failed to update camera IP"),
                             tr("The camera answered the Force-IP command with the status 0x%1: the new IP address "
                                "was not set.")
                                 .arg(outcome.status, 4, 16, QLatin1Char('0')),
                             QMessageBox::Ok);
        break;
    case ForceIpOutcome::Unconfirmed:
        QMessageBox::warning(this, tr("Camera IP not confirmed"),
                             tr("The Force-IP command was sent, but no camera confirmed it within a second: the camera "
                                "may have kept its address. The next camera discovery shows the address it has."),
                             QMessageBox::Ok);
        break;
    }
    // Reached after every outcome, failures too, once the message is dismissed. closeEvent() lets
    // it through because the exchange stops counting as running before it emits finished().
    close();
}

void ForceIP::closeEvent(QCloseEvent* event)
{
    // Disabling the cancel button does not stop the window frame from asking to close, so such a
    // request is refused here until the outcome is in. The wait is bounded by the exchange's
    // timer.
    if (m_exchange->isRunning()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
