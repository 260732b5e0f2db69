/*
 * Shows and sets what starts each line of the camera: the internal line rate, an encoder or an
 * input line. The constructor reads what depends on the selected line into tables, fills the boxes
 * from them and connects the signals last, so filling writes nothing. Afterwards data takes two
 * ways: edits run through the slots to the camera, and updateInit() brings changed features back
 * to the widgets, blocking signals where showing a value would otherwise write it. The tables are
 * keyed by the displayed line name, because the boxes hold that text.
 */
#include "LineTriggerWidget.h"

#include "SetSelectorTempScoped.h"
#include "SvgView.h"
#include "Utils.h"

#include "core/Log.h"

#include <QButtonGroup>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace {

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Upper and lower case are ignored because the display names come from the camera.
bool containsCi(const QString& text, const char* part) { return text.contains(QLatin1String(part), Qt::CaseInsensitive); }

} // namespace

LineTriggerWidget::LineTriggerWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_host(host), m_featureManager(features)
{
    // Creates the widgets of the form, which all the init functions below fill or connect.
    setupUi(this);
    // Each name listed here has its branch in updateInit(). A feature added to one place needs the
    // other as well.
    m_requiredFeatures = QStringList{"ExposureTime",  "AcquisitionLineRate", "TriggerMode",     "TriggerSelector",
                                     "EncoderDividerFloat", "EncoderSourceA", "EncoderSourceB", "MasterSlaveMode",
                                     "EncoderAverage", "TriggerSource",      "TriggerDivider",  "LineInverter",
                                     "LineFormat"};
    // The order matters. The encoder boxes call updateLineFormat(), which reads the tables filled
    // by initLineFormatMap(), and setupUiInternal() connects the slots only after all boxes have
    // their entries.
    initMapsForComboBoxentries();
    initLineFormatMap();
    initEncoderSourceBoxEntries();
    initCBLineInputSignal();
    initEncoderAverageBoxEntries();
    setupUiInternal();
    keepCurrentItemsInEncoderSourceCBDifferent();
    // Checked by the form already: no mode is written while the tab is built.
    rb_triggerModeinternal->setChecked(true);
}

LineTriggerWidget::~LineTriggerWidget() = default;

void LineTriggerWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

void LineTriggerWidget::notify(int level, const QString& title, const QString& text)
{
    // Notifications exist only in the extended host interface. With a plain host the cast gives
    // null and the message is dropped.
    if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
        host->Notification(NotificationInfo{level, title, text});
    }
}

// ------------------------------------------------------------------ construction

void LineTriggerWidget::initMapsForComboBoxentries()
{
    for (int line = 1; line <= 11; ++line) {
        m_lineNames["Line" + QString::number(line)] = "Line " + QString::number(line);
    }
    // An encoder source can also be "Off", which needs an entry here to be written like a line.
    m_lineNames["Off"] = "Off";
}

void LineTriggerWidget::initLineFormatMap()
{
    // The loop moves LineSelector through all lines; the restorer puts the former line back when
    // the function ends, also by an exception. There is no catch here, so a failure ends the
    // construction and reaches the caller of the constructor.
    const SelectorRestorer restorer(m_featureManager, "LineSelector");
    const QMap<QString, QString> lines = m_featureManager.GetAvailableEnumEntriesWithDisplayName("LineSelector");
    for (auto line = lines.constBegin(); line != lines.constEnd(); ++line) {
        // LineFormat and LineInverter belong to the selected line, so each line is selected once
        // and its values are kept. Later the boxes can switch lines without moving the selector.
        m_featureManager.SetValue("LineSelector", line.key());
        m_lineFormatEntries[line.value()] = m_featureManager.GetAvailableEnumEntriesWithDisplayName("LineFormat");
        m_lineFormats[line.value()] = m_featureManager.GetDisplayName("LineFormat");
        // A line without an inverter gets no entry, and updateInvertInputSignalChkBox() disables
        // the check box when it finds none.
        if (m_featureManager.Exists("LineInverter") && m_featureManager.GetIsFeatureAvailable("LineInverter")) {
            m_lineInverters[line.value()] = m_featureManager.GetValue("LineInverter");
        }
    }
}

void LineTriggerWidget::initEncoderSourceBoxEntries()
{
    const auto fill = [this](QComboBox* box, const QString& feature) {
        // Each box has its own try, so a source that cannot be read does not keep the other box
        // from being filled.
        try {
            box->clear();
            const QString value = m_featureManager.GetStringValue(feature);
            const QMap<QString, QString> entries = m_featureManager.GetAvailableEnumEntriesWithDisplayName(feature);
            // values() follows the sorted keys. These are compared as text, so "Line10" stands
            // before "Line2".
            box->addItems(entries.values());
            // The list shows display names: select the camera's source by its own.
            box->setCurrentText(entries.contains(value) ? entries.value(value) : value);
        } catch (const std::exception& e) {
            KLOG_ERROR << e.what();
        }
    };
    fill(cb_encoderSourceA, "EncoderSourceA");
    fill(cb_encoderSourceB, "EncoderSourceB");
    // Called by hand, as the signals that normally do this are not connected yet.
    updateLineFormat();
}

void LineTriggerWidget::initCBLineInputSignal()
{
    cb_lineInputSignal->clear();
    QString lineSelector;
    try {
        lineSelector = m_featureManager.GetStringValue("LineSelector");
        // The input lines are those of the line-start trigger; the trigger
        // selector is put back afterwards.
        const SelectorRestorer restorer(m_featureManager, "TriggerSelector");
        // TriggerSource lists the sources of the selected trigger, so LineStart must be selected
        // before the entries are read.
        m_featureManager.SetValue("TriggerSelector", QStringLiteral("LineStart"));
        const QMap<QString, QString> sources = m_featureManager.GetAvailableEnumEntriesWithDisplayName("TriggerSource");
        for (auto source = sources.constBegin(); source != sources.constEnd(); ++source) {
            // The encoder is a mode of its own with its own radio button, so it is left out of the
            // input lines.
            if (!source.key().contains("Encoder0")) {
                cb_lineInputSignal->addItem(source.value());
            }
        }
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
        // The box then keeps what was added up to the failure, which is nothing if the reading
        // itself failed.
        return;
    }
    try {
        // Has a try of its own, so a refused selector is logged and the filled list stays usable.
        m_featureManager.SetValue("LineSelector", lineSelector);
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
    }
}

void LineTriggerWidget::initEncoderAverageBoxEntries()
{
    try {
        cb_encoderAverage->clear();
        // The entries are kept as a member because onEncoderAverageChanged() needs them to get
        // from the shown text back to the camera's name.
        m_encoderAverageEntries = m_featureManager.GetAvailableEnumEntriesWithDisplayName("EncoderAverage");
        cb_encoderAverage->addItems(m_encoderAverageEntries.values());
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
    }
}

void LineTriggerWidget::setupUiInternal()
{
    try {
        // Hidden until disableWidgetInSlaveMode() finds the camera in a slave role.
        gb_LTUnavailable->hide();
        m_lineRate = std::make_unique<DoubleSpinBox>(sb_LineRate, m_featureManager, "AcquisitionLineRate",
                                                     widgetsvec({gb_internalTrigger}), false, 1.0, 0);
        m_exposureTime = std::make_unique<DoubleSpinBox>(sb_ExposureTime, m_featureManager, "ExposureTime",
                                                         widgetsvec({label}), true, 1.0, 0);
        m_encoderDivider = std::make_unique<DoubleSpinBox>(sb_EncoderDividerFlt, m_featureManager,
                                                           "EncoderDividerFloat", widgetsvec({label_13}), false, 1.0, 0);
        m_triggerDivider = std::make_unique<SpinBox>(sb_triggerDivider, m_featureManager, "TriggerDivider",
                                                     widgetsvec({gb_externalInputSignal}), false, true);

        // Radio buttons exclude each other by themselves only under a common parent. The group
        // does it wherever the form has placed them.
        auto* modes = new QButtonGroup(this);
        modes->addButton(rb_triggerModeinternal);
        modes->addButton(rb_triggerModeEncoderSignal);
        modes->addButton(rb_triggerModeInputSignal);
        modes->setExclusive(true);

        // A new line rate changes the longest exposure time at once.
        connect(sb_LineRate, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double) {
            if (m_exposureTime) {
                m_exposureTime->update();
            }
        });
        // toggled also fires for the button that goes off, so a change of mode calls two slots.
        // The one called with false returns at once.
        connect(rb_triggerModeinternal, &QRadioButton::toggled, this, &LineTriggerWidget::enableInternalMode);
        connect(rb_triggerModeEncoderSignal, &QRadioButton::toggled, this,
                &LineTriggerWidget::enableExternalEncoderMode);
        // The formats are redrawn first, from the tables and without the camera, so they match the
        // chosen line even if the write below fails. The exception is caught inside the lambda
        // because it must not pass through Qt's signal delivery.
        connect(cb_encoderSourceA, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            updateLineFormat();
            try {
                onEncoderSourceAChanged(text);
            } catch (const std::exception& e) {
                logError("Error in setting EncoderSourceA value. Error: " + what(e));
            }
        });
        connect(cb_encoderSourceB, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            updateLineFormat();
            try {
                onEncoderSourceBChanged(text);
            } catch (const std::exception& e) {
                logError("Error in setting EncoderSourceB value. Error: " + what(e));
            }
        });
        connect(cb_lineFormatA, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            try {
                onLineFormatAChanged(text);
            } catch (const std::exception& e) {
                logError("Error in setting the line format of EncoderSourceA. Error: " + what(e));
            }
        });
        connect(cb_lineFormatB, &QComboBox::currentTextChanged, this, [this](const QString& text) {
            try {
                onLineFormatBChanged(text);
            } catch (const std::exception& e) {
                logError("Error in setting the line format of EncoderSourceB. Error: " + what(e));
            }
        });
        // This slot and the ones connected below catch their own exceptions, so they need no
        // lambda around them.
        connect(cb_encoderAverage, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onEncoderAverageChanged);
        connect(rb_triggerModeInputSignal, &QRadioButton::toggled, this, &LineTriggerWidget::enableExternalInputMode);
        connect(cb_lineInputSignal, &QComboBox::currentTextChanged, this, &LineTriggerWidget::onInputSignalChanged);
        connect(ck_invertInputSignal, &QCheckBox::toggled, this, &LineTriggerWidget::onInvertInputSignalClicked);
    } catch (const std::exception& e) {
        // The error ends here and the tab stays. Controls not created by then remain null, which
        // the configureUI functions check before they update them.
        logError("Error in initializing the \"Line Trigger\" plugin widget" + what(e));
    }
}

// ------------------------------------------------------------------ modes

void LineTriggerWidget::enableContainers(Mode mode)
{
    // One panel is enabled and the other two are greyed out. The state of the encoder panel also
    // decides whether updateExternalEncoderimage() shows a picture.
    internalModeContainer->setEnabled(mode == Mode::Internal);
    externalModeEncoderContainer->setEnabled(mode == Mode::Encoder);
    externalModeInputContainer->setEnabled(mode == Mode::Input);
}

void LineTriggerWidget::showMode(Mode mode)
{
    // Checking a button would run its slot and write the mode back to the camera. All three are
    // blocked because checking one also toggles the one that was on.
    const QSignalBlocker internal(rb_triggerModeinternal);
    const QSignalBlocker encoder(rb_triggerModeEncoderSignal);
    const QSignalBlocker input(rb_triggerModeInputSignal);
    switch (mode) {
    case Mode::Internal:
        rb_triggerModeinternal->setChecked(true);
        break;
    case Mode::Encoder:
        rb_triggerModeEncoderSignal->setChecked(true);
        break;
    case Mode::Input:
        rb_triggerModeInputSignal->setChecked(true);
        break;
    }
    enableContainers(mode);
}

void LineTriggerWidget::enableInternalMode(bool checked)
{
    if (!checked) {
        return;
    }
    try {
        // The selector comes first, since TriggerMode and TriggerSource act on the selected
        // trigger. It is left on LineStart, the one entry under which configureContainers() shows
        // a mode.
        m_featureManager.SetValue("TriggerSelector", QStringLiteral("LineStart"));
        m_featureManager.SetValue("TriggerMode", QStringLiteral("Off"));
        // Reached only if both writes succeeded; after a failure the panel enabled before stays as
        // it was.
        enableContainers(Mode::Internal);
    } catch (const std::exception& e) {
        logError("Error in enabling internal line trigger mode" + what(e));
    }
}

void LineTriggerWidget::enableExternalEncoderMode(bool checked)
{
    if (!checked) {
        return;
    }
    try {
        m_featureManager.SetValue("TriggerSelector", QStringLiteral("LineStart"));
        // The source is chosen before the trigger is turned on, so the trigger does not start on
        // whatever source was set before.
        m_featureManager.SetValue("TriggerSource", QStringLiteral("Encoder0"));
        m_featureManager.SetValue("TriggerMode", QStringLiteral("On"));
        enableContainers(Mode::Encoder);
    } catch (const std::exception& e) {
        logError("Error in enabling external encoder trigger mode" + what(e));
    }
}

void LineTriggerWidget::enableExternalInputMode(bool checked)
{
    if (!checked) {
        return;
    }
    try {
        m_featureManager.SetValue("TriggerSelector", QStringLiteral("LineStart"));
        m_featureManager.SetValue("TriggerMode", QStringLiteral("On"));
        // The mode starts on Line1. The box for the input line follows when configureContainers()
        // next reads TriggerSource.
        m_featureManager.SetValue("TriggerSource", QStringLiteral("Line1"));
        enableContainers(Mode::Input);
    } catch (const std::exception& e) {
        logError("Error in enabling external input signal mode" + what(e));
    }
}

// ------------------------------------------------------------------ refresh

void LineTriggerWidget::updateInit()
{
    // m_changedFeatures holds the names to refresh in this run; the parts of the tab whose
    // features are not in it stay untouched.
    const auto changed = [this](const char* name) { return m_changedFeatures.contains(QString::fromLatin1(name)); };

    if (changed("ExposureTime")) {
        configureUIExposureTime();
    }
    if (changed("AcquisitionLineRate")) {
        configureUILineRate();
    }
    if (changed("EncoderSourceA")) {
        // configureUIinputsignalSrcA() does not catch anything itself. Caught here, an error at
        // source A does not stop the refresh of the features after it.
        try {
            configureUIinputsignalSrcA();
            Utils::updateWidgetVisibility(&m_featureManager, "EncoderSourceA", cb_encoderSourceA,
                                          widgetsvec({label_17}));
        } catch (const std::exception& e) {
            logError("Error in getting EncoderSourceA values." + what(e));
        }
    }
    if (changed("EncoderSourceB")) {
        try {
            configureUIinputSignalSrcB();
            Utils::updateWidgetVisibility(&m_featureManager, "EncoderSourceB", cb_encoderSourceB,
                                          widgetsvec({label_16}));
        } catch (const std::exception& e) {
            logError("Error in getting EncoderSourceB values." + what(e));
        }
    }
    if (changed("EncoderDividerFloat")) {
        configureUIEncoderPulsesForOneLineTrigger();
    }
    if (changed("EncoderAverage")) {
        configureUIEncoderAverage();
    }
    if (changed("TriggerDivider")) {
        configureUITriggerDivider();
    }
    if (changed("LineInverter")) {
        configureUILineInverter();
    }
    // The mode follows from all three together, so a change of any one evaluates all of them
    // again.
    if (changed("TriggerSelector") || changed("TriggerMode") || changed("TriggerSource")) {
        configureContainers();
    }
    if (changed("MasterSlaveMode")) {
        disableWidgetInSlaveMode();
    }
    // Comes after the encoder sources, because configureUILineFormat() compares the selected line
    // with the texts of both source boxes, which must be up to date by then.
    if (changed("LineFormat")) {
        try {
            configureUILineFormat();
        } catch (const std::exception& e) {
            logError("Error in updating the line formats of the encoder sources. Error: " + what(e));
        }
    }
}

void LineTriggerWidget::configureUIExposureTime()
{
    // Null if setupUiInternal() failed before it created this control; the same holds for the
    // three functions below.
    if (m_exposureTime) {
        m_exposureTime->update();
    }
}

void LineTriggerWidget::configureUILineRate()
{
    if (m_lineRate) {
        m_lineRate->update();
    }
}

void LineTriggerWidget::configureUIEncoderPulsesForOneLineTrigger()
{
    if (m_encoderDivider) {
        m_encoderDivider->update();
    }
}

void LineTriggerWidget::configureUITriggerDivider()
{
    if (m_triggerDivider) {
        m_triggerDivider->update();
    }
}

void LineTriggerWidget::configureContainers()
{
    try {
        // Under another selector entry, mode and source describe a different trigger, so the
        // display is left as it is.
        if (m_featureManager.GetStringValue("TriggerSelector") != "LineStart") {
            return;
        }
        // The camera's mode is shown as it is; nothing is written for it.
        if (m_featureManager.GetStringValue("TriggerMode") != "On") {
            // Any mode other than "On" counts as internal. The source is not looked at, as it has
            // no effect while the trigger is off.
            showMode(Mode::Internal);
        } else if (m_featureManager.GetStringValue("TriggerSource") == "Encoder0") {
            showMode(Mode::Encoder);
        } else {
            // Showing the camera's line must not run onInputSignalChanged(), which would write the
            // trigger settings again.
            const QSignalBlocker blocker(cb_lineInputSignal);
            showMode(Mode::Input);
            cb_lineInputSignal->setCurrentText(m_featureManager.GetDisplayName("TriggerSource"));
            // Has to follow setCurrentText(), because it looks up the inverter by the text of the
            // box.
            updateInvertInputSignalChkBox();
        }
    } catch (const std::exception& e) {
        logError("Error in enabling and activating the right signal mode container" + what(e));
    }
}

void LineTriggerWidget::disableWidgetInSlaveMode()
{
    try {
        // A camera without the feature gets an empty role, which counts as not being a slave, so
        // the normal groups are shown.
        const QString role = m_featureManager.GetIsFeatureAvailable("MasterSlaveMode")
                                 ? m_featureManager.GetStringValue("MasterSlaveMode")
                                 : QString();
        // A part of the name is enough, so each role with "Slave" in its name is covered.
        const bool slave = role.contains("Slave");
        // The notice and the three trigger groups replace each other; at no time are both shown.
        gb_LTUnavailable->setVisible(slave);
        gb_internalTrigger->setVisible(!slave);
        gb_externalInputSignal->setVisible(!slave);
        gb_externalEncoderSignal->setVisible(!slave);
    } catch (const std::exception& e) {
        logError(" Error in updating the widget usability for change in \"MasterSlaveMode\" value. Error:" + what(e));
    }
}

// ------------------------------------------------------------------ input line and inverter

void LineTriggerWidget::onInputSignalChanged(const QString& text)
{
    try {
        // Picking a line selects and turns on the line-start trigger first, so the source below is
        // written to the right one.
        m_featureManager.SetValue("TriggerSelector", QStringLiteral("LineStart"));
        m_featureManager.SetValue("TriggerMode", QStringLiteral("On"));
        updateInvertInputSignalChkBox();
        if (text != "Line 3" && valueExistsInMap(text, m_lineNames)) {
            m_featureManager.SetValue("TriggerSource", getKeyByValue(text, m_lineNames));
        }
        if (text == "Line 3") {
            const QString role = m_featureManager.GetIsFeatureAvailable("MasterSlaveMode")
                                     ? m_featureManager.GetStringValue("MasterSlaveMode")
                                     : QString();
            if (role != "AutoSelect (Master)") {
                m_featureManager.SetValue("TriggerSource", QStringLiteral("Line3"));
            } else {
                // IO pin 3 tells the camera its role: it is no trigger input then.
                notify(1, "IO-Pin-3 is already used by Master/Slave configuration",
                       "Please use other line inputs as the selected IO-Pin-3 is used for setting Camera role to "
                       "\"Master\" by Autoselect. \n Alternatively, change Master-Slave mode from Autoselect to "
                       "other option.");
                // The camera's source was not changed, so the box returns to it. Signals are not
                // blocked: if the text changes, this slot runs again for the old line, nested in
                // this call.
                cb_lineInputSignal->setCurrentText(m_featureManager.GetDisplayName("TriggerSource"));
            }
        }
        // Edge and divider are sent with each change of line, the divider as it stands in its box.
        m_featureManager.SetValue("TriggerActivation", QStringLiteral("RisingEdge"));
        m_featureManager.SetValue("TriggerDivider", static_cast<double>(sb_triggerDivider->value()));
    } catch (const std::exception& e) {
        logError("Error in setting the input signal source in external input signal panel. Error: " + what(e));
    }
}

void LineTriggerWidget::updateInvertInputSignalChkBox()
{
    // The state comes from the table and not from the camera, so LineSelector need not move. A
    // line not in the table had no inverter when it was read, and its check box is disabled.
    const auto inverter = m_lineInverters.find(cb_lineInputSignal->currentText());
    if (inverter == m_lineInverters.end()) {
        ck_invertInputSignal->setEnabled(false);
        return;
    }
    ck_invertInputSignal->setEnabled(true);
    // The stored number is used as a flag: 0 is not inverted, anything else is.
    ck_invertInputSignal->setChecked(inverter->second != 0);
}

void LineTriggerWidget::onInvertInputSignalClicked(bool checked)
{
    try {
        const QString input = cb_lineInputSignal->currentText();
        // LineMode and LineInverter act on the selected line, so the line in the box must be
        // selected. It stays selected afterwards; the write is spared if it already is.
        if (m_featureManager.GetDisplayName("LineSelector") != input) {
            m_featureManager.SetValue("LineSelector", getKeyByValue(input, m_lineNames));
        }
        // The line is made an input before its inverter is written.
        m_featureManager.SetValue("LineMode", QStringLiteral("Input"));
        m_featureManager.SetValue("LineInverter", checked ? 1.0 : 0.0);
        // Stored only after the write went through. If the camera refuses, the table keeps the
        // former state.
        m_lineInverters[input] = checked ? 1 : 0;
    } catch (const std::exception& e) {
        logError("Feature: LineInvertor - Error in inverting the line input signal. " + what(e));
    }
}

void LineTriggerWidget::configureUILineInverter()
{
    try {
        const QString line = m_featureManager.GetDisplayName("LineSelector");
        if (m_featureManager.GetIsFeatureAvailable("LineInverter")) {
            m_lineInverters[line] = m_featureManager.GetValue("LineInverter");
        }
        const auto inverter = m_lineInverters.find(line);
        if (line == cb_lineInputSignal->currentText() && inverter != m_lineInverters.end()) {
            ck_invertInputSignal->setChecked(inverter->second != 0);
        }
        updateSubWidgetVisibility(ck_invertInputSignal, "LineInverter");
    } catch (const std::exception&) {
    }
}

// ------------------------------------------------------------------ encoder average

void LineTriggerWidget::onEncoderAverageChanged(const QString& text)
{
    try {
        // Turns the shown text back into the camera's name. Text without an entry is logged and
        // not written.
        if (valueExistsInMap(text, m_encoderAverageEntries)) {
            m_featureManager.SetValue("EncoderAverage", getKeyByValue(text, m_encoderAverageEntries));
        } else {
            logError("Error in setting value for EncoderAverage");
        }
    } catch (const std::exception& e) {
        logError("Error in setting value for EncoderAverage. Error: " + what(e));
    }
}

void LineTriggerWidget::configureUIEncoderAverage()
{
    // Without the blocker, showing the camera's value would call onEncoderAverageChanged() and
    // write it again.
    const QSignalBlocker blocker(cb_encoderAverage);
    QString value;
    try {
        value = m_featureManager.GetStringValue("EncoderAverage");
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
        return;
    }
    if (!keyExistsInMap(value, m_encoderAverageEntries)) {
        logError("Error in configure encoder average value in plugin");
    }
    cb_encoderAverage->setCurrentText(m_encoderAverageEntries.value(value));
}

// ------------------------------------------------------------------ encoder panel

void LineTriggerWidget::keepCurrentItemsInEncoderSourceCBDifferent()
{
    // Changing the rows is not a choice by the user, so neither box may signal while this runs.
    const QSignalBlocker blockerA(cb_encoderSourceA);
    const QSignalBlocker blockerB(cb_encoderSourceB);
    // Greys out in one box the entry that the other box is using. The cast gives null for a model
    // of another type, and the box then stays as it is.
    const auto keepApart = [](QComboBox* box, const QString& used) {
        auto* model = qobject_cast<QStandardItemModel*>(box->model());
        if (model == nullptr) {
            return;
        }
        for (int row = 0; row < model->rowCount(); ++row) {
            QStandardItem* item = model->item(row);
            // "Off" may stand in both boxes.
            item->setEnabled(item->text() != used || containsCi(used, "off"));
        }
    };
    keepApart(cb_encoderSourceA, cb_encoderSourceB->currentText());
    keepApart(cb_encoderSourceB, cb_encoderSourceA->currentText());
}

void LineTriggerWidget::onEncoderSourceChanged(QComboBox* box, QComboBox* other, const QString& feature,
                                               const QString& text)
{
    // Runs before the checks, so the greyed rows match the texts now in the boxes even if nothing
    // is written below.
    keepCurrentItemsInEncoderSourceCBDifferent();
    // The rows are disabled for this case already; this check also covers a text that was set by
    // code. One line cannot serve both encoder inputs, so nothing is written.
    if (text == other->currentText() && !containsCi(text, "off")) {
        Utils::displayDeviceErrorMessage(m_featureManager, "Failed to set data");
        return;
    }
    // Covers an empty text, for example from a cleared box: it has no entry, so the camera is left
    // alone.
    if (!valueExistsInMap(text, m_lineNames)) {
        return;
    }
    // SetValue() returns what the camera reports after the write, which the next line compares
    // with the request.
    const QString readBack = m_featureManager.SetValue(feature, getKeyByValue(text, m_lineNames));
    if (readBack != QString(text).remove(' ')) {
        Utils::displayDeviceErrorMessage(m_featureManager, "Failed to set data");
        // Not blocked: the line formats and this handler follow the camera's source.
        box->setCurrentText(m_featureManager.GetDisplayName(feature));
    }
}

void LineTriggerWidget::onEncoderSourceAChanged(const QString& text)
{
    onEncoderSourceChanged(cb_encoderSourceA, cb_encoderSourceB, "EncoderSourceA", text);
}

void LineTriggerWidget::onEncoderSourceBChanged(const QString& text)
{
    onEncoderSourceChanged(cb_encoderSourceB, cb_encoderSourceA, "EncoderSourceB", text);
}

void LineTriggerWidget::configureUIinputsignalSrcA()
{
    {
        // The blocker lives in its own block, so it covers the change of text and nothing after
        // it. As the signal does not arrive, updateLineFormat() is called by hand below.
        const QSignalBlocker blocker(cb_encoderSourceA);
        cb_encoderSourceA->setCurrentText(m_featureManager.GetDisplayName("EncoderSourceA"));
    }
    updateLineFormat();
    updateSubWidgetVisibility(cb_encoderSourceA, "EncoderSourceA");
}

void LineTriggerWidget::configureUIinputSignalSrcB()
{
    {
        const QSignalBlocker blocker(cb_encoderSourceB);
        cb_encoderSourceB->setCurrentText(m_featureManager.GetDisplayName("EncoderSourceB"));
    }
    updateLineFormat();
    updateSubWidgetVisibility(cb_encoderSourceB, "EncoderSourceB");
}

void LineTriggerWidget::fillLineFormats(QComboBox* source, QComboBox* format)
{
    // Clearing and filling the box changes its text several times. Unblocked, each change would
    // reach onLineFormatChanged() and be written to the camera.
    const QSignalBlocker blocker(format);
    const QString line = source->currentText();
    format->clear();
    // A line without an entry in the table, such as "Off" if LineSelector does not offer it,
    // leaves the format box empty. updateExternalEncoderimage() takes an empty format as a channel
    // not in use.
    format->addItems(m_lineFormatEntries[line].values());
    format->setCurrentText(m_lineFormats[line]);
}

void LineTriggerWidget::updateLineFormat()
{
    fillLineFormats(cb_encoderSourceA, cb_lineFormatA);
    fillLineFormats(cb_encoderSourceB, cb_lineFormatB);
    // Comes last because the picture depends on both format boxes.
    updateExternalEncoderimage();
}

void LineTriggerWidget::configureUILineFormat()
{
    // The camera already has this format; showing it must not write it again.
    const QSignalBlocker blockerA(cb_lineFormatA);
    const QSignalBlocker blockerB(cb_lineFormatB);
    const QString line = m_featureManager.GetDisplayName("LineSelector");
    const QString format = m_featureManager.GetDisplayName("LineFormat");
    // Kept even if neither encoder uses this line, so fillLineFormats() finds the current format
    // when the line is chosen later.
    m_lineFormats[line] = format;
    if (line == cb_encoderSourceA->currentText()) {
        cb_lineFormatA->setCurrentText(format);
        updateExternalEncoderimage();
    }
    if (line == cb_encoderSourceB->currentText()) {
        cb_lineFormatB->setCurrentText(format);
        updateExternalEncoderimage();
    }
}

void LineTriggerWidget::onLineFormatChanged(QComboBox* source, QComboBox* format, const QString& text)
{
    // Source and format box stay quiet while the camera is written, so neither slot is entered
    // again from here.
    const QSignalBlocker sourceBlocker(source);
    const QSignalBlocker formatBlocker(format);
    const QString line = source->currentText();
    // LineFormat belongs to the selected line, so the line of this encoder source must be selected
    // first. The selector is left there.
    if (m_featureManager.GetDisplayName("LineSelector") != line) {
        m_featureManager.SetValue("LineSelector", getKeyByValue(line, m_lineNames));
    }
    m_lineFormats[line] = text;
    // Searched in the entries of this very line, since each line was read with its own list of
    // formats.
    m_featureManager.SetValue("LineFormat", getKeyByValue(text, m_lineFormatEntries[line]));
    updateExternalEncoderimage();
}

void LineTriggerWidget::onLineFormatAChanged(const QString& text)
{
    onLineFormatChanged(cb_encoderSourceA, cb_lineFormatA, text);
}

void LineTriggerWidget::onLineFormatBChanged(const QString& text)
{
    onLineFormatChanged(cb_encoderSourceB, cb_lineFormatB, text);
}

void LineTriggerWidget::updateExternalEncoderimage()
{
    // Outside the encoder mode the format boxes are disabled: no picture.
    const QString formatA = cb_lineFormatA->isEnabled() ? cb_lineFormatA->currentText() : QString();
    const QString formatB = cb_lineFormatB->isEnabled() ? cb_lineFormatB->currentText() : QString();
    QString left;
    QString right;
    // Both channels in use: a picture exists if both are single ended or both are RS422. For a
    // mixed pair both names stay empty, and the label is hidden at the end.
    if (!formatA.isEmpty() && !formatB.isEmpty()) {
        if (containsCi(formatA, "single ended") && containsCi(formatB, "single ended")) {
            left = ":/encoder2ChannelSingleEndedLeft.svg";
            right = ":/encoder2ChannelRight.svg";
        } else if (containsCi(formatA, "rs422") && containsCi(formatB, "rs422")) {
            left = ":/encoder2ChannelDifferentialLeft.svg";
            right = ":/encoder2ChannelRight.svg";
        }
    } else if (!formatA.isEmpty() || !formatB.isEmpty()) {
        // Just one channel has a format, and it does not matter which: the picture is chosen by
        // the one that is set.
        const QString format = formatA.isEmpty() ? formatB : formatA;
        // Set for any format. With "no connect" the left half stays empty, and the check below
        // then shows no picture.
        right = ":/encoder1ChannelRight.svg";
        if (containsCi(format, "single ended")) {
            left = ":/encoder1ChannelSingleEndedLeft.svg";
        } else if (!containsCi(format, "no connect")) {
            left = ":/encoder1ChannelDifferentialLeft.svg";
        }
    }
    // The picture is made of two halves and shown only if both were chosen; otherwise an earlier
    // one is removed.
    if (!left.isEmpty() && !right.isEmpty()) {
        showSvg(left, right, m_svgWidth, l_svgView);
        l_svgView->show();
    } else {
        l_svgView->clear();
        l_svgView->hide();
    }
}

// ------------------------------------------------------------------ tables

bool LineTriggerWidget::valueExistsInMap(const QString& text, const std::map<QString, QString>& map)
{
    // The keys are camera names and the values shown texts, so a search by text has to go through
    // all entries. This overload serves the fixed line names, the next one the entries read from
    // the camera.
    for (const auto& entry : map) {
        if (entry.second == text) {
            return true;
        }
    }
    return false;
}

bool LineTriggerWidget::valueExistsInMap(const QString& text, const QMap<QString, QString>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value() == text) {
            return true;
        }
    }
    return false;
}

bool LineTriggerWidget::keyExistsInMap(const QString& text, const std::map<QString, QString>& map)
{
    // Looks for the camera's name, not for the shown text, and the whole name must match.
    return map.find(text) != map.end();
}

bool LineTriggerWidget::keyExistsInMap(const QString& text, const QMap<QString, QString>& map)
{
    return map.contains(text);
}

QString LineTriggerWidget::getKeyByValue(const QString& text, const std::map<QString, QString>& map)
{
    // The first match in key order is returned, which is unambiguous as long as no two entries
    // share a text; the line names built in the constructor are all different.
    for (const auto& entry : map) {
        if (entry.second == text) {
            return entry.first;
        }
    }
    return QString();
}

QString LineTriggerWidget::getKeyByValue(const QString& text, const QMap<QString, QString>& map)
{
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (it.value() == text) {
            return it.key();
        }
    }
    // A null string means that no entry has this text. valueExistsInMap() tells this beforehand
    // where a caller has to know.
    return QString();
}
