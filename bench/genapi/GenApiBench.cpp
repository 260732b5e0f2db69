// Building a node map from a large description compared with the bare
// pugixml parse of the same text with the parse flags the factory itself
// uses, and the cost of cached reads.
#include <GenApi/GenApi.h>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <chrono>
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

void BM_CachedIntegerRead(benchmark::State& state)
{
    CNodeMapFactory factory(bigDescription(), CacheUsage_Automatic);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    CIntegerPtr value(map->GetNode("Value500"));
    value->GetValue();
    for (auto _ : state)
        benchmark::DoNotOptimize(value->GetValue());
}
BENCHMARK(BM_CachedIntegerRead);

void BM_CachedSwissKnifeRead(benchmark::State& state)
{
    CNodeMapFactory factory(bigDescription(), CacheUsage_Automatic);
    std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
    ZeroPort port;
    map->Connect(&port, "Device");
    CIntegerPtr size(map->GetNode("Size500"));
    for (auto _ : state)
        benchmark::DoNotOptimize(size->GetValue());
}
BENCHMARK(BM_CachedSwissKnifeRead);

} // namespace

BENCHMARK_MAIN();
