// Cached values read without the map's lock: such a read comes back while
// another thread holds the lock, is never served once what it rests on has
// changed (each kind of change in a table), never shows another thread a
// step it makes under the lock half made, and under readers, writers,
// invalidations, polls and cache-ignoring reads at once every read gives a
// value that was current while it ran.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace GenApi;

namespace {

// A 4-byte little-endian register (8 bytes with length 8).
std::string reg(const std::string& name, const std::string& address, const std::string& caching = "WriteThrough",
                const std::string& extra = "", int length = 4)
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>" + std::to_string(length) +
           "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>" + caching + "</Cachable>" + extra +
           "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
}

// Width over a cached register that is polled, invalidated by a command and
// overlapped by an 8-byte register; nodes of the other kinds, over registers
// the map does not keep, and over an enumeration whose kept access answer
// rests on such a register.
const std::string& description()
{
    static const std::string xml =
        "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
        "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>"
        "<Integer Name=\"Width\"><pIsAvailable>WidthOn</pIsAvailable><pIsLocked>Locked</pIsLocked>"
        "<pValue>WidthReg</pValue></Integer>" +
        reg("WidthReg", "0x10", "WriteThrough", "<PollingTime>100</PollingTime><pInvalidator>Reset</pInvalidator>") +
        reg("Whole", "0x10", "WriteThrough", "", 8) + reg("WidthOn", "0x30") + reg("Locked", "0x34") +
        "<Command Name=\"Reset\"><pValue>ResetReg</pValue><CommandValue>1</CommandValue></Command>" +
        reg("ResetReg", "0x40") +
        "<Integer Name=\"Indexed\"><pIndex>Sel</pIndex><pValueIndexed Index=\"0\">WidthReg</pValueIndexed>"
        "<pValueIndexed Index=\"1\">OtherReg</pValueIndexed></Integer>" +
        reg("Sel", "0x50") + reg("OtherReg", "0x54") +
        "<Integer Name=\"Live\"><pIsAvailable>LiveOn</pIsAvailable><pValue>WidthReg</pValue></Integer>" +
        reg("LiveOn", "0x60", "NoCache") + reg("Volatile", "0x70", "NoCache") + reg("Height", "0x74") +
        "<Float Name=\"Gain\"><pValue>GainReg</pValue></Float>"
        "<FloatReg Name=\"GainReg\"><Address>0x80</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>"
        "<Boolean Name=\"Flag\"><pValue>FlagReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>" +
        reg("FlagReg", "0x90") +
        "<Integer Name=\"ModeValue\"><pValue>Mode</pValue></Integer>"
        "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Only\"><pIsAvailable>ModeOn</pIsAvailable><Value>0</Value>"
        "</EnumEntry><pValue>ModeReg</pValue></Enumeration>" +
        reg("ModeOn", "0xA0", "NoCache") + reg("ModeReg", "0xA4") +
        "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"W\">WidthReg</pVariable><Formula>W*2</Formula>"
        "</IntSwissKnife>"
        "<Port Name=\"Device\"/></RegisterDescription>";
    return xml;
}

void putFloat(MemoryPort& port, int64_t address, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    port.putLE32(address, bits);
}

// A camera and its map: Width 640, the switches on, selector 0, OtherReg 7,
// Volatile 5, Gain 1.5, Flag on. A second port stands by with Width 2048.
struct Rig {
    Rig()
    {
        for (MemoryPort* p : {&port, &spare}) {
            p->putLE32(0x30, 1);
            p->putLE32(0x60, 1);
            p->putLE32(0x54, 7);
            p->putLE32(0x70, 5);
            putFloat(*p, 0x80, 1.5f);
            p->putLE32(0x90, 1);
            p->putLE32(0xA0, 1);
        }
        port.putLE32(0x10, 640);
        spare.putLE32(0x10, 2048);
        map = makeMap(description());
        EXPECT_TRUE(map && map->Connect(&port, "Device"));
    }
    INode* node(const char* name) const { return map->GetNode(name); }
    // The node's value as a number, as a plain read (or one that ignores the
    // caches) gives it.
    double read(const char* name, bool ignoreCache = false) const
    {
        INode* n = node(name);
        if (CIntegerPtr i = n)
            return static_cast<double>(i->GetValue(false, ignoreCache));
        if (CFloatPtr f = n)
            return f->GetValue(false, ignoreCache);
        return CBooleanPtr(n)->GetValue(false, ignoreCache) ? 1 : 0;
    }
    MemoryPort port, spare;
    std::unique_ptr<INodeMap> map;
};

} // namespace

// Each kind of change the value rests on: the read after it gives what the
// map's state gives now (the device behind the map's back has Width 800).
TEST(PublishedValues, AreNotServedOnceWhatTheyRestOnChanged)
{
    struct Case {
        const char* what;
        const char* node;
        std::function<void(Rig&)> change;
        double expected;  // unless refused
        bool refused;     // AccessException
        bool ignoreCache;
    };
    const uint8_t bytes1024[4] = {0x00, 0x04, 0x00, 0x00};
    const Case cases[] = {
        {"write of the feature", "Width", [](Rig& r) { CIntegerPtr(r.node("Width"))->SetValue(1024); }, 1024, false, false},
        {"write of an overlapping register", "Width", [](Rig& r) { CIntegerPtr(r.node("Whole"))->SetValue(1024); }, 1024,
         false, false},
        {"write of the port's range", "Width",
         [&](Rig& r) { CPortPtr(r.node("Device"))->Write(bytes1024, 0x10, 4); }, 1024, false, false},
        {"write of the register a formula reads", "Twice", [](Rig& r) { CIntegerPtr(r.node("Width"))->SetValue(1024); },
         2048, false, false},
        {"write that fails on the link", "Width",
         [](Rig& r) {
             // The device takes the value, the link reports a failure.
             r.port.onWrite = [](int64_t, int64_t) { throw GENERIC_EXCEPTION("link failure"); };
             EXPECT_ANY_THROW(CIntegerPtr(r.node("Width"))->SetValue(1024));
             r.port.onWrite = nullptr;
         },
         1024, false, false},
        {"write of a selector", "Indexed", [](Rig& r) { CIntegerPtr(r.node("Sel"))->SetValue(1); }, 7, false, false},
        {"invalidation of the map", "Width", [](Rig& r) { r.map->InvalidateNodes(); }, 800, false, false},
        {"invalidation of the register", "Width", [](Rig& r) { r.node("WidthReg")->InvalidateNode(); }, 800, false, false},
        {"invalidator", "Width", [](Rig& r) { CCommandPtr(r.node("Reset"))->Execute(); }, 800, false, false},
        {"poll of the register", "Width", [](Rig& r) { r.map->Poll(100); }, 800, false, false},
        {"connection of another port", "Width", [](Rig& r) { r.map->Connect(&r.spare, "Device"); }, 2048, false, false},
        {"port's target no longer available", "Width", [](Rig& r) { r.port.mode = NA; }, 0, true, false},
        {"port's target no longer implemented", "Width", [](Rig& r) { r.port.mode = NI; }, 0, true, false},
        {"switch written off", "Width", [](Rig& r) { CIntegerPtr(r.node("WidthOn"))->SetValue(0); }, 0, true, false},
        {"switch off behind a register the map does not keep", "Live", [](Rig& r) { r.port.putLE32(0x60, 0); }, 0, true,
         false},
        {"kept answer over a register the map does not keep", "ModeValue", [](Rig& r) { r.port.putLE32(0xA0, 0); }, 0,
         true, false},
        {"access mode imposed", "Width", [](Rig& r) { r.node("Width")->ImposeAccessMode(NA); }, 0, true, false},
        {"register the map does not keep", "Volatile", [](Rig& r) { r.port.putLE32(0x70, 9); }, 9, false, false},
        {"read that ignores the caches", "Width", [](Rig&) {}, 800, false, true},
        {"float written", "Gain", [](Rig& r) { CFloatPtr(r.node("Gain"))->SetValue(2.5); }, 2.5, false, false},
        {"boolean invalidated", "Flag", [](Rig& r) { r.map->InvalidateNodes(); }, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        const double before = rig.read(c.node);
        EXPECT_EQ(rig.read(c.node), before);
        rig.port.putLE32(0x10, 800);
        rig.port.putLE32(0x90, 0);
        c.change(rig);
        if (c.refused) {
            EXPECT_THROW(rig.read(c.node), AccessException);
            continue;
        }
        EXPECT_EQ(rig.read(c.node, c.ignoreCache), c.expected);
        EXPECT_EQ(rig.read(c.node), c.expected) << "read again";
    }
}

// A cached value of each kind comes back while another thread holds the
// map's lock.
TEST(PublishedValues, AreReadWhileAnotherThreadHoldsTheMapsLock)
{
    struct Case {
        const char* node;
        double expected;
    };
    const Case cases[] = {{"Width", 640}, {"Twice", 1280}, {"Gain", 1.5}, {"Flag", 1}};
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        // The first read of a map learns the port's access mode: the second
        // one rests on kept state alone.
        rig.read(c.node);
        ASSERT_EQ(rig.read(c.node), c.expected);
        std::promise<double> value;
        std::future<double> got = value.get_future();
        rig.map->GetLock().Lock();
        std::thread reader([&] { value.set_value(rig.read(c.node)); });
        // A read that waits for the lock would wait for as long as it is
        // held: a minute is as good as for ever.
        const bool served = got.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
        rig.map->GetLock().Unlock();
        reader.join();
        ASSERT_TRUE(served);
        EXPECT_EQ(got.get(), c.expected);
    }
}

// Calls that a thread makes one step with the map's lock stay one step for
// the other threads: a value read inside the step is not handed to another
// thread, whose read waits for the step and gives what the step left.
TEST(PublishedValues, AStepUnderTheMapsLockIsNotSeenHalfMade)
{
    Rig rig;
    CIntegerPtr width(rig.node("Width"));
    width->GetValue();
    ASSERT_EQ(width->GetValue(), 640);
    rig.map->GetLock().Lock();
    width->SetValue(1024);
    ASSERT_EQ(width->GetValue(), 1024);
    std::promise<int64_t> value;
    std::future<int64_t> got = value.get_future();
    std::thread other([&] { value.set_value(width->GetValue()); });
    // Time for a read that does not wait to come back; one that waits stays.
    const bool early = got.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    width->SetValue(2048);
    rig.map->GetLock().Unlock();
    other.join();
    EXPECT_FALSE(early);
    EXPECT_EQ(got.get(), 2048);
}

// Readers of Width, half of them ignoring the caches at any moment, while
// one thread writes an increasing sequence through Width, the overlapping
// register and the port (reading back each of its own writes), another
// invalidates the map and the register, another polls, and another writes
// and reads back a register of its own. Every read gives a value that was
// current while it ran: at least the last one written before it began, and
// never less than one the same reader saw before.
TEST(PublishedValues, ReadsUnderConcurrentChangesGiveCurrentValues)
{
    Rig rig;
    CIntegerPtr width(rig.node("Width"));
    CIntegerPtr whole(rig.node("Whole"));
    CIntegerPtr height(rig.node("Height"));
    CPortPtr device(rig.node("Device"));
    width->SetValue(1);
    constexpr int kRounds = 600;
    std::atomic<int64_t> written{1};  // the last value whose write returned
    std::atomic<bool> stop{false};
    std::atomic<bool> ignoreCache{false};
    std::atomic<int> stale{0}, backwards{0}, lostOwn{0};
    std::atomic<int64_t> reads{0};

    std::vector<std::thread> threads;
    for (int r = 0; r < 4; ++r) {
        threads.emplace_back([&] {
            int64_t last = 0;
            while (!stop.load()) {
                const int64_t floor = written.load();
                const int64_t v = width->GetValue(false, ignoreCache.load());
                stale += v < floor ? 1 : 0;
                backwards += v < last ? 1 : 0;
                last = v;
                ++reads;
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            if (i % 2 == 0)
                rig.map->InvalidateNodes();
            else
                rig.node("WidthReg")->InvalidateNode();
        }
    });
    threads.emplace_back([&] {
        while (!stop.load())
            rig.map->Poll(100);
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            ignoreCache = i % 2 == 1;
            std::this_thread::yield();
        }
    });
    threads.emplace_back([&] {
        for (int64_t h = 1; !stop.load(); ++h) {
            height->SetValue(h);
            lostOwn += height->GetValue() != h ? 1 : 0;
        }
    });
    int64_t next = 2;
    for (int round = 0; round < kRounds; ++round) {
        auto own = [&](int64_t v) {
            written = v;
            lostOwn += width->GetValue() != v ? 1 : 0;
        };
        width->SetValue(next);
        own(next++);
        whole->SetValue(next);  // the upper word stays 0
        own(next++);
        const uint8_t bytes[4] = {uint8_t(next), uint8_t(next >> 8), uint8_t(next >> 16), uint8_t(next >> 24)};
        device->Write(bytes, 0x10, 4);
        own(next++);
    }
    // Readers that have not read since the last write read once more.
    const int64_t target = reads.load() + 64;
    while (reads.load() < target)
        std::this_thread::yield();
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(lostOwn, 0);
    EXPECT_EQ(width->GetValue(), next - 1);
}
