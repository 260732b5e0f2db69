// A device register space in memory, for node-map tests.
#pragma once

#include <GenApi/GenApi.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

// Serves a node map from a byte vector that starts zeroed, and counts the traffic. Read and Write
// check the range before they count or copy, so a refused access leaves the counters and the bytes
// as they were. The put and get helpers go straight to the bytes, which lets a test play a device
// that changes a register behind the map's back.
class MemoryPort : public GenApi::IPort {
public:
    explicit MemoryPort(size_t size = 0x10000) : mem(size, 0) {}

    GenApi::EAccessMode GetAccessMode() const override
    {
        ++accessQuestions;
        return mode;
    }
    void Read(void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        ++reads;
        readAddresses.push_back(address);
        std::memcpy(buffer, mem.data() + address, static_cast<size_t>(length));
        // Runs after the copy, so the hook can still change the bytes the caller receives.
        if (onRead)
            onRead(address, static_cast<uint8_t*>(buffer), length);
    }
    void Write(const void* buffer, int64_t address, int64_t length) override
    {
        check(address, length);
        ++writes;
        std::memcpy(mem.data() + address, buffer, static_cast<size_t>(length));
        if (onWrite)
            onWrite(address, length);
    }

    // Most significant byte first: 640 is 0x280 and is stored as 00 00 02 80. The caller keeps a
    // to a + 3 inside mem.
    void putBE32(int64_t a, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            mem[a + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void putLE32(int64_t a, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            mem[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t getBE32(int64_t a) const
    {
        return (uint32_t(mem[a]) << 24) | (uint32_t(mem[a + 1]) << 16) | (uint32_t(mem[a + 2]) << 8) | mem[a + 3];
    }
    uint32_t getLE32(int64_t a) const
    {
        return uint32_t(mem[a]) | (uint32_t(mem[a + 1]) << 8) | (uint32_t(mem[a + 2]) << 16) | (uint32_t(mem[a + 3]) << 24);
    }

    std::vector<uint8_t> mem;
    // Asked without the map's lock too (see IPort).
    std::atomic<GenApi::EAccessMode> mode{GenApi::RW};  // as the device reports it now
    int reads = 0;
    int writes = 0;
    mutable std::atomic<int> accessQuestions{0};  // GetAccessMode calls
    std::vector<int64_t> readAddresses;
    std::function<void(int64_t, uint8_t*, int64_t)> onRead;
    std::function<void(int64_t, int64_t)> onWrite;

private:
    void check(int64_t address, int64_t length) const
    {
        // An access may end exactly at the size: with 0x10000 bytes, 4 bytes at 0xFFFC pass and 4
        // at 0xFFFD raise.
        if (address < 0 || length < 0 || static_cast<uint64_t>(address + length) > mem.size())
            throw GENERIC_EXCEPTION("Address 0x%llx (+%lld) outside the device", static_cast<long long>(address),
                                    static_cast<long long>(length));
    }
};
