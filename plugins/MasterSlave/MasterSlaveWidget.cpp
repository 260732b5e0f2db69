/*
 * Links the tab's controls to the camera's master/slave features in both directions. User changes
 * arrive as Qt signals and are written through m_features. Camera changes arrive in updateInit,
 * which refreshes the check box and the interface box under signal blockers, so that showing a
 * value does not write it back. MasterSlaveInterfaceEnable belongs to whichever interface
 * MasterSlaveInterface selects, so code that walks the flags moves that selector and afterwards
 * restores it. The interface lists are built during construction, before the combo box is filled
 * from them.
 */
#include "MasterSlaveWidget.h"

#include "SvgView.h"

#include <QChar>
#include <QSignalBlocker>
#include <QSvgRenderer>

namespace {

const QString kMode = "MasterSlaveMode";
const QString kInterface = "MasterSlaveInterface";
const QString kInterfaceEnable = "MasterSlaveInterfaceEnable";
const QString kDelayLines = "MasterSlaveDelayLines";

const QString kInternal = "Internal";
const QString kExternal = "External";
const QString kCascade = "Cascade";
const QString kNone = "None";
const QString kExternalCascade = "External & Cascade";
const QString kAllInterfaces = "Internal & Cascade & External";

const QString kPrefix = "[PluginWidget: MasterSlave]";

// The size a picture takes when drawn at `width` pixels with its aspect
// ratio kept.
QSize pictureSize(const QString& file, int width)
{
    QSvgRenderer renderer(file);
    const QSize size = renderer.defaultSize();
    // The width is the divisor below, so zero has to be ruled out. The invalid QSize tells the
    // caller to leave the view's size alone.
    if (!renderer.isValid() || size.width() <= 0) {
        return QSize();
    }
    // The product is formed in 64 bits so that a large default height cannot overflow int. A
    // picture of 1200 x 800 drawn at 600 gives 800 * 600 / 1200 = 400, with fractions cut off.
    return QSize(width, static_cast<int>(static_cast<qint64>(size.height()) * width / size.width()));
}

} // namespace

MasterSlaveWidget::MasterSlaveWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_features(std::make_unique<FeatureManager>(features)), m_host(host)
{
    // Creates the child widgets that setupUIInternal fills and connects, so it has to come first.
    setupUi(this);
    m_requiredFeatures = QStringList{kMode, kInterface, kInterfaceEnable, kDelayLines};
    setupUIInternal();
}

MasterSlaveWidget::~MasterSlaveWidget() = default;

void MasterSlaveWidget::logError(const QString& text, const std::exception& e) const
{
    // The parts are joined without a separator, which is why the callers' texts end in "Error: ".
    m_host.Log(PlugInHostLogError, kPrefix + text + QString::fromUtf8(e.what()));
}

// Runs in three guarded stages. A failure in one is logged and ends the setup, so the constructor
// still completes, but controls and connections of later steps may be missing.
void MasterSlaveWidget::setupUIInternal()
{
    const QString error = "Error in initializing the UI elements and features of \"Master/Slave\" plugin widget. Error: ";
    try {
        m_picture = new SvgView(this);
        masterSlaveImage->layout()->addWidget(m_picture);
        te_InterfaceInfo->setReadOnly(true);
        const QString picture = ":/MSImage.svg";
        m_picture->openFile(picture, m_pictureWidth);
        m_picture->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_picture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const QSize size = pictureSize(picture, m_pictureWidth);
        if (size.isValid()) {
            m_picture->setFixedSize(size);
        }

        // Made before this class connects to the same combo box: Qt calls slots in the order they
        // were connected, and onCameraRoleChanged relies on the role being written already.
        m_cameraRole = std::make_unique<ComboBox>(cb_cameraRole, *m_features, kMode, widgetsvec({label}), false);
        m_delayLines = std::make_unique<SpinBox>(sb_frameTriggerLines, *m_features, kDelayLines,
                                                 widgetsvec({gb_slaveSettings}), false, true);

        // The lists must exist before the combo box is filled from them. Both steps come before
        // the interface box is connected, so building the tab does not run its change handler.
        initMasterSlaveInterfaceEntries();
        updateMasterSlaveInterfaceCB();

        connect(chk_EnableSettings, &QCheckBox::stateChanged, this,
                &MasterSlaveWidget::onMasterSlaveEnableStateChanged);
    } catch (const std::exception& e) {
        logError(error, e);
        return;
    }
    try {
        // The role control wrote the camera's role before this runs.
        connect(cb_cameraRole, &QComboBox::currentTextChanged, this, &MasterSlaveWidget::onCameraRoleChanged);
    } catch (const std::exception& e) {
        logError(error, e);
        return;
    }
    try {
        connect(cb_interface, &QComboBox::currentTextChanged, this, &MasterSlaveWidget::onMasterSlaveInterfaceChanged);
    } catch (const std::exception& e) {
        logError(error, e);
    }
}

void MasterSlaveWidget::initMasterSlaveInterfaceEntries()
{
    try {
        // Read before the walk below overwrites it; both the normal path and the failure path
        // restore this value.
        const QString role = m_features->GetStringValue(kMode);
        const QStringList roles = m_features->GetAvailableEnumEntries(kMode);

        // The interfaces the camera offers depend on its role: try them all.
        QStringList offered{kNone};
        try {
            for (const QString& entry : roles) {
                m_features->SetValue(kMode, entry);
                // Collects the union over the roles. If only Master offers Cascade and only Slave
                // offers External, both end up in the list, although no single role has the pair.
                offered += m_features->GetAvailableEnumEntries(kInterface);
            }
        } catch (const std::exception&) {
            // A camera left in a role that was only being tried would have
            // changed its setting behind the user's back.
            try {
                m_features->SetValue(kMode, role);
            } catch (const std::exception&) {
            }
            // The nested handler has ended by now, so this passes on the error of the walk, not
            // one from restoring the role. The outer handler logs it, and the two lists stay as
            // they were.
            throw;
        }
        offered.removeDuplicates();

        const bool internal = offered.contains(kInternal);
        const bool external = offered.contains(kExternal);
        const bool cascade = offered.contains(kCascade);
        // Built in a fixed order, independent of the order in which the camera reports its
        // entries. Cascade gets no entry of its own; it appears only in the joined choices below.
        m_interfaceEntries = QStringList{kNone};
        if (internal) {
            m_interfaceEntries << kInternal;
        }
        if (external) {
            m_interfaceEntries << kExternal;
        }
        m_interfaceChoices = m_interfaceEntries;
        // A joined choice is added only if all its parts are offered. With Internal and Cascade
        // but no External, the choices remain "None" and "Internal".
        if (external && cascade) {
            m_interfaceChoices << kExternalCascade;
        }
        if (external && cascade && internal) {
            m_interfaceChoices << kAllInterfaces;
        }

        // The walk ended in the last role tried. The role has to be back before the flags are
        // visited, because the interfaces on offer depend on it.
        m_features->SetValue(kMode, role);
        initMasterInterfaceEnable(role);
    } catch (const std::exception& e) {
        logError("Error in initializing the entries of MasterSlaveInterface combobox. Error: ", e);
    }
}

void MasterSlaveWidget::initMasterInterfaceEnable(const QString& mode) const
{
    // Compares the exact name, so in other roles nothing is written.
    if (mode != "Master") {
        return;
    }
    const QString selected = m_features->GetStringValue(kInterface);
    for (const QString& entry : m_interfaceEntries) {
        m_features->SetValue(kInterface, entry);
        const double enabled = m_features->GetValue(kInterfaceEnable);
        // Writes back the value just read, so the setting itself does not change. If the camera
        // does not accept the entry, the selector stays put and the flag it still addresses is
        // rewritten with its own value.
        m_features->SetValue(kInterfaceEnable, enabled);
    }
    m_features->SetValue(kInterface, selected);
}

void MasterSlaveWidget::updateMasterSlaveInterfaceCB()
{
    // Clearing and refilling change the current text. Unblocked, that would run
    // onMasterSlaveInterfaceChanged and overwrite the enable flags in the camera.
    const QSignalBlocker blocker(cb_interface);
    try {
        const QString mode = m_features->GetStringValue(kMode);
        // Saved because clear() drops the selection. For an empty box it is -1.
        const int index = cb_interface->currentIndex();
        cb_interface->clear();
        if (mode.contains("off", Qt::CaseInsensitive)) {
            return;
        }
        cb_interface->addItems(m_interfaceChoices);
        // Adding items to an empty QComboBox selects the first one. Restoring the index prevents
        // that: after a period in "Off" it is -1, and no choice is shown until
        // updateActiveMasterSlaveInterface picks one.
        cb_interface->setCurrentIndex(index);
    } catch (const std::exception& e) {
        logError("Error in updating the MasterSlaveInterface combobox. Error: ", e);
    }
}

void MasterSlaveWidget::updateActiveMasterSlaveInterface()
{
    // Selecting the matching choice must not run the change handler, which would switch the flags
    // off and on again.
    const QSignalBlocker blocker(cb_interface);
    try {
        // The walk moves the selector to read each flag, so its position is kept and put back at
        // the end.
        const QString selected = m_features->GetStringValue(kInterface);
        const QStringList entries = m_features->GetAvailableEnumEntries(kInterface);
        QStringList active;
        for (const QString& entry : entries) {
            m_features->SetValue(kInterface, entry);
            if (m_features->GetValue(kInterfaceEnable) != 0 && !active.contains(entry)) {
                active << entry;
            }
        }

        // Stays empty when the enabled interfaces match no choice; then neither the combo box nor
        // the connector text is touched.
        QString choice;
        switch (active.size()) {
        case 0:
            // No interface in use is what "None" stands for.
            choice = kNone;
            break;
        case 1:
            // Accepts just the known names. "Cascade" can result here although the box has no such
            // item: the selection then stays, but the connector text is still updated for
            // "Cascade", which clears it.
            for (const QString& name : {kInternal, kExternal, kCascade}) {
                if (active.contains(name)) {
                    choice = name;
                    break;
                }
            }
            break;
        case 2:
            // External with Cascade is the one pair that has a choice. Any other pair leaves the
            // choice empty.
            if (active.contains(kExternal) && active.contains(kCascade)) {
                choice = kExternalCascade;
            }
            break;
        case 3:
            choice = active.contains(kExternal) && active.contains(kCascade) && active.contains(kInternal)
                         ? kAllInterfaces
                         : kExternal;
            break;
        default:
            break;
        }
        if (!choice.isEmpty()) {
            // A text that is no item leaves the combo box as it is.
            cb_interface->setCurrentText(choice);
        }

        m_features->SetValue(kInterface, selected);
        // Called directly because the blocked signal does not reach the change handler, which
        // would otherwise refresh this text.
        updateInterfaceConnectorInfo(choice);
    } catch (const std::exception& e) {
        logError("Error in updating the MasterSlaveInterface combobox to selcted configuration. Error: ", e);
    }
}

void MasterSlaveWidget::onMasterSlaveInterfaceChanged(const QString& text)
{
    // The text is empty when the box loses its selection, for example through setCurrentIndex(-1).
    // That is no request to disable the interfaces.
    if (text.isEmpty()) {
        return;
    }
    try {
        const QStringList entries = m_features->GetAvailableEnumEntries(kInterface);
        const QString selected = m_features->GetStringValue(kInterface);
        // First switches off every interface offered in the current role, so that none from the
        // previous choice stays on. The named ones are enabled afterwards.
        for (const QString& entry : entries) {
            m_features->SetValue(kInterface, entry);
            m_features->SetValue(kInterfaceEnable, 0.0);
        }
        for (const QString& name : {kInternal, kExternal, kCascade}) {
            // The joined choices contain the plain names, so a search is enough: "External &
            // Cascade" matches External and Cascade but not Internal, and "None" matches nothing,
            // leaving all offered interfaces off.
            if (!text.contains(name, Qt::CaseInsensitive)) {
                continue;
            }
            // An interface the camera does not offer in its role keeps the
            // selector where it was: the flag would go to another interface.
            if (m_features->SetValue(kInterface, name) == name) {
                m_features->SetValue(kInterfaceEnable, 1.0);
            }
        }
        m_features->SetValue(kInterface, selected);
        updateInterfaceConnectorInfo(text);
    } catch (const std::exception& e) {
        logError("Error in setting and enabling the \"MasterSlaveInterface\" feature from the widget. Error: ", e);
    }
}

void MasterSlaveWidget::updateInterfaceConnectorInfo(const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    try {
        enum class Role { Master, Slave, None };
        const QString mode = m_features->GetStringValue(kMode);
        // Searches for the word instead of comparing the whole name, so a longer role name that
        // contains "Master" or "Slave" counts too. Master is tested first.
        const Role role = mode.contains("Master") ? Role::Master : mode.contains("Slave") ? Role::Slave : Role::None;

        QStringList pieces;
        // The note for Internal is a single sentence and goes without bullets; the pin lists get
        // one per piece.
        bool bullets = true;
        if (text == kInternal) {
            pieces << "For Tessaro dual and OEM cameras only!";
            bullets = false;
        } else if (text == kExternal && role == Role::Master) {
            pieces << " Output on GeniCam line 9 / digital output pin 14 \n"
                   << " GND on pin 11 or pin13 \n";
        } else if (text == kExternal && role == Role::Slave) {
            pieces << " Input on GeniCam line 4 / digital input pin 8 \n"
                   << " GND on pin13 ";
        } else if (text == kExternalCascade && role == Role::Master) {
            pieces << " Output on GeniCam line 9 / digital output pin 14 \n"
                   << " GND on pin 11 or pin13 \n";
        } else if (text == kExternalCascade && role == Role::Slave) {
            pieces << " Input on GeniCam line 4 / digital Input pin 8 \n"
                   << " Output on GeniCam line 9 / digital output pin 14 \n"
                   << " GND on pin 11 or pin13\n";
        } else if (text == kAllInterfaces) {
            pieces << " For Tessaro dual and OEM cameras only!\n"
                   << " Input on GeniCam line 4 / digital Input pin 8\n"
                   << " Output on GeniCam line 9 / digital output pin 14\n"
                   << " GND on pin 11 or pin13 \n";
        }

        // A text without a branch above, such as "None", "Cascade", or "External" while the role
        // is off, has no pieces. The box is then cleared, so it does not keep showing the pins of
        // an earlier choice.
        QString info;
        for (const QString& piece : pieces) {
            if (bullets) {
                info += QChar(0x2022);
            }
            info += piece;
        }
        te_InterfaceInfo->setPlainText(info);
    } catch (const std::exception& e) {
        logError("Error in updating the Master slave interface's connector info in textbox. Error: ", e);
    }
}

// Called with the text of the role box and, from updateSettingsEnableProperty, with the camera's
// own role. It adjusts the panels but does not write the role.
void MasterSlaveWidget::onCameraRoleChanged(const QString& text)
{
    try {
        if (text == "Master") {
            gb_slaveSettings->setEnabled(false);
        } else if (text == "Slave") {
            gb_slaveSettings->setEnabled(true);
        } else if (text.contains("Auto Select")) {
            // The text does not tell which side the camera ended up on, so the current role is
            // read back. If it names neither, the slave panel keeps its state.
            const QString mode = m_features->GetStringValue(kMode);
            if (mode.contains("Master")) {
                gb_slaveSettings->setEnabled(false);
            } else if (mode.contains("Slave")) {
                gb_slaveSettings->setEnabled(true);
            }
        } else if (text == "Off") {
            gb_settings->setEnabled(false);
            gb_slaveSettings->setEnabled(false);
            masterSlaveImage->setEnabled(false);
            // Without the blocker, clearing the box would call onMasterSlaveEnableStateChanged,
            // which would write "Off" to the camera once more.
            const QSignalBlocker blocker(chk_EnableSettings);
            chk_EnableSettings->setChecked(false);
        }
        // The interface box is empty in "Off" and filled otherwise, so it has to follow a role
        // change.
        updateMasterSlaveInterfaceCB();
    } catch (const std::exception& e) {
        logError("Error in setting the Camera role- \"MasterSlaveMode\" from the widget. Error: ", e);
    }
}

void MasterSlaveWidget::onMasterSlaveEnableStateChanged(int state)
{
    try {
        if (state != 0) {
            // The user picks a role next.
            gb_settings->setEnabled(true);
            masterSlaveImage->setEnabled(true);
            return;
        }
        // The panels are disabled before the write, so they are off even if the camera refuses the
        // new role.
        gb_settings->setEnabled(false);
        gb_slaveSettings->setEnabled(false);
        masterSlaveImage->setEnabled(false);
        m_features->SetValue(kMode, QString("Off"));
    } catch (const std::exception& e) {
        logError("Error in enabling/disabling the setting panels if \"Master/Slave\" plugin widget. Error: ", e);
    }
}

void MasterSlaveWidget::updateSettingsEnableProperty()
{
    try {
        const QString mode = m_features->GetStringValue(kMode);
        {
            // The box is set from the camera here. Unblocked, unchecking it would write "Off"
            // back. The block ends with this scope; onCameraRoleChanged sets its own where it
            // needs one.
            const QSignalBlocker blocker(chk_EnableSettings);
            const bool off = mode.contains("Off", Qt::CaseInsensitive);
            chk_EnableSettings->setChecked(!off);
            gb_settings->setEnabled(!off);
            masterSlaveImage->setEnabled(!off);
        }
        onCameraRoleChanged(mode);
    } catch (const std::exception& e) {
        logError("Error in enabling/disabling the Master/Slave setting panels. Error: ", e);
    }
}

void MasterSlaveWidget::updateInit()
{
    try {
        // The role goes first because its handling refills the interface box. Coming from "Off"
        // the box is empty, and the selection made for the enable flags further down would find no
        // item.
        if (m_changedFeatures.contains(kMode)) {
            updateSettingsEnableProperty();
            // The control is null if setupUIInternal failed before creating it; the same holds for
            // m_delayLines.
            if (m_cameraRole) {
                m_cameraRole->update();
            }
        }
        if (m_changedFeatures.contains(kInterfaceEnable)) {
            updateActiveMasterSlaveInterface();
        }
        if (m_changedFeatures.contains(kDelayLines) && m_delayLines) {
            m_delayLines->update();
        }
    } catch (const std::exception& e) {
        logError("Error in updating the values in UI of \"Master/Slave\" plugin widget. Error: ", e);
    }
}
