// Building a node map from a large description compared with the bare
// pugixml parse of the same text with the parse flags the factory itself
// uses, and the cost of cached reads.
//
// BM_CachedIntegerRead: reads of an integer whose register value the map
// holds in its cache, against the least a cached read must do: a read of an
// int64 from a cache slot (with its valid flag) under the lock the map itself
// takes (GenApi::CLock).
// BM_CachedSwissKnifeRead: reads of an integer swiss knife over two cached
// inputs, against the same formula, (V * (M + 1)) & 0xFFFF, evaluated by
// plain C++ over the same two values held in cache slots, under the same
// lock.
// BM_CachedEnumerationRead: reads of an enumeration of 32 entries whose
// first 16 are switched off by cached registers (<pIsAvailable> reading 0),
// against the same read of an enumeration of 32 entries without switches
// over the same kind of register, in the same map.
// BM_RepeatedCategoryQuestion/<category>: the access mode of a category
// asked again and again while nothing changes, against the same question
// asked of the same description through the engine as it was before access
// answers were kept (BaselineQuestions.h), which is the "bare" side there.
// BM_ChainAskedLevelByLevel/<levels>: a chain of categories over a feature
// whose <pIsAvailable> is a NoCache register, asked level by level from the
// top as a tree view asks it, once per iteration: on a register whose word
// changes at every read (a counter that stays non-zero) against one whose
// word stays the same, side by side; "map_ms" and "bare_ms" are the times of
// one pass, "ratio" the first over the second, "reads" the changing
// register's reads per pass.
// The others read 1000 times in a row on each side in every iteration, side by
// side; the time is the map's per 1000 reads, "map_ns" and "bare_ns" the time
// of one read, "ratio" the map's time over the bare read's.
#include <GenApi/GenApi.h>

#ifdef KYR_GENAPI_BASELINE
#include "BaselineQuestions.h"
#endif

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

// A camera-like description of about 2 MB: registers behind integers,
// selectors, enumerations, converters and swiss knives with texts.
const std::string& bigDescription()
{
    static const std::string text = [] {
        std::string s;
        s.reserve(1500000);
        s += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"KYR\" "
             "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
        const int groups = 1100;
        s += "<Category Name=\"Root\" NameSpace=\"Standard\">\n";
        for (int g = 0; g < groups; ++g)
            s += "  <pFeature>Cat" + std::to_string(g) + "</pFeature>\n";
        s += "</Category>\n";
        for (int g = 0; g < groups; ++g) {
            std::string n = std::to_string(g);
            std::string addr = std::to_string(0x1000 + g * 16);
            s += "<Category Name=\"Cat" + n + "\"><ToolTip>Group " + n + " of the bench camera</ToolTip>"
                 "<pFeature>Value" + n + "</pFeature><pFeature>Mode" + n + "</pFeature><pFeature>Gain" + n +
                 "</pFeature><pFeature>Size" + n + "</pFeature></Category>\n"
                 "<Integer Name=\"Value" + n + "\" NameSpace=\"Custom\">\n"
                 "  <ToolTip>Integer feature number " + n + " with a longer tool tip text as cameras have</ToolTip>\n"
                 "  <Description>This integer feature exists to make the description large enough.</Description>\n"
                 "  <DisplayName>Value " + n + "</DisplayName>\n  <Visibility>Expert</Visibility>\n"
                 "  <pValue>ValueReg" + n + "</pValue>\n  <Min>0</Min>\n  <Max>65535</Max>\n  <Inc>1</Inc>\n"
                 "</Integer>\n"
                 "<IntReg Name=\"ValueReg" + n + "\">\n  <Address>" + addr + "</Address>\n  <Length>4</Length>\n"
                 "  <AccessMode>RW</AccessMode>\n  <pPort>Device</pPort>\n  <Cachable>WriteThrough</Cachable>\n"
                 "  <Sign>Unsigned</Sign>\n  <Endianess>BigEndian</Endianess>\n</IntReg>\n"
                 "<Enumeration Name=\"Mode" + n + "\">\n  <ToolTip>Mode of group " + n + "</ToolTip>\n"
                 "  <EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>\n"
                 "  <EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>\n"
                 "  <EnumEntry Name=\"Auto\"><Value>2</Value></EnumEntry>\n"
                 "  <pValue>ModeReg" + n + "</pValue>\n</Enumeration>\n"
                 "<IntReg Name=\"ModeReg" + n + "\">\n  <Address>" + std::to_string(0x1000 + g * 16 + 4) +
                 "</Address>\n  <Length>4</Length>\n  <AccessMode>RW</AccessMode>\n  <pPort>Device</pPort>\n"
                 "</IntReg>\n"
                 "<Float Name=\"Gain" + n + "\">\n  <pValue>GainConv" + n + "</pValue>\n  <Min>0</Min>\n"
                 "  <Max>48</Max>\n  <Unit>dB</Unit>\n  <DisplayNotation>Fixed</DisplayNotation>\n"
                 "  <DisplayPrecision>2</DisplayPrecision>\n</Float>\n"
                 "<Converter Name=\"GainConv" + n + "\">\n  <FormulaTo>FROM * 10</FormulaTo>\n"
                 "  <FormulaFrom>TO / 10</FormulaFrom>\n  <pValue>GainReg" + n + "</pValue>\n</Converter>\n"
                 "<IntReg Name=\"GainReg" + n + "\">\n  <Address>" + std::to_string(0x1000 + g * 16 + 8) +
                 "</Address>\n  <Length>4</Length>\n  <AccessMode>RW</AccessMode>\n  <pPort>Device</pPort>\n"
                 "</IntReg>\n"
                 "<IntSwissKnife Name=\"Size" + n + "\">\n  <pVariable Name=\"V\">Value" + n +
                 "</pVariable>\n  <pVariable Name=\"M\">Mode" + n + "</pVariable>\n"
                 "  <Formula>(V * (M + 1)) &amp; 0xFFFF</Formula>\n</IntSwissKnife>\n";
        }
        s += "<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
        return s;
    }();
    return text;
}

// The flags the node-map factory parses a description with.
constexpr unsigned kFactoryParseFlags = pugi::parse_default | pugi::parse_embed_pcdata;

class ZeroPort : public IPort {
public:
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* b, int64_t, int64_t l) override { std::memset(b, 0, static_cast<size_t>(l)); }
    void Write(const void*, int64_t, int64_t) override {}
};

void BM_PugixmlParse(benchmark::State& state)
{
    const std::string& text = bigDescription();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kFactoryParseFlags, pugi::encoding_auto));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlParse)->Unit(benchmark::kMillisecond);

void BM_BuildNodeMap(benchmark::State& state)
{
    const std::string& text = bigDescription();
    for (auto _ : state) {
        CNodeMapFactory factory(text, CacheUsage_Ignore);
        std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
        benchmark::DoNotOptimize(map.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BuildNodeMap)->Unit(benchmark::kMillisecond);

// Both side by side in each iteration; "ratio" is build time over parse time
// (the target is at most 3).
void BM_BuildOverParseRatio(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const std::string& text = bigDescription();
    double parse = 0, build = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size(), kFactoryParseFlags, pugi::encoding_auto));
        }
        auto t1 = clock::now();
        {
            CNodeMapFactory factory(text, CacheUsage_Ignore);
            std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
            benchmark::DoNotOptimize(map.get());
        }
        auto t2 = clock::now();
        parse += std::chrono::duration<double>(t1 - t0).count();
        build += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = build / parse;
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_BuildOverParseRatio)->Unit(benchmark::kMillisecond);

constexpr int kReads = 1000;

// A cached value as the least a map could keep it.
struct CacheSlot {
    bool valid = false;
    int64_t value = 0;
};

// kReads reads through `map` and kReads through `bare` in every iteration.
template <typename Map, typename Bare>
void cachedReads(benchmark::State& state, Map&& map, Bare&& bare)
{
    using clock = std::chrono::steady_clock;
    double mapSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(map());
        auto t1 = clock::now();
        for (int i = 0; i < kReads; ++i)
            benchmark::DoNotOptimize(bare());
        auto t2 = clock::now();
        const double m = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(m);
        mapSeconds += m;
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double reads = static_cast<double>(state.iterations()) * kReads;
    state.counters["map_ns"] = mapSeconds / reads * 1e9;
    state.counters["bare_ns"] = bareSeconds / reads * 1e9;
    state.counters["ratio"] = mapSeconds / bareSeconds;
}

void BM_CachedIntegerRead(benchmark::State& state)
{
    CNodeMapFactory factory(bigDescription(), CacheUsage_Automatic);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    CIntegerPtr value(map->GetNode("Value500"));
    CLock lock;
    CacheSlot slot{true, value->GetValue()};
    benchmark::DoNotOptimize(&slot);
    cachedReads(
        state, [&] { return value->GetValue(); },
        [&] {
            AutoLock guard(lock);
            return slot.valid ? slot.value : int64_t(-1);
        });
}
BENCHMARK(BM_CachedIntegerRead)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_CachedSwissKnifeRead(benchmark::State& state)
{
    CNodeMapFactory factory(bigDescription(), CacheUsage_Automatic);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    CIntegerPtr size(map->GetNode("Size500"));
    CIntegerPtr v(map->GetNode("Value500"));
    CEnumerationPtr m(map->GetNode("Mode500"));
    CLock lock;
    CacheSlot vSlot{true, v->GetValue()};
    CacheSlot mSlot{true, m->GetIntValue()};
    benchmark::DoNotOptimize(&vSlot);
    benchmark::DoNotOptimize(&mSlot);
    auto bare = [&] {
        AutoLock guard(lock);
        if (!vSlot.valid || !mSlot.valid)
            return int64_t(-1);
        return (vSlot.value * (mSlot.value + 1)) & 0xFFFF;
    };
    if (size->GetValue() != bare()) {
        state.SkipWithError("the formula in C++ does not give the swiss knife's value");
        return;
    }
    cachedReads(state, [&] { return size->GetValue(); }, bare);
}
BENCHMARK(BM_CachedSwissKnifeRead)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Two enumerations of 32 entries over cached registers: "Switched", whose
// first 16 entries are not available (each one's <pIsAvailable> a cached
// register that reads 0), and "Plain", without switches.
std::string enumerationDescription()
{
    auto reg = [](const std::string& name, int address) {
        return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
               "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<Cachable>WriteThrough</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
    };
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" "
                    "VendorName=\"KYR\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
                    "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
                    "<Category Name=\"Root\"><pFeature>Switched</pFeature><pFeature>Plain</pFeature></Category>\n";
    for (const char* kind : {"Switched", "Plain"}) {
        const bool switched = std::string(kind) == "Switched";
        s += std::string("<Enumeration Name=\"") + kind + "\">\n";
        for (int e = 0; e < 32; ++e) {
            s += "  <EnumEntry Name=\"E" + std::to_string(e) + "\">";
            if (switched && e < 16)
                s += "<pIsAvailable>Avail" + std::to_string(e) + "</pIsAvailable>";
            s += "<Value>" + std::to_string(e) + "</Value></EnumEntry>\n";
        }
        s += std::string("  <pValue>") + kind + "Reg</pValue>\n</Enumeration>\n";
        s += reg(std::string(kind) + "Reg", switched ? 0x100 : 0x104);
    }
    for (int e = 0; e < 16; ++e)
        s += reg("Avail" + std::to_string(e), 0x200 + 4 * e);
    s += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return s;
}

void BM_CachedEnumerationRead(benchmark::State& state)
{
    CNodeMapFactory factory(enumerationDescription(), CacheUsage_Ignore);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    CEnumerationPtr switched(map->GetNode("Switched"));
    CEnumerationPtr plain(map->GetNode("Plain"));
    if (!IsAvailable(switched->GetEntryByName("E16")->GetAccessMode()) ||
        IsAvailable(switched->GetEntryByName("E15")->GetAccessMode())) {
        state.SkipWithError("the switched enumeration's first 16 entries are not the unavailable ones");
        return;
    }
    cachedReads(state, [&] { return switched->GetIntValue(); }, [&] { return plain->GetIntValue(); });
}
BENCHMARK(BM_CachedEnumerationRead)->Unit(benchmark::kMicrosecond)->UseManualTime();

// Reads zeros but for the word at 0x10: another non-zero word at every
// read when counting, else always 1.
class WordPort : public IPort {
public:
    explicit WordPort(bool counting) : m_Counting(counting) {}
    EAccessMode GetAccessMode() const override { return RW; }
    void Read(void* b, int64_t a, int64_t l) override
    {
        std::memset(b, 0, static_cast<size_t>(l));
        if (a != 0x10 || l != 4)
            return;
        ++reads;
        const uint32_t word = m_Counting ? m_Next++ : 1;
        if (m_Next == 0)
            m_Next = 1;
        auto* p = static_cast<uint8_t*>(b);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
    }
    void Write(const void*, int64_t, int64_t) override {}
    int64_t reads = 0;

private:
    bool m_Counting;
    uint32_t m_Next = 1;
};

std::string chainDescription(int levels)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" "
                    "VendorName=\"KYR\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
                    "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
                    "<Category Name=\"Root\"><pFeature>C0</pFeature></Category>\n";
    s.reserve(static_cast<size_t>(levels) * 64 + 1024);
    for (int i = 0; i < levels; ++i)
        s += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>" +
             (i + 1 < levels ? "C" + std::to_string(i + 1) : std::string("Feature")) + "</pFeature></Category>\n";
    s += "<Integer Name=\"Feature\"><pIsAvailable>Word</pIsAvailable><Value>1</Value></Integer>\n"
         "<IntReg Name=\"Word\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
         "<pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>"
         "</IntReg>\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return s;
}

void BM_ChainAskedLevelByLevel(benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    const int levels = static_cast<int>(state.range(0));
    const std::string text = chainDescription(levels);
    struct Side {
        Side(const std::string& text, int levels, bool counting) : port(counting)
        {
            CNodeMapFactory factory(text, CacheUsage_Ignore);
            map.reset(factory.CreateNodeMap());
            map->Connect(&port, "Device");
            nodes.push_back(map->GetNode("Root"));
            for (int i = 0; i < levels; ++i)
                nodes.push_back(map->GetNode(("C" + std::to_string(i)).c_str()));
            nodes.push_back(map->GetNode("Feature"));
        }
        // One pass; the number of categories that read RO.
        int pass()
        {
            int ro = 0;
            for (INode* n : nodes)
                ro += n->GetAccessMode() == RO;
            return ro;
        }
        WordPort port;
        std::unique_ptr<INodeMap> map;
        std::vector<INode*> nodes;
    };
    Side changing(text, levels, true), steady(text, levels, false);
    if (changing.pass() != levels + 1 || steady.pass() != levels + 1) {
        state.SkipWithError("the chain does not read RO at every level");
        return;
    }
    double mapSeconds = 0, bareSeconds = 0;
    const int64_t reads = changing.port.reads;
    for (auto _ : state) {
        auto t0 = clock::now();
        benchmark::DoNotOptimize(changing.pass());
        auto t1 = clock::now();
        benchmark::DoNotOptimize(steady.pass());
        auto t2 = clock::now();
        const double m = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(m);
        mapSeconds += m;
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["map_ms"] = mapSeconds / passes * 1e3;
    state.counters["bare_ms"] = bareSeconds / passes * 1e3;
    state.counters["ratio"] = mapSeconds / bareSeconds;
    state.counters["reads"] = static_cast<double>(changing.port.reads - reads) / passes;
}
BENCHMARK(BM_ChainAskedLevelByLevel)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef KYR_GENAPI_BASELINE
// A camera-like tree: "Shown" holds eight groups of four integers over
// cached registers (its access is RO), "Hidden" eight groups of four whose
// <pIsImplemented> are cached registers that read 0 (NI). Besides the
// device's port the description has a chunk port and an event port, as
// cameras' descriptions have.
std::string categoryDescription()
{
    auto reg = [](const std::string& name, int address) {
        return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
               "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<Cachable>WriteThrough</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
    };
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription ModelName=\"Bench\" "
                    "VendorName=\"KYR\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
                    "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
                    "<Category Name=\"Root\"><pFeature>Shown</pFeature><pFeature>Hidden</pFeature></Category>\n";
    int address = 0x1000;
    for (const char* top : {"Shown", "Hidden"}) {
        const bool hidden = std::string(top) == "Hidden";
        std::string groups;
        for (int g = 0; g < 8; ++g) {
            const std::string group = std::string(top) + "Group" + std::to_string(g);
            groups += "<pFeature>" + group + "</pFeature>";
            std::string features;
            for (int f = 0; f < 4; ++f) {
                const std::string name = group + "Value" + std::to_string(f);
                features += "<pFeature>" + name + "</pFeature>";
                s += "<Integer Name=\"" + name + "\">" +
                     (hidden ? "<pIsImplemented>" + name + "Imp</pIsImplemented>" : std::string()) + "<pValue>" +
                     name + "Reg</pValue><Min>0</Min><Max>65535</Max></Integer>\n" + reg(name + "Reg", address);
                address += 4;
                if (hidden) {
                    s += reg(name + "Imp", address);
                    address += 4;
                }
            }
            s += "<Category Name=\"" + group + "\">" + features + "</Category>\n";
        }
        s += std::string("<Category Name=\"") + top + "\">" + groups + "</Category>\n";
    }
    s += "<Port Name=\"Device\"/><Port Name=\"ChunkPort\"/><Port Name=\"EventPort\"/>\n</RegisterDescription>\n";
    return s;
}

void BM_RepeatedCategoryQuestion(benchmark::State& state, const char* category, EAccessMode expected)
{
    const std::string text = categoryDescription();
    CNodeMapFactory factory(text, CacheUsage_Ignore);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    INode* node = map->GetNode(category);
    genapibench::BaselineQuestions baseline(text, category);
    if (!node || node->GetAccessMode() != expected || baseline.ask() != static_cast<int>(expected)) {
        state.SkipWithError("the engines do not give the category the access mode expected");
        return;
    }
    cachedReads(state, [&] { return node->GetAccessMode(); }, [&] { return baseline.ask(); });
}
BENCHMARK_CAPTURE(BM_RepeatedCategoryQuestion, Shown, "Shown", RO)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RepeatedCategoryQuestion, Hidden, "Hidden", NI)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_RepeatedCategoryQuestion, Root, "Root", RO)->Unit(benchmark::kMicrosecond)->UseManualTime();
#endif

} // namespace

BENCHMARK_MAIN();
