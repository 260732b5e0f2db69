/*
 * Fills the options page from the configuration and the open device, then carries the user's
 * changes back. ConfigData is the shared store: the slots for check boxes, radio buttons and
 * counts write to it directly, while set_channel validates the two timeouts and sends the
 * heartbeat to the camera. The constructor connects the controls first and loads their values
 * afterwards, which is harmless for signals that need a click but lets the draw count pass through
 * its slot once. Each BufferConfigWidget handles one stream on its own and shares the same
 * configuration object.
 */
#include "dialogs/cameraoptions.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/DataStreamQt.h"

#include "core/Log.h"
#include "kyrFeatures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>

#include <algorithm>

namespace {

// Read from the remote device module when the page is built and written to the same module by
// set_channel.
const char* const kHeartbeatFeature = "GevHeartbeatTimeout";
const char* const kDefaultStreamName = "Default data stream";
// A stream needs at least one buffer to deliver anything.
constexpr int kMinBuffers = 1;
// Upper end of the spin box, and also the cap on a stored count before it is shown.
constexpr int kMaxBuffers = 99;

// N of the draw-every-Nth mode: never 0.
unsigned int drawCountOf(const QString& text)
{
    // "5" gives 5, while an empty text, "0", "-3" and "abc" all give 1, so a half-typed edit still
    // leaves a usable count.
    bool ok = false;
    const unsigned int value = text.toUInt(&ok, 10);
    return ok && value != 0 ? value : 1;
}

// A null device gives handle 0, which callers treat as "no camera to talk to". The qualified name
// calls KYR::Camera's own nativeHandle without virtual dispatch.
KYR::kyrHandle handleOf(QLV::IDevice* device) { return device ? device->KYR::Camera::nativeHandle() : 0; }

} // namespace

CameraOptions::CameraOptions(QLV::IDevice* device, ConfigDataPtr config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
{
    setupUi(this);
    // clicked comes from the user and not from setChecked, so loading the check boxes and radio
    // buttons below writes nothing back to the configuration.
    connect(xmlCachingCB, &QCheckBox::clicked, this, [this](bool checked) { m_config->setXMLCachingEnabled(checked); });
    connect(corruptImagesCheckBox, &QCheckBox::clicked, this, &CameraOptions::set_corrupt_images);
    connect(ignoreImageTimeoutCheckBox, &QCheckBox::clicked, this, &CameraOptions::set_ignore_image_timeout);
    connect(stopsOnErrorCheckBox, &QCheckBox::clicked, this, &CameraOptions::stops_on_error);
    connect(drawAllRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_all);
    connect(drawEveryRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_every);
    connect(drawNoRadioButton, &QRadioButton::clicked, this, &CameraOptions::draw_no);
    connect(drawCountEdit, &QLineEdit::returnPressed, this, &CameraOptions::drawCountValue);
    // Unlike clicked, textChanged also fires on setText. Typing "12" therefore stores 1 and then
    // 12, and clearing the edit stores 1.
    connect(drawCountEdit, &QLineEdit::textChanged, this, &CameraOptions::drawCountValueChanged);

    sc_image_timeoutEdit->setText(QString::number(static_cast<qulonglong>(m_config->getImageWaitTimeoutMilliseconds())));
    corruptImagesCheckBox->setChecked(m_config->isCorruptImages());
    ignoreImageTimeoutCheckBox->setChecked(m_config->isIgnoreImageTimeout());

    // The stored mode is 1 for every image, 2 for every Nth and 0 for none; the count edit is
    // enabled in mode 2 alone. Any other number leaves the form's own preset in place.
    switch (m_config->getDrawImagesVal()) {
    case 1:
        drawAllRadioButton->setChecked(true);
        drawEveryRadioButton->setChecked(false);
        drawNoRadioButton->setChecked(false);
        drawCountEdit->setEnabled(false);
        break;
    case 2:
        drawEveryRadioButton->setChecked(true);
        drawAllRadioButton->setChecked(false);
        drawNoRadioButton->setChecked(false);
        drawCountEdit->setEnabled(true);
        break;
    case 0:
        drawNoRadioButton->setChecked(true);
        drawAllRadioButton->setChecked(false);
        drawEveryRadioButton->setChecked(false);
        drawCountEdit->setEnabled(false);
        break;
    default:
        KLOG_ERROR << "Draw image values looks incorrect!";
        break;
    }
    drawCountEdit->setText(QString::number(m_config->getDrawCountVal()));

    stopsOnErrorCheckBox->setChecked(m_config->isStopsOnError());
    xmlCachingCB->setChecked(m_config->data().xmlCachingEnabled);

    // The device may go before the page: the button then finds no device.
    QPointer<QLV::IDevice> guarded(device);
    // Queued, so the page closes from the event loop and not in the middle of the device's own
    // closing signal.
    if (device != nullptr)
        connect(device, &ModuleQt::onClosing, this, [this] { close(); }, Qt::QueuedConnection);
    connect(setChannelButton, &QPushButton::clicked, this, [this, guarded] { set_channel(guarded.data()); });

    const KYR::kyrHandle handle = handleOf(device);
    int64_t heartbeat = 0;
    // When there is no handle or the read fails, the edit keeps what the form gave it.
    if (handle != 0 &&
        KYR::kyrGetFeatureInt(handle, kHeartbeatFeature, &heartbeat, KYR::KYR_REMOTE_DEVICE_MODULE) == KYR::KYR_SUCCESS)
        cc_heartbeat_rateEdit->setText(QString::number(static_cast<qlonglong>(heartbeat)));

    // Without a device or without streams there is still one row, under the default name, so a
    // buffer count can be set.
    const QList<DataStreamQt*> streams = device ? device->getAllDataStreams() : QList<DataStreamQt*>();
    if (streams.isEmpty()) {
        buffer_config_contents->addWidget(
            new BufferConfigWidget(QString::fromUtf8(kDefaultStreamName), m_config, buffer_config_contentsWidget));
    } else {
        for (DataStreamQt* stream : streams) {
            const QString name = QString::fromStdString(stream->identifier());
            buffer_config_contents->addWidget(new BufferConfigWidget(name, m_config, buffer_config_contentsWidget));
        }
    }
    buffer_config_contents->addStretch();
}

CameraOptions::~CameraOptions() = default;

void CameraOptions::set_channel(QLV::IDevice* device)
{
    if (device == nullptr) {
        KLOG_ERROR << "To set the channel, the device cannot be empty!";
        return;
    }
    bool ok = false;
    // The two timeouts are handled independently: with heartbeat "abc" and image timeout "500",
    // 500 is stored and the heartbeat is listed as not applied. An empty edit is skipped silently.
    // Everything that went wrong is gathered and shown in a single box at the end.
    const QString heartbeatText = cc_heartbeat_rateEdit->text();
    const int heartbeat = heartbeatText.toInt(&ok, 10);
    const KYR::kyrHandle handle = handleOf(device);
    // A camera that refuses the value (out of its range, not writable, not
    // open) is named to the user, not only in the log.
    QString refused;
    // ok is also false for a whole number that does not fit an int, such as 3000000000; nothing is
    // sent to the camera then.
    if (!heartbeatText.isEmpty() && ok) {
        const KYR::kyrErr result =
            handle != 0 ? KYR::kyrSetFeatureInt(handle, kHeartbeatFeature, heartbeat, KYR::KYR_REMOTE_DEVICE_MODULE)
                        : KYR::KYR_ERR_NOT_INITIALIZED;
        if (result != KYR::KYR_SUCCESS) {
            KLOG_WARNING << "The heartbeat timeout " << heartbeat << " could not be written to the camera: "
                         << KYR::errForLog(result);
            refused = tr("The camera did not take the heartbeat timeout %1 ms.\n%2")
                          .arg(heartbeat)
                          .arg(QString::fromStdString(KYR::errForLog(result)));
        }
    }
    // The heartbeat's ok has to be used here, before the parse of the image timeout overwrites it.
    QStringList notApplied;
    if (!heartbeatText.isEmpty() && !ok)
        notApplied << tr("Heartbeat timeout [ms]");
    const QString timeoutText = sc_image_timeoutEdit->text();
    const qlonglong timeout = timeoutText.toLongLong(&ok, 10);
    if (!timeoutText.isEmpty() && ok)
        m_config->setImageWaitTimeoutMilliseconds(static_cast<unsigned long>(timeout));
    else if (!timeoutText.isEmpty())
        notApplied.prepend(tr("Wait for image timeout [ms]"));
    QStringList problems;
    if (!notApplied.isEmpty())
        problems << tr("Not applied, the text is not a whole number:\n%1").arg(notApplied.join('\n'));
    if (!refused.isEmpty())
        problems << refused;
    if (!problems.isEmpty())
        QMessageBox::warning(this, tr("Channel Parameters"), problems.join(QStringLiteral("\n\n")), QMessageBox::Ok);
}

void CameraOptions::set_corrupt_images() { m_config->setCorruptImages(corruptImagesCheckBox->isChecked()); }

void CameraOptions::set_ignore_image_timeout()
{
    m_config->setIgnoreImageTimeout(ignoreImageTimeoutCheckBox->isChecked());
}

void CameraOptions::stops_on_error() { m_config->setStopsOnError(stopsOnErrorCheckBox->isChecked()); }

void CameraOptions::draw_all()
{
    if (m_config->getDrawImagesVal() != 1)
        m_config->setDrawImagesVal(1);
    drawCountEdit->setEnabled(false);
}

void CameraOptions::draw_every()
{
    drawCountEdit->setEnabled(true);
    // The count is stored before the mode, so whoever sees mode 2 finds the count that the edit
    // shows.
    m_config->setDrawCountVal(drawCountOf(drawCountEdit->text()));
    m_config->setDrawImagesVal(2);
}

void CameraOptions::draw_no()
{
    // The stored count is left alone, so going back to every Nth image resumes with the number
    // still in the edit.
    m_config->setDrawImagesVal(0);
    drawCountEdit->setEnabled(false);
}

void CameraOptions::drawCountValue() { m_config->setDrawCountVal(drawCountOf(drawCountEdit->text())); }

void CameraOptions::drawCountValueChanged(const QString& text) { m_config->setDrawCountVal(drawCountOf(text)); }

BufferConfigWidget::BufferConfigWidget(QString streamName, ConfigDataPtr config, QWidget* parent)
    : QFrame(parent)
{
    // The stream name is part of each object name, which keeps the rows and their children
    // distinguishable.
    setObjectName(QStringLiteral("bufferconfigwidget") + streamName);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout") + streamName);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);

    auto* label = new QLabel(streamName + QStringLiteral(":"), this);
    label->setObjectName(QStringLiteral("label") + streamName);
    layout->addWidget(label, 0, Qt::AlignTop);
    layout->addStretch();

    auto* count = new QSpinBox(this);
    count->setObjectName(QStringLiteral("buffer_count_stream") + streamName);
    count->setRange(kMinBuffers, kMaxBuffers);
    // Capped before the cast: a stored 250 shows as 99, and a stored 0 is raised to 1 by the
    // range. The configuration keeps its own value until the user changes the box.
    count->setValue(static_cast<int>(std::min<unsigned>(config->getNumImageBuffers(streamName), kMaxBuffers)));
    layout->addWidget(count, 0, Qt::AlignTop);

    // Connected only now, so that building the row writes nothing.
    const QByteArray id = streamName.toUtf8();
    // The lambda owns copies of the UTF-8 name and the shared configuration, so constData() and
    // config stay valid as long as the connection lives.
    connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [id, config](int value) { config->setNumImageBuffers(id.constData(), static_cast<unsigned>(value)); });
}
