// The feature tree of large cameras: descriptions of 40 and of 100
// categories of 50 features each (integers on registers, floats,
// enumerations of eight entries, booleans, strings and commands; 2000 and
// 5000 features), served by the simulated camera through the real SDK and the
// device model.
//
// BM_BuildModel/<features>: the model of the camera, against the node-map
// engine reading every feature of the same description once (what the SDK's
// record of a feature holds: access mode, visibility, names, tool tip,
// value, entries, range, increment, unit, notation), both in every
// iteration; "ratio" is the model's time over the engine's. "per_feature" is
// the model's time per feature.
// BM_BuildModelGrowth: the models of 5000 and of 2000 features in every
// iteration; "ratio" is the time of the larger over that of the smaller (a
// build that grows linearly stays near 2.5).
// BM_ResetPanel: the rebuild of the panel of the camera of 2000 features (its
// model, filter, view and command buttons), against the node-map engine
// reading every feature the panel shows once, as for BM_BuildModel; "ratio" is
// the panel's time over the engine's.
// BM_InvalidationOfTheLastFeature: the model's handling of an invalidation of
// the last feature of the 2000 (an enumeration of eight entries): the look-up
// of its row, the re-read of its record and the comparison with the row.
// Against the engine's own callback on the same node firing once
// (InvalidateNode) and re-reading what the row shows: access mode,
// visibility, display name, tool tip, value and the available entries'
// names and display names. "ratio" is the model's time over the engine's.
// BM_SearchPattern: a search pattern set on the filter of the model of 2000
// features and cleared again, against the same two patterns matched in a
// plain loop over the same rows with the filter's rule (an available row
// whose display name holds the pattern, case-insensitive, or a row with
// such a row below it, the children looked at until the first match). The
// loop matches the rows the filter asks about, no more: "rows_checked" (the
// filter's own count of rows asked about is the same, 2032). "ratio" is the
// filter's time over the loop's.
#include "SimCamera.h"

#include "device/CameraQt.h"
#include "device/ConfigData.h"
#include "device/FeatureManagerQt.h"
#include "featuretree/FeatureTreeFilterModel.h"
#include "featuretree/FeatureTreeItem.h"
#include "featuretree/FeatureTreeModel.h"
#include "featuretree/FeatureTreeWidget.h"

#include <GenApi/GenApi.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPerCategory = 50;
constexpr int kSmall = 2000; // features of camera 0
constexpr int kLarge = 5000; // features of camera 1

std::string featureXml(int c, int f, uint64_t& address)
{
    std::ostringstream x;
    const std::string name = "F" + std::to_string(c) + "_" + std::to_string(f);
    switch (f % 6) {
    case 0:
        x << "<Integer Name=\"" << name << "\"><pValue>" << name << "Reg</pValue><Min>0</Min><Max>100000</Max>"
          << "<Inc>1</Inc><Unit>px</Unit></Integer>\n"
          << "<IntReg Name=\"" << name << "Reg\"><Address>0x" << std::hex << address << std::dec
          << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
          << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
        address += 4;
        break;
    case 1:
        x << "<Float Name=\"" << name << "\"><Value>1.5</Value><Min>0</Min><Max>1000</Max><Unit>us</Unit>"
          << "<DisplayNotation>Fixed</DisplayNotation><DisplayPrecision>3</DisplayPrecision></Float>\n";
        break;
    case 2:
        x << "<Enumeration Name=\"" << name << "\">";
        for (int e = 0; e < 8; ++e) {
            x << "<EnumEntry Name=\"" << name << "E" << e << "\"><DisplayName>Entry " << e
              << "</DisplayName><Value>" << e << "</Value></EnumEntry>";
        }
        x << "<Value>3</Value></Enumeration>\n";
        break;
    case 3: x << "<Boolean Name=\"" << name << "\"><Value>1</Value></Boolean>\n"; break;
    case 4: x << "<String Name=\"" << name << "\"><Value>text of " << name << "</Value></String>\n"; break;
    default:
        x << "<Command Name=\"" << name << "\"><pValue>" << name << "Reg</pValue><CommandValue>1</CommandValue>"
          << "</Command>\n"
          << "<IntReg Name=\"" << name << "Reg\"><Address>0x" << std::hex << address << std::dec
          << "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
          << "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>\n";
        address += 4;
        break;
    }
    return x.str();
}

std::string largeDescription(int categories)
{
    std::ostringstream x;
    x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<RegisterDescription ModelName=\"Large\" VendorName=\"Velmarinth\" StandardNameSpace=\"None\" "
         "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" "
         "MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
         "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n<Category Name=\"Root\" NameSpace=\"Standard\">";
    for (int c = 0; c < categories; ++c) {
        x << "<pFeature>C" << c << "</pFeature>";
    }
    x << "</Category>\n";
    uint64_t address = 0x1000;
    for (int c = 0; c < categories; ++c) {
        x << "<Category Name=\"C" << c << "\">";
        for (int f = 0; f < kPerCategory; ++f) {
            x << "<pFeature>F" << c << "_" << f << "</pFeature>";
        }
        x << "</Category>\n";
        for (int f = 0; f < kPerCategory; ++f) {
            x << featureXml(c, f, address);
        }
    }
    x << "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return x.str();
}

// The node-map engine over a description, every register reading zero.
class EngineMap {
public:
    explicit EngineMap(const std::string& text)
        : m_factory(GenICam::gcstring(text.c_str()), GenApi::CacheUsage_Automatic), m_map(m_factory.CreateNodeMap())
    {
        m_map->Connect(&m_port, "Device");
    }

    // Reads every feature from "Root" once; the number of features read.
    size_t readEveryFeature()
    {
        size_t count = 0;
        std::vector<GenApi::INode*> pending{m_map->GetNode("Root")};
        while (!pending.empty()) {
            GenApi::INode* node = pending.back();
            pending.pop_back();
            ++count;
            GenApi::CCategoryPtr category(node);
            if (category) {
                GenApi::FeatureList_t features;
                category->GetFeatures(features);
                for (GenApi::IValue* feature : features) {
                    pending.push_back(feature->GetNode());
                }
                continue;
            }
            readRecord(node);
        }
        return count;
    }

    // Registers the engine's callback on the named node until unwatch(): it
    // re-reads what the feature's row shows each time it fires.
    bool watch(const std::string& name)
    {
        m_watched = m_map->GetNode(name.c_str());
        if (m_watched == nullptr) {
            return false;
        }
        m_callback = GenApi::Register(m_watched, *this, &EngineMap::reread, GenApi::cbPostOutsideLock);
        m_rereads = 0;
        return true;
    }
    void unwatch()
    {
        GenApi::Deregister(m_callback);
        m_callback = GenApi::CallbackHandleType();
        m_watched = nullptr;
    }

    // Invalidates the watched node, so that its callback fires; the number
    // of re-reads since watch().
    size_t invalidateWatched()
    {
        m_watched->InvalidateNode();
        return m_rereads;
    }

private:
    // What a row shows of a feature.
    struct Row {
        GenApi::EAccessMode access = GenApi::NI;
        GenApi::EVisibility visibility = GenApi::Invisible;
        GenICam::gcstring displayName;
        GenICam::gcstring toolTip;
        GenICam::gcstring value;
        std::vector<GenICam::gcstring> entryNames;
        std::vector<GenICam::gcstring> entryDisplayNames;
    };

    void reread(GenApi::INode* node)
    {
        m_row.access = node->GetAccessMode();
        m_row.visibility = node->GetVisibility();
        m_row.displayName = node->GetDisplayName();
        m_row.toolTip = node->GetToolTip();
        m_row.entryNames.clear();
        m_row.entryDisplayNames.clear();
        GenApi::CValuePtr value(node);
        if (value && GenApi::IsReadable(m_row.access)) {
            m_row.value = value->ToString();
        }
        GenApi::CEnumerationPtr enumeration(node);
        if (enumeration) {
            GenApi::NodeList_t entries;
            enumeration->GetEntries(entries);
            for (GenApi::INode* entry : entries) {
                GenApi::CEnumEntryPtr e(entry);
                if (e && GenApi::IsAvailable(entry->GetAccessMode())) {
                    m_row.entryNames.push_back(e->GetSymbolic());
                    m_row.entryDisplayNames.push_back(entry->GetDisplayName());
                }
            }
        }
        benchmark::DoNotOptimize(m_row);
        ++m_rereads;
    }

    // What the SDK's record of a feature holds: what a row shows, and the
    // range, increment, unit and notation of numbers and the length of
    // strings.
    void readRecord(GenApi::INode* node)
    {
        reread(node);
        if (!GenApi::IsReadable(m_row.access)) {
            return;
        }
        try {
            GenApi::CIntegerPtr integer(node);
            if (integer) {
                benchmark::DoNotOptimize(integer->GetMin());
                benchmark::DoNotOptimize(integer->GetMax());
                benchmark::DoNotOptimize(integer->GetInc());
                benchmark::DoNotOptimize(integer->GetRepresentation());
                benchmark::DoNotOptimize(integer->GetUnit());
            }
            GenApi::CFloatPtr number(node);
            if (number) {
                benchmark::DoNotOptimize(number->GetMin());
                benchmark::DoNotOptimize(number->GetMax());
                if (number->HasInc()) {
                    benchmark::DoNotOptimize(number->GetInc());
                }
                benchmark::DoNotOptimize(number->GetRepresentation());
                benchmark::DoNotOptimize(number->GetUnit());
                benchmark::DoNotOptimize(number->GetDisplayNotation());
                benchmark::DoNotOptimize(number->GetDisplayPrecision());
            }
            GenApi::CStringPtr text(node);
            if (text) {
                benchmark::DoNotOptimize(text->GetMaxLength());
            }
        } catch (const GenICam::GenericException&) {
            // A value the record leaves out, as the SDK's record does.
        }
    }

    class ZeroPort : public GenApi::IPort {
    public:
        GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
        void Read(void* buffer, int64_t, int64_t length) override
        {
            std::memset(buffer, 0, static_cast<size_t>(length));
        }
        void Write(const void*, int64_t, int64_t) override {}
    };

    GenApi::CNodeMapFactory m_factory;
    std::unique_ptr<GenApi::INodeMap> m_map;
    ZeroPort m_port;
    GenApi::INode* m_watched = nullptr;
    GenApi::CallbackHandleType m_callback{};
    Row m_row;
    size_t m_rereads = 0;
};

// The rows of a feature tree model as plain data, and the filter's rule over
// them in a plain loop.
class PlainRows {
public:
    explicit PlainRows(const FeatureTreeModel& model) { add(model, QModelIndex(), m_top); }

    // How many top-level rows the pattern keeps; `checked` counts the rows
    // matched.
    int filter(const QString& pattern, size_t& checked) const
    {
        int kept = 0;
        for (int row : m_top) {
            kept += keeps(row, pattern, checked) ? 1 : 0;
        }
        return kept;
    }

private:
    struct Row {
        QString displayName;
        bool available;
        std::vector<int> children;
    };

    void add(const FeatureTreeModel& model, const QModelIndex& parent, std::vector<int>& into)
    {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex index = model.index(r, 0, parent);
            const FeatureTreeRecord* record = model.itemRecord(index);
            const int row = static_cast<int>(m_rows.size());
            m_rows.push_back(Row{QString::fromLatin1(record->parameter.displayName),
                                 record->parameter.accessMode >= KYR::KYR_ACCESSMODE_READ_ONLY, {}});
            into.push_back(row);
            std::vector<int> children;
            add(model, index, children);
            m_rows[static_cast<size_t>(row)].children = std::move(children);
        }
    }

    bool matches(int row, const QString& pattern, size_t& checked) const
    {
        ++checked;
        const Row& r = m_rows[static_cast<size_t>(row)];
        return r.available && r.displayName.contains(pattern, Qt::CaseInsensitive);
    }

    // The row itself, else its children depth first until the first match.
    bool keeps(int row, const QString& pattern, size_t& checked) const
    {
        if (matches(row, pattern, checked)) {
            return true;
        }
        for (int child : m_rows[static_cast<size_t>(row)].children) {
            if (keeps(child, pattern, checked)) {
                return true;
            }
        }
        return false;
    }

    std::vector<Row> m_rows;
    std::vector<int> m_top;
};

// Two simulated cameras, of 2000 and of 5000 features, opened for the whole
// run, with the engine's maps of the same descriptions.
class LargeCameras {
public:
    LargeCameras()
    {
        std::string devices;
        for (int i = 0; i < 2; ++i) {
            const int categories = (i == 0 ? kSmall : kLarge) / kPerCategory;
            const std::string text = largeDescription(categories);
            files[i] = "/tmp/featuretree_bench_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".xml";
            std::ofstream(files[i]) << text;
            engines[i] = std::make_unique<EngineMap>(text);
            devices += std::string(i ? "," : "") + "{\"serial\":\"" + objtest::serialOf(i) + "\",\"description\":\"" +
                files[i] + "\"}";
        }
        sim = std::make_unique<objtest::SimCamera>(
            "{\"tl\":{\"id\":\"KYRSim.cti\"},\"interfaces\":[{\"devices\":[" + devices + "]}]}");
        qputenv("HOME", home.path().toLocal8Bit());
        sim->start();
        settings = std::make_shared<ConfigData>();
        for (int i = 0; i < 2; ++i) {
            cameras[i] = std::make_unique<CameraQt>(sim->device(i), settings, nullptr);
            cameras[i]->open(KYR::KYR_ACCESS_CONTROL, 5000);
            managers[i].reset(cameras[i]->getFeatureManager());
        }
    }
    ~LargeCameras()
    {
        for (int i = 0; i < 2; ++i) {
            managers[i].reset();
            cameras[i].reset();
        }
        sim.reset();
        for (const std::string& file : files) {
            std::remove(file.c_str());
        }
    }

    static LargeCameras& instance()
    {
        static LargeCameras cameras;
        return cameras;
    }

    // 0: 2000 features, 1: 5000 features.
    static int index(int features) { return features == kSmall ? 0 : 1; }

    std::string files[2];
    std::unique_ptr<EngineMap> engines[2];
    QTemporaryDir home;
    std::unique_ptr<objtest::SimCamera> sim;
    std::shared_ptr<ConfigData> settings;
    std::unique_ptr<CameraQt> cameras[2];
    std::unique_ptr<FeatureManagerQt> managers[2];
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Builds the model of one camera; its number of top-level rows.
int buildModel(FeatureManagerQt* manager)
{
    FeatureTreeModel model(manager, false, KYR::KYR_VISIBILITY_GURU, nullptr);
    return model.rowCount();
}

void BM_BuildModel(benchmark::State& state)
{
    const int features = static_cast<int>(state.range(0));
    LargeCameras& cameras = LargeCameras::instance();
    const int i = LargeCameras::index(features);
    double model = 0, engine = 0;
    int rows = 0;
    size_t read = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        rows = buildModel(cameras.managers[i].get());
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        model += t;
        start = Clock::now();
        read = cameras.engines[i]->readEveryFeature();
        engine += secondsSince(start);
    }
    state.counters["per_feature_us"] = model / static_cast<double>(state.iterations()) / features * 1e6;
    state.counters["engine_ms"] = engine / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = model / engine;
    state.counters["rows"] = rows;
    state.counters["engine_nodes"] = static_cast<double>(read);
}
BENCHMARK(BM_BuildModel)->Arg(kSmall)->Arg(kLarge)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BuildModelGrowth(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    double small = 0, large = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(buildModel(cameras.managers[1].get()));
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        large += t;
        start = Clock::now();
        benchmark::DoNotOptimize(buildModel(cameras.managers[0].get()));
        small += secondsSince(start);
    }
    state.counters["ratio"] = large / small;
}
BENCHMARK(BM_BuildModelGrowth)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ResetPanel(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeWidget widget(cameras.cameras[0]->getFeatureManager(), false, KYR::KYR_VISIBILITY_GURU);
    widget.resize(800, 1000);
    widget.show();
    double panel = 0, engine = 0;
    size_t read = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        widget.reset(KYR::KYR_VISIBILITY_GURU);
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        panel += t;
        start = Clock::now();
        read = cameras.engines[0]->readEveryFeature();
        engine += secondsSince(start);
    }
    state.counters["engine_ms"] = engine / static_cast<double>(state.iterations()) * 1e3;
    state.counters["ratio"] = panel / engine;
    state.counters["engine_nodes"] = static_cast<double>(read);
}
BENCHMARK(BM_ResetPanel)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_InvalidationOfTheLastFeature(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeModel model(cameras.managers[0].get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    const QString last = QString("F%1_%2").arg(kSmall / kPerCategory - 1).arg(kPerCategory - 6);
    EngineMap& engine = *cameras.engines[0];
    if (!model.indexOfFeature(last).isValid() || !engine.watch(last.toStdString())) {
        state.SkipWithError("the last feature is missing");
        return;
    }
    double handled = 0, fired = 0;
    size_t rereads = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        model.OnFeatureInvalidated(last);
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        handled += t;
        start = Clock::now();
        rereads = engine.invalidateWatched();
        fired += secondsSince(start);
    }
    engine.unwatch();
    state.counters["engine_us"] = fired / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = handled / fired;
    // One re-read per invalidation.
    state.counters["engine_rereads"] = static_cast<double>(rereads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InvalidationOfTheLastFeature)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_SearchPattern(benchmark::State& state)
{
    LargeCameras& cameras = LargeCameras::instance();
    FeatureTreeModel model(cameras.managers[0].get(), false, KYR::KYR_VISIBILITY_GURU, nullptr);
    FeatureTreeFilterModel filter(nullptr);
    filter.setSourceModel(&model);
    const PlainRows rows(model);
    const QString pattern = "F7_1";
    double filtered = 0, looped = 0;
    size_t checked = 0;
    int kept = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        filter.setFilterRegExp(QRegExp(pattern, Qt::CaseInsensitive, QRegExp::FixedString));
        filter.setFilterRegExp(QRegExp());
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        filtered += t;
        checked = 0;
        start = Clock::now();
        kept = rows.filter(pattern, checked);
        kept += rows.filter(QString(), checked);
        looped += secondsSince(start);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["loop_us"] = looped / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = filtered / looped;
    state.counters["rows_checked"] = static_cast<double>(checked);
}
BENCHMARK(BM_SearchPattern)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (qEnvironmentVariableIsEmpty("GENICAM_GENTL64_PATH")) {
        qputenv("GENICAM_GENTL64_PATH", KYR_GENTL_DIR);
    }
    QApplication app(argc, argv);
    if (!spdlog::get("main")) {
        spdlog::create<spdlog::sinks::null_sink_mt>("main");
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
