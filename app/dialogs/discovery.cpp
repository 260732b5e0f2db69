/*
 * Runs device discoveries in the background and shows their reports as a tree, from which the user
 * opens a device or starts Force-IP. discoverCamera starts a run for the button, the timer or a
 * new producer selection; reports return through a queued signal to onDiscoveryResult, which
 * merges them into the tree and, on the last one, prunes it and may rearm the timer. A device item
 * carries its whole record in Qt::UserRole, and opening searches the library's list for that
 * record because indexes shift between runs. Warning entries share the tree and are recognised by
 * their item widget.
 */
#include "dialogs/discovery.h"

#include "dialogs/ForceIpDialog.h"
#include "dialogs/dialogSupport.h"
#include "dialogs/producerList.h"
#include "widgets/SharedIcons.h"

#include "core/Log.h"
#include "kyrDiscovery.h"
#include "kyrLibrary.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// All three are waits before a single discovery: after the dialog is shown, after the continuous
// box is ticked, and after the last report of a run while the box stays ticked. The 2000 ms thus
// count from the end of a run, not from its start.
constexpr int kShowDelayMs = 100;
constexpr int kContinuousStartMs = 400;
constexpr int kContinuousRepeatMs = 2000;

// Access status of a listed device (GenTL's device access status).
constexpr int kStatusReadWrite = 1;     // available
constexpr int kStatusReadOnly = 2;      // available read-only
constexpr int kStatusNoAccess = 3;
constexpr int kStatusBusy = 4;          // open elsewhere
constexpr int kStatusOpenReadWrite = 5; // open by this process
constexpr int kStatusOpenReadOnly = 6;

// A value that holds no record, such as a layer's identifier or a warning's file path, gives an
// all-zero record. Its status 0 is not ready to open and its empty deviceId makes lookUpDevice
// refuse it, so callers need no separate check for the kind of row.
KYR::kyrDeviceInfo recordOf(const QVariant& value)
{
    if (value.canConvert<KYR::kyrDeviceInfo>())
        return value.value<KYR::kyrDeviceInfo>();
    KYR::kyrDeviceInfo zero;
    std::memset(&zero, 0, sizeof(zero));
    return zero;
}

// The comparison stops at the first zero or at the field's size, so a field filled to its last
// byte is not read past its end.
bool sameText(const char* a, const char* b, size_t size) { return std::strncmp(a, b, size) == 0; }

bool sameProducerFile(const KYR::kyrDeviceInfo& a, const KYR::kyrDeviceInfo& b)
{
    // Compared as file locations and not as raw text, so two spellings of the same path can match.
    return QFileInfo(recordText(a.producerPath)) == QFileInfo(recordText(b.producerPath));
}

// The same device: identifier, interface (when asked) and producer file.
bool sameDevice(const KYR::kyrDeviceInfo& a, const KYR::kyrDeviceInfo& b, bool compareInterface)
{
    return sameText(a.deviceId, b.deviceId, sizeof(a.deviceId)) &&
           (!compareInterface || sameText(a.interfaceId, b.interfaceId, sizeof(a.interfaceId))) &&
           sameProducerFile(a, b);
}

// Green can be opened, red is out of reach, blue is open in this process already. An unknown
// status gets no picture.
QIcon statusIcon(int status)
{
    switch (status) {
    case kStatusReadWrite:
    case kStatusReadOnly:
        return sharedIcon(QStringLiteral(":/green.xpm"));
    case kStatusNoAccess:
    case kStatusBusy:
        return sharedIcon(QStringLiteral(":/red.xpm"));
    case kStatusOpenReadWrite:
    case kStatusOpenReadOnly:
        return sharedIcon(QStringLiteral(":/blue.xpm"));
    default:
        return QIcon();
    }
}

QString errorName(KYR::kyrErr code)
{
    char text[512] = {};
    KYR::kyrGetErrorDescription(code, text, sizeof(text));
    return recordText(text);
}

// The text after the last '@', or the whole text.
QString tailAfterAt(const QString& text)
{
    const int at = text.lastIndexOf('@');
    return at < 0 ? text : text.mid(at + 1);
}

// Needed besides toUInt, which skips white space and would take " 5" for a valid pair.
bool isHexDigit(QChar c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

DiscoveryDlg::DiscoveryDlg(QWidget* parent)
    : QDialog(parent)
    , m_background(std::make_shared<DiscoveryBackground>())
{
    std::memset(&m_selectedDevice, 0, sizeof(m_selectedDevice));
    // Has to precede the queued connection below: Qt copies the arguments of a queued signal and
    // can do so only for registered types.
    registerDiscoveryMetaTypes();
    initDialogResources();
    setupUi(this);

    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The button starts from an empty tree, which also drops old warnings. Runs started by the
    // timer keep the tree and merge into it.
    connect(discoveryButton, &QPushButton::clicked, this, [this] {
        discoveryWidget->clear();
        discoverCamera();
    });
    connect(openButton, &QPushButton::clicked, this, [this] {
        openDevice(getSelectedDeviceId());
        accept();
    });
    connect(discoveryWidget, &QTreeWidget::itemSelectionChanged, this, &DiscoveryDlg::discoveryWidgetChanged);
    connect(discoveryWidget, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { discoveryWidgetDoubleClicked(item); });
    connect(continuousCheckBox, &QCheckBox::clicked, this, &DiscoveryDlg::continuousClicked);
    // Queued, so a report is handled in the dialog's event loop whichever thread emitted it;
    // widgets may be touched on the GUI thread alone.
    connect(&s_progressUpdater, &ProgressSignal::sendUpdateProgress, this, &DiscoveryDlg::onDiscoveryResult,
            Qt::QueuedConnection);

    // ColIndex is the last column. It stays hidden and holds, as text, the device's position in
    // the report that created the row; getSelectedDeviceId reads it back.
    discoveryWidget->setColumnCount(ColIndex + 1);
    discoveryWidget->setHeaderLabels(QStringList() << tr("Transport Layer and its Device") << tr("Description")
                                                   << tr("IP Address") << tr("MAC Address") << tr("Model")
                                                   << tr("Vendor") << QString());
    discoveryWidget->setColumnWidth(ColName, 300);
    discoveryWidget->setColumnWidth(ColDescription, 200);
    discoveryWidget->setColumnWidth(ColIp, 110);
    discoveryWidget->setColumnWidth(ColMac, 130);
    discoveryWidget->setColumnHidden(ColIp, true);
    discoveryWidget->setColumnHidden(ColMac, true);
    discoveryWidget->setColumnHidden(ColIndex, true);
    discoveryWidget->clear();
    openButton->setEnabled(false);
    discoveryLabel->setText(tr("Press the Discover button."));
    continuousCheckBox->setChecked(false);
    exclusiveRadioButton->setChecked(true);
    readOnlyRadioButton->setChecked(false);
    statusProgressBar->setRange(0, 100);
    statusProgressBar->setValue(0);
    timeoutEdit->setValue(400);
    // setStyle does not take ownership, so the style gets the dialog as its parent. create returns
    // null when the style is not available, and the label then keeps the normal one.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(this);
        ignoreSubnet_label->setStyle(fusion);
    }

    // False as long as no producer list is loaded; discoverCamera evaluates it again once the list
    // exists.
    ignoreSubnetCheckBox->setEnabled(isS2IProducerUsedForDiscovery());
    connect(ignoreSubnetCheckBox, &QCheckBox::clicked, this,
            [this] { KYR::kyrSetIgnoreSubnetEnabled(ignoreSubnetCheckBox->isChecked()); });
}

DiscoveryDlg::~DiscoveryDlg()
{
    disarmTimer();
    m_producerData.reset();
    m_background.reset();
}

void DiscoveryDlg::SetStatusProgressBar(int cnt) { statusProgressBar->setValue(cnt); }

// ------------------------------------------------------------------ discovery

void DiscoveryDlg::discoverCamera()
{
    // A call during a run is dropped, not queued, so the timer, the button and the producer
    // selection can all call this without overlapping runs.
    if (m_background->isDiscoveryRunning())
        return;
    if (!m_producerData)
        m_producerData = std::make_shared<ProducerListData>(ProducerListData::create());
    // Asked again for each run, since the producer selection may have changed since the last one.
    ignoreSubnetCheckBox->setEnabled(isS2IProducerUsedForDiscovery());
    m_discoveryTimeout = timeoutEdit->value();
    const std::string paths = searchPathText().toUtf8().toStdString();
    // A discovery in progress has already returned above, so this does not hold up the GUI for one
    // that is still running. It has to come before start, which begins the next run.
    m_background->waitFinished();
    SetStatusProgressBar(0);
    checkForKitharaEnvAndDisplayErrInDlg();
    // The button stays disabled until onDiscoveryResult gets the last report or a failure that
    // ended the run.
    if (m_background->start(m_discoveryTimeout, discovery_callback_func_signal, paths)) {
        discoveryLabel->setText(tr("Discovery running, please wait..."));
        discoveryButton->setEnabled(false);
    }
}

// Joins the search folders and then the selected producer files, each followed by a colon: folder
// /opt/a and file /opt/b/x.cti give "/opt/a:/opt/b/x.cti:". The text is empty while no producer
// list is loaded.
QString DiscoveryDlg::searchPathText() const
{
    QString text;
    if (!m_producerData)
        return text;
    for (const std::string& folder : mapToVec(m_producerData->searchPathList))
        text += QString::fromUtf8(folder.c_str()) + ':';
    for (const std::string& producer : mapToVec(m_producerData->selectedList))
        text += QString::fromUtf8(producer.c_str()) + ':';
    return text;
}

// Works in two stages: the path is a cheap filter, and a file that passes it is then asked for its
// own id. A matching path is therefore not enough; a file that fails to load or reports another id
// does not count.
bool DiscoveryDlg::isS2IProducerUsedForDiscovery()
{
    if (!m_producerData)
        return false;
    for (const std::string& path : mapToVec(m_producerData->selectedList)) {
        if (!QString::fromUtf8(path.c_str()).toLower().contains(QLatin1String("s2i")))
            continue;
        KYR::kyrTLProducerInfos info;
        std::memset(&info, 0, sizeof(info));
        if (KYR::kyrGetTLProducerInfobyFilePath(&info, path.c_str()) != KYR::KYR_SUCCESS)
            continue;
        if (recordText(info.id).toLower().contains(QLatin1String("s2i")))
            return true;
    }
    return false;
}

// Unticking cancels a waiting timer but does not stop a run in progress. That run's last report
// finds the box unticked and does not arm the timer again.
void DiscoveryDlg::continuousClicked()
{
    if (continuousCheckBox->isChecked()) {
        armTimer(kContinuousStartMs);
    } else {
        disarmTimer();
        discoveryWidget->setFocus(Qt::OtherFocusReason);
    }
}

void DiscoveryDlg::armTimer(int milliseconds)
{
    // Object timers repeat: one left running would discover for ever.
    disarmTimer();
    m_timerId = startTimer(milliseconds, Qt::CoarseTimer);
    // startTimer returns 0 on failure, and the flag then stays false so that no invalid id is
    // killed later.
    m_timerArmed = m_timerId != 0;
}

// May be called at any time: without an armed timer it does nothing. m_timerId keeps its old value
// afterwards, so m_timerArmed alone tells whether that id is still good.
void DiscoveryDlg::disarmTimer()
{
    if (!m_timerArmed)
        return;
    m_timerArmed = false;
    killTimer(m_timerId);
}

// The discovery starts from the timer, so the dialog can appear before the work begins. The button
// is disabled for the wait as well, so that no second start comes in between.
void DiscoveryDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    armTimer(kShowDelayMs);
    discoveryButton->setEnabled(false);
}

void DiscoveryDlg::timerEvent(QTimerEvent* event)
{
    // Timers of the base classes arrive here too and are passed on.
    if (!m_timerArmed || event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    // Disarming first turns the repeating object timer into a single shot. Continuous discovery
    // goes on because onDiscoveryResult arms it again after the run.
    disarmTimer();
    discoverCamera();
}

// ------------------------------------------------------------------ reports

QTreeWidgetItem* DiscoveryDlg::createDeviceItem(const KYR::kyrDeviceInfo& device, int index)
{
    // The item has no parent yet; the caller adds it to a layer, which then owns it. The index is
    // the position in the current report and may be outdated after the next run, whereas the
    // record stored with the item is what later identifies the device.
    auto* item = new QTreeWidgetItem();
    item->setText(ColName, recordText(device.displayName));
    item->setIcon(ColName, statusIcon(device.accessStatus));
    item->setData(ColName, Qt::UserRole, QVariant::fromValue(device));
    item->setText(ColDescription, QStringLiteral("SN:") + recordText(device.serialNumber));
    item->setText(ColModel, recordText(device.model));
    item->setText(ColVendor, recordText(device.vendor));
    item->setText(ColIndex, QString::number(index));
    return item;
}

// Handles both intermediate and final reports. While info.running is set, devices are only added
// or refreshed and the function returns early; the code at the end, which prunes the tree and
// enables the button, is for the final report.
void DiscoveryDlg::onDiscoveryResult(KYR::kyrErr error, const KYR::kyrDiscoveryInfo& info)
{
    SetStatusProgressBar(static_cast<int>(info.progress));
    if (error != KYR::KYR_SUCCESS) {
        emit setError(error, QStringLiteral("GEVDiscovery()"));
        // The failed discovery sends nothing more: let the user start another.
        if (!m_background->isDiscoveryRunning()) {
            discoveryLabel->setText(tr("Discovery failed: %1").arg(errorName(error)));
            discoveryButton->setEnabled(true);
        }
        return;
    }

    // An empty report in mid-run says nothing yet. An empty final report goes on to the end of the
    // function, where the pruning removes the devices of earlier runs.
    if (info.deviceCount == 0) {
        if (info.running) {
            discoveryWidget->setFocus(Qt::OtherFocusReason);
            discoveryWidget->expandAll();
            return;
        }
        discoveryLabel->setText(tr("Finished. No device has been found."));
    } else {
        discoveryWidget->setFocus(Qt::OtherFocusReason);
        // deviceCount is limited to the size of the devices array before it is used as a loop
        // bound.
        const int count = static_cast<int>(std::min<uint32_t>(info.deviceCount, KYR::KYR_MAX_DISCOVERED));
        for (int i = 0; i < count; ++i) {
            const KYR::kyrDeviceInfo& device = info.devices[i];
            const QString tlId = recordText(device.tlId);
            QTreeWidgetItem* layer = nullptr;
            // Layers are found by the tlId kept in the same role in which devices keep their
            // record and warnings their file path.
            for (int top = 0; top < discoveryWidget->topLevelItemCount(); ++top) {
                QTreeWidgetItem* candidate = discoveryWidget->topLevelItem(top);
                if (candidate->data(ColName, Qt::UserRole).toString() == tlId) {
                    layer = candidate;
                    break;
                }
            }
            if (layer == nullptr) {
                layer = new QTreeWidgetItem();
                layer->setText(ColName, recordText(device.producerDisplayName));
                layer->setText(ColDescription, recordText(device.producerPath));
                layer->setData(ColName, Qt::UserRole, tlId);
                // The cleared flag marks the row as a layer: discoveryWidgetDoubleClicked ignores
                // items without it, while device items keep it from Qt's defaults.
                layer->setFlags(layer->flags() & ~Qt::ItemIsUserCheckable);
                discoveryWidget->addTopLevelItem(layer);
            }

            QTreeWidgetItem* known = nullptr;
            // Filled while searching and read below only when known is set; the loop stops at the
            // match, so it then holds that child's record.
            KYR::kyrDeviceInfo stored;
            for (int c = 0; c < layer->childCount(); ++c) {
                QTreeWidgetItem* child = layer->child(c);
                const QVariant data = child->data(ColName, Qt::UserRole);
                if (!data.isValid())
                    continue;
                stored = recordOf(data);
                if (sameDevice(stored, device, true)) {
                    known = child;
                    break;
                }
            }
            if (known != nullptr) {
                // An unchanged device keeps its item, and with it the selection and the index of
                // an older report. lookUpDevice copes with such an outdated index.
                if (stored.accessStatus == device.accessStatus)
                    continue;
                // The access status changed: the item is replaced, so that
                // picture and record show the device as it is now.
                delete known;
            }
            QTreeWidgetItem* item = createDeviceItem(device, i);
            layer->addChild(item);
            // A layer that cannot be selected never becomes the item that Open or Force-IP works
            // on.
            layer->setFlags(layer->flags() & ~Qt::ItemIsSelectable);
            if (i == 0)
                discoveryWidget->setCurrentItem(item);
        }
        discoveryWidget->expandAll();
        if (info.running)
            return;
        discoveryLabel->setText(tr("Device discovery is complete. Please select a device to open."));
    }

    // The last report of a discovery.
    if (continuousCheckBox->isChecked() && !m_timerArmed)
        armTimer(kContinuousRepeatMs);
    // Pruning has to wait for the final report, because an earlier one may not list all devices
    // yet.
    removeNonExistingDevices(info, discoveryWidget);
    emit WriteLogD(QStringLiteral("[INFO] - Discovery"));
    emit WriteLogD(QStringLiteral("[INFO] - Found %1 cameras").arg(info.deviceCount));
    discoveryButton->setEnabled(true);
}

// Removes devices that the final report no longer lists, then layers left without devices. The
// interface is left out of the comparison, so a device that now answers through another interface
// still counts as present.
void DiscoveryDlg::removeNonExistingDevices(const KYR::kyrDiscoveryInfo& info, QTreeWidget* tree)
{
    const int count = static_cast<int>(std::min<uint32_t>(info.deviceCount, KYR::KYR_MAX_DISCOVERED));
    QList<QTreeWidgetItem*> emptyLayers;
    for (int top = 0; top < tree->topLevelItemCount(); ++top) {
        QTreeWidgetItem* layer = tree->topLevelItem(top);
        // Collected first and deleted after the loop, because deleting a child shifts the indexes
        // of those behind it.
        QList<QTreeWidgetItem*> gone;
        for (int c = 0; c < layer->childCount(); ++c) {
            QTreeWidgetItem* child = layer->child(c);
            const QVariant data = child->data(ColName, Qt::UserRole);
            bool listed = false;
            if (data.isValid()) {
                const KYR::kyrDeviceInfo stored = recordOf(data);
                for (int i = 0; i < count && !listed; ++i)
                    listed = sameDevice(stored, info.devices[i], false);
            }
            if (!listed)
                gone << child;
        }
        // A deleted item leaves its parent at once, so the childCount test below sees the layer as
        // it is after pruning.
        qDeleteAll(gone);
        // A warning entry never has devices below it; it stays until the
        // next "Start Discovery" clears the tree, so that it can be read.
        if (layer->childCount() == 0 && tree->itemWidget(layer, ColDescription) == nullptr)
            emptyLayers << layer;
    }
    qDeleteAll(emptyLayers);
}

// Called before each start of a discovery. It builds the full list of current warnings first, then
// removes shown entries that are not in it and adds those not shown yet, so repeated runs neither
// pile up duplicates nor make a valid entry flicker.
void DiscoveryDlg::checkForKitharaEnvAndDisplayErrInDlg()
{
    if (!m_producerData)
        return;
    // Each producer file that the discovery cannot use gets one warning
    // entry: a selected one that does not load (with the reason), and one on
    // the search paths that the selection leaves out, so that the user can
    // select it. An entry already shown stays; one whose problem is gone, or
    // is another now, goes.
    struct Warning {
        QString producer;
        QString title;
        KYR::kyrErr code;
        QString message;
    };
    std::vector<Warning> warnings;
    for (const std::string& path : mapToVec(m_producerData->selectedList)) {
        if (path.empty())
            continue;
        const QString producer = QString::fromUtf8(path.c_str());
        KYR::kyrTLProducerInfos info;
        std::memset(&info, 0, sizeof(info));
        const KYR::kyrErr code = KYR::kyrGetTLProducerInfobyFilePath(&info, path.c_str());
        if (code == KYR::KYR_SUCCESS)
            continue;
        const QString reason = producerProblem(code, info);
        // The file name alone decides, so a folder of that name does not turn another producer
        // into a Kithara one.
        if (!QFileInfo(producer).fileName().toLower().contains(QLatin1String("kithara"))) {
            warnings.push_back(
                {producer, tr("GenTL Producer not loaded"), code, producer + QStringLiteral("\n") + reason});
            continue;
        }
        char text[500] = {};
        KYR::kyrGetKitharaErrDescription(code, text, sizeof(text));
        // The error text is part of the title, and isWarning compares titles. A Kithara producer
        // that fails for a different reason therefore gets a new entry in place of the old one.
        const QString title = QStringLiteral("Kithara Producer. ") + QStringLiteral("Error: ") + recordText(text);
        QString message = producer + QStringLiteral("\n");
        if (code == KYR::KYR_ERR_KITHARA_HYPERV) {
            message += QStringLiteral("Hyper-Visor should be disabled for the Kithara Real Time OS.\nPlease run the "
                                      "Kithara Configurator application to set the Kithara Environment.");
        } else if (code == KYR::KYR_ERR_KITHARA_NO_CPUS) {
            message += QStringLiteral("Dedicated CPUs for the Kithara Real Time OS is not allocated.\nPlease run the "
                                      "Kithara Configurator application to set the Kithara Environment.");
        } else {
            message += reason + QStringLiteral("\n") +
                QStringLiteral("Unable to load the kithara producer.\nPlease check Log for more details.");
        }
        warnings.push_back({producer, title, code, message});
    }
    // With no producer selected the discovery uses them all.
    if (!m_producerData->selectedList.empty()) {
        for (const std::string& path : mapToVec(m_producerData->availableList)) {
            if (path.empty() || m_producerData->selectedList.count(path) != 0)
                continue;
            const QString producer = QString::fromUtf8(path.c_str());
            // No call failed here; KYR_SUCCESS just keeps addErrorMsginDiscoveryDlg from adding
            // the configurator button.
            warnings.push_back(
                {producer, tr("GenTL Producer not selected"), KYR::KYR_SUCCESS,
                 producer + QStringLiteral("\n") +
                     tr("Discovery does not use this producer file: it is not in the producer selection.\n"
                        "Select it under \"GenTL Producers...\" to use it.")});
        }
    }

    auto isWarning = [this](QTreeWidgetItem* item, const Warning& warning) {
        return item->data(ColName, Qt::UserRole).toString() == warning.producer &&
               item->text(ColName) == warning.title;
    };
    QList<QTreeWidgetItem*> gone;
    for (int top = 0; top < discoveryWidget->topLevelItemCount(); ++top) {
        QTreeWidgetItem* item = discoveryWidget->topLevelItem(top);
        // The widget in the description column tells a warning from a layer, so layers are never
        // collected here.
        if (discoveryWidget->itemWidget(item, ColDescription) != nullptr &&
            std::none_of(warnings.begin(), warnings.end(),
                         [&](const Warning& warning) { return isWarning(item, warning); }))
            gone << item;
    }
    qDeleteAll(gone);
    for (const Warning& warning : warnings) {
        bool shown = false;
        for (int top = 0; top < discoveryWidget->topLevelItemCount() && !shown; ++top)
            shown = isWarning(discoveryWidget->topLevelItem(top), warning);
        if (!shown)
            addErrorMsginDiscoveryDlg(warning.title, warning.code, warning.message, warning.producer);
    }
}

void DiscoveryDlg::addErrorMsginDiscoveryDlg(QString title, KYR::kyrErr error, QString message, QString producerPath)
{
    // Has no parent until setItemWidget hands it to the tree, which then owns it and deletes it
    // with the entry.
    auto* container = new QWidget();
    auto* layout = new QVBoxLayout(container);
    auto* label = new QLabel(message, container);
    // A reason may be longer than the column shows.
    label->setToolTip(message);
    layout->addWidget(label);
    // The two errors whose message sends the user to the configurator also get a button that
    // starts it.
    if (error == KYR::KYR_ERR_KITHARA_HYPERV || error == KYR::KYR_ERR_KITHARA_NO_CPUS) {
        auto* button = new QPushButton(QStringLiteral("Kithara Configurator"), container);
        button->setFixedSize(140, 23);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, &DiscoveryDlg::runKitharaConfigurator);
    }
    auto* item = new QTreeWidgetItem();
    item->setText(ColName, title);
    item->setIcon(ColName, sharedIcon(QStringLiteral(":/warning.png")));
    item->setData(ColName, Qt::UserRole, producerPath);
    item->setToolTip(ColName, message);
    // The item has to be in the tree before setItemWidget, which finds the cell through the item's
    // place there.
    discoveryWidget->addTopLevelItem(item);
    discoveryWidget->setItemWidget(item, ColDescription, container);
    // The column grows to show the message whole (the tree scrolls sideways).
    discoveryWidget->setColumnWidth(
        ColDescription, std::max(discoveryWidget->columnWidth(ColDescription), container->sizeHint().width()));
}

// ------------------------------------------------------------------ selection and opening

QTreeWidgetItem* DiscoveryDlg::firstSelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = discoveryWidget->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Returns 0 both for the first device and when nothing usable is selected. That is enough as a
// starting hint, because openDevice checks the selection itself and confirms the device by its
// record.
int DiscoveryDlg::getSelectedDeviceId()
{
    QTreeWidgetItem* item = firstSelectedItem();
    if (item == nullptr)
        return 0;
    bool ok = false;
    const int index = item->text(ColIndex).toInt(&ok);
    return ok ? index : 0;
}

// With nothing selected the record stays zero, so updateControls disables Open.
void DiscoveryDlg::discoveryWidgetChanged()
{
    KYR::kyrDeviceInfo record;
    std::memset(&record, 0, sizeof(record));
    if (QTreeWidgetItem* item = firstSelectedItem())
        record = recordOf(item->data(ColName, Qt::UserRole));
    updateControls(record);
}

void DiscoveryDlg::updateControls(const KYR::kyrDeviceInfo& record)
{
    // Open only what openDevice hands over: a device open by this process
    // already, or one that cannot be reached, is not offered.
    const int status = record.accessStatus;
    if (!isDeviceReadyToOpen(status)) {
        openButton->setEnabled(false);
        return;
    }
    openButton->setEnabled(true);
    // Presets the access mode that openDevice reads from these buttons: a device available
    // read-only gets the read-only button, the other one exclusive access.
    if (status == kStatusReadOnly)
        readOnlyRadioButton->setChecked(true);
    else
        exclusiveRadioButton->setChecked(true);
    // A convenience for the user; on_pBForceIp_clicked tests the producer again on the record it
    // looks up.
    pBForceIp->setEnabled(recordText(record.tlId).contains(QLatin1String("GEVTLS2I.cti"), Qt::CaseInsensitive));
}

bool DiscoveryDlg::isDeviceReadyToOpen(int status)
{
    return status == kStatusReadWrite || status == kStatusReadOnly;
}

bool DiscoveryDlg::isDeviceReadyToClose(int status)
{
    return status == kStatusOpenReadWrite || status == kStatusOpenReadOnly;
}

bool DiscoveryDlg::openDeviceBySelection() { return false; }

// Tries the given index first and then scans from 0. If the row says 2 but a later run put the
// device at 0, index 2 fails or shows another device and the scan returns 0. foundIndex is written
// on success alone; after a failure, record may hold some other device and must not be used.
KYR::kyrErr DiscoveryDlg::lookUpDevice(QTreeWidgetItem* item, int index, int& foundIndex,
                                       KYR::kyrDeviceInfo& record) const
{
    // The index shown in the tree is the one of the report that created the
    // item; a later discovery may have put another device there, so the
    // device is found by what it is.
    const KYR::kyrDeviceInfo wanted = recordOf(item->data(ColName, Qt::UserRole));
    // Rows without a device record, such as warnings, end here.
    if (wanted.deviceId[0] == '\0')
        return KYR::KYR_ERR_NOT_FOUND;
    KYR::kyrErr result = KYR::kyrGetDeviceInfo(index, &record);
    if (result == KYR::KYR_SUCCESS && sameDevice(record, wanted, true)) {
        foundIndex = index;
        return KYR::KYR_SUCCESS;
    }
    // Not found merely means that the list is now shorter than the old index, so the scan goes on.
    // Any other error would hit the scan too and is returned.
    if (result != KYR::KYR_SUCCESS && result != KYR::KYR_ERR_NOT_FOUND)
        return result;
    for (int i = 0; i < 65536; ++i) {
        result = KYR::kyrGetDeviceInfo(i, &record);
        // The list ends at the first index the library does not know, so an absent device normally
        // comes back as the library's own not-found code. The loop limit is a backstop.
        if (result != KYR::KYR_SUCCESS)
            return result;
        if (sameDevice(record, wanted, true)) {
            foundIndex = i;
            return KYR::KYR_SUCCESS;
        }
    }
    return KYR::KYR_ERR_NOT_FOUND;
}

// Does not open the device itself: it finds and checks it, stores the record and the access mode,
// and emits deviceOpened with the device's current index. The override cursor is a stack in Qt, so
// each return after it is set has to restore it.
bool DiscoveryDlg::openDevice(int index)
{
    QTreeWidgetItem* item = firstSelectedItem();
    if (item == nullptr)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Keeps a pending continuous discovery from starting while the device is handed over.
    disarmTimer();

    KYR::kyrDeviceInfo record;
    std::memset(&record, 0, sizeof(record));
    int found = index;
    m_lastResult = lookUpDevice(item, index, found, record);
    if (m_lastResult != KYR::KYR_SUCCESS) {
        KLOG_ERROR << "Discovery status error: " << errorName(m_lastResult).toStdString();
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Judged by the record just read, because the status may have changed since the row was made.
    if (!isDeviceReadyToOpen(record.accessStatus)) {
        QApplication::restoreOverrideCursor();
        return false;
    }
    emit WriteLogD(QStringLiteral("[INFO] - Open selected camera -> %1")
                       .arg(recordText(record.vendor) + ' ' + recordText(record.model) + ' ' +
                            recordText(record.version) + ' ' + recordText(record.deviceId)));
    // Both members are set before the signal, so a directly connected slot already finds the new
    // values.
    m_accessMode = readOnlyRadioButton->isChecked() ? KYR::KYR_ACCESS_READONLY : KYR::KYR_ACCESS_EXCLUSIVE;
    m_selectedDevice = record;
    emit deviceOpened(found);
    QApplication::restoreOverrideCursor();
    return true;
}

void DiscoveryDlg::discoveryWidgetDoubleClicked(QTreeWidgetItem* item)
{
    if (item == nullptr || !(item->flags() & Qt::ItemIsUserCheckable))
        return;
    // openDevice works on the selected item, so the row that was double-clicked is made current
    // first.
    discoveryWidget->setCurrentItem(item);
    bool ok = false;
    const int index = item->text(ColIndex).toInt(&ok);
    if (!openDeviceBySelection())
        openDevice(ok ? index : 0);
    accept();
}

// ------------------------------------------------------------------ producers and Force-IP

void DiscoveryDlg::on_selectTLProducer_clicked()
{
    if (!m_producerData)
        m_producerData = std::make_shared<ProducerListData>(ProducerListData::create());
    // The dialog gets the same shared list that searchPathText reads for the next discovery, not a
    // copy.
    auto* dialog = new ProducerListDialog(m_producerData, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (dialog->showProducerListDialog())
        discoverCamera();
}

void DiscoveryDlg::on_pBForceIp_clicked()
{
    // The constructor has no connect for this slot: setupUi links it by its name, so the slot and
    // the button pBForceIp have to be renamed together.
    QTreeWidgetItem* item = firstSelectedItem();
    if (item == nullptr)
        return;
    bool ok = false;
    const int index = item->text(ColIndex).toInt(&ok);
    KYR::kyrDeviceInfo record;
    std::memset(&record, 0, sizeof(record));
    int found = 0;
    m_lastResult = lookUpDevice(item, ok ? index : 0, found, record);
    if (m_lastResult != KYR::KYR_SUCCESS)
        return;

    if (!recordText(record.tlId).contains(QLatin1String("GEVTLs2I.cti"), Qt::CaseInsensitive)) {
        QMessageBox::warning(this, tr("Force-IP only available with GEVTLS2I"),
                             tr("Please choose the producer of s2i to activate Force-IP."), QMessageBox::Ok);
        return;
    }

    // MAC address: six groups of two hex digits at 0, 3, 6, ... after the last '@'.
    const QString macText = tailAfterAt(recordText(record.deviceId));
    unsigned char mac[6] = {};
    // For "x@00:11:22:AA:BB:CC", group 3 starts at offset 9 and gives "AA", which is 170. A text
    // that is too short yields fewer than two characters for some group and is rejected; the
    // separators themselves are not looked at.
    for (int group = 0; group < 6; ++group) {
        const QString digits = macText.mid(group * 3, 2);
        bool converted = digits.size() == 2 && isHexDigit(digits[0]) && isHexDigit(digits[1]);
        if (converted)
            mac[group] = static_cast<unsigned char>(digits.toUInt(&converted, 16));
        if (!converted) {
            QMessageBox::warning(this, tr("MAC address cannot be parsed"),
                                 tr("Mac address cannot be parsed. So Force-IP will not be started."),
                                 QMessageBox::Ok);
            return;
        }
    }

    // Current IPv4 address: the dotted numbers after the last '@' of the display name.
    QString rest = tailAfterAt(recordText(record.displayName));
    unsigned char ip[4] = {};
    for (int octet = 0; octet < 4; ++octet) {
        QString part = rest;
        if (octet < 3) {
            const int dot = rest.indexOf('.');
            part = dot < 0 ? rest : rest.left(dot);
            rest = dot < 0 ? QString() : rest.mid(dot + 1);
        }
        ip[octet] = static_cast<unsigned char>(part.toInt() & 0xFF);
    }
    showForceIpDialog(ip, mac);
}

void DiscoveryDlg::showForceIpDialog(unsigned char ip[4], unsigned char mac[6])
{
    // show() returns at once and both arrays are locals of the caller, so the dialog has to take
    // what it needs from them in its constructor.
    auto* dialog = new ForceIP(ip, mac, this);
    // Closing it only hides it; a new one comes with every request.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
