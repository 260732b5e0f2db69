/*
 * Shows and edits the image format features of a camera in one tab. User edits run through the
 * handlers, which write the pixel format and colour filter or log what became of width and offset.
 * Camera changes arrive as names in m_changedFeatures, and updateInit refreshes the controls that
 * depend on them. It also stores lastWidth and lastOffsetX, the old values in the handlers'
 * messages, while currentPixelFormat is the entry to fall back on when a selection is refused.
 * Set-up may stop halfway, so refresh code has to cope with null controls.
 */
#include "ImageFormatWidget.h"

#include "InfoIcon.h"
#include "NumberConversion.h"
#include "SvgView.h"
#include "Utils.h"
#include "VelmarinthCamera.h"

#include "core/Log.h"

#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSvgRenderer>

using PluginNumbers::toInt;

namespace {

const char* const kMessagePrefix = "[Acquisition control: Image Format] ";
const char* const kRoiPicture = ":/ImageSize.svg";

// Reads the exception text as UTF-8, so that characters outside ASCII survive in the log.
QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

QString offsetYInfo()
{
    // The first two literals have no comma between them and form one entry, so the join gives five
    // lines. By this text the step grows with the value: 10000 lies on the step-2 grid that starts
    // at 8192, but 10001 does not.
    return QStringList{
        "Feature \"TriggerDelayLines\" (OffsetY) is only available when frame triggering is configered to "
        "FrameStart or FrameActive.",
        " The accuracy of trigger delay lines is limited and depends on the selected value:",
        " [0, 8191] step 1",
        " [8192, 16383] step 2",
        " [16384, 32764] step 4"}
        .join('\n');
}

} // namespace

ImageFormatWidget::ImageFormatWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent), m_featureManager(features), m_host(host)
{
    // Must run first, because it makes the child widgets (sb_, cb_, le_ and the rest) that
    // setupUiInternal wraps and connects.
    setupUi(this);
    // Holds the same names that updateInit tests. When a control for a further feature is added,
    // keep the two in step.
    m_requiredFeatures = QStringList{"PixelFormat",       "TimeDelayIntegration",     "BinningHorizontal",
                                     "SensorWidth",       "DecimationHorizontalFloat", "OffsetX",
                                     "TriggerDelayLines", "Width",                    "WidthMax",
                                     "Height",            "TriggerMode",              "TriggerSelector",
                                     "PixelColorFilter",  "ColorTransformationEnable"};
    setupUiInternal();
}

ImageFormatWidget::~ImageFormatWidget() = default;

void ImageFormatWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

void ImageFormatWidget::messageLog(const QString& text)
{
    // The message log belongs to an extended host interface. With a host that does not implement
    // it the cast gives null and the text is dropped without an error.
    if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
        host->MessageLog(PlugInHostLogInfo, kMessagePrefix + text);
    }
}

void ImageFormatWidget::updateControl(FeatureView* control)
{
    // Controls after a failed set-up step were never made.
    if (control != nullptr) {
        // Refresh code passes the raw pointer of a control here without testing it first, which
        // lets updateInit run after an incomplete set-up.
        control->update();
    }
}

// ------------------------------------------------------------------ set-up

void ImageFormatWidget::setupUiInternal()
{
    // Shared by the catch blocks below. A failed step logs this text and, up to the last one,
    // returns, so later controls stay null and later signals unconnected. The tab itself remains
    // usable for whatever was set up before.
    const QString failure = "Error in initializing the \"Image Format Widget\" plugin widget";
    try {
        // Fills both combo boxes before their signals are connected further down. In the other
        // order, filling them would run the handlers and write to the camera during set-up.
        initializeCBPixelFormat();

        // Qt owns the view through its parent, so it is not deleted by hand. Adding it to the
        // layout moves it under roiSizeImage, whose layout must already exist at this point.
        roiView = new SvgView(this);
        roiSizeImage->layout()->addWidget(roiView);

        InfoIcon* icon = Utils::addInfoIconToWidget(
            cb_PixelFormat, "Selecting Mono8 will influence \"Width\" and \"GainControlRegionWidth\" features.");
        // Stored under its combo box, which is how onPixelFormatChanged finds the icon again. It
        // starts hidden and appears only when that handler meets Mono8 on a camera with a colour
        // filter.
        infoIcons.insert(cb_PixelFormat, icon);
        Utils::hideInfoIcon(icon);

        Utils::setInvisibleIfFeatureNotExisting(&m_featureManager, "PixelFormat", cb_PixelFormat,
                                                widgetsvec({gb_PixelFormat}));

        m_timeDelayIntegration = std::make_unique<SpinBox>(sb_VerticalBinningNumPixels, m_featureManager,
                                                           "TimeDelayIntegration", widgetsvec({gb_VerticalBinning}),
                                                           false, true);
        m_timeDelayIntegration->setInfoIfNotAvailable("Feature \"TimeDelayIntegration\" (number of vertical binning "
                                                      "pixels) is only available for Mono cameras!");
        m_timeDelayIntegration->update();

        m_binningHorizontal = std::make_unique<LogSpinBox>(sb_HorizBinningNumPixels, m_featureManager,
                                                           "BinningHorizontal", widgetsvec({gb_HorizBinning}), false,
                                                           true);
        m_binningHorizontal->setGeneralInfo("Modifies the \"Width\" and \"OffsetX\" features value when changed!");

        m_sensorWidth = std::make_unique<LineEdit>(le_SensorWidth, m_featureManager, "SensorWidth",
                                                   std::vector<QWidget*>(), true);

        m_scaleFactor = std::make_unique<DoubleSpinBox>(dsb_ScaleFactor, m_featureManager, "DecimationHorizontalFloat",
                                                        widgetsvec({gb_HorizScaling}), false, 0.1, 0);
        m_scaleFactor->setGeneralInfo("Modifies the \"Width\" and \"OffsetX\" features value when changed!");
        m_scaleFactor->setInfoIfNotAvailable(
            "Feature \"DecimationHorizontalFloat\" is not available for this camera type.");

        m_maxImageWidth = std::make_unique<LineEdit>(le_MaxImageWidth, m_featureManager, "WidthMax",
                                                     std::vector<QWidget*>(), true);
        m_widthBeforeScaling = std::make_unique<LineEdit>(le_ImageWidthBefScale, m_featureManager, "SensorWidth",
                                                          std::vector<QWidget*>(), true);
        // Gets its text from scaledValue instead of the plain feature, so it depends on two
        // features: SensorWidth and DecimationHorizontalFloat. That is why updateInit refreshes it
        // when either one changes. The lambda captures this, which holds because the control is a
        // member of the widget.
        m_widthAfterScaling = std::make_unique<LineEdit>(
            le_ImageWidthAfterScale, m_featureManager, "SensorWidth", [this] { return scaledValue("SensorWidth"); },
            std::vector<QWidget*>(), true);
        m_offsetBeforeScaling = std::make_unique<LineEdit>(le_offsetBfrScaling, m_featureManager, "OffsetX",
                                                           std::vector<QWidget*>(), true);
        m_offsetAfterScaling = std::make_unique<LineEdit>(
            le_offsetAftrScaling, m_featureManager, "OffsetX", [this] { return scaledValue("OffsetX"); },
            std::vector<QWidget*>(), true);

        m_offsetX = std::make_unique<SpinBox>(sb_OffsetX, m_featureManager, "OffsetX",
                                              widgetsvec({offsetContainer, roiSizeImage}), false, true);

        // The vertical offset of the tab is the trigger delay of the camera: the box named OffsetY
        // reads and writes TriggerDelayLines, and updateInit has to watch that name.
        m_offsetY = std::make_unique<SpinBox>(sb_OffsetY, m_featureManager, "TriggerDelayLines",
                                              widgetsvec({lbl_offsetY}), false, false);
        // Without a frame trigger the delay has no meaning.
        m_offsetY->setEnabledCondition([this] { return !Velmarinth::Camera::isInFreerun(m_featureManager); });
        m_offsetY->setInfoIfNotAvailable(offsetYInfo());

        m_width = std::make_unique<SpinBox>(sb_Width, m_featureManager, "Width", std::vector<QWidget*>(), false, true);

        m_height =
            std::make_unique<SpinBox>(sb_Height, m_featureManager, "Height", std::vector<QWidget*>(), false, true);
        m_height->setGeneralInfo("Can only be modified if frame trigger mode is set to \"frame start\". For \"frame "
                                 "active\", the image height is determined by the signal.");

        connect(sb_OffsetY, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImageFormatWidget::onOffsetYChanged);
    } catch (const std::exception& e) {
        logError(failure + what(e));
        return;
    }
    try {
        connect(m_binningHorizontal->getSpinBox(), QOverload<int>::of(&QSpinBox::valueChanged), this,
                &ImageFormatWidget::onBinningHorizontalChanged);
    } catch (const std::exception& e) {
        logError(failure + what(e));
        return;
    }
    try {
        connect(sb_VerticalBinningNumPixels, QOverload<int>::of(&QSpinBox::valueChanged), this,
                &ImageFormatWidget::onBinningVerticalChanged);
    } catch (const std::exception& e) {
        logError(failure + what(e));
        return;
    }
    try {
        // The cast cuts off the fraction, 1.5 becoming 1, but the handler ignores its argument and
        // reads the new width and offset from the camera, so nothing is lost by it.
        connect(dsb_ScaleFactor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this](double value) { onBinningHorizontalChanged(static_cast<int>(value)); });
    } catch (const std::exception& e) {
        logError(failure + what(e));
        return;
    }
    try {
        connect(cb_PixelFormat, &QComboBox::currentTextChanged, this, &ImageFormatWidget::onPixelFormatChanged);
    } catch (const std::exception& e) {
        logError(failure + what(e));
        return;
    }
    try {
        connect(cb_colorFilter, &QComboBox::currentTextChanged, this, &ImageFormatWidget::onColorFilterChanged);
    } catch (const std::exception& e) {
        logError(failure + what(e));
    }
}

void ImageFormatWidget::initializeCBPixelFormat()
{
    // Everything is read from the camera before the first entry is added. If a read throws, both
    // boxes stay empty and the exception ends the set-up in setupUiInternal.
    cb_PixelFormat->clear();
    cb_colorFilter->clear();
    const QStringList formats = m_featureManager.GetAvailableEnumEntries("PixelFormat");
    const QString format = m_featureManager.GetStringValue("PixelFormat");
    const QStringList filters = m_featureManager.GetAvailableEnumEntries("PixelColorFilter");
    const QString filter = m_featureManager.GetStringValue("PixelColorFilter");
    cb_PixelFormat->addItems(formats);
    cb_colorFilter->addItems(filters);
    cb_PixelFormat->setCurrentText(format);
    cb_colorFilter->setCurrentText(filter);
    // First fallback entry: until a selection has been accepted, a refused one returns the box to
    // the format the camera had at start.
    currentPixelFormat = format;
}

QString ImageFormatWidget::scaledValue(const QString& feature)
{
    // Divides the feature by the horizontal scale factor: a SensorWidth of 4096 with a factor of 2
    // gives "2048". Without the DecimationHorizontalFloat feature the value is returned unscaled.
    // Any failed read gives an empty string instead of an exception, so the field is simply blank.
    try {
        double value = m_featureManager.GetValue(feature);
        if (m_featureManager.Exists("DecimationHorizontalFloat")) {
            const double factor = m_featureManager.GetValue("DecimationHorizontalFloat");
            // A factor of 0 scales to nothing that could be shown.
            if (factor == 0) {
                return QString();
            }
            value /= factor;
        }
        return QString::number(static_cast<qlonglong>(PluginNumbers::toInt64(value)));
    } catch (const std::exception&) {
        return QString();
    }
}

// ------------------------------------------------------------------ handlers

void ImageFormatWidget::onPixelFormatChanged(const QString& text)
{
    try {
        // The icon is missing from the map if set-up stopped before adding it. The test matters
        // because the refresh methods call this handler directly, without a connected signal.
        if (InfoIcon* icon = infoIcons.value(cb_PixelFormat, nullptr)) {
            if (m_featureManager.Exists("PixelColorFilter") && text == "Mono8") {
                Utils::showInfoIcon(icon);
            } else {
                Utils::hideInfoIcon(icon);
            }
        }
        // SetValue returns the value that the camera holds afterwards. Only if this equals the
        // request is the selection accepted and remembered as the new fallback; otherwise the box
        // goes back to currentPixelFormat and the user is warned.
        const QString readBack = m_featureManager.SetValue("PixelFormat", text);
        if (readBack == text) {
            currentPixelFormat = text;
            return;
        }
        {
            // Without the blocker, putting the old entry back would call this handler again and
            // write to the camera a second time. The block ends before the message box opens,
            // since that waits for the user and the combo box should have its signals back by
            // then.
            const QSignalBlocker blocker(cb_PixelFormat);
            cb_PixelFormat->setCurrentText(currentPixelFormat);
        }
        QMessageBox::warning(this, "Setting value failed", "The selected pixel format " + text + " is not available.",
                             QMessageBox::Ok);
    } catch (const std::exception& e) {
        logError("Error in setting the selected pixel format. Error: " + what(e));
    }
}

void ImageFormatWidget::onColorFilterChanged(const QString& text)
{
    try {
        // The filter must be written first, because the list of pixel formats is read again right
        // after it and may depend on the filter.
        m_featureManager.SetValue("PixelColorFilter", text);
        refillPixelFormats();
    } catch (const std::exception& e) {
        logError("Error in setting the selected pixel color filter. Error: " + what(e));
    }
}

void ImageFormatWidget::refillPixelFormats()
{
    // Clearing and filling a combo box changes its current text several times. Unblocked, each
    // change would reach onPixelFormatChanged, beginning with an empty text that would be written
    // as the pixel format.
    const QSignalBlocker blocker(cb_PixelFormat);
    cb_PixelFormat->clear();
    const QStringList formats = m_featureManager.GetAvailableEnumEntries("PixelFormat");
    const QString format = m_featureManager.GetStringValue("PixelFormat");
    cb_PixelFormat->addItems(formats);
    cb_PixelFormat->setCurrentText(format);
    // Called by hand because the box is silent here. It brings the info icon and
    // currentPixelFormat in line with the camera. A blocker made inside the handler restores the
    // state it found, so the outer block stays in force.
    onPixelFormatChanged(format);
}

void ImageFormatWidget::onBinningHorizontalChanged(int /*value*/)
{
    // Reports how width and offset followed a change of binning or of the scale factor, which
    // shares this handler. With lastWidth at 4096 and a camera value of 2048 the log reads "from
    // 4096 to value 2048 pixels". The old values are not replaced here; updateInit does that once
    // the camera announces the change.
    try {
        // Both features are read before the first message, so a failed read leaves an error in the
        // log and not half a report.
        const int width = toInt(m_featureManager.GetValue("Width"));
        const int offsetX = toInt(m_featureManager.GetValue("OffsetX"));
        messageLog("The image width is changed from " + QString::number(lastWidth) + " to value " +
                   QString::number(width) + " pixels");
        messageLog("The OffsetX value is changed from " + QString::number(lastOffsetX) + " to value " +
                   QString::number(offsetX) + " pixels");
    } catch (const std::exception& e) {
        logError("Error in getting the updated \"Width\" and \"OffsetX\" feature values and displaying the "
                 "difference in \"Message-Log\" widnow. Error:" +
                 what(e));
    }
}

void ImageFormatWidget::onBinningVerticalChanged(int /*value*/)
{
    // Gives the same report for vertical binning, again comparing the camera with the values
    // updateInit stored last. The messages are written even if width and offset have stayed the
    // same.
    try {
        const int width = toInt(m_featureManager.GetValue("Width"));
        const int offsetX = toInt(m_featureManager.GetValue("OffsetX"));
        messageLog("The image width is changed from " + QString::number(lastWidth) + " to value " +
                   QString::number(width) + " pixels");
        messageLog("The OffsetX value is changed from " + QString::number(lastOffsetX) + " to value " +
                   QString::number(offsetX) + " pixels");
    } catch (const std::exception& e) {
        logError(" Error:" + what(e));
    }
}

void ImageFormatWidget::onOffsetYChanged(int value)
{
    // Only logs; no feature is written from here. The signal behind it also fires when code
    // changes the value of the box, unless signals are blocked at that moment.
    messageLog("The \"TriggerDelayLines\" is modified outside the external frame trigger settings. Value: " +
               QString::number(value));
}

// ------------------------------------------------------------------ refresh

void ImageFormatWidget::configurePixelFormat()
{
    // Held for the whole method, so refilling the list does not count as a user selection.
    const QSignalBlocker blocker(cb_PixelFormat);
    try {
        const bool writable = m_featureManager.GetIsFeatureWritable("PixelFormat");
        cb_PixelFormat->setEnabled(writable);
        // The list is rebuilt only while the feature can be written. Otherwise the box is disabled
        // and keeps its entries. Both reads come before clear(), so a failed read also leaves the
        // old list in place.
        if (writable) {
            const QString format = m_featureManager.GetStringValue("PixelFormat");
            const QStringList formats = m_featureManager.GetAvailableEnumEntries("PixelFormat");
            cb_PixelFormat->clear();
            cb_PixelFormat->addItems(formats);
            cb_PixelFormat->setCurrentText(format);
            // The blocked box sends no signal, so the handler is called directly to update the
            // icon and the fallback format.
            onPixelFormatChanged(format);
        }
    } catch (const std::exception& e) {
        logError("Error in updating the \"PixelFormat\" feature in the widget." + what(e));
    }
}

void ImageFormatWidget::configureUIColorFilter()
{
    try {
        // Not blocked: a filter that differs from the shown one runs its handler.
        cb_colorFilter->setCurrentText(m_featureManager.GetStringValue("PixelColorFilter"));
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
        return;
    }
    // The refill is needed even though onColorFilterChanged does one too: that handler runs only
    // if the shown filter differed from the camera's. With an equal filter this is the only place
    // that renews the formats.
    const QSignalBlocker blocker(cb_PixelFormat);
    cb_PixelFormat->clear();
    QStringList formats;
    QString format;
    try {
        formats = m_featureManager.GetAvailableEnumEntries("PixelFormat");
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
        return;
    }
    try {
        format = m_featureManager.GetStringValue("PixelFormat");
    } catch (const std::exception& e) {
        KLOG_ERROR << e.what();
        return;
    }
    cb_PixelFormat->addItems(formats);
    cb_PixelFormat->setCurrentText(format);
    onPixelFormatChanged(format);
}

void ImageFormatWidget::configureHeightWidget()
{
    try {
        // The picture is loaded on the first call and the flag then keeps later trigger changes
        // from loading it again.
        if (!roiImageLoaded) {
            setROIDisplayImage();
            roiImageLoaded = true;
        }
        if (m_height == nullptr) {
            return;
        }
        // With a frame-active trigger the signal decides the height.
        if (m_featureManager.GetStringValue("TriggerSelector") == "FrameActive") {
            // Empties the shown text only, as a number from the box would mean nothing while the
            // signal sets the height. The else branch fills it again through update() when another
            // selector entry is chosen.
            sb_Height->clear();
            m_height->setDisabled(true);
            m_height->showInfoIcon();
        } else {
            m_height->setEnabled(true);
            m_height->hideInfoIcon(true);
            m_height->update();
        }
    } catch (const std::exception& e) {
        logError("Error in updating the pixel format value in the Datatype list of the \"Image format\" tab. Error: " +
                 what(e));
    }
}

void ImageFormatWidget::setROIDisplayImage()
{
    // The view is made during set-up and is absent if that stopped earlier.
    if (roiView == nullptr) {
        return;
    }
    roiView->openFile(kRoiPicture, roiImageWidth);
    roiView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    roiView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The picture is rendered a second time, apart from the view, only to learn its proportions. A
    // default size of 800 by 400 with a roiImageWidth of 400 would fix the view at 400 by 200.
    QSvgRenderer renderer(QString::fromLatin1(kRoiPicture));
    QPixmap picture(renderer.defaultSize());
    // A picture that could not be loaded has no valid default size, which makes the pixmap null.
    // The view then keeps its size.
    if (picture.isNull()) {
        return;
    }
    picture.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is used again; a pixmap should not be
        // scaled while a painter is still active on it.
        QPainter painter(&picture);
        renderer.render(&painter);
    }
    roiView->setFixedSize(picture.scaledToWidth(roiImageWidth, Qt::FastTransformation).size());
}

void ImageFormatWidget::updateInit()
{
    // The blocks below are independent and one name may trigger several of them. A change of
    // OffsetX, for example, refreshes the offset box, the width box and both offset fields, and
    // stores lastOffsetX. A new control needs its update under every feature its value depends on.
    const auto changed = [this](const char* name) { return m_changedFeatures.contains(QString::fromLatin1(name)); };

    if (changed("PixelFormat") || changed("ColorTransformationEnable")) {
        configurePixelFormat();
        try {
            Utils::updateWidgetVisibility(&m_featureManager, "PixelFormat", cb_PixelFormat,
                                          widgetsvec({gb_PixelFormat}));
        } catch (const std::exception& e) {
            logError("Error in configuring the pixel format into widget. Error: " + what(e));
        }
    }
    if (changed("PixelColorFilter")) {
        configureUIColorFilter();
        try {
            Utils::updateWidgetVisibility(&m_featureManager, "PixelFormat", cb_colorFilter,
                                          widgetsvec({gb_PixelFormat}));
        } catch (const std::exception& e) {
            logError("Error in configuring the pixel format into widget. Error: " + what(e));
        }
    }
    if (changed("TimeDelayIntegration")) {
        updateControl(m_timeDelayIntegration.get());
    }
    if (changed("BinningHorizontal")) {
        updateControl(m_binningHorizontal.get());
    }
    if (changed("SensorWidth")) {
        updateControl(m_sensorWidth.get());
        updateControl(m_widthBeforeScaling.get());
    }
    if (changed("SensorWidth") || changed("DecimationHorizontalFloat")) {
        updateControl(m_widthAfterScaling.get());
    }
    if (changed("DecimationHorizontalFloat")) {
        updateControl(m_scaleFactor.get());
        updateControl(m_offsetAfterScaling.get());
    }
    if (changed("OffsetX")) {
        updateControl(m_offsetX.get());
        updateControl(m_width.get());
        updateControl(m_offsetBeforeScaling.get());
        try {
            // Becomes the "from" value of the next binning message. If the read fails, the earlier
            // value is kept.
            lastOffsetX = toInt(m_featureManager.GetValue("OffsetX"));
        } catch (const std::exception& e) {
            logError("Error in getting the \"OffsetX\" value. Error: " + what(e));
        }
    }
    if (changed("DecimationHorizontalFloat") || changed("OffsetX")) {
        updateControl(m_offsetAfterScaling.get());
    }
    // Tested here and not through updateControl, because the pointer is used again for the icon.
    // TriggerMode counts as well, since the enabled condition of this control depends on the
    // trigger state.
    if ((changed("TriggerDelayLines") || changed("TriggerMode")) && m_offsetY != nullptr) {
        m_offsetY->update();
        // isVisible() is also false while a parent is hidden, so the icon is hidden too when the
        // refresh comes with the whole tab out of view.
        if (!sb_OffsetY->isVisible()) {
            m_offsetY->hideInfoIcon(false);
        }
    }
    if (changed("Width")) {
        updateControl(m_width.get());
        updateControl(m_widthBeforeScaling.get());
        try {
            // Counterpart of lastOffsetX: the width known before the next change, read by both
            // binning handlers.
            lastWidth = toInt(m_featureManager.GetValue("Width"));
        } catch (const std::exception& e) {
            logError("Error in getting the \"Width\" value. Error: " + what(e));
        }
    }
    if (changed("WidthMax")) {
        updateControl(m_maxImageWidth.get());
    }
    if (changed("Height")) {
        try {
            // With a frame-active trigger configureHeightWidget has emptied and disabled the box,
            // and an update would put a number back into it.
            if (m_featureManager.GetStringValue("TriggerSelector") != "FrameActive") {
                updateControl(m_height.get());
            }
        } catch (const std::exception& e) {
            logError("Error in getting the \"TriggerSelector\" value. Error: " + what(e));
        }
    }
    if (changed("TriggerSelector")) {
        configureHeightWidget();
    }
}

// ------------------------------------------------------------------ LUT and colour transformation

void ImageFormatWidget::saveLUTStates()
{
    // LUTEnable is read per LUTSelector entry, so the selector has to be moved through its entries
    // and set back at the end. Only entries that are switched on are stored, under the name the
    // camera returned for them.
    QString previous;
    bool selected = false;
    try {
        previous = m_featureManager.GetStringValue("LUTSelector");
        selected = true;
        for (const QString& entry : m_featureManager.GetAvailableEnumEntries("LUTSelector")) {
            const QString key = m_featureManager.SetValue("LUTSelector", entry);
            const double enabled = m_featureManager.GetValue("LUTEnable");
            if (enabled != 0) {
                lutStates[key] = enabled;
            }
        }
        m_featureManager.SetValue("LUTSelector", previous);
    } catch (const std::exception& e) {
        logError("Error in storing LUT state." + what(e));
        // Set only after the original entry was read. Without this flag a failure of that first
        // read would lead to an empty selector being written.
        if (selected) {
            try {
                // Tries to leave the camera on its original entry even after an error. A second
                // failure is ignored, as the first has been logged already.
                m_featureManager.SetValue("LUTSelector", previous);
            } catch (const std::exception&) {
            }
        }
    }
}

void ImageFormatWidget::restoreLUTStates()
{
    QString previous;
    bool selected = false;
    try {
        previous = m_featureManager.GetStringValue("LUTSelector");
        selected = true;
        // Writes back what saveLUTStates stored, selector first, because LUTEnable applies to the
        // selected entry. Entries that were off when saved are not in lutStates and are not
        // touched. The original selector entry is put back as in the saving method.
        for (auto it = lutStates.constBegin(); it != lutStates.constEnd(); ++it) {
            m_featureManager.SetValue("LUTSelector", it.key());
            m_featureManager.SetValue("LUTEnable", it.value());
        }
        m_featureManager.SetValue("LUTSelector", previous);
    } catch (const std::exception& e) {
        logError("Error in restoring LUT state." + what(e));
        if (selected) {
            try {
                m_featureManager.SetValue("LUTSelector", previous);
            } catch (const std::exception&) {
            }
        }
    }
}

void ImageFormatWidget::setColorTransformationEnable(const QString& selectorEntry, double enable)
{
    // Any value other than 0 means on and is written as 1.0. There is no try block here, unlike in
    // the LUT methods, so a failed camera access reaches the caller.
    if (enable != 0) {
        if (m_featureManager.GetStringValue("ColorTransformationSelector") != selectorEntry) {
            // An active transformation is switched off before the selector moves to another entry,
            // and switched on again after it. If the wanted entry is already selected, both steps
            // are skipped.
            if (m_featureManager.GetValue("ColorTransformationEnable") == 1) {
                m_featureManager.SetValue("ColorTransformationEnable", 0.0);
            }
            m_featureManager.SetValue("ColorTransformationSelector", selectorEntry);
        }
        m_featureManager.SetValue("ColorTransformationEnable", 1.0);
    } else {
        // The selector goes first, so that the 0 lands on the requested entry and not on the one
        // selected before.
        m_featureManager.SetValue("ColorTransformationSelector", selectorEntry);
        m_featureManager.SetValue("ColorTransformationEnable", 0.0);
    }
}
