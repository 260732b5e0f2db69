// Memory of a node map that lives exactly as long as the map: the nodes
// themselves, their link lists and the few names that are not in the
// description's text. Filled while the map is built (one thread), released
// at once when the map goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace GenApi_3_4 {
namespace detail {

// Chunks of arena memory that maps gave back, for the next map to use: a
// map built again (a camera reconnected, another of the same model) reuses
// memory that is already mapped instead of asking the system for new pages.
// Keeps at most kMaxKept chunks.
class ChunkPool {
public:
    static constexpr size_t kChunk = 256 * 1024;

    static ChunkPool& instance()
    {
        static ChunkPool* pool = new ChunkPool;  // never destroyed: maps may outlive static destruction
        return *pool;
    }
    void* take()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Free.empty()) {
                void* c = m_Free.back();
                m_Free.pop_back();
                return c;
            }
        }
        return ::operator new(kChunk);
    }
    void give(std::vector<void*>& chunks)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (void* c : chunks) {
            if (m_Free.size() < kMaxKept)
                m_Free.push_back(c);
            else
                ::operator delete(c);
        }
        chunks.clear();
    }

private:
    static constexpr size_t kMaxKept = 64;  // 16 MiB
    std::mutex m_Mutex;
    std::vector<void*> m_Free;
};

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (void* c : m_Large)
            ::operator delete(c);
        if (!m_Chunks.empty())
            ChunkPool::instance().give(m_Chunks);
    }

    void* allocate(size_t size, size_t align)
    {
        uintptr_t cur = reinterpret_cast<uintptr_t>(m_Cur);
        uintptr_t p = (cur + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
        if (m_Cur && p + size <= reinterpret_cast<uintptr_t>(m_End)) {
            m_Cur = reinterpret_cast<char*>(p + size);
            return reinterpret_cast<void*>(p);
        }
        return grow(size, align);
    }

    template <class T, class... Args>
    T* make(Args&&... args)
    {
        return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // A NUL-terminated copy of s.
    const char* copy(std::string_view s)
    {
        char* p = static_cast<char*>(allocate(s.size() + 1, 1));
        if (!s.empty())
            std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        return p;
    }

private:
    void* grow(size_t size, size_t align)
    {
        size_t need = size + align;
        if (need > ChunkPool::kChunk / 4) {
            // Large blocks of their own; the current chunk stays in use.
            m_Large.reserve(m_Large.size() + 1);
            char* c = static_cast<char*>(::operator new(need));
            m_Large.push_back(c);
            uintptr_t p = (reinterpret_cast<uintptr_t>(c) + (align - 1)) & ~static_cast<uintptr_t>(align - 1);
            return reinterpret_cast<void*>(p);
        }
        m_Chunks.reserve(m_Chunks.size() + 1);
        char* c = static_cast<char*>(ChunkPool::instance().take());
        m_Chunks.push_back(c);
        m_Cur = c;
        m_End = c + ChunkPool::kChunk;
        return allocate(size, align);
    }

    char* m_Cur = nullptr;
    char* m_End = nullptr;
    std::vector<void*> m_Chunks;
    std::vector<void*> m_Large;
};

// A growable array of trivially copyable values kept in an arena. Grows only
// while the map is built; afterwards it is read-only.
template <class T>
class ArenaVec {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "ArenaVec holds plain values");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }
    T* data() { return m_Data; }

    void push_back(const T& v, Arena& a)
    {
        if (m_Size == m_Cap)
            regrow(a, m_Cap ? m_Cap * 2 : 4);
        m_Data[m_Size++] = v;
    }
    void reserve(size_t n, Arena& a)
    {
        if (n > m_Cap)
            regrow(a, n);
    }
    // Keeps the first n values.
    void truncate(size_t n)
    {
        if (n < m_Size)
            m_Size = static_cast<uint32_t>(n);
    }

private:
    void regrow(Arena& a, size_t cap)
    {
        T* d = static_cast<T*>(a.allocate(sizeof(T) * cap, alignof(T)));
        if (m_Size)
            std::memcpy(static_cast<void*>(d), m_Data, sizeof(T) * m_Size);
        m_Data = d;
        m_Cap = static_cast<uint32_t>(cap);
    }

    T* m_Data = nullptr;
    uint32_t m_Size = 0;
    uint32_t m_Cap = 0;
};

// A node's name: NUL-terminated text owned by the map (the description's
// text or the map's arena).
class NodeName {
public:
    NodeName() = default;
    // s must be followed by a NUL and outlive the name.
    explicit NodeName(std::string_view s) : m_Ptr(s.data()), m_Len(s.size()) {}

    const char* c_str() const { return m_Ptr; }
    const char* data() const { return m_Ptr; }
    size_t size() const { return m_Len; }
    bool empty() const { return m_Len == 0; }
    std::string_view view() const { return std::string_view(m_Ptr, m_Len); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(m_Ptr, m_Len); }

    friend bool operator==(const NodeName& a, std::string_view b) { return a.view() == b; }
    friend bool operator!=(const NodeName& a, std::string_view b) { return a.view() != b; }
    friend std::string operator+(std::string a, const NodeName& b) { return a.append(b.m_Ptr, b.m_Len); }
    friend std::string operator+(const char* a, const NodeName& b) { return std::string(a).append(b.m_Ptr, b.m_Len); }
    friend std::string operator+(const NodeName& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const NodeName& a, const char* b) { return a.str() + b; }

private:
    const char* m_Ptr = "";
    size_t m_Len = 0;
};

// Open-addressing index from names (held elsewhere, never copied) to entry
// numbers. Slots are small (part of the hash and the entry number); the
// first 16 bytes of each name are kept with its entry, so that most look-ups
// compare without reading the name itself.
class NameIndex {
public:
    static constexpr uint32_t npos = 0xFFFFFFFFu;

    struct Key {
        Key() = default;
        explicit Key(std::string_view key)
        {
            // The first 16 bytes, zero-filled (read in whole words, never
            // beyond the name).
            const char* s = key.data();
            size_t n = key.size();
            uint64_t h0 = 0, h1 = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (n >= 16) {
                std::memcpy(&h0, s, 8);
                std::memcpy(&h1, s + 8, 8);
            } else if (n >= 8) {
                std::memcpy(&h0, s, 8);
                if (n > 8) {
                    std::memcpy(&h1, s + n - 8, 8);
                    h1 >>= 8 * (16 - n);
                }
            } else if (n >= 4) {
                uint32_t lo, hi;
                std::memcpy(&lo, s, 4);
                std::memcpy(&hi, s + n - 4, 4);
                h0 = lo | ((static_cast<uint64_t>(hi) >> (8 * (8 - n))) << 32);
            } else {
                for (size_t j = 0; j < n; ++j)
                    h0 |= static_cast<uint64_t>(static_cast<unsigned char>(s[j])) << (8 * j);
            }
#else
            {
                unsigned char b[16] = {};
                if (n)
                    std::memcpy(b, s, n < 16 ? n : 16);
                std::memcpy(&h0, b, 8);
                std::memcpy(&h1, b + 8, 8);
            }
#endif
            head[0] = h0;
            head[1] = h1;
            uint64_t h = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(key.size()) * 0xFF51AFD7ED558CCDull);
            h = (h ^ head[0]) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 29;
            h = (h ^ head[1]) * 0x94D049BB133111EBull;
            h ^= h >> 31;
            const unsigned char* p = reinterpret_cast<const unsigned char*>(key.data());
            size_t k = 16;
            for (; k + 8 <= key.size(); k += 8) {
                uint64_t w;
                std::memcpy(&w, p + k, 8);
                h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
                h ^= h >> 29;
            }
            if (k < key.size()) {
                uint64_t w = 0;
                for (size_t j = k; j < key.size(); ++j)
                    w |= static_cast<uint64_t>(p[j]) << (8 * (j - k));
                h = (h ^ w) * 0x94D049BB133111EBull;
            }
            h *= 0xBF58476D1CE4E5B9ull;
            h ^= h >> 32;
            hash = h;
            len = static_cast<uint32_t>(key.size());
        }
        uint32_t tag() const { return static_cast<uint32_t>(hash >> 40) | 1u; }
        uint64_t head[2] = {0, 0};
        uint64_t hash = 0;
        uint32_t len = 0;
    };

    // Room for n entries without growing.
    void reserve(size_t n)
    {
        size_t cap = 16;
        while (cap < n * 2)
            cap *= 2;
        if (cap > m_Slots.size())
            rehash(cap);
        m_Entries.reserve(n);
    }

    // Asks the memory system early for the slot of a key about to be inserted.
    void prefetch(const Key& k) const
    {
        if (!m_Slots.empty())
            __builtin_prefetch(&m_Slots[static_cast<size_t>(k.hash) & m_Mask], 1);
    }

    // Adds the next entry (number size()) under name; false when the name is
    // present already. name must stay valid as long as the index.
    bool insert(std::string_view name, const Key& k)
    {
        if ((m_Entries.size() + 1) * 2 > m_Slots.size())
            rehash(m_Slots.empty() ? 16 : m_Slots.size() * 2);
        for (size_t i = static_cast<size_t>(k.hash) & m_Mask;; i = (i + 1) & m_Mask) {
            Slot& s = m_Slots[i];
            if (!s.entry) {
                m_Entries.push_back(Entry{{k.head[0], k.head[1]}, name.data(), k.len});
                s = Slot{k.tag(), static_cast<uint32_t>(m_Entries.size())};
                return true;
            }
            if (matches(s, k, name))
                return false;
        }
    }

    // Adds the next entry under no name: it keeps its number, and nothing
    // finds it.
    void skip() { m_Entries.push_back(Entry{{0, 0}, nullptr, kNoName}); }
    static constexpr uint32_t kNoName = 0xFFFFFFFFu;  // a length no key has

    uint32_t find(std::string_view name) const { return find(name, Key(name)); }
    uint32_t find(std::string_view name, const Key& k) const
    {
        if (m_Entries.empty())
            return npos;
        for (size_t i = static_cast<size_t>(k.hash) & m_Mask;; i = (i + 1) & m_Mask) {
            const Slot& s = m_Slots[i];
            if (!s.entry)
                return npos;
            if (matches(s, k, name))
                return s.entry - 1;
        }
    }

    size_t size() const { return m_Entries.size(); }

private:
    // Slots hold a part of the hash and the entry; entries hold the names.
    struct Slot {
        uint32_t tag;
        uint32_t entry;  // entry number + 1, 0 when free
    };
    struct Entry {
        uint64_t head[2];
        const char* name;
        uint32_t len;
    };

    bool matches(const Slot& s, const Key& k, std::string_view name) const
    {
        if (s.tag != k.tag())
            return false;
        const Entry& e = m_Entries[s.entry - 1];
        if (e.len != k.len || e.head[0] != k.head[0] || e.head[1] != k.head[1])
            return false;
        return k.len <= 16 || std::memcmp(e.name + 16, name.data() + 16, k.len - 16) == 0;
    }

    void rehash(size_t cap)
    {
        m_Slots.assign(cap, Slot{0, 0});
        m_Mask = cap - 1;
        for (size_t j = 0; j < m_Entries.size(); ++j) {
            const Entry& e = m_Entries[j];
            if (e.len == kNoName)
                continue;
            Key k(std::string_view(e.name, e.len));
            size_t i = static_cast<size_t>(k.hash) & m_Mask;
            while (m_Slots[i].entry)
                i = (i + 1) & m_Mask;
            m_Slots[i] = Slot{k.tag(), static_cast<uint32_t>(j + 1)};
        }
    }

    std::vector<Slot> m_Slots;
    std::vector<Entry> m_Entries;  // by entry number
    size_t m_Mask = 0;
};

} // namespace detail
} // namespace GenApi_3_4
