#include "tools/diagnostics/TestFunctions.h"

#include "kyrFeatures.h"

#include <QApplication>
#include <QMessageBox>

TestFunctions::TestFunctions(QWidget* parent)
    : QDialog(parent)
{
    setupUi(this);
    connect(packetSizeStartButton, &QPushButton::clicked, this, &TestFunctions::find_packet_size);
    connect(setActionCommandButton, &QPushButton::clicked, this, &TestFunctions::action_command);
    connect(closeButton, &QPushButton::clicked, this, &TestFunctions::reject);
    packetSizeNumberEdit->setText(QString::number(m_packetSize));
    deviceKeyEdit->setText(QString::number(m_deviceKey));
    groupKeyEdit->setText(QString::number(m_groupKey));
    groupMaskEdit->setText(QString::number(m_groupMask));
    timeOffsetEdit->setText(QString::number(m_timeOffset));
}

TestFunctions::~TestFunctions() = default;

void TestFunctions::find_packet_size()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int64_t value = m_packetSize; // a failed read leaves the size shown
    const KYR::kyrErr result = KYR::kyrGetFeatureInt(m_device, "GevSCPSPacketSize", &value,
                                                     KYR::KYR_REMOTE_DEVICE_MODULE);
    QApplication::restoreOverrideCursor();
    if (result != KYR::KYR_SUCCESS) {
        QMessageBox::warning(this, QStringLiteral("QLVMainWindow"),
                             QString::asprintf("ERROR: GEVTestFindMaxPacketSize() [%04X]",
                                               static_cast<unsigned>(static_cast<uint32_t>(result))),
                             QMessageBox::Ok);
    }
    m_packetSize = static_cast<uint16_t>(value & 0xFFFF);
    packetSizeNumberEdit->setText(QString::number(m_packetSize));
}

void TestFunctions::action_command()
{
}

uint16_t TestFunctions::packetCountFor(int64_t packetSize, int64_t payloadSize, int64_t versionMajor)
{
    const int64_t header = versionMajor <= 1 ? 36 : 48;
    const int64_t perPacket = static_cast<int64_t>(packetSize & 0xFFFF) - header;
    if (perPacket <= 0 || payloadSize <= 0)
        return 0;
    const int64_t count = payloadSize / perPacket + (payloadSize % perPacket != 0 ? 1 : 0);
    return static_cast<uint16_t>(count);
}

void TestFunctions::set_packet_count_max()
{
    struct Read {
        const char* feature;
        const char* title;
        int64_t value;
    };
    Read reads[] = {{"GevSCPSPacketSize", "kyrGetParameterInt(GevSCPSPacketSize)", 0},
                    {"PayloadSize", "kyrGetParameterInt(PayloadSize)", 0},
                    {"GevVersionMajor", "kyrGetParameterInt(GevVersionMajor)", 0}};
    for (Read& r : reads) {
        const KYR::kyrErr result =
            KYR::kyrGetFeatureInt(m_device, r.feature, &r.value, KYR::KYR_REMOTE_DEVICE_MODULE);
        if (result != KYR::KYR_SUCCESS)
            emit setError(static_cast<ushort>(static_cast<uint32_t>(result) & 0xFFFF), QString::fromLatin1(r.title));
    }
    m_packetCount = packetCountFor(reads[0].value, reads[1].value, reads[2].value);
}
