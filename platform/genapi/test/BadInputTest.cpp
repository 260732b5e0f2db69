// Bad descriptions give a clear GenericException, never a crash or a hang:
// at load for a description that cannot be used at all, at use for a node
// that is faulty or depends on one.
#include "MemoryPort.h"
#include "TestUtil.h"

#include <gtest/gtest.h>
#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/Priority.hh>

#include <string>
#include <vector>

using namespace GenApi;

namespace {

std::string wrap(const std::string& body)
{
    return "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
           "<Category Name=\"Root\"><pFeature>A</pFeature></Category>" +
           body + "<Port Name=\"Device\"/></RegisterDescription>";
}

// Loads the description and returns the error text, or "no error" if it loads. Only
// GenericException is caught; another exception type escapes and fails the test. The map is
// destroyed before the function returns.
std::string loadError(const std::string& xml)
{
    try {
        CNodeMapFactory f(xml, CacheUsage_Ignore);
        std::unique_ptr<INodeMap> m(f.CreateNodeMap());
        return "no error";
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
}

// A description with the body, a healthy integer H and a Root that lists A
// and H.
std::string withNeighbour(const std::string& body)
{
    return "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
           "<Category Name=\"Root\"><pFeature>A</pFeature><pFeature>H</pFeature></Category>"
           "<Integer Name=\"H\"><Value>7</Value></Integer>" +
           body + "<Port Name=\"Device\"/></RegisterDescription>";
}

// The counterpart of loadError for a node in use: runs the callable and turns a GenericException
// into its text. "no error" stands for success, so callers can either search the text for a defect
// or compare it with that marker.
template <class F>
std::string useError(F&& use)
{
    try {
        use();
        return "no error";
    } catch (const GenICam::GenericException& e) {
        return e.GetDescription();
    }
}

// Returns the names of the features that Root really lists, in order. Comparing the whole vector
// shows both that an unusable node was left out and that its neighbour was kept.
std::vector<std::string> rootFeatures(INodeMap& map)
{
    FeatureList_t features;
    CCategoryPtr(map.GetNode("Root"))->GetFeatures(features);
    std::vector<std::string> names;
    for (IValue* f : features)
        names.push_back(f->GetNode()->GetName().c_str());
    return names;
}

// Records what the engine's log category receives while it is attached.
class WarningCapture : public log4cpp::AppenderSkeleton {
public:
    // Passing the appender by reference leaves its ownership here, so it can live on the stack.
    // The category keeps a pointer to it, which is why the destructor must take it off again
    // before the object goes away.
    WarningCapture() : log4cpp::AppenderSkeleton("genapi-test-capture")
    {
        log4cpp::Category::getInstance("GenApi").addAppender(*this);
    }
    ~WarningCapture() override { log4cpp::Category::getInstance("GenApi").removeAppender(this); }
    void close() override {}
    bool requiresLayout() const override { return false; }
    // An appender owns the layout it is handed. This one formats nothing, so it deletes the layout
    // at once to avoid a leak.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }
    // Returns a copy, so a test's snapshot does not change when more messages arrive.
    std::vector<std::string> messages() const { return m_Messages; }
    std::vector<int> priorities() const { return m_Priorities; }

protected:
    void _append(const log4cpp::LoggingEvent& event) override
    {
        // The raw message is kept without layout text. Message and priority are added together, so
        // equal indexes in the two vectors belong to one event.
        m_Messages.push_back(event.message);
        m_Priorities.push_back(event.priority);
    }

private:
    std::vector<std::string> m_Messages;
    std::vector<int> m_Priorities;
};

} // namespace

// Faults of the document as a whole: nothing can be built from it.
TEST(GenApiBadInput, ClearErrorForEachKindOfFault)
{
    struct Case {
        const char* what;
        std::string xml;
        // A fragment that the error text must contain. None of the fragments occurs in "no error",
        // so a description that loads by mistake fails the check too.
        const char* expected;
    } cases[] = {
        {"empty", "", "empty"},
        {"blank", "  \n ", "empty"},
        {"malformed", "<RegisterDescription><Integer Name=\"A\">", "not well-formed"},
        {"binary", std::string("\x01\x02\xff\x00zz", 6), "not well-formed"},
        {"wrong root", "<Other/>", "RegisterDescription"},
    };
    for (const Case& c : cases) {
        // The binary case gives its length of 6 explicitly because the data holds a zero byte,
        // where a plain C string would end.
        std::string err = loadError(c.xml);
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
    }
}

// A fault inside one node fails that node only: the description loads, the
// node names itself (or, without a name, its line) and its defect at every
// use, the first of two nodes of one name keeps it, and the neighbour reads.
TEST(GenApiBadInput, FaultInsideANodeFailsOnlyThatNode)
{
    // Not every body defines A: the duplicate is a second H, one node has no name and one is
    // called E. That is why the loop below finds the faulty node by trying all of them and not by
    // looking up A.
    struct Case {
        const char* what;
        // Several numbers sit just past a limit. 9223372036854775808 is 2^63, one more than a
        // signed 64-bit integer holds. Bit 4294967297 is 2^32 + 1, which would pass as bit 1 if it
        // were cut to 32 bits before the range check. The length 0x7fffffffffff is the
        // 140737488355327 of the expected text.
        std::string body;
        const char* expected;
    } cases[] = {
        {"duplicate", "<Integer Name=\"H\"><Value>8</Value></Integer>", "duplicate node name 'H' in node 'H' (line 1)"},
        {"no name", "<Integer><Value>1</Value></Integer>", "Device description: node without a name (line 1)"},
        {"entry without a name", "<Enumeration Name=\"E\"><EnumEntry><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>",
         "enumeration entry without a name in node 'E'"},
        {"no value", "<Integer Name=\"A\"/>", "neither <Value> nor <pValue>"},
        {"bad number", "<Integer Name=\"A\"><Value>12abc</Value></Integer>",
         "Device description: <Value> holds no integer: '12abc' in node 'A' (line 1)"},
        {"bad access",
         "<IntReg Name=\"A\"><Address>0</Address><Length>4</Length><AccessMode>XX</AccessMode><pPort>Device</pPort></IntReg>",
         "unknown access mode 'XX'"},
        {"huge length", "<Register Name=\"A\"><Address>0</Address><Length>0x7fffffffffff</Length><pPort>Device</pPort></Register>",
         "register length 140737488355327 is out of range"},
        {"formula syntax", "<IntSwissKnife Name=\"A\"><Formula>1 + * 2</Formula></IntSwissKnife>", "Formula '1 + * 2'"},
        {"expression cycle",
         "<SwissKnife Name=\"A\"><Expression Name=\"E\">F</Expression><Expression Name=\"F\">E</Expression><Formula>E</Formula></SwissKnife>",
         "refers to itself"},
        {"deep formula",
         "<IntSwissKnife Name=\"A\"><Formula>" + std::string(5000, '(') + "1" + std::string(5000, ')') + "</Formula></IntSwissKnife>",
         "nested too deeply"},
        {"address formula", "<IntReg Name=\"A\"><IntSwissKnife><Formula>4 +</Formula></IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>",
         "Formula '4 +'"},
        {"address without formula", "<IntReg Name=\"A\"><IntSwissKnife/><Length>4</Length><pPort>Device</pPort></IntReg>",
         "<IntSwissKnife> address without <Formula>"},
        {"empty enumeration", "<Enumeration Name=\"A\"><Value>0</Value></Enumeration>", "without entries"},
        {"bit out of range",
         "<MaskedIntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><Bit>99</Bit></MaskedIntReg>",
         "bit numbers out of range"},
        {"bit beyond an int",
         "<MaskedIntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><Bit>4294967297</Bit></MaskedIntReg>",
         "bit numbers out of range"},
        // Numbers that no 64-bit integer or double holds.
        {"integer beyond 64 bits", "<Integer Name=\"A\"><Value>99999999999999999999</Value></Integer>",
         "<Value> holds a number beyond 64 bits: '99999999999999999999' in node 'A'"},
        {"hexadecimal beyond 64 bits", "<Integer Name=\"A\"><Value>0x1FFFFFFFFFFFFFFFF</Value></Integer>",
         "holds a number beyond 64 bits"},
        {"float beyond 64 bits", "<Float Name=\"A\"><Value>1e999</Value></Float>", "holds a number beyond 64 bits"},
        {"hexadecimal float beyond 64 bits", "<Float Name=\"A\"><Value>1</Value><Max>0x1FFFFFFFFFFFFFFFF</Max></Float>",
         "<Max> holds a number beyond 64 bits"},
        {"integer bound beyond 64 bits", "<Integer Name=\"A\"><Value>1</Value><Max>1e30</Max></Integer>",
         "<Max> holds a number beyond 64 bits: '1e30'"},
        {"integer bound 2^63", "<Integer Name=\"A\"><Value>1</Value><Max>9223372036854775808</Max></Integer>",
         "<Max> holds a number beyond 64 bits: '9223372036854775808'"},
        {"integer bound -2^63 - 1", "<Integer Name=\"A\"><Value>1</Value><Min>-9223372036854775809</Min></Integer>",
         "<Min> holds a number beyond 64 bits: '-9223372036854775809'"},
        {"integer increment 2^64 - 1", "<Integer Name=\"A\"><Value>1</Value><Inc>18446744073709551615</Inc></Integer>",
         "<Inc> holds a number beyond 64 bits"},
        {"integer bound not a number", "<Integer Name=\"A\"><Value>1</Value><Min>nan</Min></Integer>",
         "<Min> holds no integer"},
        {"command value beyond 64 bits", "<Command Name=\"A\"><Value>0</Value><CommandValue>-1e19</CommandValue></Command>",
         "beyond 64 bits"},
        {"negative integer beyond 64 bits",
         "<Command Name=\"A\"><Value>0</Value><CommandValue>-10000000000000000000</CommandValue></Command>",
         "<CommandValue> holds a number beyond 64 bits: '-10000000000000000000'"},
        {"index beyond 64 bits",
         "<Integer Name=\"A\"><pIndex>H</pIndex><ValueIndexed Index=\"18446744073709551616\">1</ValueIndexed></Integer>",
         "attribute Index of <ValueIndexed> holds a number beyond 64 bits"},
        {"formula integer beyond 64 bits", "<IntSwissKnife Name=\"A\"><Formula>99999999999999999999 + 1</Formula></IntSwissKnife>",
         "number '99999999999999999999' does not fit in 64 bits"},
        {"formula hexadecimal beyond 64 bits", "<SwissKnife Name=\"A\"><Formula>0x10000000000000000</Formula></SwissKnife>",
         "number '0x10000000000000000' does not fit in 64 bits"},
        {"formula float beyond 64 bits", "<SwissKnife Name=\"A\"><Formula>2 * 1e999</Formula></SwissKnife>",
         "number '1e999' does not fit in 64 bits"},
        {"formula float in integer arithmetic", "<IntSwissKnife Name=\"A\"><Formula>1e30 * 2</Formula></IntSwissKnife>",
         "number '1e30' does not fit in 64 bits"},
        {"formula constant in integer arithmetic",
         "<IntConverter Name=\"A\"><pValue>H</pValue><Constant Name=\"K\">-1e20</Constant>"
         "<FormulaTo>FROM * K</FormulaTo><FormulaFrom>TO</FormulaFrom></IntConverter>",
         "constant 'K' does not fit in 64 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the map, so it outlives the map connected to it.
        MemoryPort port;
        std::unique_ptr<INodeMap> map;
        ASSERT_NO_THROW(map = makeMap(withNeighbour(c.body), CacheUsage_Ignore));
        ASSERT_TRUE(map->Connect(&port, "Device"));
        // Exactly one node cannot be used, at every use.
        NodeList_t nodes;
        // GetNodes also returns nodes that a lookup by name cannot reach, such as the one without
        // a name and the second H.
        map->GetNodes(nodes);
        std::vector<INode*> failed;
        for (INode* n : nodes)
            if (useError([&] { n->GetAccessMode(); }) != "no error")
                failed.push_back(n);
        // More than one failure would mean that the fault had spread. The assertion also guards
        // the access to failed[0].
        ASSERT_EQ(failed.size(), 1u);
        INode* a = failed[0];
        // Every other node is found by its name.
        for (INode* n : nodes) {
            // The faulty node is left out because its name may lead elsewhere: looking up H in the
            // duplicate case gives the first H.
            if (n != a) {
                EXPECT_EQ(map->GetNode(n->GetName()), n) << n->GetName();
            }
        }
        // The three uses are an access check, a read and a write. Each must give the same defect,
        // so the fault is kept with the node and not reported just once. The casts need even a
        // faulty node to offer IValue.
        for (const std::string& err : {useError([&] { a->GetAccessMode(); }),
                                        useError([&] { dynamic_cast<IValue*>(a)->ToString(); }),
                                        useError([&] { dynamic_cast<IValue*>(a)->FromString("1"); })})
            EXPECT_NE(err.find(c.expected), std::string::npos) << err;
        EXPECT_FALSE(a->IsFeature());
        // In the duplicate case this also shows which node won: 7 is the first H, 8 the second.
        EXPECT_EQ(CIntegerPtr(map->GetNode("H"))->GetValue(), 7);
        // Root names A as well, but A is either faulty or missing in these cases, so only H is
        // left.
        EXPECT_EQ(rootFeatures(*map), std::vector<std::string>{"H"});
    }
}

// Integer bounds hold every 64-bit number, written in decimal or
// hexadecimal.
TEST(GenApiBadInput, IntegerBoundsAtTheEdgesOf64Bits)
{
    // A has a decimal minimum and a hexadecimal maximum, B the other way round, so both notations
    // are tried at both ends. The hexadecimal minimum carries its own minus sign.
    auto map = makeMap(wrap("<Integer Name=\"A\"><Value>-1</Value><Min>-9223372036854775808</Min><Max>0x7FFFFFFFFFFFFFFF</Max></Integer>"
                            "<Integer Name=\"B\"><Value>0</Value><Min>-0x8000000000000000</Min><Max>9223372036854775807</Max></Integer>"),
                       CacheUsage_Ignore);
    for (const char* name : {"A", "B"}) {
        CIntegerPtr n(map->GetNode(name));
        EXPECT_EQ(n->GetMin(), INT64_MIN) << name;
        EXPECT_EQ(n->GetMax(), INT64_MAX) << name;
    }
    // The argument true asks for verification, so -1 is read with the widest possible range in
    // force.
    EXPECT_EQ(CIntegerPtr(map->GetNode("A"))->GetValue(true), -1);
}

// A 64-bit hexadecimal bound with the top bit set is a register-wide "no
// limit" in its own direction: the largest integer as <Max>, the smallest as
// <Min>, and the node stays usable. An increment like that fails its node.
TEST(GenApiBadInput, HexadecimalBoundsWithTheTopBitSetMeanNoLimit)
{
    // The fifth row is the counterexample: 0x7FFFFFFFFFFFFFF0 has its top bit clear, so it is an
    // ordinary minimum and is taken as written. The row with a defect leaves min and max at 0,
    // which are not compared.
    struct Case {
        const char* limits;
        int64_t min, max;
        const char* defect;  // null: the node is usable
    } cases[] = {
        {"<Min>0</Min><Max>0xFFFFFFFFFFFFFFFF</Max>", 0, INT64_MAX, nullptr},
        {"<Min>0</Min><Max>0x8000000000000000</Max>", 0, INT64_MAX, nullptr},
        {"<Min>0x8000000000000000</Min><Max>100</Max>", INT64_MIN, 100, nullptr},
        {"<Min>0xFFFFFFFFFFFFFFFF</Min><Max>0xFFFFFFFFFFFFFFFF</Max>", INT64_MIN, INT64_MAX, nullptr},
        {"<Min>0x7FFFFFFFFFFFFFF0</Min>", 0x7FFFFFFFFFFFFFF0, INT64_MAX, nullptr},
        {"<Inc>0x8000000000000000</Inc>", 0, 0,
         "Device description: <Inc> holds a number beyond 64 bits: '0x8000000000000000' in node 'A'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits);
        std::unique_ptr<INodeMap> map;
        ASSERT_NO_THROW(map = makeMap(withNeighbour(std::string("<Integer Name=\"A\"><Value>0x7FFFFFFFFFFFFFF0</Value>") +
                                                    c.limits + "</Integer>"),
                                      CacheUsage_Ignore));
        CIntegerPtr a(map->GetNode("A"));
        if (c.defect) {
            // The fault is in the increment, yet asking for the maximum must report it: a defect
            // makes the whole node unusable, not just the property it sits in.
            std::string err = useError([&] { a->GetMax(); });
            EXPECT_NE(err.find(c.defect), std::string::npos) << err;
            EXPECT_EQ(CIntegerPtr(map->GetNode("H"))->GetValue(), 7);
            continue;
        }
        EXPECT_EQ(a->GetMin(), c.min);
        EXPECT_EQ(a->GetMax(), c.max);
        // Where there is no limit, the extreme itself must be writable. This would fail if a range
        // or increment check overflowed near the end of the 64-bit range.
        if (c.max == INT64_MAX) {
            a->SetValue(INT64_MAX);
            EXPECT_EQ(a->GetValue(), INT64_MAX);
        }
        if (c.min == INT64_MIN) {
            a->SetValue(INT64_MIN);
            EXPECT_EQ(a->GetValue(), INT64_MIN);
        }
    }
}

// Floats keep bounds and numbers beyond the integer range; what reads them
// as integers gets the nearest integer bound.
TEST(GenApiBadInput, FloatsKeepNumbersBeyondTheIntegerRange)
{
    // A reads the float F as an integer. F's minimum comes from the square root of -1, which is
    // not a number, and its maximum of 1e300 is far beyond 64 bits, so both of A's bounds have to
    // be converted.
    auto map = makeMap(wrap("<Integer Name=\"A\"><pValue>F</pValue></Integer>"
                            "<Float Name=\"F\"><Value>1</Value><pMin>NotANumber</pMin><Max>1e300</Max></Float>"
                            "<SwissKnife Name=\"NotANumber\"><Formula>SQRT(0 - 1)</Formula></SwissKnife>"
                            "<SwissKnife Name=\"Huge\"><Constant Name=\"K\">1e30</Constant><Formula>K * 2 + 1e20</Formula></SwissKnife>"),
                       CacheUsage_Ignore);
    EXPECT_EQ(CFloatPtr(map->GetNode("F"))->GetMax(), 1e300);
    EXPECT_EQ(CIntegerPtr(map->GetNode("A"))->GetMin(), INT64_MIN);
    // This is 2^63 - 1024, the largest double below 2^63. Doubles of that size are 1024 apart, so
    // INT64_MAX itself has no double.
    EXPECT_EQ(CIntegerPtr(map->GetNode("A"))->GetMax(), 9223372036854774784);
    EXPECT_EQ(CIntegerPtr(map->GetNode("A"))->GetValue(), 1);
    // 1e30 and 1e20 are fine here because a SwissKnife calculates in floating point. The same kind
    // of number makes an IntSwissKnife fail.
    EXPECT_DOUBLE_EQ(CFloatPtr(map->GetNode("Huge"))->GetValue(), 2e30 + 1e20);
}

// Faults of single nodes: the description loads, the node fails whenever it
// is used, with a text that names it and its fault, and its neighbour works.
TEST(GenApiBadInput, DefectiveNodeLoadsAndFailsAtUse)
{
    // Here each body defines a node A, so it is looked up by name. A fault may reach A indirectly:
    // in the StructReg case the bad port belongs to the enclosing register, and in the cycles B is
    // faulty as well.
    struct Case {
        const char* what;
        std::string body;
        const char* expected;
    } cases[] = {
        {"no port", "<IntReg Name=\"A\"><Address>0</Address><Length>4</Length></IntReg>", "register node without <pPort>"},
        {"port not a port", "<IntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Root</pPort></IntReg>",
         "<pPort> refers to 'Root', which is not a port"},
        {"dangling", "<Integer Name=\"A\"><pValue>Nowhere</pValue></Integer>", "<pValue> refers to unknown node 'Nowhere'"},
        {"dangling in a StructReg",
         "<StructReg><Address>0</Address><Length>4</Length><pPort>Nowhere</pPort>"
         "<StructEntry Name=\"A\"><Bit>0</Bit></StructEntry></StructReg>",
         "<pPort> refers to unknown node 'Nowhere'"},
        {"dangling element of its own", "<Integer Name=\"A\"><pMyLimit>Nowhere</pMyLimit><Value>1</Value></Integer>",
         "<pMyLimit> refers to unknown node 'Nowhere'"},
        {"formula name", "<IntSwissKnife Name=\"A\"><Formula>X + 1</Formula></IntSwissKnife>", "unknown name 'X'"},
        {"cycle", "<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pMax>A</pMax><Value>1</Value></Integer>",
         "reference cycle A -> B -> A"},
        {"self cycle", "<Integer Name=\"A\"><pValue>A</pValue></Integer>", "reference cycle A -> A"},
        {"availability cycle",
         "<Integer Name=\"A\"><pIsAvailable>B</pIsAvailable><Value>1</Value></Integer>"
         "<Integer Name=\"B\"><pIsAvailable>A</pIsAvailable><Value>1</Value></Integer>",
         "reference cycle A -> B -> A"},
        {"unknown type", "<Gizmo Name=\"A\"/>", "unknown node type <Gizmo>"},
        {"ConfRom", "<ConfRom Name=\"A\"><Unit>1</Unit><pPort>Device</pPort></ConfRom>", "node type <ConfRom> is not supported"},
        {"TextDesc", "<TextDesc Name=\"A\"/>", "node type <TextDesc> is not supported"},
        {"IntKey", "<IntKey Name=\"A\"/>", "node type <IntKey> is not supported"},
        {"AdvFeatureLock", "<AdvFeatureLock Name=\"A\"/>", "node type <AdvFeatureLock> is not supported"},
        {"SmartFeature", "<SmartFeature Name=\"A\"/>", "node type <SmartFeature> is not supported"},
        {"DcamLock", "<DcamLock Name=\"A\"/>", "node type <DcamLock> is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<INodeMap> map;
        // No port is connected in this test, so the texts must come from the defect found in the
        // description and not from a failed device access.
        ASSERT_NO_THROW(map = makeMap(withNeighbour(c.body), CacheUsage_Ignore));
        // Even an element of unknown type must give a node that can be found, otherwise its defect
        // could not be reported at use.
        INode* a = map->GetNode("A");
        ASSERT_NE(a, nullptr);
        for (const std::string& err : {useError([&] { a->GetAccessMode(); }),
                                        useError([&] { dynamic_cast<IValue*>(a)->ToString(); }),
                                        useError([&] { dynamic_cast<IValue*>(a)->FromString("1"); })}) {
            EXPECT_NE(err.find(c.expected), std::string::npos) << err;
            // Checked separately because the expected fragment does not always name the node in
            // quotes: a cycle is written as A -> B -> A.
            EXPECT_NE(err.find("'A'"), std::string::npos) << err;
        }
        EXPECT_FALSE(a->IsFeature());
        EXPECT_EQ(CIntegerPtr(map->GetNode("H"))->GetValue(), 7);
        // Root names A and then H. Leaving out A must not stop the list before H.
        EXPECT_EQ(rootFeatures(*map), std::vector<std::string>{"H"});
    }
}

// A category entry that names a missing node is left out; the rest is listed.
TEST(GenApiBadInput, CategorySkipsMissingAndUnusableFeatures)
{
    // Root's four entries cover the choices: Gone does not exist, H is healthy, Broken exists but
    // refers to a missing node, and Sub is a category whose only entry is missing.
    auto map = makeMap("<RegisterDescription><Category Name=\"Root\"><pFeature>Gone</pFeature><pFeature>H</pFeature>"
                       "<pFeature>Broken</pFeature><pFeature>Sub</pFeature></Category>"
                       "<Category Name=\"Sub\"><pFeature>AlsoGone</pFeature></Category>"
                       "<Integer Name=\"H\"><Value>7</Value></Integer>"
                       "<Integer Name=\"Broken\"><pValue>Gone</pValue></Integer><Port Name=\"Device\"/></RegisterDescription>",
                       CacheUsage_Ignore);
    // The order of the description is kept. Sub stays in the list although it has nothing to show,
    // because a missing entry does not make the category itself faulty.
    EXPECT_EQ(rootFeatures(*map), (std::vector<std::string>{"H", "Sub"}));
    FeatureList_t sub;
    CCategoryPtr(map->GetNode("Sub"))->GetFeatures(sub);
    EXPECT_TRUE(sub.empty());
    EXPECT_TRUE(map->GetNode("H")->IsFeature());
}

// Everything that reads an unusable node is unusable too, and says why.
TEST(GenApiBadInput, NodesThatDependOnADefectiveNodeFailNamingTheDefect)
{
    // Two chains start from a defect: Twice reads A, which reads Reg, and Shown asks Legacy
    // whether it is available. Plain is the contrast, with an element of unknown name that holds
    // no reference and a selected feature that does not exist.
    auto map = makeMap(withNeighbour("<IntReg Name=\"Reg\"><Address>0</Address><Length>4</Length></IntReg>"
                                     "<Integer Name=\"A\"><pValue>Reg</pValue></Integer>"
                                     "<IntSwissKnife Name=\"Twice\"><pVariable Name=\"V\">A</pVariable><Formula>V * 2</Formula></IntSwissKnife>"
                                     "<Integer Name=\"Shown\"><pIsAvailable>Legacy</pIsAvailable><Value>3</Value></Integer>"
                                     "<SmartFeature Name=\"Legacy\"/>"
                                     "<Integer Name=\"Plain\"><Fancy>text</Fancy><pSelected>Missing</pSelected><Value>5</Value></Integer>"),
                       CacheUsage_Ignore);
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port, "Device"));
    struct Case {
        const char* node;
        // The node read directly, while defect is the original cause further down. For Twice these
        // differ: it depends on A, but the text must still end at Reg.
        const char* via;
        const char* defect;
    } cases[] = {
        {"A", "Reg", "register node without <pPort> in node 'Reg'"},
        {"Twice", "A", "register node without <pPort> in node 'Reg'"},
        {"Shown", "Legacy", "node type <SmartFeature> is not supported"},
    };
    for (const Case& c : cases) {
        std::string err = useError([&] { CIntegerPtr(map->GetNode(c.node))->GetValue(); });
        EXPECT_NE(err.find(std::string("Node '") + c.node + "' depends on node '" + c.via + "'"), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.defect), std::string::npos) << err;
        // Limits and writes must fail like reads, or a caller could change a node whose value it
        // cannot get.
        EXPECT_NE(useError([&] { CIntegerPtr(map->GetNode(c.node))->GetMax(); }), "no error");
        EXPECT_NE(useError([&] { CIntegerPtr(map->GetNode(c.node))->SetValue(1); }), "no error");
    }
    // Unknown elements without references load; a missing selected feature
    // is only left out.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Plain"))->GetValue(), 5);
    // Its only selected feature is missing, so nothing is left for it to select.
    EXPECT_FALSE(CSelectorPtr(map->GetNode("Plain"))->IsSelector());
    // No attempt above got as far as the port: the defects are raised before a register is read.
    EXPECT_EQ(port.reads, 0);
}

TEST(GenApiBadInput, ErrorsNameTheNodeAndLine)
{
    auto map = makeMap(wrap("<Integer Name=\"A\">\n<pValue>Nowhere</pValue></Integer>\n"
                            "<Integer Name=\"B\">\n\n<Value>12abc</Value></Integer>"),
                       CacheUsage_Ignore);
    std::string err = useError([&] { map->GetNode("A")->GetAccessMode(); });
    EXPECT_NE(err.find("in node 'A' (line 2)"), std::string::npos) << err;
    err = useError([&] { map->GetNode("B")->GetAccessMode(); });
    EXPECT_NE(err.find("in node 'B' (line 5)"), std::string::npos) << err;
}

// A load tells each defect once, as a warning of the engine's own log
// category; using the nodes afterwards logs nothing more.
TEST(GenApiBadInput, LoadLogsOneWarningPerDefectiveNode)
{
    // Attached before the load, because the warnings are written while the map is being made.
    WarningCapture capture;
    auto map = makeMap(withNeighbour("<Integer Name=\"A\"><Value>1</Value></Integer>"
                                     "<Integer Name=\"A\"><Value>2</Value></Integer>"
                                     "<IntReg Name=\"NoPort\"><Address>0</Address><Length>4</Length></IntReg>"
                                     "<Integer Name=\"Dangling\"><pValue>Nowhere</pValue></Integer>"
                                     "<Integer Name=\"ReadsDangling\"><pValue>Dangling</pValue></Integer>"
                                     "<Integer Name=\"C1\"><pValue>C2</pValue></Integer><Integer Name=\"C2\"><pValue>C1</pValue></Integer>"
                                     "<TextDesc Name=\"Old\"/>"),
                       CacheUsage_Ignore);
    // ReadsDangling is not expected here: it is unusable too, but only through Dangling, whose
    // warning already tells the cause. Both members of the cycle C1 and C2 get one of their own.
    std::vector<std::string> expected = {"'A'", "'NoPort'", "'Dangling'", "'Old'", "'C1'", "'C2'"};
    std::vector<std::string> warnings = capture.messages();
    ASSERT_EQ(warnings.size(), expected.size());
    for (const std::string& name : expected) {
        size_t hits = 0;
        // The words "in node" and the opening quote matter. They keep 'Dangling' from matching
        // ReadsDangling, and C2 from being counted where the text of C1 merely mentions it.
        for (const std::string& w : warnings)
            hits += w.find("in node " + name) != std::string::npos ? 1 : 0;
        EXPECT_EQ(hits, 1u) << name;
    }
    EXPECT_EQ(capture.priorities(), std::vector<int>(expected.size(), log4cpp::Priority::WARN));
    // A is not in this list because its name leads to the first, healthy node. ReadsDangling is,
    // to show that it fails although no warning named it.
    for (const char* n : {"NoPort", "Dangling", "ReadsDangling", "C1", "Old"})
        EXPECT_NE(useError([&] { map->GetNode(n)->GetAccessMode(); }), "no error");
    EXPECT_EQ(capture.messages().size(), expected.size());

    // A healthy description logs nothing.
    makeMap(withNeighbour("<Integer Name=\"A\"><Value>1</Value></Integer>"), CacheUsage_Ignore);
    // The capture is still attached, so an unchanged count means that this load was silent.
    EXPECT_EQ(capture.messages().size(), expected.size());
}

// Graphs of any depth or shape: no stack overflow at load or at use, and
// no hang.
TEST(GenApiBadInput, DeepChainsAndCyclesNeitherOverflowNorHang)
{
    // Deep enough that a function calling itself once per level would be expected to run out of an
    // ordinary thread stack.
    const int depth = 200000;
    // Builds N0 to N199999, each linking to the next. The parameter last is what the final level
    // names: an existing leaf gives a sound chain, a missing name a dangling one, and N0 closes
    // the ring. The nodes in tail are added after the chain.
    auto chain = [&](const char* kind, const char* link, const std::string& last, const std::string& tail) {
        std::string xml = "<RegisterDescription><Category Name=\"Root\"><pFeature>N0</pFeature></Category>";
        for (int i = 0; i < depth; ++i) {
            std::string next = i + 1 < depth ? "N" + std::to_string(i + 1) : last;
            xml += std::string("<") + kind + " Name=\"N" + std::to_string(i) + "\"><" + link + ">" + next + "</" + link +
                   ">" + (std::string(kind) == "Integer" && std::string(link) != "pValue" ? "<Value>1</Value>" : "") +
                   "</" + kind + ">";
        }
        return xml + tail + "<Port Name=\"Device\"/></RegisterDescription>";
    };

    // A category chain: every level is a feature and lists the next.
    auto categories = makeMap(chain("Category", "pFeature", "Leaf", "<Integer Name=\"Leaf\"><Value>4</Value></Integer>"),
                              CacheUsage_Ignore);
    // Being a feature starts at Root and has to travel down all the levels to reach the leaf.
    EXPECT_TRUE(categories->GetNode("Leaf")->IsFeature());
    // Every level has the leaf under it, asked from the top down or the
    // bottom up.
    for (int i : {0, depth - 1, depth / 2})
        EXPECT_EQ(categories->GetNode("N" + std::to_string(i))->GetAccessMode(), RO) << i;
    // FAIL leaves the test at the first bad level, where an EXPECT could print 200000 failures.
    // Asking every level also shows that one answer does not cost a walk down the whole chain each
    // time, which would be about 20 billion steps.
    for (int i = 0; i < depth; ++i)
        if (categories->GetNode("N" + std::to_string(i))->GetAccessMode() != RO)
            FAIL() << "N" << i;
    FeatureList_t f;
    CCategoryPtr(categories->GetNode("N" + std::to_string(depth - 1)))->GetFeatures(f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->GetNode()->GetName(), "Leaf");

    // A chain over a feature that a NoCache register switches: every level
    // follows the register as the camera sets it, asked from the top down
    // and from the bottom up.
    auto switched = makeMap(chain("Category", "pFeature", "Leaf",
                                  "<Integer Name=\"Leaf\"><pIsImplemented>Switch</pIsImplemented><Value>4</Value></Integer>"
                                  "<IntReg Name=\"Switch\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                                  "<pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>"),
                            CacheUsage_Ignore);
    MemoryPort port;
    ASSERT_TRUE(switched->Connect(&port, "Device"));
    // On, off and on again: an access mode remembered from an earlier round would be wrong in the
    // next one.
    for (uint32_t on : {1u, 0u, 1u}) {
        // The register states no byte order, so it is filled as little-endian.
        port.putLE32(0, on);
        for (int k = 0; k < depth; ++k) {
            // The direction changes with the switch. When it is on, i runs from 0 upwards; when it
            // is off, k = 0 gives 199999 and i runs down to 0. A result stored at one level must
            // not mislead the next, whichever is asked first.
            const int i = on ? k : depth - 1 - k;
            // With the leaf not implemented no category has an implemented feature under it, so NI
            // must reach all the way up to N0.
            if (switched->GetNode("N" + std::to_string(i))->GetAccessMode() != (on ? RO : NI))
                FAIL() << "N" << i << " with the switch at " << on;
        }
    }

    // A category that lists itself loads and lists itself.
    auto self = makeMap("<RegisterDescription><Category Name=\"Root\"><pFeature>Root</pFeature></Category>"
                        "<Port Name=\"Device\"/></RegisterDescription>",
                        CacheUsage_Ignore);
    // The list f still holds Leaf from before. A size of 1 with Root in it shows that GetFeatures
    // replaces the old content.
    CCategoryPtr(self->GetNode("Root"))->GetFeatures(f);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0]->GetNode()->GetName(), "Root");

    // A value chain that ends in a missing node: every level fails at use.
    auto dangling = makeMap(chain("Integer", "pValue", "Nowhere", ""), CacheUsage_Ignore);
    // The text names both ends, the node read directly and the missing one 200000 links away,
    // without listing the levels between.
    std::string err = useError([&] { CIntegerPtr(dangling->GetNode("N0"))->GetValue(); });
    EXPECT_NE(err.find("depends on node 'N1'"), std::string::npos) << err;
    EXPECT_NE(err.find("unknown node 'Nowhere'"), std::string::npos) << err;

    // A value chain that closes on itself: a cycle through every level.
    auto ring = makeMap(chain("Integer", "pValue", "N0", ""), CacheUsage_Ignore);
    // The question goes to a node in the middle, but the cycle is told from N0. The text is
    // shortened to its start, the number of nodes and the closing link, so it does not grow with
    // the ring.
    err = useError([&] { ring->GetNode("N12345")->GetAccessMode(); });
    EXPECT_NE(err.find("reference cycle N0 -> N1 -> N2"), std::string::npos) << err;
    EXPECT_NE(err.find("(200000 nodes) -> N199999 -> N0"), std::string::npos) << err;

    // A sound chain deeper than evaluation goes: its value, or a clear
    // error, never a crash.
    auto deep = makeMap(chain("Integer", "pValue", "Leaf", "<Integer Name=\"Leaf\"><Value>4</Value></Integer>"),
                        CacheUsage_Ignore);
    // The value -1 cannot come from the chain, so it remains only if the read throws.
    int64_t top = -1;
    err = useError([&] { top = CIntegerPtr(deep->GetNode("N0"))->GetValue(); });
    EXPECT_TRUE(top == 4 || err != "no error") << err;
    // N199990 is ten links above the leaf, so a limit on depth must count from the node asked and
    // not from the length of the whole chain.
    EXPECT_EQ(CIntegerPtr(deep->GetNode("N199990"))->GetValue(), 4);
}

TEST(GenApiBadInput, DeepGroupsAndRuntimeFaultsRaiseInsteadOfCrashing)
{
    // Unlike a formula nested too deeply, which spoils only its node, groups nested too deeply
    // make the load itself fail, hence loadError.
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<Group>";
    for (int i = 0; i < 10000; ++i)
        deep += "</Group>";
    EXPECT_NE(loadError(wrap("<Integer Name=\"A\"><Value>1</Value></Integer>" + deep)).find("too deeply"),
              std::string::npos);

    // Division by zero at run time, and an index with no value.
    std::string xml = wrap("<Integer Name=\"A\"><Value>0</Value></Integer>"
                           "<IntSwissKnife Name=\"D\"><pVariable Name=\"X\">A</pVariable><Formula>10 / X</Formula></IntSwissKnife>"
                           "<Integer Name=\"I\"><pIndex>A</pIndex><ValueIndexed Index=\"1\">5</ValueIndexed></Integer>");
    auto map = makeMap(xml, CacheUsage_Ignore);
    EXPECT_THROW(CIntegerPtr(map->GetNode("D"))->GetValue(), GenICam::GenericException);
    EXPECT_THROW(CIntegerPtr(map->GetNode("I"))->GetValue(), GenICam::GenericException);
    // The two failures came from the value of A and not from the description, so they must end
    // with it: index 1 gives 5, and 10 / 1 gives 10.
    CIntegerPtr(map->GetNode("A"))->SetValue(1);
    EXPECT_EQ(CIntegerPtr(map->GetNode("I"))->GetValue(), 5);
    EXPECT_EQ(CIntegerPtr(map->GetNode("D"))->GetValue(), 10);
}

TEST(GenApiBadInput, ZippedDescriptions)
{
    // Both throw from the constructor, before a node map is asked for. The first starts with the
    // signature of a zip entry, so it can be turned down only by what follows. Its length of 11 is
    // the four signature bytes and seven letters. The second lacks the signature.
    EXPECT_THROW(CNodeMapFactory(ContentType_ZippedXml, gcstring("PK\x03\x04garbage", 11)), GenICam::GenericException);
    EXPECT_THROW(CNodeMapFactory(ContentType_ZippedXml, gcstring("not a zip")), GenICam::GenericException);
}
