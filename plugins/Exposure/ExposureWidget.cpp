/*
 * Builds the exposure controls to suit the sensor, binds them to camera features and keeps them in
 * step with the camera. Construction reads the sensor's sensitivity and creates either one spin
 * box or a mode box above two pages, a common time and a table with one editor per channel; object
 * names link these controls to the later code. An edit in the table selects its channel on the
 * camera and then writes the time. In the other direction, updateInit goes through the changed
 * features and refreshes the controls and the derived line and frame rates.
 */
#include "ExposureWidget.h"

#include "SetSelectorTempScoped.h"
#include "Utils.h"

#include <QBrush>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSignalMapper>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The feature that decides which channel's time "ExposureTime" reads and writes.
const char* const kSelector = "ExposureTimeSelector";

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The rates are shown in QString::number's 'g' format with 6 digits.
QString rate(double value) { return QString::number(value, 'g', 6); }

// Decimals of a channel cell: those of the feature's increment, or without
// one its display precision (at most 6; 2 when it gives none).
int cellDecimals(double increment, const KYR::kyrFeatureParameter& parameter)
{
    if (FeatureManager::HasGrid(increment)) {
        int decimals = 0;
        // Multiplies by growing powers of ten until the increment is whole: 0.125 gives 1.25,
        // 12.5, then 125, so 3 decimals. The tolerance absorbs the binary error of steps such as
        // 0.1, and the limit of 6 ends the search for steps that never come out whole.
        while (decimals < 6 && std::fabs(increment * std::pow(10.0, decimals) -
                                         std::round(increment * std::pow(10.0, decimals))) > 1e-9) {
            ++decimals;
        }
        return decimals;
    }
    return parameter.displayPrecision > 0 ? std::min(static_cast<int>(parameter.displayPrecision), 6) : 2;
}

} // namespace

ExposureWidget::ExposureWidget(std::vector<std::shared_ptr<KYR::Feature>> features, PlugInHostBaseInterface& host,
                               QWidget* parent)
    : BasePluginWidget(features, host, parent), m_featureManager(features), m_host(&host)
{
    // The order is fixed: setupUi makes the group boxes, the next step puts the controls into
    // gb_exposureTime, and setupUiInternal finds them there by name.
    setupUi(this);
    // SensorSensitivity is not listed, since a camera without it is handled by falling back to the
    // single layout.
    m_requiredFeatures = QStringList{"ExposureTime", "Height", "ExposureTimeMode", "ExposureTimeSelector"};
    initialWidgetsInExposureTimeGroupBox();
    setupUiInternal();
}

ExposureWidget::~ExposureWidget() = default;

void ExposureWidget::logError(const QString& text) { m_host->Log(PlugInHostLogError, text); }

// Installs its own layout on the page, which must not have one yet. The page is the group box
// itself in the single layout and the first stack page in the individual one.
void ExposureWidget::addSingleExposureRow(QWidget* page)
{
    auto* row = new QHBoxLayout(page);
    auto* label = new QLabel(QString::fromUtf8("Exposure time (\u00b5s)     "), page);
    auto* spinBox = new QDoubleSpinBox(page);
    // setupUiInternal looks the box up by this name to bind it to "ExposureTime".
    spinBox->setObjectName("dsb_exposureTime");
    row->addWidget(label);
    row->addWidget(spinBox);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void ExposureWidget::initialWidgetsInExposureTimeGroupBox()
{
    // A camera whose sensitivity cannot be read gets the single layout.
    int64_t maximum = 0;
    try {
        maximum = m_featureManager.GetFeatureParameter("SensorSensitivity").maximumInt;
    } catch (const std::exception&) {
        maximum = 0;
    }
    // Turns the signals of all table editors into one signal that carries the channel name.
    m_mapper = new QSignalMapper(this);

    // The maximum picks the layout: up to 2 gives the single time, 3 to 7 the mode box with the
    // table, and anything higher an error.
    if (maximum <= 2) {
        m_individual = false;
        addSingleExposureRow(gb_exposureTime);
        return;
    }
    // The group box stays without controls here, so m_exposureTime is never made; updateInit
    // checks for that.
    if (maximum > 7) {
        logError("Error in detecting the device sensor type and initializing the sensitivity list.");
        return;
    }

    m_individual = true;
    auto* column = new QVBoxLayout(gb_exposureTime);

    auto* modeRow = new QHBoxLayout();
    modeRow->setContentsMargins(0, 0, 0, 0);
    auto* modeLabel = new QLabel("Exposure time Mode    ", gb_exposureTime);
    modeLabel->setObjectName("lb_exposureTimeMode");
    auto* modeBox = new QComboBox(gb_exposureTime);
    modeBox->setObjectName("cb_exposureTimeMode");
    // The order must match the order of the stack's pages, because updateStackedWidget uses the
    // index of the mode as the page number.
    modeBox->addItems(QStringList{"Common", "Individual"});
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(modeBox);
    modeRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(modeRow);

    auto* stack = new QStackedWidget(gb_exposureTime);
    stack->setObjectName("stackedWidget");
    stack->setContentsMargins(0, 0, 0, 0);
    auto* commonPage = new QWidget(stack);
    addSingleExposureRow(commonPage);
    stack->addWidget(commonPage);
    // Row 0 takes the channel names and row 1 the editors. Columns are added only once the
    // camera's times have been read.
    auto* table = new QTableWidget(2, 0, stack);
    table->setObjectName("tb_individualExposure");
    table->setMaximumSize(400, 50);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(table);
    column->addWidget(stack);

    initEntriesInExposureTableWidget(table);
    // currentTextChanged also fires when code changes the mode, so the page follows in that case
    // too.
    connect(modeBox, &QComboBox::currentTextChanged, this, [this](const QString&) { updateStackedWidget(); });
}

void ExposureWidget::initEntriesInExposureTableWidget(QTableWidget* table)
{
    try {
        // All four selector scopes stay open until the table is complete.
        SetSelectorTempScoped red(kSelector, "Red", m_featureManager);
        // Each read belongs to the channel selected on the line before, so the reads cannot be
        // moved behind the four scopes.
        const double redTime = m_featureManager.GetValue("ExposureTime");
        SetSelectorTempScoped green(kSelector, "Green", m_featureManager);
        const double greenTime = m_featureManager.GetValue("ExposureTime");
        SetSelectorTempScoped blue(kSelector, "Blue", m_featureManager);
        const double blueTime = m_featureManager.GetValue("ExposureTime");
        SetSelectorTempScoped infrared(kSelector, "Infrared", m_featureManager);
        const double infraredTime = m_featureManager.GetValue("ExposureTime");

        // The cells take the camera's range, step and precision, so that a
        // camera value shows as it is and a typed value reaches the camera.
        double minimum = 0.0, maximum = 0.0, increment = 0.0;
        // Read once, after the last channel was selected, and used for all four editors.
        m_featureManager.GetValueRangeIncrement("ExposureTime", &minimum, &maximum, &increment);
        const int decimals = cellDecimals(increment, m_featureManager.GetFeatureParameter("ExposureTime"));

        // Reached only when every read succeeded. After a failure the table has no columns, and
        // channelEditor finds no editor for any channel. The order must match that of times below.
        m_channels = QStringList{"Red", "Green", "Blue", "Infrared"};
        const double times[] = {redTime, greenTime, blueTime, infraredTime};
        for (int i = 0; i < m_channels.size(); ++i) {
            table->insertColumn(i);
            auto* item = new QTableWidgetItem(m_channels[i]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // This text is also the key by which channelEditor finds the column.
            table->setItem(0, i, item);
            table->model()->setData(table->model()->index(0, i), QBrush(Qt::lightGray), Qt::BackgroundRole);

            auto* editor = new QDoubleSpinBox();
            // Set before range and value, because the box rounds both to the decimals it has at
            // that moment. With the default of 2, a time of 10.125 would lose its last digit for
            // good.
            editor->setDecimals(decimals);
            editor->setRange(minimum, maximum);
            editor->setSingleStep(FeatureManager::HasGrid(increment) ? increment : 1.0);
            // Set before the signal is connected, so filling the table writes nothing to the
            // camera.
            editor->setValue(times[i]);
            // valueChanged then waits for Enter or loss of focus. Otherwise typing 120 would send
            // 1 and 12 to the camera first.
            editor->setKeyboardTracking(false);
            // The table takes ownership of the editor, which was created without a parent.
            table->setCellWidget(1, i, editor);
            connect(editor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), m_mapper,
                    QOverload<>::of(&QSignalMapper::map));
            m_mapper->setMapping(editor, m_channels[i]);
        }
        connect(m_mapper, &QSignalMapper::mappedString, this, &ExposureWidget::onExposureValueChanged);

        table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
        table->horizontalHeader()->hide();
        table->verticalHeader()->hide();
        // The 400 x 50 limit is widened where the cells need more.
        Utils::fitTableToContents(table);
    } catch (const std::exception& e) {
        logError("Feature: Exposure - Error in getting the current exposure time value and displaying it. " + what(e));
    }
}

void ExposureWidget::setupUiInternal()
{
    // The search covers all levels, so it finds the box directly in the group box as well as on
    // the common page.
    if (auto* spinBox = gb_exposureTime->findChild<QDoubleSpinBox*>("dsb_exposureTime")) {
        m_exposureTime = std::make_unique<DoubleSpinBox>(spinBox, m_featureManager, "ExposureTime",
                                                         widgetsvec({gb_exposureTime}), false, 1.0, 0);
    }
    if (m_individual) {
        if (auto* modeBox = gb_exposureTime->findChild<QComboBox*>("cb_exposureTimeMode")) {
            m_exposureTimeMode = std::make_unique<ComboBox>(modeBox, m_featureManager, "ExposureTimeMode",
                                                            widgetsvec({gb_exposureTime}), false);
        }
    }
    m_lineRate = std::make_unique<LineEdit>(
        le_lineRate, m_featureManager, "ExposureTime",
        [this]() -> QString {
            try {
                // The time is in microseconds, so 50 gives 1000000 / 50 = 20000 lines per second.
                // From a million upwards the format turns to exponents: 0.5 gives 2e+06.
                return rate(1000000.0 / m_featureManager.GetValue("ExposureTime"));
            } catch (const std::exception&) {
                // A failed read leaves the field empty and logs nothing.
                return QString();
            }
        },
        widgetsvec({gb_maxAcqSpeed}), true);
    m_lineRate->setGeneralInfo(" = 1000000 / ExposureTime");
    // Bound to "Height" but also computed from the exposure time, which is why updateInit
    // refreshes it for both features.
    m_frameRate = std::make_unique<LineEdit>(
        le_frameRate, m_featureManager, "Height",
        [this]() -> QString {
            try {
                const double exposureTime = m_featureManager.GetValue("ExposureTime");
                // One frame takes Height lines: 50 µs and 1000 lines give 1000000 / 50000 = 20
                // frames per second.
                return rate(1000000.0 / (exposureTime * m_featureManager.GetValue("Height")));
            } catch (const std::exception&) {
                return QString();
            }
        },
        widgetsvec({lb_frameRate}), true);
    m_frameRate->setGeneralInfo(" = 1000000 / (ExposureTime * Height)");
}

// Null in the single layout, which has no table.
QTableWidget* ExposureWidget::channelTable() const
{
    return gb_exposureTime->findChild<QTableWidget*>("tb_individualExposure");
}

// Finds the editor by the channel name in row 0. Returns null without a table and for names that
// have no column, such as "Common".
QDoubleSpinBox* ExposureWidget::channelEditor(const QString& channel) const
{
    QTableWidget* table = channelTable();
    if (table == nullptr) {
        return nullptr;
    }
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem* item = table->item(0, column);
        if (item != nullptr && item->text() == channel) {
            return qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, column));
        }
    }
    return nullptr;
}

void ExposureWidget::onExposureValueChanged(const QString& channel)
{
    try {
        QDoubleSpinBox* editor = channelEditor(channel);
        if (editor == nullptr) {
            return;
        }
        const double value = editor->value();
        // The scope lasts until the end of the try block, so the check and the write both happen
        // while the channel is selected.
        const SetSelectorTempScoped scope(kSelector, channel, m_featureManager);
        // A selector that did not switch would aim the write at another
        // channel's exposure time.
        if (m_featureManager.GetStringValue(kSelector) != channel) {
            logError("Feature: Exposure - Error in setting individual exposure time. The exposure time selector "
                     "could not be set to \"" +
                     channel + "\".");
            return;
        }
        m_featureManager.SetValue("ExposureTime", value);
    } catch (const std::exception& e) {
        logError("Feature: Exposure - Error in setting individual exposure time. " + what(e));
    }
}

// Refreshes only the cell of the channel the camera has selected, without moving the selector. The
// other cells keep their last value, and "Common" matches no cell.
void ExposureWidget::updateIndividualExposureTime()
{
    try {
        const QString selector = m_featureManager.GetStringValue(kSelector);
        const double value = m_featureManager.GetValue("ExposureTime");
        if (QDoubleSpinBox* editor = channelEditor(selector)) {
            // The camera's value is shown, never written back from here: the
            // cell may show it only clamped or rounded.
            const QSignalBlocker blocker(editor);
            editor->setValue(value);
        }
    } catch (const std::exception& e) {
        logError("Error in getting exposure time" + what(e));
    }
}

void ExposureWidget::updateStackedWidget()
{
    try {
        auto* modeBox = gb_exposureTime->findChild<QComboBox*>("cb_exposureTimeMode");
        auto* stack = gb_exposureTime->findChild<QStackedWidget*>("stackedWidget");
        if (modeBox == nullptr || stack == nullptr) {
            return;
        }
        const int index = modeBox->currentIndex();
        // Only "Common" moves the selector; "Individual" leaves it on whatever channel is
        // selected. If the write throws, the old page stays visible.
        if (modeBox->currentText() == "Common") {
            m_featureManager.SetValue(kSelector, QStringLiteral("Common"));
        }
        stack->setCurrentIndex(index);
    } catch (const std::exception& e) {
        logError("Error in update stacked widget in exposure time plugin" + what(e));
    }
}

void ExposureWidget::updateInit()
{
    const auto changed = [this](const char* name) { return m_changedFeatures.contains(QString::fromLatin1(name)); };

    if (changed("ExposureTime")) {
        if (m_exposureTime) {
            m_exposureTime->update();
        }
        // Both rates are derived from the exposure time, so they are recomputed with it.
        m_lineRate->update();
        m_frameRate->update();
        if (m_individual) {
            updateIndividualExposureTime();
        }
    }
    if (changed("Height")) {
        m_frameRate->update();
    }
    if (changed("ExposureTimeMode")) {
        // Leaves the whole function, which skips nothing: the selector block below also needs the
        // individual layout.
        if (!m_individual) {
            return;
        }
        if (m_exposureTimeMode) {
            m_exposureTimeMode->update();
        }
        // Comes before the selector block on purpose of order: in common mode this sets the
        // selector to "Common", and the block below, reading it afresh, then does not force the
        // mode back to "Individual".
        updateStackedWidget();
    }
    if (m_individual && changed("ExposureTimeSelector")) {
        QString selector;
        try {
            selector = m_featureManager.GetStringValue(kSelector);
        } catch (const std::exception&) {
            logError("Error in reading Exposure Time Selector time value.");
            return;
        }
        if (selector != "Common") {
            // A channel selected elsewhere means individual exposure times.
            try {
                // The mode is written first, then the mode box is refreshed, and the page follows
                // last because it is chosen from the mode box.
                m_featureManager.SetValue("ExposureTimeMode", QStringLiteral("Individual"));
                if (m_exposureTimeMode) {
                    m_exposureTimeMode->update();
                }
                updateStackedWidget();
            } catch (const std::exception& e) {
                logError("Error in update stacked widget in exposure time plugin" + what(e));
            }
        }
    }
}
