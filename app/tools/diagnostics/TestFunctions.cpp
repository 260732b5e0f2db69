/*
 * Reads stream parameters of a camera through its device handle and shows or stores them in a
 * dialog. The constructor builds the form, fills the fields from the members and then adapts the
 * fixed layout to the font. The start button reads the packet size into its member and field,
 * whereas the packet count is computed when a caller asks for it, from three fresh reads and a
 * static calculation. The device handle must be set before either read; failures appear as a
 * message box in the first case and as a signal in the second.
 */
#include "tools/diagnostics/TestFunctions.h"

#include "kyrFeatures.h"

#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <utility>
#include <vector>

TestFunctions::TestFunctions(QWidget* parent)
    : QDialog(parent)
{
    // Has to come first, as it creates the widgets that the lines below connect, fill and measure.
    setupUi(this);
    connect(packetSizeStartButton, &QPushButton::clicked, this, &TestFunctions::find_packet_size);
    connect(setActionCommandButton, &QPushButton::clicked, this, &TestFunctions::action_command);
    connect(closeButton, &QPushButton::clicked, this, &TestFunctions::reject);
    packetSizeNumberEdit->setText(QString::number(m_packetSize));
    deviceKeyEdit->setText(QString::number(m_deviceKey));
    groupKeyEdit->setText(QString::number(m_groupKey));
    groupMaskEdit->setText(QString::number(m_groupMask));
    timeOffsetEdit->setText(QString::number(m_timeOffset));
    fitToFont();
}

TestFunctions::~TestFunctions() = default;

void TestFunctions::fitToFont()
{
    // The form places its controls at fixed positions measured for a small
    // font. With a larger one each caption grows to its text and the fields
    // right of the captions move right as far as needed, buttons grow to
    // their text, and the groups and the window widen along.
    const int gap = 9;          // between the captions and their fields
    const int groupMargin = 20;  // right of a group's last control
    const int windowMargin = 16; // right of the groups
    const std::pair<QGroupBox*, std::vector<QLabel*>> groups[] = {
        {groupBox_2, {label_2}},
        {groupBox_3, {label_3, label_4, label_5, label_6}},
    };
    // Starts from the present right edge, so the minimum width set at the end is never below the
    // current width.
    int right = width() - windowMargin;
    for (const auto& [group, captions] : groups) {
        int captionsRight = 0;
        for (QLabel* caption : captions) {
            caption->resize(std::max(caption->width(), caption->minimumSizeHint().width()), caption->height());
            captionsRight = std::max(captionsRight, caption->x() + caption->width());
        }
        std::vector<QWidget*> controls;
        // Starts at the group's full width and drops to the leftmost control that is not a
        // caption.
        int controlsLeft = group->width();
        for (QWidget* child : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (std::find(captions.begin(), captions.end(), child) == captions.end()) {
                controls.push_back(child);
                controlsLeft = std::min(controlsLeft, child->x());
            }
        }
        // All controls of a group move by the same amount, which keeps their spacing. If the
        // widest caption ends at 130 and the leftmost control starts at 110, the shift is 130 + 9
        // - 110 = 29; if there is room already, it is 0.
        const int shift = std::max(0, captionsRight + gap - controlsLeft);
        int groupWidth = group->width();
        for (QWidget* control : controls) {
            control->move(control->x() + shift, control->y());
            if (auto* button = qobject_cast<QPushButton*>(control)) {
                button->resize(std::max(button->width(), button->sizeHint().width()), button->height());
            }
            groupWidth = std::max(groupWidth, control->x() + control->width() + groupMargin);
        }
        group->resize(groupWidth, group->height());
        right = std::max(right, group->x() + group->width());
    }
    setMinimumWidth(right + windowMargin);
}

void TestFunctions::find_packet_size()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int64_t value = m_packetSize; // a failed read leaves the size shown
    const KYR::kyrErr result = KYR::kyrGetFeatureInt(m_device, "GevSCPSPacketSize", &value,
                                                     KYR::KYR_REMOTE_DEVICE_MODULE);
    // Restored before the message box can open, so that the box does not appear under the wait
    // cursor; each override needs exactly one restore.
    QApplication::restoreOverrideCursor();
    if (result != KYR::KYR_SUCCESS) {
        QMessageBox::warning(this, QStringLiteral("QLVMainWindow"),
                             QString::asprintf("ERROR: GEVTestFindMaxPacketSize() [%04X]",
                                               static_cast<unsigned>(static_cast<uint32_t>(result))),
                             QMessageBox::Ok);
    }
    // Keeps the low 16 bits: a value of 0x105DC becomes 0x05DC, which is 1500.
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
    // Rounds up without adding to the payload first, which could overflow. With packet size 1500,
    // payload 1000000 and version 1, a packet carries 1464 bytes: 683 full packets leave 88 bytes,
    // so the count is 684.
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
    // A failed read does not end the loop: each failure sends its own signal with the low 16 bits
    // of the code, and the count is computed afterwards in any case. A packet size or payload
    // still at 0 then gives a count of 0.
    for (Read& r : reads) {
        const KYR::kyrErr result =
            KYR::kyrGetFeatureInt(m_device, r.feature, &r.value, KYR::KYR_REMOTE_DEVICE_MODULE);
        if (result != KYR::KYR_SUCCESS)
            emit setError(static_cast<ushort>(static_cast<uint32_t>(result) & 0xFFFF), QString::fromLatin1(r.title));
    }
    m_packetCount = packetCountFor(reads[0].value, reads[1].value, reads[2].value);
}
