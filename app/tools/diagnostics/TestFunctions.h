// Diagnostic dialog "Test Functions": reads the camera's GigE Vision stream
// packet size and computes the packet count of one image; it also holds an
// (inactive) form for an action command. Nothing in the program opens it: a
// caller constructs it, gives it the device with setDeviceNumber() and shows it.
#pragma once

#include "kyrTypes.h"

#include "ui_TestFunctions.h"

#include <QDialog>

#include <cstdint>

class TestFunctions : public QDialog, public Ui::TestFunctions {
    Q_OBJECT

public:
    explicit TestFunctions(QWidget* parent = nullptr);
    ~TestFunctions() override;

    // The device of every feature read.
    void setDeviceNumber(KYR::kyrHandle device) { m_device = device; }
    KYR::kyrHandle deviceNumber() const { return m_device; }

    uint16_t packetSize() const { return m_packetSize; }
    uint16_t packetCount() const { return m_packetCount; }

    // Reads packet size, payload size and GigE Vision version and computes
    // the number of packets of one image.
    void set_packet_count_max();

    // Packets of one image: the payload divided by what one packet carries
    // (the packet size's low 16 bits minus a header of 36 bytes up to GigE
    // Vision 1, 48 bytes after it), rounded up; 0 when a packet carries nothing.
    static uint16_t packetCountFor(int64_t packetSize, int64_t payloadSize, int64_t versionMajor);

signals:
    void setError(ushort error, QString title_str);

private slots:
    void find_packet_size();
    void action_command();

private:
    void fitToFont();

    KYR::kyrHandle m_device = 0;
    uint16_t m_packetSize = 0;
    uint32_t m_deviceKey = 0;
    uint32_t m_groupKey = 0;
    uint32_t m_groupMask = 0;
    uint32_t m_timeOffset = 0;
    uint16_t m_packetCount = 0;
};
