// The discovery dialog: its device tree fed by reports, the controls that
// follow the selection, opening with an access mode, Force-IP input, the
// real-time producer warnings, and whole discoveries of simulated cameras
// with the one-shot, manual and continuous cycles.
#include "dialogs/ForceIpDialog.h"
#include "dialogs/discovery.h"

#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <cstring>

using namespace DialogTest;

namespace {

// Converts to UTF-8 for the std::string interfaces and for readable failure messages.
std::string s(const QString& text) { return text.toUtf8().toStdString(); }

// Builds a device whose display name comes from id and whose producer name and path come from
// tlId. The interface is fixed at IF0, so two calls with the same id and tlId describe the same
// device to the tree, whatever their status or serial number.
KYR::kyrDeviceInfo device(const char* id, const char* tlId, int status, const char* serial = "SN")
{
    KYR::kyrDeviceInfo d;
    // Zeroing leaves every text that is not set below empty and terminated.
    std::memset(&d, 0, sizeof(d));
    std::strcpy(d.deviceId, id);
    std::strcpy(d.displayName, (std::string("Camera ") + id).c_str());
    std::strcpy(d.model, "VLS-4K-Mono");
    std::strcpy(d.vendor, "Velmarinth");
    std::strcpy(d.serialNumber, serial);
    std::strcpy(d.interfaceId, "IF0");
    std::strcpy(d.tlId, tlId);
    std::strcpy(d.producerDisplayName, (std::string("Producer ") + tlId).c_str());
    std::strcpy(d.producerPath, (std::string("/opt/gentl/") + tlId).c_str());
    d.accessStatus = static_cast<KYR::kyrDeviceAccessStatus>(status);
    return d;
}

// The progress argument counts only for a running report; a last report has 100 whatever is
// passed. The list must fit the sixteen device slots of the record, because the loop copies
// without checking.
std::unique_ptr<KYR::kyrDiscoveryInfo> report(const QList<KYR::kyrDeviceInfo>& devices, bool running,
                                              double progress = 50.0)
{
    auto info = std::make_unique<KYR::kyrDiscoveryInfo>();
    std::memset(info.get(), 0, sizeof(KYR::kyrDiscoveryInfo));
    info->deviceCount = static_cast<uint32_t>(devices.size());
    info->progress = running ? progress : 100.0;
    info->running = running;
    for (int i = 0; i < devices.size(); ++i)
        info->devices[i] = devices[i];
    return info;
}

// Flattens the tree into one string per top-level item, such as "Producer tlA: Camera a1, Camera
// a2", so that grouping and order are compared in one step. An item without children gives its
// name alone.
QStringList names(const QTreeWidget* tree)
{
    QStringList out;
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        const QTreeWidgetItem* layer = tree->topLevelItem(t);
        QStringList children;
        for (int c = 0; c < layer->childCount(); ++c)
            children << layer->child(c)->text(DiscoveryDlg::ColName);
        out << layer->text(DiscoveryDlg::ColName) + (children.isEmpty() ? "" : ": " + children.join(", "));
    }
    return out;
}

QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text)
{
    // Searches all levels for the exact name, so it finds layers, devices and warnings alike. A
    // name that occurs more than once yields the first match.
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive, DiscoveryDlg::ColName);
    return found.isEmpty() ? nullptr : found.first();
}

bool sameIcon(const QIcon& icon, const QString& resource)
{
    // QIcon has no comparison, so both icons are drawn at 16 by 16 and their pixels compared.
    return icon.pixmap(16, 16).toImage() == QIcon(resource).pixmap(16, 16).toImage();
}

// The dialog with a record of what the Force-IP dialog got.
class Dialog : public DiscoveryDlg {
public:
    std::vector<unsigned char> ip, mac;
    bool openForceIp = false;

protected:
    // Stands between the button handler and the real dialog: the bytes are recorded in any case,
    // the window opens only when openForceIp is set. Empty vectors therefore mean that the handler
    // stopped before this call.
    void showForceIpDialog(unsigned char newIp[4], unsigned char newMac[6]) override
    {
        // Array parameters are plain pointers here, so the lengths 4 and 6 have to be spelled out.
        ip.assign(newIp, newIp + 4);
        mac.assign(newMac, newMac + 6);
        if (openForceIp)
            DiscoveryDlg::showForceIpDialog(newIp, newMac);
    }
};

// ------------------------------------------------------------------ tree fed by reports

class DiscoveryTreeTest : public ::testing::Test {
protected:
    // Calls the slot directly, without worker thread or signal, so the tree is up to date when
    // feed() returns and can be checked at once.
    void feed(const QList<KYR::kyrDeviceInfo>& devices, bool running, double progress = 50.0)
    {
        dialog.onDiscoveryResult(KYR::KYR_SUCCESS, *report(devices, running, progress));
    }
    QTreeWidget* tree() { return dialog.discoveryWidget; }

    // Declared before the dialog, so it is set up first and outlives it.
    Environment env;
    Dialog dialog;
};

TEST_F(DiscoveryTreeTest, StartsReadyWithHiddenAddressAndIndexColumns)
{
    EXPECT_EQ(dialog.windowTitle(), "Discovery");
    EXPECT_EQ(dialog.discoveryLabel->text(), "Press the Discover button.");
    EXPECT_FALSE(dialog.openButton->isEnabled());
    EXPECT_FALSE(dialog.ignoreSubnetCheckBox->isEnabled());
    EXPECT_FALSE(dialog.continuousCheckBox->isChecked());
    EXPECT_TRUE(dialog.exclusiveRadioButton->isChecked());
    EXPECT_EQ(dialog.timeoutEdit->value(), 400);
    EXPECT_EQ(dialog.statusProgressBar->value(), 0);
    const QTreeWidgetItem* header = tree()->headerItem();
    EXPECT_EQ(header->text(0), "Transport Layer and its Device");
    EXPECT_EQ(header->text(5), "Vendor");
    EXPECT_TRUE(tree()->isColumnHidden(DiscoveryDlg::ColIp));
    EXPECT_TRUE(tree()->isColumnHidden(DiscoveryDlg::ColMac));
    EXPECT_TRUE(tree()->isColumnHidden(DiscoveryDlg::ColIndex));
    EXPECT_FALSE(tree()->isColumnHidden(DiscoveryDlg::ColModel));
}

TEST_F(DiscoveryTreeTest, DevicesAreGroupedByTransportLayerInReportOrder)
{
    feed({device("a1", "tlA", 1, "S1"), device("b1", "tlB", 2), device("a2", "tlA", 1)}, true, 37.9);

    // 37.9 is cut to 37, not rounded.
    EXPECT_EQ(dialog.statusProgressBar->value(), 37);
    EXPECT_EQ(names(tree()), (QStringList{"Producer tlA: Camera a1, Camera a2", "Producer tlB: Camera b1"}));

    const QTreeWidgetItem* layer = tree()->topLevelItem(0);
    // The layer is identified by the producer's id kept in the user role; the visible name need
    // not be unique.
    EXPECT_EQ(layer->data(0, Qt::UserRole).toString(), "tlA");
    EXPECT_EQ(layer->text(1), "/opt/gentl/tlA");
    // Layers cannot be selected, which keeps the selection on devices.
    EXPECT_FALSE(layer->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(layer->flags() & Qt::ItemIsUserCheckable);

    const QTreeWidgetItem* first = layer->child(0);
    EXPECT_EQ(first->text(1), "SN:S1");
    EXPECT_EQ(first->text(4), "VLS-4K-Mono");
    EXPECT_EQ(first->text(5), "Velmarinth");
    EXPECT_EQ(first->text(6), "0");
    // The hidden index is the position in the whole report, not within the layer: a2 is the second
    // child of tlA but the third device reported, hence 2.
    EXPECT_EQ(layer->child(1)->text(6), "2");
    EXPECT_STREQ(first->data(0, Qt::UserRole).value<KYR::kyrDeviceInfo>().deviceId, "a1");
    EXPECT_TRUE(first->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(sameIcon(first->icon(0), ":/green.xpm"));

    // The first device of the report is selected, which enables Open.
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(dialog.openButton->isEnabled());
    // Still running: nothing of the last-report handling yet.
    EXPECT_EQ(dialog.discoveryLabel->text(), "Press the Discover button.");
}

TEST_F(DiscoveryTreeTest, ARepeatedDeviceKeepsItsItemAndItsIndex)
{
    feed({device("a1", "tlA", 1)}, true);
    // a1 moves from position 0 to 1 in this report, yet its item keeps index 0. A shown index can
    // therefore be out of date, which is why opening must compare the device itself.
    feed({device("x", "tlB", 1), device("a1", "tlA", 1)}, true);
    ASSERT_EQ(names(tree()), (QStringList{"Producer tlA: Camera a1", "Producer tlB: Camera x"}));
    EXPECT_EQ(findItem(tree(), "Camera a1")->text(6), "0");

    // Another interface or producer file makes another device.
    KYR::kyrDeviceInfo otherInterface = device("a1", "tlA", 1);
    std::strcpy(otherInterface.interfaceId, "IF1");
    // The id and the layer are the same but the interface is IF1, so a second child appears. The
    // report is a running one, so the first a1 stays although it is not listed.
    feed({otherInterface}, true);
    EXPECT_EQ(tree()->topLevelItem(0)->childCount(), 2);
}

TEST_F(DiscoveryTreeTest, ADeviceWhoseAccessChangedIsShownWithItsNewState)
{
    feed({device("a1", "tlA", 1), device("a2", "tlA", 1)}, true);
    // The same device with status 4 instead of 1: the item must take over the icon and the stored
    // record, not just be recognised as known.
    feed({device("a1", "tlA", 1), device("a2", "tlA", 4)}, false);

    ASSERT_EQ(names(tree()), QStringList{"Producer tlA: Camera a1, Camera a2"});
    QTreeWidgetItem* busy = findItem(tree(), "Camera a2");
    EXPECT_TRUE(sameIcon(busy->icon(0), ":/red.xpm"));
    EXPECT_EQ(busy->data(0, Qt::UserRole).value<KYR::kyrDeviceInfo>().accessStatus, 4);
    EXPECT_EQ(busy->text(6), "1");

    // Selecting goes through the same path as a click in the tree, so Open has to follow the new
    // status and not the one first reported.
    tree()->setCurrentItem(busy);
    EXPECT_FALSE(dialog.openButton->isEnabled());
}

TEST_F(DiscoveryTreeTest, TheLastReportRemovesWhatIsGoneAndReportsTheCount)
{
    QSignalSpy log(&dialog, &DiscoveryDlg::WriteLogD);
    feed({device("a1", "tlA", 1), device("b1", "tlB", 1), device("b2", "tlB", 1)}, true);
    // A last report is the complete list: a1 and b1 are missing from it and go, and layer tlA goes
    // with its only device.
    feed({device("b2", "tlB", 1)}, false);

    EXPECT_EQ(names(tree()), QStringList{"Producer tlB: Camera b2"});
    EXPECT_EQ(dialog.discoveryLabel->text(), "Device discovery is complete. Please select a device to open.");
    EXPECT_EQ(dialog.statusProgressBar->value(), 100);
    EXPECT_TRUE(dialog.discoveryButton->isEnabled());
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(log.at(0).at(0).toString(), "[INFO] - Discovery");
    // Counts the devices of the last report, one here, not the three seen during the run.
    EXPECT_EQ(log.at(1).at(0).toString(), "[INFO] - Found 1 cameras");
}

TEST_F(DiscoveryTreeTest, RunningReportsWithoutDevicesChangeOnlyTheProgressAndTheLastOneKeepsOnlyWarnings)
{
    feed({device("a1", "tlA", 1)}, true);
    dialog.addErrorMsginDiscoveryDlg("Warning", KYR::KYR_ERR_SYSTEM_NOT_AVAILABLE, "text", "/opt/x.cti");

    // An empty report during the run says nothing about what is gone. The two top-level items that
    // stay are the layer tlA and the warning; 12.5 is shown as 12.
    feed({}, true, 12.5);
    EXPECT_EQ(dialog.statusProgressBar->value(), 12);
    EXPECT_EQ(tree()->topLevelItemCount(), 2);

    // The same empty list as a last report removes the layer. The warning describes a producer and
    // not a device, so it is kept.
    feed({}, false);
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), "Warning");
    EXPECT_EQ(dialog.discoveryLabel->text(), "Finished. No device has been found.");
    EXPECT_FALSE(dialog.openButton->isEnabled());
}

TEST_F(DiscoveryTreeTest, TheSelectedDeviceSetsOpenAndTheAccessMode)
{
    struct Case {
        int status;
        bool open;
        const char* radio; // the button checked afterwards
    };
    // Open is offered only for what can be opened: not for a device open
    // already (5, 6), busy elsewhere (4) or out of reach (3).
    const Case cases[] = {{1, true, "exclusive"}, {2, true, "readOnly"}, {5, false, "readOnly"},
                          {6, false, "readOnly"}, {3, false, "readOnly"}, {4, false, "readOnly"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The cases share one dialog, so the tree is emptied and both controls are put into the
        // state opposite to the expected one where possible. Otherwise a value left by the
        // previous case could pass the check.
        tree()->clear();
        dialog.readOnlyRadioButton->setChecked(true);
        dialog.openButton->setEnabled(!c.open);
        // A named variable, because device() receives a pointer into it.
        const QByteArray id = "d" + QByteArray::number(c.status);
        // No item is selected by hand: the first device of the report is selected automatically,
        // and that sets the controls.
        feed({device(id.constData(), "tlA", c.status)}, false);
        EXPECT_EQ(dialog.openButton->isEnabled(), c.open);
        // Status 1 alone switches to exclusive. In the other cases the read-only button set above
        // must stay checked.
        EXPECT_EQ(dialog.readOnlyRadioButton->isChecked(), std::string(c.radio) == "readOnly");
    }
    tree()->clearSelection();
    EXPECT_FALSE(dialog.openButton->isEnabled());
}

TEST_F(DiscoveryTreeTest, ForceIpIsOfferedForTheSensorToImageProducerOnly)
{
    // The button follows the producer's name. It is in capitals here and in small letters in the
    // simulated setup further down, and both must be accepted.
    feed({device("a1", "GEVTLS2I.cti", 1)}, false);
    EXPECT_TRUE(dialog.pBForceIp->isEnabled());
    tree()->clear();
    feed({device("a1", "plain.cti", 1)}, false);
    EXPECT_FALSE(dialog.pBForceIp->isEnabled());
}

TEST_F(DiscoveryTreeTest, ContinuousModeArmsTheNextDiscoveryOnceAtTheLastReport)
{
    // With the box unchecked a last report leaves the timer alone.
    feed({}, false);
    EXPECT_FALSE(dialog.isTimerArmed());

    // No discovery is running, so ticking the box arms the timer at once instead of waiting for a
    // report that would not come.
    dialog.continuousCheckBox->click();
    EXPECT_TRUE(dialog.isTimerArmed());
    dialog.continuousCheckBox->click();
    EXPECT_FALSE(dialog.isTimerArmed());

    // setChecked() emits no clicked signal, so the box is on while the timer is still off. What
    // arms it below must then be the report: not the running one, only the last.
    dialog.continuousCheckBox->setChecked(true);
    feed({}, true);
    EXPECT_FALSE(dialog.isTimerArmed());
    feed({}, false);
    EXPECT_TRUE(dialog.isTimerArmed());
}

TEST_F(DiscoveryTreeTest, AFailedDiscoveryIsReportedAndCanBeRepeated)
{
    QSignalSpy errors(&dialog, &DiscoveryDlg::setError);
    feed({device("a1", "tlA", 1)}, true);
    // Puts the button into the state it has during a discovery, so the check below shows that the
    // failure enabled it again.
    dialog.discoveryButton->setEnabled(false);

    // The record is empty and no longer running, like a last report that found nothing. The error
    // code must win: a1 stays in the tree, since a failed discovery tells nothing about which
    // devices are gone.
    dialog.onDiscoveryResult(KYR::KYR_ERR_NOT_INITIALIZED, *report({}, false));

    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(1).toString(), "GEVDiscovery()");
    EXPECT_EQ(names(tree()), QStringList{"Producer tlA: Camera a1"});
    EXPECT_TRUE(dialog.discoveryButton->isEnabled());
    EXPECT_EQ(dialog.discoveryLabel->text(), "Discovery failed: NotInitialized");
}

TEST_F(DiscoveryTreeTest, RealTimeProducerWarningsOfferTheConfiguratorForItsOwnErrors)
{
    QSignalSpy configurator(&dialog, &DiscoveryDlg::runKitharaConfigurator);
    // This error is one the configurator can deal with, so the entry gets a button. The second
    // entry has a general error and must show its text without one.
    dialog.addErrorMsginDiscoveryDlg("Kithara Producer. Error: Hyper-v not disabled", KYR::KYR_ERR_KITHARA_HYPERV,
                                     "/opt/kithara.cti\nHyper-Visor ...", "/opt/kithara.cti");
    dialog.addErrorMsginDiscoveryDlg("Other", KYR::KYR_ERR_SYSTEM_NOT_AVAILABLE, "message", "/opt/k2.cti");

    QTreeWidgetItem* entry = tree()->topLevelItem(0);
    // The producer's path is kept in the user role, which is how a warning is matched to its file.
    EXPECT_EQ(entry->data(0, Qt::UserRole).toString(), "/opt/kithara.cti");
    EXPECT_TRUE(sameIcon(entry->icon(0), ":/warning.png"));
    // The message sits in a widget placed over column 1, not in the item's text, so it has to be
    // read through the label.
    QWidget* widget = tree()->itemWidget(entry, 1);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->findChild<QLabel*>()->text(), "/opt/kithara.cti\nHyper-Visor ...");
    auto* button = widget->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Kithara Configurator");
    // The dialog does not start the configurator itself; it passes the click on as a signal.
    button->click();
    EXPECT_EQ(configurator.count(), 1);

    EXPECT_EQ(tree()->itemWidget(tree()->topLevelItem(1), 1)->findChild<QPushButton*>(), nullptr);
}

// ------------------------------------------------------------------ with the SDK

// Two producers of simulated cameras: a Sensor to Image pose with two
// GigE-like cameras and a plain one.
class DiscoverySimTest : public ::testing::Test {
protected:
    // The producers and the search path come first, so the SDK and the dialog start in a finished
    // environment. The lambda connected last records each report for the tests to wait on.
    void SetUp() override
    {
        // The address parts matter to the Force-IP tests: the MAC follows the @ in the device id,
        // the IP the @ in the display name. CamB's MAC ends in 5G, which is not hexadecimal.
        s2i = env.simProducer("p0", "gevtls2i.cti",
                              {Cam{"CamA@00:11:22:33:44:55", "SA", "Left@192.168.1.20"},
                               Cam{"CamB@00:11:22:33:44:5G", "SB", "Right@10.0.0.7", 2}});
        plain = env.simProducer("p1", "plain.cti", {Cam{"CamC", "SC", "", 1, "VLS-2K-Color"}});
        env.setProducerPath({env.folder("p0"), env.folder("p1")});
        sdk = std::make_unique<Sdk>();
        dialog = std::make_unique<Dialog>();
        // The reports are emitted on the worker thread. With the dialog as context the lambda runs
        // in the GUI thread, so the plain members below need no lock, and it is disconnected
        // together with the dialog.
        QObject::connect(&s_progressUpdater, &ProgressSignal::sendUpdateProgress, dialog.get(),
                         [this](KYR::kyrErr, KYR::kyrDiscoveryInfo info) {
                             progress << info.progress;
                             // Counts last reports, of failed discoveries too, since running is
                             // false in both.
                             if (!info.running)
                                 ++finished;
                         });
    }
    void TearDown() override
    {
        // The dialog uses the SDK and may still have a discovery running, so it has to go before
        // the SDK does.
        dialog.reset();
        sdk.reset();
    }
    // The count is a total since SetUp, not the number of further discoveries: a test that has
    // seen one waits for 2 next.
    bool waitForDiscoveries(int count) { return QTest::qWaitFor([&] { return finished >= count; }, 20000); }
    QTreeWidget* tree() { return dialog->discoveryWidget; }

    Environment env;
    QString s2i, plain;
    std::unique_ptr<Sdk> sdk;
    std::unique_ptr<Dialog> dialog;
    QList<double> progress;
    int finished = 0;
};

TEST_F(DiscoverySimTest, ShowingTheDialogDiscoversOnceAndListsEveryCamera)
{
    // Created before show(), because showing the dialog already starts the first discovery.
    QSignalSpy log(dialog.get(), &DiscoveryDlg::WriteLogD);
    dialog->show();
    EXPECT_FALSE(dialog->discoveryButton->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->discoveryLabel->text() != "Press the Discover button."; }, 10000));
    ASSERT_TRUE(waitForDiscoveries(1));
    // Leaves time for an unwanted second discovery to finish, which would raise the count to 2.
    QTest::qWait(300);
    EXPECT_EQ(finished, 1);

    // Both producers have the same display name but stay two layers, told apart by the ids checked
    // below. CamC was given no name and appears as vendor, model and serial number.
    EXPECT_EQ(names(tree()), (QStringList{"Velmarinth simulated line-scan producer: Left@192.168.1.20, Right@10.0.0.7",
                                          "Velmarinth simulated line-scan producer: Velmarinth VLS-2K-Color (SC)"}));
    EXPECT_EQ(tree()->topLevelItem(0)->data(0, Qt::UserRole).toString(), "gevtls2i.cti");
    EXPECT_EQ(tree()->topLevelItem(1)->data(0, Qt::UserRole).toString(), "plain.cti");
    // Holds for a single discovery only: the list is not cleared between runs, so a second one
    // would start low again.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.last(), 100.0);
    EXPECT_TRUE(dialog->discoveryButton->isEnabled());
    EXPECT_EQ(dialog->discoveryTimeout(), 400);
    EXPECT_TRUE(log.contains(QVariantList{QStringLiteral("[INFO] - Found 3 cameras")}));

    // Both producer files are selected, and one of them is a Sensor to Image pose.
    EXPECT_EQ(dialog->searchPathText(), s2i + ":" + plain + ":");
    EXPECT_TRUE(dialog->ignoreSubnetCheckBox->isEnabled());
}

TEST_F(DiscoverySimTest, OpeningHandsTheChosenDeviceAndAccessModeToTheMainWindow)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    QSignalSpy opened(dialog.get(), &DiscoveryDlg::deviceOpened);
    QSignalSpy log(dialog.get(), &DiscoveryDlg::WriteLogD);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);

    tree()->setCurrentItem(findItem(tree(), "Velmarinth VLS-2K-Color (SC)"));
    // Has to come after the selection, because selecting an accessible device switches the mode
    // back to exclusive.
    dialog->readOnlyRadioButton->setChecked(true);
    dialog->openButton->click();

    ASSERT_EQ(opened.count(), 1);
    KYR::kyrDeviceInfo listed;
    // The signal carries an index into the SDK's list, not a record. Looking it up again shows
    // that it leads to CamC.
    ASSERT_EQ(KYR::kyrGetDeviceInfo(opened.at(0).at(0).toInt(), &listed), KYR::KYR_SUCCESS);
    EXPECT_STREQ(listed.deviceId, "CamC");
    EXPECT_STREQ(dialog->selectedDevice().deviceId, "CamC");
    // Read-only gives 3; the next test, which leaves the mode set by the selection, expects 2.
    EXPECT_EQ(dialog->accessMode(), 3);
    EXPECT_EQ(dialog->deviceType(), 0);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(dialog->isVisible());
    const QString line = QStringLiteral("[INFO] - Open selected camera -> Velmarinth VLS-2K-Color %1 CamC")
                             .arg(QString::fromUtf8(listed.version));
    EXPECT_EQ(log.last().at(0).toString(), line);
}

TEST_F(DiscoverySimTest, OpeningFindsTheDeviceItselfWhenTheListedIndexIsStale)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    QSignalSpy opened(dialog.get(), &DiscoveryDlg::deviceOpened);

    // The SDK's list now holds another device at the index the item shows.
    QTreeWidgetItem* item = findItem(tree(), "Velmarinth VLS-2K-Color (SC)");
    // Index 0 belongs to CamA in the SDK's list, while the item still holds the record of CamC.
    item->setText(DiscoveryDlg::ColIndex, "0");
    tree()->setCurrentItem(item);
    EXPECT_TRUE(dialog->openDevice(0));
    ASSERT_EQ(opened.count(), 1);
    // The list runs CamA, CamB, CamC, so the search by device must correct the passed 0 to 2.
    EXPECT_EQ(opened.at(0).at(0).toInt(), 2);
    EXPECT_STREQ(dialog->selectedDevice().deviceId, "CamC");
    EXPECT_EQ(dialog->accessMode(), 2);

    // A device the SDK no longer lists is not handed over.
    KYR::kyrDeviceInfo gone = item->data(0, Qt::UserRole).value<KYR::kyrDeviceInfo>();
    // Changes only the record stored in the item. Index 2 is valid and names CamC, but its id no
    // longer matches "Gone", and no other entry does either, so the call must fail instead of
    // opening whatever is at that place.
    std::strcpy(gone.deviceId, "Gone");
    item->setData(0, Qt::UserRole, QVariant::fromValue(gone));
    Log::instance().clear();
    EXPECT_FALSE(dialog->openDevice(2));
    // Still the one signal from the successful call above.
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(dialog->lastResult(), KYR::KYR_ERR_NOT_FOUND);
    EXPECT_TRUE(Log::instance().contains("Discovery status error: NotFound"));
}

TEST_F(DiscoverySimTest, DoubleClickOpensDevicesOnly)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    QSignalSpy opened(dialog.get(), &DiscoveryDlg::deviceOpened);

    // Emits the signal directly, which needs no mouse position. A layer stores a string and not a
    // device record in its user role, so there is nothing to open.
    emit tree()->itemDoubleClicked(tree()->topLevelItem(0), 0);
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(dialog->isVisible());

    emit tree()->itemDoubleClicked(findItem(tree(), "Left@192.168.1.20"), 0);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_STREQ(dialog->selectedDevice().deviceId, "CamA@00:11:22:33:44:55");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(DiscoverySimTest, ForceIpTakesMacAndAddressFromTheDeviceTexts)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));

    tree()->setCurrentItem(findItem(tree(), "Left@192.168.1.20"));
    dialog->pBForceIp->click();
    // openForceIp is false here, so the values are recorded and no window opens.
    EXPECT_EQ(dialog->ip, (std::vector<unsigned char>{192, 168, 1, 20}));
    EXPECT_EQ(dialog->mac, (std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));

    struct Case {
        const char* item;
        const char* title;
    };
    // Each case stops at a different check: Right comes from the proper producer but has an
    // unreadable MAC, CamC comes from a producer without Force-IP.
    const Case cases[] = {{"Right@10.0.0.7", "MAC address cannot be parsed"},
                          {"Velmarinth VLS-2K-Color (SC)", "Force-IP only available with GEVTLS2I"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Empties what the earlier click recorded; otherwise the check at the end would see the
        // old address.
        dialog->ip.clear();
        QString title;
        // Has to be set up before the handler runs, because the message box blocks until it is
        // closed. The title is read first and the box then accepted.
        whenModal([&](QWidget* box) {
            title = box->windowTitle();
            static_cast<QDialog*>(box)->accept();
        });
        tree()->setCurrentItem(findItem(tree(), c.item));
        // Called as a slot and not through the button, which is disabled for the camera of the
        // plain producer and would ignore a click.
        dialog->on_pBForceIp_clicked();
        EXPECT_EQ(title, c.title);
        EXPECT_TRUE(dialog->ip.empty());
    }
}

TEST_F(DiscoverySimTest, ForceIpOpensItsDialogWithTheCurrentAddress)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    // Lets the override go on to the real dialog after recording.
    dialog->openForceIp = true;

    tree()->setCurrentItem(findItem(tree(), "Left@192.168.1.20"));
    dialog->pBForceIp->click();
    // The second click gets through because the first window is not modal. Each click creates a
    // window of its own, hence two children.
    dialog->pBForceIp->click();
    const QList<ForceIP*> shown = dialog->findChildren<ForceIP*>();
    ASSERT_EQ(shown.size(), 2);
    ForceIP* forceIp = shown.last();
    EXPECT_TRUE(forceIp->isVisible());
    EXPECT_FALSE(forceIp->isModal());
    EXPECT_EQ(QStringList({forceIp->le_IP1->text(), forceIp->le_IP2->text(), forceIp->le_IP3->text(),
                           forceIp->le_IP4->text()}),
              (QStringList{"192", "168", "1", "20"}));
}

TEST_F(DiscoverySimTest, StartDiscoveryClearsTheTreeAndIsRefusedWhileOneRuns)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    // A marker that no report contains: if it is gone right after the click, the start cleared the
    // tree and not a later report.
    tree()->addTopLevelItem(new QTreeWidgetItem(QStringList{"stale"}));

    // Slows down the device update of one producer, so that the checks below and the second start
    // fall into the running discovery.
    SimDelay delay(s2i, "IFUpdateDeviceList", 300);
    dialog->discoveryButton->click();
    EXPECT_EQ(findItem(tree(), "stale"), nullptr);
    EXPECT_EQ(dialog->discoveryLabel->text(), "Discovery running, please wait...");
    EXPECT_FALSE(dialog->discoveryButton->isEnabled());

    dialog->timeoutEdit->setValue(1000);
    dialog->discoverCamera(); // refused: nothing changes
    // The timeout is taken over when a discovery starts. The refused call must leave the 400 of
    // the running one, although the field already says 1000.
    EXPECT_EQ(dialog->discoveryTimeout(), 400);
    ASSERT_TRUE(waitForDiscoveries(2));
    // A refused start that was merely postponed would finish in this time and make the count 3.
    QTest::qWait(200);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(tree()->topLevelItemCount(), 2);
}

TEST_F(DiscoverySimTest, ContinuousModeRepeatsUntilItIsSwitchedOff)
{
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));

    dialog->continuousCheckBox->click();
    ASSERT_TRUE(waitForDiscoveries(3)); // 400 ms, then 2000 ms after each last report
    dialog->continuousCheckBox->click();
    EXPECT_FALSE(dialog->isTimerArmed());
    // Taken after switching off; one discovery may already be under way and may still add its last
    // report.
    const int seen = finished;
    // Longer than the 2000 ms between two discoveries, so a timer that was still armed would fire
    // within it.
    QTest::qWait(2500);
    EXPECT_LE(finished, seen + 1); // at most the one that was running
    EXPECT_FALSE(dialog->isTimerArmed());
}

TEST_F(DiscoverySimTest, AnUnloadableRealTimeProducerGetsOneWarningEntry)
{
    const QString kithara = env.fakeProducer("p1", "Kithara_GigE.cti");
    // Called without showing the dialog, so this is the first discovery. The warning is added
    // during the call, before any report is delivered, which makes it the first item in the tree.
    dialog->discoverCamera();
    QTreeWidgetItem* entry = tree()->topLevelItem(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data(0, Qt::UserRole).toString(), kithara);
    EXPECT_EQ(entry->text(0), "Kithara Producer. Error: ErrorNumber not yet defined");
    QWidget* widget = tree()->itemWidget(entry, 1);
    const QString message = widget->findChild<QLabel*>()->text();
    // The message has three parts: the path, the loader's reason and a fixed closing text. The
    // file was created empty, hence 0 bytes.
    EXPECT_TRUE(message.startsWith(kithara + "\nFailed to load CTI file; the file (0 bytes) is too short"))
        << s(message);
    EXPECT_TRUE(message.endsWith("\nUnable to load the kithara producer.\nPlease check Log for more details."))
        << s(message);
    // A file that cannot be loaded is not one of the errors the configurator can solve.
    EXPECT_EQ(widget->findChild<QPushButton*>(), nullptr);

    const QString title = entry->text(0);
    // Repeats the check within the same discovery: an entry for the same producer must be
    // recognised and not added twice.
    dialog->checkForKitharaEnvAndDisplayErrInDlg();
    EXPECT_EQ(tree()->findItems(title, Qt::MatchExactly).size(), 1);

    // The entry outlives the end of its discovery, so that it can be read;
    // only the next "Start Discovery" clears it (and adds it again while the
    // producer still cannot be loaded).
    ASSERT_TRUE(waitForDiscoveries(1));
    EXPECT_EQ(tree()->findItems(title, Qt::MatchExactly).size(), 1);
    dialog->discoveryButton->click();
    EXPECT_EQ(tree()->findItems(title, Qt::MatchExactly).size(), 1);
    ASSERT_TRUE(waitForDiscoveries(2));
    EXPECT_EQ(tree()->findItems(title, Qt::MatchExactly).size(), 1);
}

TEST_F(DiscoverySimTest, EveryProducerFileThatCannotBeLoadedGetsOneWarningWithTheReason)
{
    // An empty file and a text file as producers, selected with the others.
    const QString empty = env.fakeProducer("p1", "empty.cti");
    const QString text = env.folder("p1") + "/text.cti";
    // Three times 68 bytes make 204, more than the 64 bytes of a 64-bit ELF header. The file
    // passes the length check and fails on its content, so it gives another reason than the empty
    // one.
    writeFile(text, QByteArray("this is no producer, only text, longer than the header of a library\n").repeated(3));
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    EXPECT_NE(findItem(tree(), "Velmarinth VLS-2K-Color (SC)"), nullptr); // the others are found

    const std::pair<QString, const char*> cases[] = {{empty, "the file (0 bytes) is too short for an ELF header"},
                                                     {text, "not an ELF file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(s(c.first));
        QTreeWidgetItem* entry = nullptr;
        // Both warnings have the same title, so the right entry is found by the path in its user
        // role.
        for (QTreeWidgetItem* candidate :
             tree()->findItems("GenTL Producer not loaded", Qt::MatchExactly))
            if (candidate->data(0, Qt::UserRole).toString() == c.first)
                entry = candidate;
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(sameIcon(entry->icon(0), ":/warning.png"));
        const QString message = tree()->itemWidget(entry, 1)->findChild<QLabel*>()->text();
        EXPECT_TRUE(message.startsWith(c.first + "\nFailed to load CTI file; " + c.second)) << s(message);
        EXPECT_EQ(entry->toolTip(0), message);
        // The reason is shown whole, not cut at the column's edge.
        EXPECT_GE(tree()->columnWidth(1), tree()->itemWidget(entry, 1)->sizeHint().width());
    }
    // Two layers with cameras and two warnings.
    EXPECT_EQ(tree()->topLevelItemCount(), 4);

    // Kept after the last report, and once each after "Start Discovery".
    dialog->discoveryButton->click();
    // Checked before any report arrives: the click cleared the tree and the two warnings were
    // added again at once, while the layers return with the reports.
    EXPECT_EQ(tree()->topLevelItemCount(), 2);
    ASSERT_TRUE(waitForDiscoveries(2));
    EXPECT_EQ(tree()->topLevelItemCount(), 4);
    // Started without the button, the discovery does not clear the tree, so the old entries are
    // still there and must not be doubled.
    dialog->discoverCamera();
    EXPECT_EQ(tree()->topLevelItemCount(), 4);
    ASSERT_TRUE(waitForDiscoveries(3));

    // Left out of the selection, the file is named as such instead.
    dialog->producerData()->removeProducerFromSelectedList(s(empty));
    dialog->discoverCamera();
    QTreeWidgetItem* left = findItem(tree(), "GenTL Producer not selected");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->data(0, Qt::UserRole).toString(), empty);
    // The empty file has changed from one kind of warning to the other instead of having both; the
    // text file keeps its own. With the two layers that makes four again.
    EXPECT_EQ(tree()->findItems("GenTL Producer not loaded", Qt::MatchExactly).size(), 1);
    EXPECT_EQ(tree()->topLevelItemCount(), 4);
    ASSERT_TRUE(waitForDiscoveries(4));
}

TEST_F(DiscoverySimTest, AFileTheSavedSelectionLeavesOutIsNamedUntilItIsSelected)
{
    // The user chose both producers earlier; a file came to the path later.
    {
        // The inner block ends the life of the settings object, which writes the file before the
        // dialog is shown. Both lists name the two known producers, so the file added below is in
        // neither.
        QDir().mkpath(env.home() + "/.qlv2");
        QSettings ini(env.iniPath(), QSettings::IniFormat);
        ini.setValue("DefaultProducers/SelectedProducerList", QStringList{s2i, plain});
        ini.setValue("DefaultProducers/ProducerList", QStringList{s2i, plain});
    }
    const QString later = env.simProducer("p1", "later.cti", {Cam{"CamL", "SL", "", 1, "VLS-8K"}});
    dialog->show();
    ASSERT_TRUE(waitForDiscoveries(1));
    // The producer is a working one, so its camera is missing because of the selection and not
    // because of a load error.
    EXPECT_EQ(findItem(tree(), "Velmarinth VLS-8K (SL)"), nullptr); // not tried

    QTreeWidgetItem* entry = findItem(tree(), "GenTL Producer not selected");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data(0, Qt::UserRole).toString(), later);
    const QString message = tree()->itemWidget(entry, 1)->findChild<QLabel*>()->text();
    EXPECT_TRUE(message.startsWith(later + "\n")) << s(message);
    // The message has to name the menu entry where the user can select the file.
    EXPECT_TRUE(message.contains("\"GenTL Producers...\"")) << s(message);
    EXPECT_EQ(tree()->findItems("GenTL Producer not selected", Qt::MatchExactly).size(), 1);

    // Selected, it is discovered and its entry goes.
    dialog->producerData()->addProducerToSelectedList(s(later));
    dialog->discoverCamera();
    // The entry goes as soon as the discovery starts; the camera can be expected only after the
    // last report.
    EXPECT_EQ(findItem(tree(), "GenTL Producer not selected"), nullptr);
    ASSERT_TRUE(waitForDiscoveries(2));
    EXPECT_NE(findItem(tree(), "Velmarinth VLS-8K (SL)"), nullptr);
}

} // namespace
