// The image buffer ("frame burst") of one open device: while a viewer panel
// has it switched on in its image options, the panel's stream hands every
// frame to the command, which keeps deep copies of the last frames (at most
// the frame count of the options, 10 at the start). After the acquisition
// the panel's slider and spin box step through them; the chosen frame is
// drawn by the viewers of every panel the command was introduced to.
//
// The main window makes one command per device, introduces every panel it
// makes for the device (init) and runs execute() at every grab or snap, which
// connects the streams of the panels that have the buffer on.
//
// Everything runs on the GUI thread except the stream's hand-over, which
// comes from the stream's event-fetching or converting thread: the frame is
// copied there, while it is certainly alive (and, for a converted frame,
// before its conversion slot can be written again), and the copies wait for
// one queued call on the GUI thread, which takes all that came meanwhile.
// A frame without delivery record (a converted Bayer frame) is buffered from
// its own image data. A frame that cannot be buffered is reported once per
// acquisition.
#pragma once

#include "views/ICommand.h"

#include "kyrTypes.h"
#include "object/Frame.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace KYR {
class Frame;
}

class DataStreamQt;

namespace QLV {

class IDevice;

class FrameburstCommand : public QObject, public ICommand {
    Q_OBJECT

public:
    struct CentralDisplayData {
        QString streamName;
        bool enabled = false;
        std::vector<QMetaObject::Connection> streamConnections;
        std::vector<QMetaObject::Connection> panelConnections;
    };

    static constexpr uint64_t kMaxFrames = 10;

    explicit FrameburstCommand(QLV::IDevice* device);
    ~FrameburstCommand() override;

    bool execute() override;
    void init(CentralDisplay* display) override;
    void close() override;

    void setupConnections();
    // The buffered frame at `index` (0 the oldest), null past the end.
    KYR::kyrNewBufferEventData* getFrameFromBuffer(size_t index) const;
    // Shows the buffered frame at `index` in the viewers; nothing past the end.
    void sendFrameToDataStream(size_t index);
    void clearBuffer();
    void updateControls(CentralDisplay* display, int value) const;
    void enableControls(CentralDisplay* display, bool enabled) const;

    size_t numBufferedFrames() const { return m_buffer.size(); }
    uint64_t capacity() const { return m_capacity; }
    // The entry of a panel, null when the command does not know it.
    const CentralDisplayData* displayData(uint64_t displayId) const;

signals:
    void newImageData(BaseImageContainerPtr frame);
    void stopFrameAcquisition();
    void imageAcquired(size_t imageNum);

private:
    void setupFrameburstConnections(CentralDisplay* display);
    void setupCentralDisplayConnections(CentralDisplay* display);
    // A copy of a frame as it waits for the GUI thread: the record, or why
    // there is none.
    struct Taken {
        std::shared_ptr<KYR::kyrNewBufferEventData> record;
        std::string failure;
    };
    // Runs on the emitting stream's thread.
    void takeFrame(const DataStreamQt* stream, KYR::Frame* frame);
    // Takes what waits (on the GUI thread).
    void addTakenFrames();
    // The frame handler proper, on the GUI thread.
    void addFrame(Taken taken);
    static void disconnectAll(std::vector<QMetaObject::Connection>& connections);

    QLV::IDevice* m_device;
    uint64_t m_capacity = kMaxFrames;
    std::map<uint64_t, CentralDisplayData> m_displayData;
    // Shared so that a frame handed to the viewers stays valid after it has
    // left the buffer.
    std::deque<std::shared_ptr<KYR::kyrNewBufferEventData>> m_buffer;
    // Whether this acquisition has reported a frame that could not be
    // buffered.
    bool m_failureReported = false;

    // Copies waiting for the GUI thread (at most kMaxFrames), and the frame
    // each stream handed over last: a converting stream announces its
    // newest result once for every frame it received, and one result is
    // buffered once.
    std::mutex m_takenMutex;
    std::deque<Taken> m_taken;
    struct LastTaken {
        const KYR::Frame* frame = nullptr;
        int64_t number = -1;
    };
    std::map<const DataStreamQt*, LastTaken> m_lastTaken;
};

} // namespace QLV
