// The Force-IP dialog: its form as built, the adapter list, the address
// suggestion, the checks before a send, and the command it sends (to a
// receiver on loopback).
#include "dialogs/ForceIpDialog.h"
#include "../../widgets/tests/WidgetTestSupport.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A host with adapters, addresses and a name lookup of the test's choice,
// whose commands go to a port on loopback.
struct FakeHost : ForceIpHost {
    // Each getter reads its field at the time of the call. A test can therefore change the host
    // while a dialog is open and see the effect at the next refresh or click.
    QList<adapterInfo> ethernetAdapters() const override { return adapters; }
    QStringList allAddresses() const override { return addresses; }
    bool localHostHasIPv4() const override { return resolves; }
    quint32 suggestionSeed() const override { return seed; }
    ForceIpTarget commandTarget() const override { return target; }

    QList<adapterInfo> adapters;
    QStringList addresses;
    bool resolves = true;
    // A fixed seed makes the suggestion repeatable, so a test can call suggestAddress with the
    // same inputs and compare the exact address.
    quint32 seed = 4711;
    ForceIpTarget target;
};

// Answers every message box that comes up with its Ok button and notes it.
class MessageBoxes : public QObject
{
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
    };

    // A message box that runs its own event loop holds up the call that opened it, so the test
    // could not answer it afterwards. The timer also fires inside that loop, every 5 ms. Create
    // this object before the action that may raise a box.
    MessageBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this]() {
            // The cast gives null when no modal widget is up or when it is something other than a
            // message box. Such widgets are left alone and the next tick looks again.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The box is noted before the click, since the click ends it. button() returns null if
            // there is no such button, so the boxes under test need an Ok button.
            seen.push_back({box->icon(), box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        });
        m_timer.start(5);
    }

    std::vector<Box> seen;

private:
    QTimer m_timer;
};

// This fixture bears the name ForceIpDialog, while the class under test is ForceIP. The receiver
// plays the camera, and the fake host directs the dialog's commands to it.
class ForceIpDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with an
        // unbound receiver. The bind has to come before localPort() is read for the target below.
        ASSERT_TRUE(receiver.bind(QHostAddress(QHostAddress::LocalHost), 0));
        host = std::make_shared<FakeHost>();
        host->target.bindAddress = QHostAddress(QHostAddress::LocalHost);
        host->target.bindPort = 0;
        host->target.destination = QHostAddress(QHostAddress::LocalHost);
        host->target.destinationPort = receiver.localPort();
        // Tests address these rows by index: 0 has a 16-bit mask, 1 a 20-bit mask that splits the
        // third octet, and 2 has no IPv4 address at all.
        host->adapters = {
            {QStringLiteral("eth0"), QStringLiteral("169.254.204.150"), QStringLiteral("255.255.0.0"), QStringLiteral("Connected")},
            {QStringLiteral("eth1"), QStringLiteral("192.168.7.5"), QStringLiteral("255.255.240.0"), QStringLiteral("Connected")},
            {QStringLiteral("eth2"), QString(), QString(), QStringLiteral("Connected")},
        };
        host->addresses = QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("169.254.204.150"), QStringLiteral("192.168.7.5")};
    }

    // Waits until the window is on screen, because the tests click at real positions in it. Host
    // fields that matter for the opening state must be set before this call. EXPECT is used since
    // ASSERT does not compile in a function that returns a value.
    std::unique_ptr<ForceIP> makeDialog()
    {
        auto dialog = std::make_unique<ForceIP>(cameraIp, cameraMac, nullptr, host);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    static void setRow(QLineEdit* a, QLineEdit* b, QLineEdit* c, QLineEdit* d, const QStringList& texts)
    {
        // `texts` needs at least four entries, in the order of the octets.
        QLineEdit* edits[] = {a, b, c, d};
        for (int i = 0; i < 4; ++i)
            edits[i]->setText(texts.at(i));
    }

    // Every datagram that reached the receiver before a marker sent now.
    QList<QByteArray> received()
    {
        // The marker is sent after the action under test, so reading up to it shows that nothing
        // was sent without waiting out a timeout. Do not combine this with answerWith(), whose
        // handler empties the same socket.
        QUdpSocket marker;
        marker.writeDatagram("marker", QHostAddress(QHostAddress::LocalHost), receiver.localPort());
        QList<QByteArray> datagrams;
        while (receiver.hasPendingDatagrams() || receiver.waitForReadyRead(10000)) {
            QByteArray datagram(static_cast<int>(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(datagram.data(), datagram.size());
            if (datagram == "marker")
                break;
            datagrams << datagram;
        }
        return datagrams;
    }

    // From now on the receiver answers every datagram as a camera would,
    // with `answer` built from it (nothing for an empty one).
    void answerWith(std::function<QByteArray(const QByteArray&)> answer)
    {
        // The lambda keeps its own copy of `answer`, as it runs long after this call has returned.
        // The connection stays until it is removed; a second call without a disconnect would leave
        // two handlers on the same socket.
        QObject::connect(&receiver, &QUdpSocket::readyRead, &receiver, [this, answer] {
            // Several datagrams can stand behind a single readyRead, and Qt does not emit it again
            // while data is left unread. The loop therefore drains the socket.
            while (receiver.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<int>(receiver.pendingDatagramSize()), '\0');
                QHostAddress sender;
                quint16 port = 0;
                // The sender's address and port are kept for the reply, because the dialog sends
                // from a port that the system chose and listens for the answer there.
                receiver.readDatagram(datagram.data(), datagram.size(), &sender, &port);
                commands << datagram;
                const QByteArray reply = answer(datagram);
                if (!reply.isEmpty())
                    receiver.writeDatagram(reply, sender, port);
            }
        });
    }
    // FORCEIP_ACK with `status` for request id 1.
    static QByteArray acknowledge(uint16_t status)
    {
        // Eight bytes with the high byte first: the status in bytes 0 and 1 and the request id in
        // the last two. A status of 0x8006 is written as 80 06; the id 1 matches the last header
        // bytes of the command.
        QByteArray ack = QByteArray::fromHex("0000000500000001");
        ack[0] = static_cast<char>(status >> 8);
        ack[1] = static_cast<char>(status & 0xFF);
        return ack;
    }

    QTreeWidgetItem* adapterRow(ForceIP& dialog, int index)
    {
        // The adapters are children of the single "Ethernet" row, in the order of host->adapters.
        return dialog.treeWidget->topLevelItem(0)->child(index);
    }

    void clickRow(ForceIP& dialog, QTreeWidgetItem* row)
    {
        // Scrolling comes first so that the row has a visible place to click. visualItemRect()
        // gives viewport coordinates, which is why the click goes to the viewport and not to the
        // tree widget.
        dialog.treeWidget->scrollToItem(row);
        const QRect rect = dialog.treeWidget->visualItemRect(row);
        QTest::mouseClick(dialog.treeWidget->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    QStringList rowTexts(QLineEdit* a, QLineEdit* b, QLineEdit* c, QLineEdit* d)
    {
        return {a->text(), b->text(), c->text(), d->text()};
    }

    QUdpSocket receiver;
    QList<QByteArray> commands; // what the answering receiver got
    std::shared_ptr<FakeHost> host;
    // These two reach the dialog through makeDialog(). The opening test repeats the address as
    // text, and the MAC stands in the expected bytes of the send test, so a change here has to be
    // made there as well.
    unsigned char cameraIp[4] = {169, 254, 100, 133};
    unsigned char cameraMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
};

} // namespace

TEST_F(ForceIpDialog, OpensWithTheCamerasAddressAndDefaultMaskAndGateway)
{
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Set Camera IP Window"));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(dialog->minimumSize(), QSize(750, 500));
    EXPECT_EQ(dialog->maximumSize(), QSize(750, 500));
    // Of the three rows only this one comes from the constructor's arguments. Mask and gateway
    // start from the dialog's own defaults.
    EXPECT_EQ(rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4),
              (QStringList{"169", "254", "100", "133"}));
    EXPECT_EQ(rowTexts(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4),
              (QStringList{"255", "255", "0", "0"}));
    EXPECT_EQ(rowTexts(dialog->le_gateway1, dialog->le_gateway2, dialog->le_gateway3, dialog->le_gateway4),
              (QStringList{"0", "0", "0", "0"}));
    EXPECT_TRUE(dialog->setButton->autoDefault());

    QTreeWidget* tree = dialog->treeWidget;
    ASSERT_EQ(tree->columnCount(), 4);
    const QStringList headers = {"Name", "IP Address", "Subnet Mask", "Status"};
    for (int column = 0; column < 4; ++column) {
        EXPECT_EQ(tree->headerItem()->text(column), headers.at(column));
        EXPECT_EQ(tree->header()->sectionSize(column), 200);
    }
}

TEST_F(ForceIpDialog, ListsTheAdaptersUnderANonSelectableEthernetRow)
{
    auto dialog = makeDialog();
    QTreeWidget* tree = dialog->treeWidget;
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* ethernet = tree->topLevelItem(0);
    EXPECT_EQ(ethernet->text(0), QStringLiteral("Ethernet"));
    // Being non-selectable is what lets a click on this row clear the selection, which a later
    // test relies on.
    EXPECT_FALSE(ethernet->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(ethernet->isExpanded());
    ASSERT_EQ(ethernet->childCount(), 3);
    QTreeWidgetItem* first = ethernet->child(0);
    EXPECT_EQ(first->text(0), QStringLiteral("eth0"));
    EXPECT_EQ(first->text(1), QStringLiteral("169.254.204.150"));
    EXPECT_EQ(first->text(2), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(first->text(3), QStringLiteral("Connected"));
    EXPECT_FALSE(first->icon(0).isNull());

    // Refresh reads the adapters again: an unplugged one is gone.
    host->adapters.removeFirst();
    dialog->pb_refresh->click();
    // Still one top-level row after the refresh: the tree has to be rebuilt, not appended to. With
    // eth0 gone, index 0 now belongs to eth1.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("eth1"));

    host->adapters.clear();
    dialog->pb_refresh->click();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // Without adapters the group row stays and is merely empty, and no message is needed for that.
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 0);
}

TEST_F(ForceIpDialog, SendsTheCommandByteForByteAndClosesAfterTheSuccessMessage)
{
    answerWith([](const QByteArray&) { return acknowledge(0); });
    auto dialog = makeDialog();
    setRow(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4, {"192", "168", "1", "10"});
    setRow(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4, {"255", "255", "0", "0"});
    MessageBoxes boxes;
    dialog->setButton->click();
    // The outcome depends on a reply that arrives through the event loop, so the test has to keep
    // events running until the box has been seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 10000));

    ASSERT_EQ(commands.size(), 1);
    const QByteArray expected = QByteArray::fromHex("42010004003800010000001122334455"
                                                    "000000000000000000000000c0a8010a"
                                                    "000000000000000000000000ffff0000"
                                                    "00000000000000000000000000000000");
    EXPECT_EQ(commands.first().toHex().toStdString(), expected.toHex().toStdString());

    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("The camera IP was updated successfully"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("By next camera discovery, the new IP address will be used"));
    // The box was noted before its Ok button was clicked, so the dialog may still be finishing at
    // this point. Its visibility is checked after that has had time to happen.
    WidgetTest::settle();
    EXPECT_FALSE(dialog->isVisible());

    // Every press sends again, with the same request id.
    dialog->show();
    // The closed dialog was only hidden and still belongs to the unique_ptr, so it can be shown
    // and used again. `boxes` keeps the first entry, hence the wait for a size of 2.
    dialog->setButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 2; }, 10000));
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.last(), commands.first());
}

TEST_F(ForceIpDialog, OnlyACamerasAcknowledgeCountsAsSuccess)
{
    struct Case {
        const char* what;
        std::function<QByteArray(const QByteArray&)> answer;
        QMessageBox::Icon icon;
        const char* title;
        const char* text; // part of the text
    };
    // Two things must hold for an answer to count: it is an acknowledge, which the echoed command
    // is not, and it carries the request id 1, which the last case does not. A matching
    // acknowledge with a status other than 0 is a refusal. Anything else ends like silence, with
    // the "not confirmed" warning.
    const Case cases[] = {
        {"acknowledged", [](const QByteArray&) { return acknowledge(0); }, QMessageBox::Information,
         "The camera IP was updated successfully", "the new IP address will be used"},
        {"refused", [](const QByteArray&) { return acknowledge(0x8006); }, QMessageBox::Warning,
         "Failed to update camera IP", "status 0x8006"},
        {"no answer", [](const QByteArray&) { return QByteArray(); }, QMessageBox::Warning,
         "Camera IP not confirmed", "no camera confirmed it"},
        {"the command echoed back", [](const QByteArray& command) { return command; }, QMessageBox::Warning,
         "Camera IP not confirmed", "no camera confirmed it"},
        {"an acknowledge of another request", [](const QByteArray&) { return QByteArray::fromHex("0000000500000002"); },
         QMessageBox::Warning, "Camera IP not confirmed", "no camera confirmed it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the handler of the previous case. Otherwise it would compete for the datagram
        // and could send its own reply in place of this case's answer.
        QObject::disconnect(&receiver, &QUdpSocket::readyRead, nullptr, nullptr);
        commands.clear();
        answerWith(c.answer);
        auto dialog = makeDialog();
        MessageBoxes boxes;
        dialog->setButton->click();
        // The dialog waits for the answer without holding the event loop:
        // the press returns at once, with the dialog still open and its
        // buttons locked until the outcome is known.
        EXPECT_TRUE(boxes.seen.empty());
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->setButton->isEnabled());
        // Closing is refused while the answer is pending, so the user cannot miss the outcome. The
        // dialog must still be visible after this call.
        dialog->close();
        EXPECT_TRUE(dialog->isVisible());

        // In the silent cases the dialog's own waiting time has to run out first, so it must stay
        // below the 10 seconds allowed here.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 10000));
        // One command even after a wait without an answer: the dialog does not repeat the send by
        // itself.
        EXPECT_EQ(commands.size(), 1);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].icon, c.icon);
        EXPECT_EQ(boxes.seen[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromLatin1(c.text))) << boxes.seen[0].text.toStdString();
        WidgetTest::settle();
        EXPECT_FALSE(dialog->isVisible());
        // The button is usable again once the outcome is known, which allows another attempt when
        // the dialog is shown anew.
        EXPECT_TRUE(dialog->setButton->isEnabled());
    }
}

// Another program holds the port the command should go from: it goes from
// a port the system picks, the camera answers to that port, and the outcome
// is the one of the normal path.
TEST_F(ForceIpDialog, WithTheCommandPortTakenTheAnswerComesToThePortItWentFrom)
{
    QUdpSocket holder;
    // DontShareAddress keeps other sockets off this port, so the dialog's attempt to bind to it
    // fails and the fallback has to step in.
    ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::LocalHost), 0, QUdpSocket::DontShareAddress));
    host->target.bindPort = holder.localPort();
    struct Case {
        const char* what;
        QByteArray answer;
        QMessageBox::Icon icon;
        const char* title;
        const char* text; // part of the text
    };
    const Case cases[] = {
        {"acknowledged", acknowledge(0), QMessageBox::Information, "The camera IP was updated successfully",
         "the new IP address will be used"},
        {"refused", acknowledge(0x8006), QMessageBox::Warning, "Failed to update camera IP", "status 0x8006"},
        {"no answer", QByteArray(), QMessageBox::Warning, "Camera IP not confirmed", "no camera confirmed it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The handler of the finished round refers to that round's variables, so it must be
        // disconnected before the next datagram arrives.
        QObject::disconnect(&receiver, &QUdpSocket::readyRead, nullptr, nullptr);
        commands.clear();
        quint16 senderPort = 0;
        // Written out here instead of using answerWith() because the test also needs the port from
        // which the command came. The reply goes back to exactly that port.
        QObject::connect(&receiver, &QUdpSocket::readyRead, &receiver, [&] {
            while (receiver.hasPendingDatagrams()) {
                QByteArray datagram(static_cast<int>(receiver.pendingDatagramSize()), '\0');
                QHostAddress sender;
                receiver.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
                commands << datagram;
                if (!c.answer.isEmpty())
                    receiver.writeDatagram(c.answer, sender, senderPort);
            }
        });
        auto dialog = makeDialog();
        MessageBoxes boxes;
        dialog->setButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 10000));
        EXPECT_EQ(commands.size(), 1);
        // A value other than 0 shows that a sender was recorded at all. The next check shows that
        // it was not the occupied port, so the system must have picked another.
        EXPECT_NE(senderPort, 0);
        EXPECT_NE(senderPort, holder.localPort());
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].icon, c.icon);
        EXPECT_EQ(boxes.seen[0].title, QString::fromLatin1(c.title));
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromLatin1(c.text))) << boxes.seen[0].text.toStdString();
        WidgetTest::settle();
    }
    // The holder got nothing meant for the dialog.
    EXPECT_FALSE(holder.hasPendingDatagrams());
}

TEST_F(ForceIpDialog, RefusesOctetsThatAreNoNumberFrom0To255AndSendsNothing)
{
    struct Case {
        const char* row;
        int index;
        const char* text;
        const char* field;
    };
    // Each row of edits is covered, with empty, too large, non-numeric and negative text. An empty
    // octet is refused and not taken as 0, also in the gateway, whose default is 0.
    const Case cases[] = {
        {"ip", 0, "", "IP address"},         {"ip", 3, "256", "IP address"},
        {"mask", 1, "999", "subnet mask"},   {"mask", 2, "abc", "subnet mask"},
        {"gateway", 0, "300", "gateway"},    {"gateway", 3, "-1", "gateway"},
        {"gateway", 2, "", "gateway"},
    };
    for (const Case& c : cases) {
        auto dialog = makeDialog();
        QLineEdit* rows[3][4] = {{dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4},
                                 {dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4},
                                 {dialog->le_gateway1, dialog->le_gateway2, dialog->le_gateway3, dialog->le_gateway4}};
        // Turns the row's name into an index of the table above: "ip" is 0, "mask" is 1, and any
        // other name counts as the gateway.
        const int row = QByteArray(c.row) == "ip" ? 0 : QByteArray(c.row) == "mask" ? 1 : 2;
        // setText() bypasses the filter that applies to typed keys, so text such as "abc" gets
        // into the edit. This shows that the check before the send does not rely on the filter.
        rows[row][c.index]->setText(QString::fromLatin1(c.text));

        MessageBoxes boxes;
        dialog->setButton->click();
        EXPECT_TRUE(received().isEmpty()) << c.row << " " << c.text;
        // No event loop runs between the click and this check, so the warning has to appear and be
        // answered within click() itself. The outcome of a real send, by contrast, arrives later
        // and has to be waited for.
        ASSERT_EQ(boxes.seen.size(), 1u) << c.row << " " << c.text;
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Failed to update camera IP"));
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromLatin1(c.field))) << boxes.seen[0].text.toStdString();
        // Nothing is lost: the dialog stays open with the text as typed.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(rows[row][c.index]->text(), QString::fromLatin1(c.text));
    }
}

TEST_F(ForceIpDialog, OctetEditsTakeDigitsOnly)
{
    auto dialog = makeDialog();
    for (QLineEdit* edit : {dialog->le_IP2, dialog->le_subnet3, dialog->le_gateway1}) {
        edit->clear();
        // Real key presses go through the edit's filter, unlike setText(). Minus, letters and dot
        // are dropped, which leaves 1, 2, 3 and 4; the limit of three characters then drops the 4.
        QTest::keyClicks(edit, QStringLiteral("-a1x2.34"));
        EXPECT_EQ(edit->text(), QStringLiteral("123")) << edit->objectName().toStdString();
    }
}

TEST_F(ForceIpDialog, AFailedSendIsReportedAndTheDialogCloses)
{
    host->target.destination = QHostAddress(QHostAddress::LocalHostIPv6); // unreachable from the IPv4 socket
    auto dialog = makeDialog();
    MessageBoxes boxes;
    dialog->setButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 10000));
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Failed to update camera IP"));
    // The title is shared with a refusal by the camera and with bad octets, so the text is what
    // tells a failed send apart. In contrast to bad octets, the dialog closes afterwards.
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("The new IP address could not be set"));
    WidgetTest::settle();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ForceIpDialog, CancelOnlyHidesTheDialog)
{
    auto dialog = makeDialog();
    // QPointer turns null when its object is deleted. A dialog that deleted itself on cancel would
    // leave the unique_ptr with a dangling pointer, so hiding has to be all that happens.
    QPointer<ForceIP> alive(dialog.get());
    dialog->cancelButton->click();
    WidgetTest::settle();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(alive);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(ForceIpDialog, ClickOnAnAdapterSuggestsAnAddressInItsSubnet)
{
    auto dialog = makeDialog();
    // The gateway starts as 0.0.0.0. Changing one octet to 1 makes it visible if the click resets
    // that row.
    dialog->le_gateway4->setText(QStringLiteral("1"));
    MessageBoxes boxes;
    clickRow(*dialog, adapterRow(*dialog, 1)); // 192.168.7.5 / 255.255.240.0

    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(rowTexts(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4),
              (QStringList{"255", "255", "240", "0"}));
    const QStringList ip = rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4);
    EXPECT_EQ(ip.at(0), QStringLiteral("192"));
    EXPECT_EQ(ip.at(1), QStringLiteral("168"));
    EXPECT_LE(ip.at(2).toInt(), 15); // inside 192.168.0.0/20
    // The expectation is computed from the host's own seed and addresses, so this also proves that
    // the dialog passes exactly these to suggestAddress. The range checks above would accept many
    // other addresses.
    EXPECT_EQ(ip.join('.'), dottedText(suggestAddress({192, 168, 7, 5}, {255, 255, 240, 0}, host->seed, host->addresses).address));
    EXPECT_EQ(dialog->le_gateway4->text(), QStringLiteral("1")); // the gateway stays

    // An adapter without an IPv4 address: mask 0.0.0.0 and four drawn octets.
    clickRow(*dialog, adapterRow(*dialog, 2));
    // The empty address and mask texts of eth2 are read as 0.0.0.0. The old mask must be replaced
    // by these zeros and not left over from the previous click.
    EXPECT_EQ(rowTexts(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4),
              (QStringList{"0", "0", "0", "0"}));
    EXPECT_EQ(rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4).join('.'),
              dottedText(suggestAddress({0, 0, 0, 0}, {0, 0, 0, 0}, host->seed, host->addresses).address));
}

TEST_F(ForceIpDialog, ClickOnTheEthernetRowSuggestsNothing)
{
    auto dialog = makeDialog();
    MessageBoxes boxes;
    // Selects an adapter first, so that the later check for an empty selection has something to
    // clear. This click also fills the edits.
    clickRow(*dialog, adapterRow(*dialog, 0));
    ASSERT_EQ(dialog->treeWidget->selectedItems().size(), 1);
    // A value that a suggestion would overwrite: the adapter clicked before would put 169 here.
    dialog->le_IP1->setText(QStringLiteral("1"));
    clickRow(*dialog, dialog->treeWidget->topLevelItem(0));
    EXPECT_TRUE(dialog->treeWidget->selectedItems().isEmpty());
    EXPECT_EQ(dialog->le_IP1->text(), QStringLiteral("1"));
    const QStringList before = rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4);
    // Calls the slot directly with the group row, so the handler itself must ignore it, whether or
    // not a click would have reached it.
    dialog->recommendIP(dialog->treeWidget->topLevelItem(0), 0);
    EXPECT_EQ(rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4), before);
    EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(ForceIpDialog, SuggestionProblemsAreReportedAndLeaveTheEdits)
{
    struct Case {
        const char* what;
        adapterInfo adapter;
        bool resolves;
        QStringList own;
        const char* title;
        const char* text; // empty: not compared
    };
    // The first case has a usable adapter and fails solely because the host name has no IPv4
    // address. In the last one the mask leaves the adapter's own address as the single candidate,
    // and the host already holds it.
    const Case cases[] = {
        {"no IPv4 for the host name", {"eth0", "169.254.204.150", "255.255.0.0", "Connected"}, false, {},
         "No available network adapters", "No available network adapter has been found. "},
        {"full mask", {"eth0", "10.1.2.3", "255.255.255.255", "Connected"}, true, {},
         "Something wrong with the configuration of subnet mask", "255.255.255.255"},
        {"no free address", {"eth0", "10.0.0.255", "255.255.255.254", "Connected"}, true, {"10.0.0.255"},
         "No free IP address", ""},
    };
    for (const Case& c : cases) {
        // The host is set up before makeDialog() because the adapter list is already filled when
        // the dialog opens.
        host->adapters = {c.adapter};
        host->resolves = c.resolves;
        host->addresses = c.own;
        auto dialog = makeDialog();
        // The texts are saved before the click. A successful suggestion would rewrite both rows,
        // so a failure has to be detected before either of them is touched.
        const QStringList ip = rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4);
        const QStringList mask = rowTexts(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4);
        MessageBoxes boxes;
        clickRow(*dialog, adapterRow(*dialog, 0));
        ASSERT_EQ(boxes.seen.size(), 1u) << c.what;
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning) << c.what;
        EXPECT_EQ(boxes.seen[0].title, QString::fromLatin1(c.title)) << c.what;
        // Looks at the first character: an empty string marks a case whose message text is not
        // compared.
        if (*c.text) {
            EXPECT_EQ(boxes.seen[0].text, QString::fromLatin1(c.text)) << c.what;
        }
        EXPECT_EQ(rowTexts(dialog->le_IP1, dialog->le_IP2, dialog->le_IP3, dialog->le_IP4), ip) << c.what;
        EXPECT_EQ(rowTexts(dialog->le_subnet1, dialog->le_subnet2, dialog->le_subnet3, dialog->le_subnet4), mask) << c.what;
    }
}
