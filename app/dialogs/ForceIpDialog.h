#pragma once

#include "dialogs/ForceIpNetwork.h"
#include "ui_ForceIpDialog.h"

#include <QDialog>
#include <QList>

#include <memory>

class QLineEdit;
class QTreeWidgetItem;

// Gives one GigE Vision camera, named by its MAC address, a new static IPv4
// address, subnet mask and gateway with the Force-IP command. Lists the host's
// active Ethernet adapters; a click on one suggests a free address in its
// subnet. Closing the dialog only hides it.
class ForceIP : public QDialog, public Ui::ForceIP
{
    Q_OBJECT

public:
    // `ip`: the camera's current address, four bytes in dotted order; `mac`:
    // its MAC address, six bytes, most significant first.
    ForceIP(unsigned char* ip, unsigned char* mac, QWidget* parent = nullptr);
    // The same on another host than the real one.
    ForceIP(unsigned char* ip, unsigned char* mac, QWidget* parent, std::shared_ptr<ForceIpHost> host);

    // Lists the host's Ethernet adapters that are up and running.
    void updateAdapterList();
    // Suggests an address and the mask for the subnet of the selected adapter.
    void recommendIP(QTreeWidgetItem* item, int column);

public slots:
    // Sends the Force-IP command with the typed address, mask and gateway
    // and waits, without blocking, for the camera's acknowledge.
    void set_ip_qt();

protected:
    // Closing waits until the command has its outcome.
    void closeEvent(QCloseEvent* event) override;

private:
    // Tells the user how the command ended and closes the dialog.
    void reportOutcome(const ForceIpOutcome& outcome);

    // The four octets of one row of edits; false (after telling the user)
    // when one of them is no number from 0 to 255.
    bool readOctets(QLineEdit* const (&edits)[4], const QString& field, unsigned char* octets);

    std::shared_ptr<ForceIpHost> m_host;
    ForceIpExchange* m_exchange = nullptr;
    QList<adapterInfo> m_adapters;
    unsigned char m_mac[6] = {};
};
