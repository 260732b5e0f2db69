/*
 * Shows one combo box of gain factors per colour channel and turns a pick into an index for the
 * camera. Setup has a fixed order: the maximum of the index gives the factor table, the selector
 * gives the channels, and both fill the columns. After that a pick comes in through the signal
 * mapper, while a refresh reads channel by channel with the mapper blocked. Both paths move the
 * camera's one channel selector, so each notes its entry first and writes it back last.
 */
#include "SensitivityWidget.h"

#include "NumberConversion.h"
#include "PluginLog.h"
#include "Utils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalMapper>
#include <QTableWidgetItem>

#include <optional>

namespace {

const QString kSensitivity = QStringLiteral("SensorSensitivity");
const QString kChannelSelector = QStringLiteral("SensorSensitivityChannelSelector");
const QString kModifiedMessage =
    QStringLiteral("Sensor Sensitivity modified. Please redo gain settings, PRNU, DSNU correction.");

QString what(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Gives the shortest form, 1.0 as "1" and 2.9 as "2.9". The handler turns this text back into a
// number and compares it exactly with the table, so the format must not round any factor.
QString factorText(double factor) { return QString::number(factor, 'g', 6); }

// Selects `entry` and makes sure the camera took it: a refused entry leaves
// the selector on another channel, whose value must not be touched instead.
void selectChannel(FeatureManager& features, const QString& entry)
{
    const QString held = features.SetValue(kChannelSelector, entry);
    if (held != entry) {
        throw KYR::InvalidValueException("Feature " + kChannelSelector.toStdString() + " did not take the entry " +
                                         entry.toStdString() + " (it holds " + held.toStdString() + ")");
    }
}

} // namespace

SensitivityWidget::SensitivityWidget(std::vector<std::shared_ptr<KYR::Feature>> features,
                                     PlugInHostBaseInterface& host, QWidget* parent)
    : BasePluginWidget(features, host, parent),
      m_features(std::make_unique<FeatureManager>(features)),
      m_host(host)
{
    setupUi(this);
    m_requiredFeatures = QStringList{kSensitivity};
    setUiInternal();
}

SensitivityWidget::~SensitivityWidget()
{
    // The combo boxes go with the table; their views must go first.
    m_channelMap.clear();
    m_channelBoxes.clear();
}

void SensitivityWidget::logError(const QString& text) { m_host.Log(PlugInHostLogError, text); }

void SensitivityWidget::messageLog(const QString& text)
{
    // A host without this interface gets no message; the reminder is then dropped silently.
    if (auto* host = dynamic_cast<PlugInHostInterface1*>(&m_host)) {
        host->MessageLog(PlugInHostLogInfo, text);
    }
}

void SensitivityWidget::setUiInternal()
{
    // Failures end in the log, so the constructor finishes and Load can still ask
    // isSensorDefined().
    try {
        if (!initSensitivityValueMap()) {
            m_sensorDefined = false;
            return;
        }
        m_sensorDefined = true;
        // Made only for a known sensor. It stays null otherwise, which is why
        // configureSensorSensitivity() tests it.
        m_signalMapper = new QSignalMapper(this);
        connect(m_signalMapper, &QSignalMapper::mappedString, this,
                [this](const QString& channel) { onSenorCapacityValueChanged(channel); });
        getChannelsList();
        initSensitivityChannelEntriesinWidget();
    } catch (const std::exception& e) {
        logError("Error in initializing the \"Sensitivity\" plugin widget." + what(e));
    }
}

bool SensitivityWidget::initSensitivityValueMap()
{
    // The position in each table is the camera's index, so the order of the factors must not
    // change.
    static const double kThreeSteps[] = {1.0, 2.0, 4.0};
    static const double kEightSteps[] = {1.0, 1.5, 2.0, 2.9, 3.3, 3.8, 4.6, 5.8};
    try {
        const int64_t maximum = m_features->GetFeatureParameter(kSensitivity).maximumInt;
        // The longer table ends at index 7; a larger maximum would make the loop below read past
        // its end.
        if (maximum >= 8) {
            logError("Error in detecting the device sensor type and initializing the sensitivity list.");
            return false;
        }
        // A maximum of 2 gives 1, 2, 4. A maximum of 3 takes the first four of the other table: 1,
        // 1.5, 2, 2.9. With a negative maximum the loop does not run: the table stays empty, yet
        // the sensor counts as defined.
        const double* factors = maximum <= 2 ? kThreeSteps : kEightSteps;
        m_factors.clear();
        for (int64_t index = 0; index <= maximum; ++index) {
            m_factors[static_cast<int>(index)] = factors[index];
        }
        return true;
    } catch (const std::exception& e) {
        logError("Error in detecting the device sensor type and initializing the sensitivity list. Error: " +
                 what(e));
        return false;
    }
}

void SensitivityWidget::getChannelsList()
{
    try {
        const QMap<QString, QString> entries = m_features->GetAvailableEnumEntriesWithDisplayName(kChannelSelector);
        m_channels.clear();
        // White does not count as a colour here: White with "All" gives the single column "All",
        // while one real colour is enough to drop "All".
        const bool anyColour = entries.contains("Red") || entries.contains("Green") || entries.contains("Blue");
        if (!anyColour && entries.contains("All")) {
            m_channels << "All";
            return;
        }
        // This list sets the column order; the map would hand out its keys sorted by name.
        for (const char* channel : {"Red", "Green", "Blue", "White"}) {
            if (entries.contains(channel)) {
                m_channels << channel;
            }
        }
    } catch (const std::exception& e) {
        logError("Error in initializing and extracting the sensitivity channel list information." + what(e));
    }
}

void SensitivityWidget::initSensitivityChannelEntriesinWidget()
{
    if (m_channels.isEmpty()) {
        return;
    }
    m_channelBoxes.resize(static_cast<size_t>(m_channels.size()));
    // The first item added to a box changes its current text, which would otherwise reach the
    // handler while the table is half built.
    const bool wasBlocked = m_signalMapper->blockSignals(true);
    try {
        for (int column = 0; column < m_channels.size(); ++column) {
            const QString& channel = m_channels[column];
            tb_sensorSensitivity->insertColumn(column);
            // Built channel by channel; the selector stays on the last one.
            m_features->SetValue(kChannelSelector, channel);

            auto* header = new QTableWidgetItem(channel == "All" ? QStringLiteral("All Channels") : channel);
            header->setFlags(header->flags() & ~Qt::ItemIsEditable);
            header->setData(Qt::BackgroundRole, QColor(Qt::lightGray));
            tb_sensorSensitivity->setItem(0, column, header);

            auto* box = new QComboBox(tb_sensorSensitivity);
            tb_sensorSensitivity->setCellWidget(1, column, box);
            auto view = std::make_unique<ComboBox>(box, *m_features, kSensitivity, std::vector<QWidget*>{}, false);
            // The view writes entries on a change; this box holds factors, and
            // only the tab's own handler may write them. The box's other
            // connections stay (the style sheet's cache hears of its end).
            QObject::disconnect(box, &QComboBox::currentTextChanged, nullptr, nullptr);
            connect(box, &QComboBox::currentTextChanged, m_signalMapper, qOverload<>(&QSignalMapper::map));
            // The mapper passes on the channel name, which is also the key of m_channelMap.
            m_signalMapper->setMapping(box, channel);
            // The map is sorted by index, so the factors appear in index order, starting with the
            // one for index 0.
            for (const auto& factor : m_factors) {
                box->addItem(factorText(factor.second));
            }
            // The map only borrows the view; m_channelBoxes owns it and has to keep it as long as
            // the map names it.
            m_channelMap.insert(channel, view.get());
            m_channelBoxes[static_cast<size_t>(column)] = std::move(view);
        }
        tb_sensorSensitivity->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        tb_sensorSensitivity->adjustSize();
        // Inside a layout adjustSize() changes nothing: the limits follow
        // the contents, so that every column and the boxes show whole.
        Utils::fitTableToContents(tb_sensorSensitivity);
    } catch (const std::exception& e) {
        logError("Error in adding comboboxes and its sensor sensitivity values of channel entries into widget." +
                 what(e));
    }
    // Outside the try block, so that the mapper also works again after a column failed.
    m_signalMapper->blockSignals(wasBlocked);
}

double SensitivityWidget::factorOf(int index) const
{
    const auto it = m_factors.find(index);
    // No table holds 0, so its text "0" matches no item, and a box that is not editable then keeps
    // what it shows.
    return it != m_factors.end() ? it->second : 0.0;
}

void SensitivityWidget::onSenorCapacityValueChanged(const QString& channel)
{
    ComboBox* view = m_channelMap.value(channel);
    if (view == nullptr) {
        return;
    }
    auto* box = qobject_cast<QComboBox*>(view->getWidget());
    // Only the user's own choices are written, never what the tab shows.
    if (box == nullptr || !box->hasFocus()) {
        return;
    }
    try {
        const double factor = box->currentText().toDouble();
        int index = 0;
        for (const auto& entry : m_factors) {
            // Exact comparison works because the text came from the same table: "2.9" in the
            // eight-step table gives index 3.
            if (entry.second == factor) {
                index = entry.first;
                break;
            }
        }
        // Read before selectChannel() moves the selector, because the entry is written back at the
        // end.
        const QString saved = m_features->GetWritableEnumValue(kChannelSelector);
        selectChannel(*m_features, channel);
        // The calibrations hold for the sensitivity they were made with: the
        // user is reminded when a choice changed it (or may have: the value
        // before is not known), and only then.
        std::optional<double> before;
        try {
            before = m_features->GetValue(kSensitivity);
        } catch (const std::exception&) {
        }
        // SetValue returns what the camera holds afterwards, which can differ from the index asked
        // for.
        const double taken = m_features->SetValue(kSensitivity, static_cast<double>(index));
        // Example: the camera held 0, the user picks index 3 and the camera takes 2. Since 2
        // differs from 0, the reminder goes out once. The box is then set to the factor of 2, and
        // the second run finds 2 before and after, so it stays quiet and ends there.
        if (!before || taken != *before) {
            messageLog(kModifiedMessage);
        }
        if (taken != static_cast<double>(index)) {
            // Has its own catch, so that a failure to show the value does not skip putting the
            // selector back below.
            try {
                // Show what the camera took; the box keeps the focus, so this
                // runs the handler once more with that factor.
                const int current = PluginNumbers::toInt(m_features->GetValue(kSensitivity));
                box->setCurrentText(factorText(factorOf(current)));
            } catch (const std::exception& e) {
                PluginLog::Log(PlugInHostLogError, failedWriteText(kSensitivity, QString::number(index), what(e)));
            }
        }
        m_features->SetValue(kChannelSelector, saved);
    } catch (const std::exception& e) {
        logError("Error in setting the Sensor full-well capacity" + what(e));
    }
}

void SensitivityWidget::configureSensorSensitivity()
{
    // Setting the boxes must not start the handler: a box that has the focus would pass its check
    // and write to the camera. The mapper is null for an unknown sensor, hence the test first.
    const bool wasBlocked = m_signalMapper != nullptr && m_signalMapper->blockSignals(true);
    try {
        const QString saved = m_features->GetStringValue(kChannelSelector);
        for (const QString& channel : m_channels) {
            ComboBox* view = m_channelMap.value(channel);
            auto* box = view != nullptr ? qobject_cast<QComboBox*>(view->getWidget()) : nullptr;
            if (box == nullptr) {
                continue;
            }
            // A channel the selector refuses shows nothing of another one.
            if (m_features->SetValue(kChannelSelector, channel) != channel) {
                continue;
            }
            // The value belongs to the channel selected just above, so the order of these steps
            // matters.
            const int index = PluginNumbers::toInt(m_features->GetValue(kSensitivity));
            box->setCurrentText(factorText(factorOf(index)));
        }
        m_features->SetValue(kChannelSelector, saved);
    } catch (const std::exception& e) {
        logError("Error in updating the Sensor full-well capacity" + what(e));
    }
    if (m_signalMapper != nullptr) {
        m_signalMapper->blockSignals(wasBlocked);
    }
}

void SensitivityWidget::updateInit()
{
    // Reading all channels moves the selector several times, so it is done only when the
    // sensitivity is among the changed features.
    if (m_changedFeatures.contains(kSensitivity)) {
        configureSensorSensitivity();
    }
}
