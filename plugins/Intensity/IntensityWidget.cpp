/*
 * Edits a brightness and contrast table per colour channel and a three-way gamma choice. The
 * values lie behind camera selectors, so the methods note the current selector entry, select their
 * own, read or write, and put the noted entry back; configureGammaEnable alone takes the selector
 * as it finds it. User edits reach the camera through the signals wired in connectSignals.
 * Reported changes return through updateInit, which refreshes the table with signals blocked, so
 * that values read from the camera are not written back as edits.
 */
#include "IntensityWidget.h"

#include "PluginLog.h"
#include "SvgView.h"
#include "Utils.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>

#include <cmath>

namespace {

const QString kEnable = QStringLiteral("BrightnessContrastEnable");
const QString kChannelSelector = QStringLiteral("BrightnessContrastChannelSelector");
const QString kOffset = QStringLiteral("BrightnessContrastOffset");
const QString kContrast = QStringLiteral("BrightnessContrastGain");
const QString kGamma = QStringLiteral("Gamma");
const QString kLutSelector = QStringLiteral("LUTSelector");
const QString kLutEnable = QStringLiteral("LUTEnable");

// The gamma values that stand for the options without a value of their own.
constexpr double kNoGamma = 1.0;
constexpr double kSrgbGamma = 0.1;

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Digital numbers of an 8-bit scale, the fraction cut off toward zero.
QString digitalNumbers(double fraction) { return QString::number(static_cast<long long>(std::trunc(fraction * 255))); }

} // namespace

IntensityWidget::IntensityWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                                 QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_features(std::make_unique<FeatureManager>(features)),
      m_host(host)
{
    setupUi(this);
    m_requiredFeatures = QStringList{kGamma, kEnable, kContrast, kOffset, kLutEnable};
    // Ranges and start values are set before any signal is connected. In the other order a changed
    // range could move a box's value and send it to the camera as a user edit. connectSignals also
    // needs the button group made here.
    setupUiInternal();
    connectSignals();
}

IntensityWidget::~IntensityWidget() = default;

void IntensityWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

void IntensityWidget::select(const QString& selector, const QString& entry)
{
    // A refused entry leaves the selector on another channel or table, which
    // must not be read or written instead.
    const QString held = m_features->SetValue(selector, entry);
    if (held != entry) {
        throw KYR::InvalidValueException("Feature " + selector.toStdString() + " did not take the entry " +
                                         entry.toStdString() + " (it holds " + held.toStdString() + ")");
    }
}

// ------------------------------------------------------------------ construction

void IntensityWidget::setupUiInternal()
{
    // One try block covers the whole setup, so the first exception skips everything after it.
    // Views that were not reached stay null, which is why updateInit tests them before use.
    try {
        m_gammaGroup = new QButtonGroup(this);
        m_gammaGroup->addButton(rb_disableGamma);
        m_gammaGroup->addButton(rb_enableSrgbGamma);
        m_gammaGroup->addButton(rb_enableCustomGamma);
        // Exclusive means that checking one option unchecks the other, so exactly one branch
        // applies in toggleGammaRadiobuttons.
        m_gammaGroup->setExclusive(true);

        m_enableView = std::make_unique<CheckBox>(chb_enableBrightnessContrast, *m_features, kEnable,
                                                  std::vector<QWidget*>{gb_brightnessContrast}, false, "Enable", true);
        m_gammaView = std::make_unique<DoubleSpinBox>(
            dsb_gammaVal, *m_features, kGamma,
            std::vector<QWidget*>{rb_enableCustomGamma, rb_enableSrgbGamma, rb_disableGamma}, false, 0.1, 0);
        m_contrastView = std::make_unique<DoubleSpinBox>(
            dsb_contrast, *m_features, kContrast,
            std::vector<QWidget*>{dsb_contrastR, dsb_contrastB, dsb_contrastG, le_DN_B, le_DN_G, le_DN_R}, false, 0.1,
            0);
        m_brightnessView = std::make_unique<DoubleSpinBox>(
            dsb_bright, *m_features, kOffset,
            std::vector<QWidget*>{dsb_brightR, dsb_brightB, dsb_brightG, le_DN_B, le_DN_G, le_DN_R}, false, 0.05, 0);
        m_channelView =
            std::make_unique<ComboBox>(cb_channel, *m_features, kChannelSelector, std::vector<QWidget*>{}, false);

        // The hidden controls carry the features' ranges and steps; the
        // enable switch and the gamma value come up with the first refresh.
        if (m_features->Exists(kContrast)) {
            m_contrastView->init();
        }
        if (m_features->Exists(kOffset)) {
            m_brightnessView->init();
        }
        if (m_features->Exists(kChannelSelector)) {
            m_channelView->init();
        }

        // The camera's offset is a fraction, while the table shows whole percent. A maximum of 1
        // becomes 100 and a step of 0.05 becomes 5. The limits are copied from dsb_bright, so its
        // init() has to run first.
        for (QDoubleSpinBox* box : {dsb_brightR, dsb_brightG, dsb_brightB}) {
            box->setMaximum(dsb_bright->maximum() * 100);
            box->setMinimum(dsb_bright->minimum() * 100);
            box->setSingleStep(dsb_bright->singleStep() * 100);
            box->setDecimals(0);
        }
        // Contrast is shown in the camera's own unit, so range and step are taken over unscaled.
        for (QDoubleSpinBox* box : {dsb_contrastR, dsb_contrastG, dsb_contrastB}) {
            box->setMaximum(dsb_contrast->maximum());
            box->setMinimum(dsb_contrast->minimum());
            box->setSingleStep(dsb_contrast->singleStep());
        }

        // The cells are filled after the ranges are set, because a spin box clamps a value to the
        // range it has at that moment.
        initBrightnessTableB();
        initBrightnessTableG();
        initBrightnessTableR();
        initContrastTableB();
        initContrastTableG();
        initContrastTableR();

        gb_comboCh->hide();
    } catch (const std::exception&) {
        // The controls built so far stay.
    }
}

void IntensityWidget::connectSignals()
{
    connect(chb_enableBrightnessContrast, &QCheckBox::stateChanged, this,
            [this](int state) { enableBrighntnessContrastGroupBox(state); });
    // The group is null only if setup failed before creating it; the remaining connections are
    // still made.
    if (m_gammaGroup != nullptr) {
        connect(m_gammaGroup, qOverload<QAbstractButton*, bool>(&QButtonGroup::buttonToggled), this,
                [this](QAbstractButton*, bool) { toggleGammaRadiobuttons(); });
    }
    connect(dsb_brightR, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onBrightnessRChanged(value); });
    connect(dsb_brightG, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onBrightnessGChanged(value); });
    connect(dsb_brightB, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onBrightnessBChanged(value); });
    connect(dsb_contrastR, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onContrastRValueChanged(value); });
    connect(dsb_contrastG, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onContrastGValueChanged(value); });
    connect(dsb_contrastB, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { onContrastBValueChanged(value); });
}

void IntensityWidget::enableBrighntnessContrastGroupBox(int state)
{
    // A partially checked box counts as off here, since only Qt::Checked enables the table.
    gb_brightnessContrastRGB->setEnabled(state == Qt::Checked);
}

// ------------------------------------------------------------------ brightness and contrast

void IntensityWidget::saveBrightnessSelector()
{
    // The entry is kept in m_savedChannel until restoreBrightnessSelector writes it back. There is
    // one slot, so save and restore pairs must not be nested. A failed read is logged and not
    // passed on to the caller.
    try {
        m_savedChannel = m_features->GetStringValue(kChannelSelector);
    } catch (const std::exception& e) {
        if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
            host->MessageLog(PlugInHostLogError,
                             "Error in getting the feature value \"" + kChannelSelector + "\". Error: " + what(e));
        }
    }
}

void IntensityWidget::restoreBrightnessSelector()
{
    try {
        m_features->SetValue(kChannelSelector, m_savedChannel);
    } catch (const std::exception& e) {
        // MessageLog belongs to PlugInHostInterface1, so a host without that interface gets no
        // message.
        if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
            host->MessageLog(PlugInHostLogError,
                             "Error in setting the feature value \"" + kChannelSelector + "\". Error: " + what(e));
        }
    }
}

// Updates the digital number field before the camera write, so the field shows the edit even if
// the write fails. For 50 percent the fraction is 0.5, times 255 gives 127.5, and the field shows
// 127.
void IntensityWidget::onBrightnessChanged(const Channel& channel, double percent)
{
    channel.digitalNumbers->setText(digitalNumbers(percent / 100));
    setValFromBrightnessTable(channel);
}

// Takes the percentage from the channel's box and writes it as a fraction. With 25 in the red box
// it selects "Red", writes 0.25 to the offset feature and returns the selector to the noted entry.
// A refused channel makes select throw before the offset is written, so no other channel receives
// the value.
void IntensityWidget::setValFromBrightnessTable(const Channel& channel)
{
    try {
        saveBrightnessSelector();
        const double percent = channel.brightness->value();
        select(kChannelSelector, channel.entry);
        m_features->SetValue(kOffset, percent / 100);
        restoreBrightnessSelector();
    } catch (const std::exception& e) {
        logError("Error in setting the brightness of the channel " + QString(channel.entry) + ". Error: " + what(e));
    }
}

// Works like setValFromBrightnessTable, but writes the value it is given without the percent
// scaling.
void IntensityWidget::onContrastValueChanged(const Channel& channel, double contrast)
{
    try {
        saveBrightnessSelector();
        select(kChannelSelector, channel.entry);
        m_features->SetValue(kContrast, contrast);
        restoreBrightnessSelector();
    } catch (const std::exception& e) {
        logError("Error in setting the contrast of the channel " + QString(channel.entry) + ". Error: " + what(e));
    }
}

void IntensityWidget::initBrightnessTable(const Channel& channel)
{
    // setValue would otherwise emit valueChanged. Once the signals are connected, that would write
    // the value just read back to the camera, rounded to whole percent.
    const QSignalBlocker blocker(channel.brightness);
    try {
        saveBrightnessSelector();
        select(kChannelSelector, channel.entry);
        // Must follow select, because the offset read is that of the selected channel. An offset
        // of 0.25 gives 25 in the box and 63 in the digital number field, 63.75 with the fraction
        // cut off.
        const double offset = m_features->GetValue(kOffset);
        channel.brightness->setValue(offset * 100);
        channel.digitalNumbers->setText(digitalNumbers(offset));
        restoreBrightnessSelector();
    } catch (const std::exception&) {
        // A cell the camera cannot fill keeps its start value.
    }
}

void IntensityWidget::initContrastTable(const Channel& channel)
{
    const QSignalBlocker blocker(channel.contrast);
    try {
        saveBrightnessSelector();
        select(kChannelSelector, channel.entry);
        channel.contrast->setValue(m_features->GetValue(kContrast));
        restoreBrightnessSelector();
    } catch (const std::exception&) {
        // A cell the camera cannot fill keeps its start value.
    }
}

// Reads all three channels under a single save and restore of the selector. It serves offset and
// contrast changes alike, so a change of either refreshes the whole table.
void IntensityWidget::updateTableContrastBrightness()
{
    // The blockers live until the method returns, so the boxes stay silent during the visibility
    // updates too and are released even when a read throws.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QDoubleSpinBox* box : {dsb_contrastR, dsb_contrastG, dsb_contrastB, dsb_brightR, dsb_brightG, dsb_brightB}) {
        blockers.push_back(std::make_unique<QSignalBlocker>(box));
    }
    try {
        saveBrightnessSelector();
        for (const Channel& channel : {red(), green(), blue()}) {
            // A channel the camera does not take now shows nothing of another.
            if (m_features->SetValue(kChannelSelector, channel.entry) != channel.entry) {
                continue;
            }
            channel.contrast->setValue(m_features->GetValue(kContrast));
            const double offset = m_features->GetValue(kOffset);
            channel.brightness->setValue(offset * 100);
            // Here the number keeps its fraction, up to six significant digits: an offset of 0.25
            // shows 63.75, where an edit of the box shows 63.
            channel.digitalNumbers->setText(QString::number(255 * offset, 'g', 6));
        }
        for (const Channel& channel : {red(), green(), blue()}) {
            updateSubWidgetVisibility(channel.contrast, kContrast);
            updateSubWidgetVisibility(channel.brightness, kOffset);
        }
        restoreBrightnessSelector();
    } catch (const std::exception&) {
        // The refresh ends here; the next reported change repeats it.
    }
}

void IntensityWidget::configureInputImages()
{
    // Fixes the view to the picture's size at the given width. The height follows from the
    // picture's proportions, so nothing needs scrolling.
    const auto place = [](SvgView* view, const QString& path, int width) {
        view->openFile(path, width);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFixedSize(QPixmap(path).scaledToWidth(width).size());
    };
    m_brightnessPicture = new SvgView(this);
    svgViewHolder->layout()->addWidget(m_brightnessPicture);
    place(m_brightnessPicture, ":/intensity01.svg", m_brightnessPictureWidth);
    m_gammaPicture = new SvgView(this);
    svgViewHolder_2->layout()->addWidget(m_gammaPicture);
    place(m_gammaPicture, ":/intensity02.svg", m_gammaPictureWidth);
}

void IntensityWidget::updateInit()
{
    // Feature names are compared without regard to case, so a name reported in other letter case
    // still matches.
    const auto changed = [this](const QString& name) { return m_changedFeatures.contains(name, Qt::CaseInsensitive); };
    if (changed(kEnable) && m_enableView) {
        m_enableView->update();
        enableBrighntnessContrastGroupBox(chb_enableBrightnessContrast->checkState());
        // The pictures are built with the first reported change of the enable feature and kept;
        // the flag prevents a second pair of views in the layouts.
        if (!m_picturesShown) {
            configureInputImages();
            m_picturesShown = true;
        }
    }
    if (changed(kGamma) && m_gammaView) {
        m_gammaView->update();
        // Runs after the gamma view's update, because the option is derived from the value in
        // dsb_gammaVal.
        configureRadioButtons();
    }
    if (changed(kOffset) || changed(kContrast)) {
        updateTableContrastBrightness();
        try {
            Utils::updateWidgetVisibility(m_features.get(), kContrast, dsb_contrastR,
                                          {dsb_contrastB, dsb_contrastG, le_DN_B, le_DN_G, le_DN_R});
            Utils::updateWidgetVisibility(m_features.get(), kOffset, dsb_brightR,
                                          {dsb_brightB, dsb_brightG, le_DN_B, le_DN_G, le_DN_R});
        } catch (const std::exception& e) {
            logError("Error in updating the brightness and contrast table. Error: " + what(e));
        }
    }
    if (changed(kLutEnable)) {
        configureGammaEnable();
    }
}

// ------------------------------------------------------------------ gamma correction

void IntensityWidget::saveLUTSelectorVal()
{
    // The counterpart of saveBrightnessSelector for the tables: m_savedLut holds the entry until
    // restoreLUTSelectorVal, again with room for one value only.
    try {
        m_savedLut = m_features->GetStringValue(kLutSelector);
    } catch (const std::exception& e) {
        logError("Error in reading the \"LUTSelector\" feature value. Error: " + what(e));
    }
}

void IntensityWidget::restoreLUTSelectorVal()
{
    try {
        m_features->SetValue(kLutSelector, m_savedLut);
    } catch (const std::exception& e) {
        logError("Error in restoring the \"LUTSelector\" feature value. Error: " + what(e));
    }
}

// Choosing another option toggles two buttons, one off and one on, so this runs twice for one
// choice. It therefore reads the state of the buttons instead of the signal's arguments, and the
// second run finds the table switch already set.
void IntensityWidget::toggleGammaRadiobuttons()
{
    try {
        saveLUTSelectorVal();
        // LUTEnable acts on the selected table, so the gamma table has to be selected before the
        // switch is read or written.
        select(kLutSelector, kGamma);
        if (rb_disableGamma->isChecked()) {
            if (m_features->GetValue(kLutEnable) != 0) {
                m_features->SetValue(kLutEnable, 0.0);
            }
            // Switching off also resets the gamma to 1.0. Otherwise configureRadioButtons would
            // see a value other than 1.0 and turn the correction on again.
            m_features->SetValue(kGamma, kNoGamma);
            dsb_gammaVal->setValue(kNoGamma);
            dsb_gammaVal->setEnabled(false);
        } else {
            if (m_features->GetValue(kLutEnable) == 0) {
                m_features->SetValue(kLutEnable, 1.0);
            }
            if (rb_enableCustomGamma->isChecked()) {
                // The camera keeps its gamma until the user edits the value.
                dsb_gammaVal->setEnabled(true);
            } else if (rb_enableSrgbGamma->isChecked()) {
                m_features->SetValue(kGamma, kSrgbGamma);
                dsb_gammaVal->setEnabled(false);
            }
        }
        restoreLUTSelectorVal();
    } catch (const std::exception& e) {
        logError("Error in applying the gamma correction option. Error: " + what(e));
    }
}

void IntensityWidget::configureRadioButtons()
{
    if (m_gammaGroup == nullptr) {
        return;
    }
    // Checking a button below would otherwise emit buttonToggled and run toggleGammaRadiobuttons,
    // which writes to the camera. Blocking the group silences its signals only; the buttons still
    // exclude each other.
    const bool wasBlocked = m_gammaGroup->blockSignals(true);
    try {
        const double gamma = dsb_gammaVal->value();
        saveLUTSelectorVal();
        select(kLutSelector, kGamma);
        // Derives the option from the shown gamma: 0.1 selects sRGB, 2.2 selects custom and 1.0
        // selects disabled. The second condition keeps a custom choice whose value is 1.0; without
        // it the option would jump to disabled as soon as the user passed that value.
        if (gamma != kNoGamma || rb_enableCustomGamma->isChecked()) {
            if (m_features->GetValue(kLutEnable) == 0) {
                m_features->SetValue(kLutEnable, 1.0);
            }
            if (gamma == kSrgbGamma) {
                rb_enableSrgbGamma->setChecked(true);
                dsb_gammaVal->setEnabled(false);
            } else {
                rb_enableCustomGamma->setChecked(true);
                dsb_gammaVal->setEnabled(true);
            }
        } else {
            // The table switch is brought in line with the option, and written only when it
            // differs.
            if (m_features->GetValue(kLutEnable) != 0) {
                m_features->SetValue(kLutEnable, 0.0);
            }
            rb_disableGamma->setChecked(true);
            dsb_gammaVal->setEnabled(false);
        }
        restoreLUTSelectorVal();
    } catch (const std::exception&) {
        // The options stay as they are until the next reported change.
    }
    // Placed after the catch, so the group gets its earlier blocking state back when a camera call
    // has thrown as well.
    m_gammaGroup->blockSignals(wasBlocked);
}

void IntensityWidget::configureGammaEnable()
{
    // Both blockers keep the changes below from emitting buttonToggled and valueChanged. A null
    // group is allowed, since QSignalBlocker accepts a null pointer.
    const QSignalBlocker groupBlocker(m_gammaGroup);
    const QSignalBlocker valueBlocker(dsb_gammaVal);
    try {
        // Only while the gamma table is the selected one.
        if (m_features->GetStringValue(kLutSelector) != kGamma) {
            return;
        }
        // A table switched off on the camera means no gamma, so value, option and box all go to
        // 1.0 and disabled.
        if (m_features->GetValue(kLutEnable) == 0) {
            m_features->SetValue(kGamma, kNoGamma);
            rb_disableGamma->setChecked(true);
            dsb_gammaVal->setValue(kNoGamma);
            dsb_gammaVal->setEnabled(false);
        } else if (!rb_enableCustomGamma->isChecked() && !rb_enableSrgbGamma->isChecked()) {
            rb_enableSrgbGamma->setChecked(true);
            m_features->SetValue(kGamma, kSrgbGamma);
            dsb_gammaVal->setValue(kSrgbGamma);
        }
    } catch (const std::exception&) {
        // The options stay as they are until the next reported change.
    }
}
