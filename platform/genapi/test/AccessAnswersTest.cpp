// Access modes worked out from other nodes: a category's and an
// enumeration's follow what they were worked out from however that changes
// (the camera behind the map's back, a second map on the same port, a read
// that failed, the port's own access mode); a node whose access is asked
// again while it is being worked out; and what a repeated enumeration read
// asks of the device.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <GenApi/GenApi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GenApi;

namespace {

std::string description(const std::string& body)
{
    return "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">" + body +
           "<Port Name=\"Device\"/></RegisterDescription>";
}

// A 4-byte big-endian register of the given caching mode.
std::string reg(const std::string& name, const std::string& address, const std::string& caching,
                const std::string& extra = "")
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address><Length>4</Length>" + extra +
           "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>" + caching +
           "</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>";
}

// A camera: its register space, and node maps of one description on it.
struct Camera {
    explicit Camera(const std::string& body) : xml(description(body))
    {
        // A transient fault of the link: the next failingReads reads fail.
        port.onRead = [this](int64_t, uint8_t*, int64_t) {
            if (failingReads > 0) {
                --failingReads;
                throw GENERIC_EXCEPTION("transient read error");
            }
        };
        maps.push_back(open());
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    std::unique_ptr<INodeMap> open()
    {
        auto m = makeMap(xml, CacheUsage_Ignore);
        EXPECT_TRUE(m && m->Connect(&port, "Device"));
        return m;
    }
    INodeMap& map(size_t i = 0)
    {
        while (maps.size() <= i)
            maps.push_back(open());
        return *maps[i];
    }
    INode* node(const std::string& name, size_t i = 0)
    {
        INode* n = map(i).GetNode(name.c_str());
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    std::string mode(const std::string& name)
    {
        try {
            return EAccessModeClass::ToString(node(name)->GetAccessMode()).c_str();
        } catch (const GenICam::GenericException& e) {
            return e.GetDescription();
        }
    }
    std::string xml;
    MemoryPort port;
    MemoryPort second;  // for a second port of the description
    int failingReads = 0;
    std::vector<std::unique_ptr<INodeMap>> maps;
};

struct Mode {
    const char* node;
    const char* mode;
};

} // namespace

// A category's access follows its features in every state the camera goes
// through, asked top-down (its walk answers first), however the state
// changed: by the camera behind the map's back, through a second map on
// the same port, by a failed read, by the port's own access mode; and, as
// always, through the map, by a poll and by connecting a second port.
TEST(AccessAnswers, CategoryAccessFollowsItsFeaturesHoweverTheirStateChanges)
{
    const std::string tree = "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>"
                             "<Category Name=\"Cat\"><pFeature>Feature</pFeature></Category>";
    const std::string integer = "<Integer Name=\"Feature\"><pIsImplemented>Switch</pIsImplemented><Value>1</Value></Integer>";
    auto camera = [](uint32_t v) { return [v](Camera& c) { c.port.putBE32(0x10, v); }; };
    auto secondMap = [](int64_t v) { return [v](Camera& c) { CIntegerPtr(c.node("Switch", 1))->SetValue(v); }; };
    auto failOnce = [](Camera& c) {
        c.port.putBE32(0x10, 1);
        c.failingReads = 1;
        c.node("Root")->GetAccessMode();  // the answer of the failed read is not looked at
        EXPECT_EQ(c.failingReads, 0);
    };
    auto portMode = [](EAccessMode m) { return [m](Camera& c) { c.port.mode = m; }; };
    struct Step {
        const char* what;
        std::function<void(Camera&)> act;
        std::vector<Mode> modes;  // asked in this order
    };
    struct Case {
        const char* what;
        std::string body;
        std::vector<Step> steps;
    };
    const std::vector<Mode> off = {{"Root", "NI"}, {"Cat", "NI"}, {"Feature", "NI"}};
    const std::vector<Mode> on = {{"Root", "RO"}, {"Cat", "RO"}, {"Feature", "RW"}};
    const std::vector<Mode> away = {{"Root", "RO"}, {"Cat", "RO"}, {"Feature", "NA"}};
    const Case cases[] = {
        {"an Integer switched by a NoCache register the camera sets",
         tree + integer + reg("Switch", "0x10", "NoCache"),
         {{"0", camera(0), off}, {"0 to 1", camera(1), on}, {"1 to 0", camera(0), off}}},
        {"a second map on the port writes the NoCache switch",
         tree + integer + reg("Switch", "0x10", "NoCache"),
         {{"0", camera(0), off}, {"map B writes 1", secondMap(1), on}, {"map B writes 0", secondMap(0), off}}},
        {"an enumeration whose entries a NoCache register switches",
         tree + "<Enumeration Name=\"Feature\">"
                "<EnumEntry Name=\"A\"><pIsImplemented>Switch</pIsImplemented><Value>0</Value></EnumEntry>"
                "<EnumEntry Name=\"B\"><pIsImplemented>Switch</pIsImplemented><Value>1</Value></EnumEntry>"
                "<pValue>Value</pValue></Enumeration>" +
             reg("Switch", "0x10", "NoCache") + reg("Value", "0x20", "WriteThrough"),
         {{"0", camera(0), off}, {"0 to 1", camera(1), on}, {"1 to 0", camera(0), off}}},
        {"the first read of a NoCache switch fails",
         tree + integer + reg("Switch", "0x10", "NoCache"),
         {{"failed read", failOnce, {}}, {"read again", [](Camera&) {}, on}}},
        {"the first read of a cached switch fails",
         tree + integer + reg("Switch", "0x10", "WriteThrough"),
         {{"failed read", failOnce, {}}, {"read again", [](Camera&) {}, on}}},
        {"the port's access mode changes under a cached switch",
         tree + integer + reg("Switch", "0x10", "WriteThrough"),
         {{"port NA", portMode(NA), away}, {"port RW again", portMode(RW), off}, {"port NA again", portMode(NA), away}}},
        // What always worked.
        {"a switch written through the map",
         tree + integer + reg("Switch", "0x10", "WriteThrough"),
         {{"0", camera(0), off},
          {"written 1", [](Camera& c) { CIntegerPtr(c.node("Switch"))->SetValue(1); }, on},
          {"written 0", [](Camera& c) { CIntegerPtr(c.node("Switch"))->SetValue(0); }, off}}},
        {"a polled switch the camera sets",
         tree + integer + reg("Switch", "0x10", "WriteThrough", "<PollingTime>100</PollingTime>"),
         {{"0", camera(0), off},
          {"set and polled", [](Camera& c) { c.port.putBE32(0x10, 1); c.map().Poll(100); }, on}}},
        {"a switch on a second port that is connected later",
         tree + integer +
             "<IntReg Name=\"Switch\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
             "<pPort>Second</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg><Port Name=\"Second\"/>",
         {{"not connected", [](Camera&) {}, off},
          {"connected", [](Camera& c) { c.map().Connect(&c.second, "Second"); }, off}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam(c.body);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.what);
            s.act(cam);
            for (const Mode& m : s.modes)
                EXPECT_EQ(cam.mode(m.node), m.mode) << m.node;
        }
    }
}

// An enumeration whose entries' switches read the enumeration itself (an
// inquiry word indexed by the selector, a formula over it) reads as the
// selector it is, whichever node is asked first: the question that comes
// back to a node being worked out takes it as readable and writable. A
// chain of switches too deep to work out still ends in a clear error.
TEST(AccessAnswers, EntriesWhoseSwitchesReadTheirOwnEnumeration)
{
    auto selector = [](const char* switchNode) {
        std::string entries;
        for (const char* e : {"A", "B"})
            entries += std::string("<EnumEntry Name=\"") + e + "\"><pIsAvailable>" + switchNode +
                       "</pIsAvailable><Value>" + (e[0] == 'A' ? "0" : "1") + "</Value></EnumEntry>";
        return "<Category Name=\"Root\"><pFeature>Sel</pFeature></Category><Enumeration Name=\"Sel\">" + entries +
               "<pValue>SelReg</pValue></Enumeration>" + reg("SelReg", "0x10", "WriteThrough");
    };
    const std::string inquiry =
        selector("Inq") + "<IntReg Name=\"Inq\"><Address>0x100</Address><pIndex Offset=\"4\">Sel</pIndex><Length>4</Length>"
                          "<AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>";
    const std::string formula = selector("Knife") + "<IntSwissKnife Name=\"Knife\"><pVariable Name=\"S\">Sel</pVariable>"
                                                    "<Formula>S &lt; 5</Formula></IntSwissKnife>";
    struct Case {
        const char* what;
        std::string body;
        uint32_t words;  // the inquiry words of both values
        std::vector<Mode> modes;
        const char* value;  // null: not readable
    } cases[] = {
        {"inquiry words set", inquiry, 1,
         {{"Sel", "RW"}, {"EnumEntry_Sel_A", "RO"}, {"EnumEntry_Sel_B", "RO"}, {"Inq", "RO"}, {"Root", "RO"}}, "A"},
        {"inquiry words clear", inquiry, 0,
         {{"Sel", "NA"}, {"EnumEntry_Sel_A", "NA"}, {"EnumEntry_Sel_B", "NA"}, {"Inq", "NA"}, {"Root", "RO"}}, nullptr},
        {"a formula over the selector", formula, 0,
         {{"Sel", "RW"}, {"EnumEntry_Sel_A", "RO"}, {"EnumEntry_Sel_B", "RO"}, {"Knife", "RO"}, {"Root", "RO"}}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Mode> order = c.modes;
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass ? "last node first" : "first node first");
            Camera cam(c.body);
            cam.port.putBE32(0x100, c.words);
            cam.port.putBE32(0x104, c.words);
            for (const Mode& m : order)
                EXPECT_EQ(cam.mode(m.node), m.mode) << m.node;
            CEnumerationPtr sel(cam.node("Sel"));
            if (c.value) {
                EXPECT_EQ(std::string(sel->ToString().c_str()), c.value);
                sel->FromString("B");
                EXPECT_EQ(cam.port.getBE32(0x10), 1u);
                EXPECT_EQ(std::string(sel->ToString().c_str()), "B");
                EXPECT_EQ(cam.mode("Sel"), "RW");
            } else {
                EXPECT_THROW(sel->FromString("B"), GenICam::AccessException);
                EXPECT_EQ(cam.port.writes, 0);
            }
            std::reverse(order.begin(), order.end());
        }
    }
    {
        SCOPED_TRACE("the formula's value");
        Camera cam(formula);
        EXPECT_EQ(CIntegerPtr(cam.node("Knife"))->GetValue(), 1);
    }

    // Switches 300 deep: more than evaluation goes.
    std::string chain;
    for (int i = 0; i < 300; ++i)
        chain += "<Integer Name=\"N" + std::to_string(i) + "\">" +
                 (i + 1 < 300 ? "<pIsAvailable>N" + std::to_string(i + 1) + "</pIsAvailable>" : "") +
                 "<Value>1</Value></Integer>";
    Camera deep(chain);
    EXPECT_NE(deep.mode("N0").find("deeper than 256 nodes"), std::string::npos) << deep.mode("N0");
    EXPECT_EQ(deep.mode("N100"), "RW");
}

// A repeated cached read of an enumeration works its entries' switches out
// again only when what they read may have changed: switches in cached
// registers are read once, NoCache ones at every read.
TEST(AccessAnswers, RepeatedEnumerationReadsReadNoCachedSwitchAgain)
{
    auto body = [](const std::string& caching) {
        return "<Enumeration Name=\"Mode\">"
               "<EnumEntry Name=\"A\"><pIsAvailable>S0</pIsAvailable><Value>0</Value></EnumEntry>"
               "<EnumEntry Name=\"B\"><pIsAvailable>S1</pIsAvailable><Value>1</Value></EnumEntry>"
               "<EnumEntry Name=\"C\"><Value>2</Value></EnumEntry>"
               "<pValue>ModeReg</pValue></Enumeration>" +
               reg("ModeReg", "0x10", "WriteThrough") + reg("S0", "0x20", caching) + reg("S1", "0x24", caching);
    };
    struct Case {
        const char* caching;
        int readsPerRead;  // after the first
    } cases[] = {{"WriteThrough", 0}, {"NoCache", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caching);
        Camera cam(body(c.caching));
        cam.port.putBE32(0x10, 2);
        CEnumerationPtr mode(cam.node("Mode"));
        EXPECT_EQ(mode->GetIntValue(), 2);
        const int first = cam.port.reads;
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(mode->GetIntValue(), 2);
            EXPECT_EQ(cam.port.reads, first + i * c.readsPerRead);
        }
        // A switch written through the map is worked out again.
        EXPECT_EQ(cam.mode("EnumEntry_Mode_A"), "NA");
        CIntegerPtr(cam.node("S0"))->SetValue(1);
        EXPECT_EQ(cam.mode("EnumEntry_Mode_A"), "RO");
        StringList_t symbolics;
        mode->GetSymbolics(symbolics);
        EXPECT_EQ(symbolics.size(), 2u);
    }

    // Only switched entries: the enumeration's access follows them.
    Camera cam("<Enumeration Name=\"Mode\">"
               "<EnumEntry Name=\"A\"><pIsAvailable>S0</pIsAvailable><Value>0</Value></EnumEntry>"
               "<pValue>ModeReg</pValue></Enumeration>" +
               reg("ModeReg", "0x10", "WriteThrough") + reg("S0", "0x20", "WriteThrough"));
    EXPECT_EQ(cam.mode("Mode"), "NA");
    EXPECT_THROW(CEnumerationPtr(cam.node("Mode"))->GetIntValue(), GenICam::AccessException);
    CIntegerPtr(cam.node("S0"))->SetValue(1);
    EXPECT_EQ(cam.mode("Mode"), "RW");
    EXPECT_EQ(CEnumerationPtr(cam.node("Mode"))->GetIntValue(), 0);
    CIntegerPtr(cam.node("S0"))->SetValue(0);
    EXPECT_EQ(cam.mode("Mode"), "NA");
}

namespace {

// A NoCache register of the camera whose word changes at every read (a
// counter, a FIFO): non-zero words while `zero` is clear, 0 while it is set.
struct Counter {
    explicit Counter(Camera& cam, int64_t address) : cam(cam), address(address)
    {
        cam.port.onRead = [this](int64_t a, uint8_t* bytes, int64_t length) {
            if (a == this->address && length == 4) {
                ++reads;
                const uint32_t word = zero ? 0 : next++;
                for (int i = 0; i < 4; ++i)
                    bytes[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
            }
        };
    }
    Camera& cam;
    int64_t address;
    uint32_t next = 1;
    bool zero = false;
    int reads = 0;
};

} // namespace

// Switches on a register whose word changes at every read while its meaning
// stays: each access question reads it once, however many levels and
// switches it rests on; where the meaning changes, the answers follow.
TEST(AccessAnswers, SwitchWhoseWordChangesAtEveryReadIsReadOncePerQuestion)
{
    const std::string tree = "<Category Name=\"Root\"><pFeature>Cat</pFeature></Category>";
    auto feature = [](const std::string& name, const char* switchElement) {
        return "<Integer Name=\"" + name + "\"><" + switchElement + ">Word</" + switchElement +
               "><Value>1</Value></Integer>";
    };
    const std::string word = reg("Word", "0x10", "NoCache");
    struct Phase {
        bool zero;
        std::vector<Mode> modes;  // each asked three times, in this order
    };
    struct Case {
        const char* what;
        std::string body;
        std::vector<Phase> phases;
    } cases[] = {
        {"a feature's pIsAvailable", tree + "<Category Name=\"Cat\"><pFeature>F</pFeature></Category>" +
                                         feature("F", "pIsAvailable") + word,
         {{false, {{"Root", "RO"}, {"Cat", "RO"}, {"F", "RW"}}}, {true, {{"Root", "RO"}, {"Cat", "RO"}, {"F", "NA"}}}}},
        {"a feature's pIsImplemented", tree + "<Category Name=\"Cat\"><pFeature>F</pFeature></Category>" +
                                           feature("F", "pIsImplemented") + word,
         {{false, {{"Root", "RO"}, {"Cat", "RO"}, {"F", "RW"}}},
          {true, {{"Root", "NI"}, {"Cat", "NI"}, {"F", "NI"}}},
          {false, {{"Root", "RO"}, {"Cat", "RO"}, {"F", "RW"}}}}},
        {"three features of a category switched by it",
         tree + "<Category Name=\"Cat\"><pFeature>F1</pFeature><pFeature>F2</pFeature><pFeature>F3</pFeature></Category>" +
             feature("F1", "pIsImplemented") + feature("F2", "pIsImplemented") + feature("F3", "pIsImplemented") + word,
         {{true, {{"Root", "NI"}, {"Cat", "NI"}}}, {false, {{"Root", "RO"}, {"Cat", "RO"}}}}},
        {"the entries of an enumeration",
         "<Enumeration Name=\"Mode\">"
         "<EnumEntry Name=\"A\"><pIsImplemented>Word</pIsImplemented><Value>0</Value></EnumEntry>"
         "<EnumEntry Name=\"B\"><pIsImplemented>Word</pIsImplemented><Value>1</Value></EnumEntry>"
         "<pValue>Value</pValue></Enumeration>" +
             word + reg("Value", "0x20", "WriteThrough"),
         {{false, {{"Mode", "RW"}}}, {true, {{"Mode", "NI"}}}, {false, {{"Mode", "RW"}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam(c.body);
        Counter counter(cam, 0x10);
        for (const Phase& p : c.phases) {
            SCOPED_TRACE(p.zero ? "the register reads 0" : "the register reads changing non-zero words");
            counter.zero = p.zero;
            for (int pass = 0; pass < 3; ++pass) {
                for (const Mode& m : p.modes) {
                    const int before = counter.reads;
                    EXPECT_EQ(cam.mode(m.node), m.mode) << m.node;
                    EXPECT_LE(counter.reads - before, 1) << m.node;
                }
            }
        }
    }
}

// A chain of categories asked level by level from the top, as a tree view
// asks it, over features that a NoCache register switches off and a last
// one that the changing register switches on: a pass reads each register
// once per question and asks the port a bounded number of times per level
// (the kept answers hold while the words mean the same); where the meaning
// changes, the chain is worked out again once.
TEST(AccessAnswers, DeepChainOverAChangingSwitchIsAskedLevelByLevelInLinearWork)
{
    constexpr int kLevels = 1000;
    std::string body;
    for (int i = 0; i < kLevels; ++i) {
        const std::string n = std::to_string(i);
        body += "<Category Name=\"C" + n + "\"><pFeature>F" + n + "</pFeature>" +
                (i + 1 < kLevels ? "<pFeature>C" + std::to_string(i + 1) + "</pFeature>" : "<pFeature>Last</pFeature>") +
                "</Category><Integer Name=\"F" + n + "\"><pIsImplemented>Off</pIsImplemented><Value>1</Value></Integer>";
    }
    body += "<Integer Name=\"Last\"><pIsImplemented>Word</pIsImplemented><Value>1</Value></Integer>" +
            reg("Word", "0x10", "NoCache") + reg("Off", "0x20", "NoCache");
    Camera cam(body);
    Counter counter(cam, 0x10);
    struct Pass {
        bool zero;
        const char* category;
        const char* last;
    } passes[] = {{false, "RO", "RW"}, {false, "RO", "RW"}, {true, "NI", "NI"}, {true, "NI", "NI"}, {false, "RO", "RW"}};
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.zero ? "the register reads 0" : "the register reads changing non-zero words");
        counter.zero = p.zero;
        const int reads = cam.port.reads, wordReads = counter.reads, questions = cam.port.accessQuestions;
        for (int i = 0; i < kLevels; ++i) {
            const std::string c = "C" + std::to_string(i);
            ASSERT_EQ(cam.mode(c), p.category) << c;
            ASSERT_EQ(cam.mode("F" + std::to_string(i)), "NI");
        }
        EXPECT_EQ(cam.mode("Last"), p.last);
        // Per level: the category's question reads both registers at most
        // once, the feature's reads "Off".
        EXPECT_LE(counter.reads - wordReads, kLevels + 1);
        EXPECT_LE(cam.port.reads - reads, 3 * kLevels + 1);
        // One walk of the chain at most, then a few questions per level.
        EXPECT_LE(cam.port.accessQuestions - questions, 6 * kLevels);
    }
}
