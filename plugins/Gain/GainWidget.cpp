/*
 * Lets the user set the gain of each colour channel by hand or leave it to the camera's automatic
 * control. The constructor reads the channel list and builds three tables with one column per
 * channel. Edits go from a spin box through the signal mapper to a handler that points the
 * camera's selector at the channel, writes and puts the selector back. Reported changes come in
 * through updateInit(), which refreshes just the parts concerned. The selectors are shared by
 * these paths, so a value must be read or written while its channel is selected. m_gainAutoMode
 * lets configGainAuto() notice the end of an automatic run.
 */
#include "GainWidget.h"

#include "NumberConversion.h"
#include "PluginLog.h"
#include "SvgView.h"
#include "Utils.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPixmap>
#include <QSignalMapper>
#include <QSpinBox>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>

namespace {

// Gain is read and written under GainSelector, the region's current and target values under
// GainControlRegionChannelSelector. Moving the wrong selector would deliver the value of whatever
// channel the right one happens to hold.
const QString kGainSelector = QStringLiteral("GainSelector");
const QString kRegionSelector = QStringLiteral("GainControlRegionChannelSelector");
const QString kGain = QStringLiteral("Gain");
const QString kCurrentValue = QStringLiteral("GainControlRegionCurrentValue");
const QString kTargetValue = QStringLiteral("GainControlRegionTargetValue");
const QString kGainAuto = QStringLiteral("GainAuto");
const QString kGainAutoStatus = QStringLiteral("GainAutoStatus");
const QString kSyncMode = QStringLiteral("GainAutoSyncModeEnable");

const QString kRunningStyle = QStringLiteral("background-color : lightblue");
const QString kIdleStyle = QStringLiteral("background-color : lightgrey");

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Six significant digits, for the screen and the log only: 0.1234567 becomes 0.123457. Values
// written to the camera do not pass through here.
QString numberText(double value) { return QString::number(value, 'g', 6); }

// status is compared whole, case included, with GainAutoStatus. level goes to the notification as
// it stands; the message log entry is made at info level for every row.
struct StatusReport {
    const char* status;
    int level;
    const char* text;
};

// What a one-time adjustment's end status tells the user.
const StatusReport kStatusReports[] = {
    {"ControlOff", 2, " No Automatic Gain control is in Progress"},
    {"ControlSuccessful", 2, "The automatic gain control was successfully performed."},
    {"ControlInProgress", 2, "The automatic gain control is in progress."},
    {"ControlStopped", 2,
     "Continuous gain control temporarily stopped. Gain stop control enabled; gain stop condition reached!"},
    {"LowerGainLimit", 1, "The automatic gain control has reached lower gain limit!"},
    {"UpperGainLimit", 1, "The automatic gain control has reached upper gain limit!"},
    {"ReferenceTimeout", 2,
     "No reference data from the gain control region available! Camera might be in triggered mode. Probably there "
     "are no trigger pulses."},
};

} // namespace

GainWidget::GainWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                       QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_features(std::make_unique<FeatureManager>(features)),
      m_host(host)
{
    setupUi(this);
    // Every name listed has a branch or a table row in updateInit(); a name added here needs one
    // there, or its change has no effect on the tab.
    m_requiredFeatures = QStringList{kTargetValue,
                                     kGain,
                                     kCurrentValue,
                                     kGainAuto,
                                     kGainAutoStatus,
                                     kSyncMode,
                                     "GainControlRegionVisible",
                                     "GainAutoStopControlEnable",
                                     "GainAutoStopFactor",
                                     "GainControlRegionOffsetX",
                                     "GainControlRegionOffsetY",
                                     "GainControlRegionWidth",
                                     "GainControlRegionHeight",
                                     "GainAutoAverageSamples"};
    setupUIInternal();
    updateGainAutoSyncModeImage();
}

GainWidget::~GainWidget() = default;

void GainWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

// ------------------------------------------------------------------ construction

void GainWidget::setupUIInternal()
{
    // A failure in here is logged and not thrown on, so the tab can exist with some view pointers
    // still null. updateInit() and updateGainAutoSyncModeImage() allow for that.
    try {
        m_panelGroup = new QButtonGroup(this);
        m_panelGroup->addButton(rb_manualGain);
        m_panelGroup->addButton(rb_automaticGain);
        m_panelGroup->setExclusive(true);

        m_signalMapper = new QSignalMapper(this);
        // Every mapped channel reaches both handlers; each acts only for the
        // spin box of its own table that has the focus.
        connect(m_signalMapper, &QSignalMapper::mappedString, this,
                [this](const QString& channel) { onGainValueChanged(channel); });
        connect(m_signalMapper, &QSignalMapper::mappedString, this,
                [this](const QString& channel) { onGainControlValueChanged(channel); });

        m_picture = new SvgView(this);
        svgViewHolder->layout()->addWidget(m_picture);

        pb_continuous->setStyleSheet(kIdleStyle);
        pb_adjustGainOnce->setStyleSheet(kIdleStyle);

        const std::vector<QWidget*> none;
        m_syncModeView = std::make_unique<CheckBox>(chb_autoSyncModeEnable, *m_features, kSyncMode, none, false,
                                                    "Use single ROI in acquired image for gain control", true);
        m_regionVisibleView =
            std::make_unique<CheckBox>(chb_gainCtrlRgnVisible, *m_features, "GainControlRegionVisible", none, false,
                                       "Draw region considered for gain control in acquired image", true);
        m_stopControlView =
            std::make_unique<CheckBox>(chb_gainAutoStopCtrlEnable, *m_features, "GainAutoStopControlEnable", none,
                                       false, "Pause gain control when image signal is <=", true);
        m_stopFactorView = std::make_unique<DoubleSpinBox>(sb_gainautoStopFactor, *m_features, "GainAutoStopFactor",
                                                           none, false, 0.01, m_stopFactorPower);
        m_offsetXView = std::make_unique<SpinBox>(sb_GainCtrlRgnOffsetX, *m_features, "GainControlRegionOffsetX", none,
                                                  false, true);
        m_offsetYView = std::make_unique<SpinBox>(sb_GainCtrlRgnOffsetY, *m_features, "GainControlRegionOffsetY", none,
                                                  false, true);
        m_widthView =
            std::make_unique<SpinBox>(sb_GainCtrlRgbWidth, *m_features, "GainControlRegionWidth", none, false, true);
        m_heightView =
            std::make_unique<SpinBox>(sb_GainCtrlRgnHeight, *m_features, "GainControlRegionHeight", none, false, true);
        m_averageSamplesView = std::make_unique<SpinBox>(sb_gainAverageSamples, *m_features,
                                                         "GainAutoAverageSamples", none, false, true);

        // After the view's own connection: the view writes the switch first.
        connect(chb_gainAutoStopCtrlEnable, &QCheckBox::stateChanged, this,
                [this](int state) { onGainAutoStopCtrlEnableChanged(state); });
        connect(rb_manualGain, &QRadioButton::toggled, this, [this](bool checked) { togglePanels(checked); });
        connect(rb_automaticGain, &QRadioButton::toggled, this, [this](bool checked) { togglePanels(checked); });
        connect(pb_continuous, &QPushButton::clicked, this, [this] { onPushButtonContinuousClicked(); });
        connect(pb_adjustGainOnce, &QPushButton::clicked, this, [this] { onPushButtonAdjustGainOnceClicked(); });
    } catch (const std::exception& e) {
        logError("Error in initializing the Gain plugin widget" + what(e));
        return;
    }
    getChannelList();
    initCurrentGainEntriesInWidget();
    initManualGainEntriesInWidget();
    initAutoGainEntriesInWidget();
}

// Fills m_channels, whose order is the column order of all three tables. Red, Green and Blue come
// first in that order, then the other entries sorted. With the entries Blue, DigitalAll, Green,
// Red and White the result is Red, Green, Blue, White. If the camera cannot be read, the list
// stays empty and the tables get no channel columns.
void GainWidget::getChannelList()
{
    try {
        QStringList remaining = m_features->GetAvailableEnumEntriesWithDisplayName(kGainSelector).keys();
        m_channels.clear();
        for (const QString& colour : {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")}) {
            if (remaining.contains(colour) || remaining.contains(colour.toLower())) {
                m_channels << colour;
                remaining.removeAll(colour);
            }
        }
        // Qt's case-sensitive order; combined and summing entries are no
        // channels of their own.
        std::sort(remaining.begin(), remaining.end());
        for (const QString& entry : remaining) {
            if (!entry.contains("Analog") && !entry.contains("Digital") && !entry.contains("All")) {
                m_channels << entry;
            }
        }
    } catch (const std::exception& e) {
        logError("Error in getting the the number of color channels available in camera. " + what(e));
    }
}

// Adds a column with the channel name in row 0; the builders put the value or the spin box in row
// 1. The column must exist before setItem(), which otherwise has no cell to fill. The table owns
// the item from then on.
void GainWidget::addChannelHeader(QTableWidget* table, int column, const QString& channel)
{
    table->insertColumn(column);
    auto* header = new QTableWidgetItem(channel);
    header->setFlags(header->flags() & ~Qt::ItemIsEditable);
    header->setData(Qt::BackgroundRole, QColor(Qt::lightGray));
    // The style's grey of disabled text is about the grey of the cell: the
    // channel names of the panel that is switched off stay readable.
    header->setData(Qt::ForegroundRole, QColor(Qt::black));
    table->setItem(0, column, header);
}

void GainWidget::finishTable(QTableWidget* table)
{
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->adjustSize();
    // Inside a layout adjustSize() changes nothing: the limits follow the
    // contents, so that every column and the spin boxes show whole.
    Utils::fitTableToContents(table);
}

void GainWidget::initCurrentGainEntriesInWidget()
{
    if (m_channels.isEmpty()) {
        return;
    }
    try {
        for (int column = 0; column < m_channels.size(); ++column) {
            const QString& channel = m_channels[column];
            addChannelHeader(tb_currentGain, column, channel);
            // Built channel by channel; the selector stays on the last one.
            const bool selected = m_features->SetValue(kRegionSelector, channel) == channel;
            // An item is made even when the camera refuses the channel, because
            // configureUIGainControlRegionCurrent() fills only cells that already have one. The
            // empty text keeps another channel's value from showing under this name.
            auto* value = new QTableWidgetItem(selected ? numberText(m_features->GetValue(kCurrentValue)) : QString());
            value->setFlags(value->flags() & ~Qt::ItemIsEditable);
            tb_currentGain->setItem(1, column, value);
        }
        finishTable(tb_currentGain);
    } catch (const std::exception& e) {
        logError("Feature: GainControlRegionCurrentValue - Error in getting the current conrol region gain value and "
                 "displaying it. " +
                 what(e));
    }
}

// Gives each channel a spin box whose edits end in onGainValueChanged(). No selector is moved
// here, so the channels' own values come in only with configureUIGain(), which selects each one
// before updating its view.
void GainWidget::initManualGainEntriesInWidget()
{
    try {
        // Sized before the loop so that the column is the index. If building stops halfway, the
        // remaining slots are null and configureUIGain() skips them.
        m_gainViews.resize(static_cast<size_t>(m_channels.size()));
        for (int column = 0; column < m_channels.size(); ++column) {
            const QString& channel = m_channels[column];
            addChannelHeader(tb_manualGain, column, channel);
            auto* box = new QDoubleSpinBox(tb_manualGain);
            tb_manualGain->setCellWidget(1, column, box);
            auto view = std::make_unique<DoubleSpinBox>(box, *m_features, kGain, std::vector<QWidget*>{}, false, 1.0, 0);
            // Only the tab's handler writes, under the channel's selector entry:
            // the view's own writing is taken off. The box's other connections
            // stay, among them the one that tells the style sheet's cache of
            // the box's end.
            QObject::disconnect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), nullptr, nullptr);
            connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), m_signalMapper,
                    qOverload<>(&QSignalMapper::map));
            m_signalMapper->setMapping(box, channel);
            // The map only borrows the pointer; m_gainViews owns the view. Moving the unique_ptr
            // leaves the object where it is, so the pointer stays good.
            m_gainMap.insert(channel, view.get());
            m_gainViews[static_cast<size_t>(column)] = std::move(view);
        }
    } catch (const std::exception& e) {
        logError("Feature: Gain - Error in getting the current gain value and displaying it. " + what(e));
    }
    finishTable(tb_manualGain);
}

// Same build as for the manual table, but with whole numbers and the region's target values, whose
// edits end in onGainControlValueChanged(). Both tables use the same mapper and the same channel
// names, so a handler can tell its own edits only by the focus.
void GainWidget::initAutoGainEntriesInWidget()
{
    try {
        m_targetViews.resize(static_cast<size_t>(m_channels.size()));
        for (int column = 0; column < m_channels.size(); ++column) {
            const QString& channel = m_channels[column];
            addChannelHeader(tb_autoGain, column, channel);
            auto* box = new QSpinBox(tb_autoGain);
            tb_autoGain->setCellWidget(1, column, box);
            auto view =
                std::make_unique<SpinBox>(box, *m_features, kTargetValue, std::vector<QWidget*>{}, false, true);
            QObject::disconnect(box, qOverload<int>(&QSpinBox::valueChanged), nullptr, nullptr);
            connect(box, qOverload<int>(&QSpinBox::valueChanged), m_signalMapper, qOverload<>(&QSignalMapper::map));
            m_signalMapper->setMapping(box, channel);
            m_targetMap.insert(channel, view.get());
            m_targetViews[static_cast<size_t>(column)] = std::move(view);
        }
    } catch (const std::exception& e) {
        logError("Feature: GainControlRegionTargetValue - Error in getting the current control region target gain "
                 "value and displaying it. " +
                 what(e));
    }
    finishTable(tb_autoGain);
}

// ------------------------------------------------------------------ the user's edits

void GainWidget::selectChannel(const QString& selector, const QString& channel)
{
    // A refused entry leaves the selector on another channel, whose value
    // must not be written instead.
    const QString held = m_features->SetValue(selector, channel);
    // SetValue() returns the entry the camera holds afterwards, which is what shows a refusal.
    // Throwing takes the caller out of its try block before the write.
    if (held != channel) {
        throw KYR::InvalidValueException("Feature " + selector.toStdString() + " did not take the entry " +
                                         channel.toStdString() + " (it holds " + held.toStdString() + ")");
    }
}

// Writes a manual gain under its channel. The mapper calls this for edits in the target table as
// well: an edit of Red there arrives here too, but then the Red gain box has no focus and the
// method returns without touching the camera.
void GainWidget::onGainValueChanged(const QString& channel)
{
    DoubleSpinBox* view = m_gainMap.value(channel);
    if (view == nullptr) {
        return;
    }
    auto* box = qobject_cast<QDoubleSpinBox*>(view->getWidget());
    // Only the user's own edits are written, never what the tab shows.
    if (box == nullptr || !box->hasFocus()) {
        return;
    }
    const double value = box->value();
    const auto report = [&](const std::exception& e) {
        PluginLog::Log(PlugInHostLogError, failedWriteText(kGain, numberText(value), what(e)));
    };
    try {
        const QString saved = m_features->GetWritableEnumValue(kGainSelector);
        selectChannel(kGainSelector, channel);
        const double taken = m_features->SetValue(kGain, value);
        // The camera may round or limit a value. If 1.23 is entered and the camera keeps 1.2, the
        // box is set to what the camera reads back.
        if (taken != value) {
            try {
                // The box still has the focus, so a changed value sends valueChanged and runs this
                // handler again inside the call. The inner run finds the selector on this channel
                // already, writes the camera's own value and leaves the selector there; the outer
                // run then goes on and puts the first entry back.
                box->setValue(m_features->GetValue(kGain));
            } catch (const std::exception& e) {
                // Handled here and not by the outer block, so that the selector is still put back
                // after a failed read.
                report(e);
            }
        }
        m_features->SetValue(kGainSelector, saved);
    } catch (const std::exception& e) {
        report(e);
    }
}

// Counterpart of onGainValueChanged() for the target table, working on
// GainControlRegionChannelSelector, with the same focus test and the same order of save, select,
// write, read back and restore.
void GainWidget::onGainControlValueChanged(const QString& channel)
{
    SpinBox* view = m_targetMap.value(channel);
    if (view == nullptr) {
        return;
    }
    auto* box = qobject_cast<QSpinBox*>(view->getWidget());
    if (box == nullptr || !box->hasFocus()) {
        return;
    }
    const int value = box->value();
    const auto report = [&](const std::exception& e) {
        PluginLog::Log(PlugInHostLogError, failedWriteText(kTargetValue, QString::number(value), what(e)));
    };
    try {
        const QString saved = m_features->GetWritableEnumValue(kRegionSelector);
        selectChannel(kRegionSelector, channel);
        const double taken = m_features->SetValue(kTargetValue, static_cast<double>(value));
        if (taken != static_cast<double>(value)) {
            try {
                box->setValue(PluginNumbers::toInt(m_features->GetValue(kTargetValue)));
            } catch (const std::exception& e) {
                report(e);
            }
        }
        m_features->SetValue(kRegionSelector, saved);
    } catch (const std::exception& e) {
        report(e);
    }
}

// ------------------------------------------------------------------ refreshes

void GainWidget::saveSelectorState(const QString& selector, QString& saved)
{
    // Does not throw: if the read fails, saved keeps what the caller put in and the refresh goes
    // on.
    try {
        saved = m_features->GetWritableEnumValue(selector);
    } catch (const std::exception&) {
        logError("Error in getting the selected entry value of the feature" + selector);
    }
}

// Does not throw, because forEachChannel() calls it inside a catch block, where a second exception
// would replace the one about to be passed on.
void GainWidget::retainSelectorState(const QString& selector, const QString& saved)
{
    try {
        m_features->SetValue(selector, saved);
    } catch (const std::exception& e) {
        logError("Error in setting back the selected entry value of the feature" + selector + ". Err: " + what(e));
    }
}

// Runs action once for each channel the camera accepts, with the selector on it, and puts the
// selector back both at the end and after a failure. With Red, Green, Blue and the selector on
// Green, the writes are Red, Green, Blue, Green. action gets the column and must do its camera
// reads during the call, before the selector moves on.
template <typename Action>
void GainWidget::forEachChannel(const QString& selector, Action action)
{
    QString saved;
    saveSelectorState(selector, saved);
    try {
        for (int column = 0; column < m_channels.size(); ++column) {
            // A channel the camera does not take now shows nothing of another.
            if (m_features->SetValue(selector, m_channels[column]) == m_channels[column]) {
                action(column);
            }
        }
    } catch (const std::exception&) {
        retainSelectorState(selector, saved);
        throw;
    }
    retainSelectorState(selector, saved);
}

void GainWidget::configureUIGain()
{
    try {
        forEachChannel(kGainSelector, [this](int column) {
            if (static_cast<size_t>(column) < m_gainViews.size() && m_gainViews[static_cast<size_t>(column)]) {
                m_gainViews[static_cast<size_t>(column)]->update();
            }
        });
        // The camera's range may widen the spin boxes.
        Utils::fitTableToContents(tb_manualGain);
    } catch (const std::exception& e) {
        logError("Feature: Gain - Error in updating the gain values. " + what(e));
    }
}

void GainWidget::configureUIGainControlRegionTarget()
{
    try {
        forEachChannel(kRegionSelector, [this](int column) {
            if (static_cast<size_t>(column) < m_targetViews.size() && m_targetViews[static_cast<size_t>(column)]) {
                m_targetViews[static_cast<size_t>(column)]->update();
            }
        });
        Utils::fitTableToContents(tb_autoGain);
    } catch (const std::exception& e) {
        logError("Feature: GainControlRegionTargetValue - Error in updating the control region target values. " +
                 what(e));
    }
}

// Writes into the items made at construction and creates none, so a column that was never built
// stays empty. The value read belongs to the channel that forEachChannel() has just selected.
void GainWidget::configureUIGainControlRegionCurrent()
{
    try {
        forEachChannel(kRegionSelector, [this](int column) {
            if (QTableWidgetItem* item = tb_currentGain->item(1, column)) {
                item->setText(numberText(m_features->GetValue(kCurrentValue)));
            }
        });
        Utils::fitTableToContents(tb_currentGain);
    } catch (const std::exception& e) {
        logError("Feature: GainControlRegionCurrentValue - Error in updating the current control region values. " +
                 what(e));
    }
}

// A click sends toggled from both radio buttons: false from the one left, then true from the one
// chosen. Both calls look at which button is checked now, and the second settles the state. For
// automatic, the first call gives manual on and automatic off, and the second turns both round.
void GainWidget::togglePanels(bool checked)
{
    if (rb_manualGain->isChecked()) {
        manualGainContainer->setEnabled(checked);
        automaticGainContainer->setEnabled(!checked);
    }
    if (rb_automaticGain->isChecked()) {
        manualGainContainer->setEnabled(!checked);
        automaticGainContainer->setEnabled(checked);
        // Enabling the container would open the stop factor box along with it; with the stop
        // control off the box must stay closed.
        if (!chb_gainAutoStopCtrlEnable->isChecked()) {
            sb_gainautoStopFactor->setEnabled(false);
        }
    }
}

// Passes each reported change to the part that shows it. The configure methods catch their own
// failures and guarded() catches those of the visibility steps, so a failure in one of these does
// not keep the later parts from their turn.
void GainWidget::updateInit()
{
    const auto changed = [this](const QString& name) { return m_changedFeatures.contains(name); };
    const auto guarded = [this](const auto& step) {
        try {
            step();
        } catch (const std::exception& e) {
            logError("Error in updating the Gain plugin widget. Err: " + what(e));
        }
    };
    if (changed(kGain)) {
        configureUIGain();
    }
    if (changed(kTargetValue)) {
        configureUIGainControlRegionTarget();
        guarded([this] { updateTargetTableVisibility(); });
    }
    if (changed(kCurrentValue)) {
        configureUIGainControlRegionCurrent();
        guarded([this] {
            Utils::updateWidgetVisibility(m_features.get(), kCurrentValue, tb_currentGain, {gb_currentGain});
        });
    }
    if (changed(kGainAuto) || changed(kGainAutoStatus)) {
        configGainAuto();
        guarded([this] { updateTargetTableVisibility(); });
    }
    if (changed(kSyncMode) && m_syncModeView) {
        // The picture is chosen by the check box, so the box has to take the camera's value first.
        m_syncModeView->update();
        updateGainAutoSyncModeImage();
    }
    const std::pair<const char*, FeatureView*> views[] = {
        {"GainControlRegionVisible", m_regionVisibleView.get()},
        {"GainAutoStopControlEnable", m_stopControlView.get()},
        {"GainAutoStopFactor", m_stopFactorView.get()},
        {"GainControlRegionOffsetX", m_offsetXView.get()},
        {"GainControlRegionOffsetY", m_offsetYView.get()},
        {"GainControlRegionWidth", m_widthView.get()},
        {"GainControlRegionHeight", m_heightView.get()},
        {"GainAutoAverageSamples", m_averageSamplesView.get()},
    };
    for (const auto& entry : views) {
        if (changed(entry.first) && entry.second != nullptr) {
            entry.second->update();
        }
    }
}

// ------------------------------------------------------------------ automatic gain control

void GainWidget::chooseAutoGainChannel()
{
    // The control measures the white channel where the camera has one;
    // otherwise it runs under the selector's current entry.
    if (m_channels.contains("White")) {
        selectChannel(kGainSelector, "White");
    }
}

// checkTaken demands that the camera still holds the mode after the write. Continuous and Off are
// meant to last, so another entry means a refusal; Once may already have ended by itself.
void GainWidget::writeGainAuto(const QString& mode, bool checkTaken)
{
    const QString held = m_features->SetValue(kGainAuto, mode);
    if (checkTaken && held != mode) {
        throw KYR::InvalidValueException("Feature GainAuto did not take the entry " + mode.toStdString() +
                                         " (it holds " + held.toStdString() + ")");
    }
}

// A checkable button has changed its state before clicked is sent, so isChecked() tells what the
// user wants: start or stop. The camera is written first; if that throws, the colour,
// m_gainAutoMode and the other button stay as they were.
void GainWidget::onPushButtonContinuousClicked()
{
    try {
        chooseAutoGainChannel();
        if (pb_continuous->isChecked()) {
            writeGainAuto("Continuous", true);
            pb_continuous->setStyleSheet(kRunningStyle);
            m_gainAutoMode = "Continuous";
            if (pb_adjustGainOnce->isEnabled()) {
                pb_adjustGainOnce->setEnabled(false);
            }
        } else {
            // m_gainAutoMode is left at Continuous here; configGainAuto() resets it when it sees
            // GainAuto at Off.
            writeGainAuto("Off", true);
            pb_continuous->setStyleSheet(kIdleStyle);
            if (!pb_adjustGainOnce->isEnabled()) {
                pb_adjustGainOnce->setEnabled(true);
            }
        }
    } catch (const std::exception&) {
        logError("Error in setting or unsetting the Gain Auto to continuous mode");
    }
}

// Only pressing the button starts anything; releasing it writes no mode. The end of the run is
// found by configGainAuto() when GainAuto is back at Off.
void GainWidget::onPushButtonAdjustGainOnceClicked()
{
    try {
        chooseAutoGainChannel();
        if (pb_adjustGainOnce->isChecked()) {
            // A quick camera may be done and back at "Off" before the read-back.
            writeGainAuto("Once", false);
            pb_adjustGainOnce->setStyleSheet(kRunningStyle);
            // Without this mark configGainAuto() could not tell a finished adjustment from a
            // control that was off all along, and no notice would come.
            m_gainAutoMode = "Once";
            if (pb_continuous->isEnabled()) {
                pb_continuous->setEnabled(false);
            }
        }
    } catch (const std::exception&) {
        logError("Error in setting the feature GainAuto to automatically adjust the gain value once.");
    }
}

// The availability of "GainControlRegionTargetValue" governs the table that
// holds those values, "tb_autoGain", with its heading "label" (not the
// manual-gain table and its group box "gb_manialGain": a camera with a
// gain but without a gain control region must keep its manual gain). The
// availability of "GainAuto" governs the same table; so that neither rule
// undoes the other, whichever feature was reported changed, the table is
// shown while both features are available and hidden otherwise.
void GainWidget::updateTargetTableVisibility()
{
    const auto available = [this](const QString& name) {
        return m_features->Exists(name) && m_features->GetIsFeatureAvailable(name);
    };
    const bool shown = available(kGainAuto) && available(kTargetValue);
    Utils::internalShowWidget(tb_autoGain, shown);
    Utils::internalShowWidget(label, shown);
}

// Brings the buttons and m_gainAutoMode in line with GainAuto, also when a mode was started
// elsewhere than by these buttons. Off matters only after a remembered run: with m_gainAutoMode at
// Once, the button is released, the result is told and the mode becomes Off, so the next refresh
// at Off finds nothing to do and the notice comes once. setChecked() sends no clicked signal, so
// nothing here writes GainAuto.
void GainWidget::configGainAuto()
{
    try {
        updateTargetTableVisibility();

        if (m_features->GetWritableEnumValue(kGainAuto) == "Off") {
            if (m_gainAutoMode == "Once") {
                pb_adjustGainOnce->setChecked(false);
                // A std::exception is caught in there, so the mode is reset below even if the
                // status cannot be read; otherwise the notice would be tried again at the next
                // refresh.
                notifyGainAdjustment("once");
                m_gainAutoMode = "Off";
                if (!pb_continuous->isEnabled()) {
                    pb_continuous->setEnabled(true);
                }
            }
            if (m_gainAutoMode == "Continuous") {
                pb_continuous->setChecked(false);
                pb_continuous->setStyleSheet(kIdleStyle);
                m_gainAutoMode = "Off";
                if (!pb_adjustGainOnce->isEnabled()) {
                    pb_adjustGainOnce->setEnabled(true);
                }
            }
        }
        if (m_features->GetWritableEnumValue(kGainAuto) == "Continuous") {
            if (pb_adjustGainOnce->isChecked() || pb_adjustGainOnce->isEnabled()) {
                pb_adjustGainOnce->setChecked(false);
                pb_adjustGainOnce->setEnabled(false);
            }
            if (!pb_continuous->isEnabled()) {
                pb_continuous->setEnabled(true);
            }
            pb_continuous->setChecked(true);
            pb_continuous->setStyleSheet(kRunningStyle);
            m_gainAutoMode = "Continuous";
        }
        if (m_features->GetWritableEnumValue(kGainAuto) == "Once") {
            if (pb_continuous->isChecked() || pb_continuous->isEnabled()) {
                pb_continuous->setChecked(false);
                pb_continuous->setEnabled(false);
                pb_continuous->setStyleSheet(kRunningStyle);
            }
            if (!pb_adjustGainOnce->isEnabled()) {
                pb_adjustGainOnce->setEnabled(true);
            }
            pb_adjustGainOnce->setChecked(true);
            // Also set for a run this tab did not start, so that its end is reported as well.
            m_gainAutoMode = "Once";
        }
    } catch (const std::exception& e) {
        logError("Error in unchecking the push-buttons after the gain adjustment is done. Err: " + what(e));
    }
}

// Looks up the status of the finished run and tells it by notification and message log. A status
// that is not in the table gives no notice.
void GainWidget::notifyGainAdjustment(const QString& mode)
{
    try {
        const QString status = m_features->GetStringValue(kGainAutoStatus);
        for (const StatusReport& report : kStatusReports) {
            if (status != report.status) {
                continue;
            }
            const QString text = QString::fromUtf8(report.text);
            // Both calls go through the extended host interface; a host without it gets neither
            // message, and that is not logged as an error.
            if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
                host->Notification(NotificationInfo{report.level, "Performed gain adjustment " + mode, text});
                // The text for ControlOff starts with a blank, which trimmed() takes off here,
                // because one is put after the full stop already.
                host->MessageLog(PlugInHostLogInfo, "[Camera Image Calibration: Gain] Performed gain adjustment " +
                                                        mode + ". " + text.trimmed());
            }
            return;
        }
    } catch (const std::exception& e) {
        logError("Error in displaying the message-box to show the status of Gain adjustment. Err: " + what(e));
    }
}

// Opens the stop factor box with the switch and writes the shown factor at once, so the camera
// gets the number on the screen. Switching off only closes the box; no factor is written then.
void GainWidget::onGainAutoStopCtrlEnableChanged(int state)
{
    if (state == Qt::Checked) {
        m_stopFactorView->setEnabled(true);
        // The box holds the factor multiplied by ten to the power m_stopFactorPower: with a power
        // of 2, 50 in the box is written as 0.5.
        const double factor = sb_gainautoStopFactor->value() / std::pow(10.0, m_stopFactorPower);
        try {
            m_features->SetValue("GainAutoStopFactor", factor);
        } catch (const std::exception& e) {
            logError("Error in setting the feature GainAutoStopFactor to " + numberText(factor) + ". Err: " + what(e));
        }
    } else if (state == Qt::Unchecked) {
        m_stopFactorView->setEnabled(false);
    }
    updateGainAutoSyncModeImage();
}

void GainWidget::updateGainAutoSyncModeImage()
{
    if (m_picture == nullptr) {
        return;
    }
    try {
        const QString path = chb_autoSyncModeEnable->isChecked() ? QStringLiteral(":/autoWhiteBalance_1.svg")
                                                                  : QStringLiteral(":/autoWhiteBalance_0.svg");
        m_picture->openFile(path, m_pictureWidth);
        m_picture->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_picture->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // scaledToWidth() keeps the proportions, so a 400 by 200 picture at a width of 200 gives a
        // view of 200 by 100. The view is then as large as the picture and can do without the
        // scroll bars switched off above.
        m_picture->setFixedSize(QPixmap(path).scaledToWidth(m_pictureWidth).size());
    } catch (const std::exception& e) {
        logError("Error in updating the Gain-Auto-Sync-Mode images. Err: " + what(e));
    }
}
