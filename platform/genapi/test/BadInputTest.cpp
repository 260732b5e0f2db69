// Bad descriptions give a clear GenericException, never a crash or a hang.
#include "TestUtil.h"

#include <gtest/gtest.h>

using namespace GenApi;

namespace {

std::string wrap(const std::string& body)
{
    return "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">"
           "<Category Name=\"Root\"><pFeature>A</pFeature></Category>" +
           body + "<Port Name=\"Device\"/></RegisterDescription>";
}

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

} // namespace

TEST(GenApiBadInput, ClearErrorForEachKindOfFault)
{
    const std::string intA = "<Integer Name=\"A\"><Value>1</Value></Integer>";
    struct Case {
        const char* what;
        std::string xml;
        const char* expected;
    } cases[] = {
        {"empty", "", "empty"},
        {"blank", "  \n ", "empty"},
        {"malformed", "<RegisterDescription><Integer Name=\"A\">", "not well-formed"},
        {"binary", std::string("\x01\x02\xff\x00zz", 6), "not well-formed"},
        {"wrong root", "<Other/>", "RegisterDescription"},
        {"unknown type", wrap(intA + "<Gizmo Name=\"G\"/>"), "unknown node type <Gizmo>"},
        {"dangling", wrap("<Integer Name=\"A\"><pValue>Nowhere</pValue></Integer>"), "unknown node 'Nowhere'"},
        {"dangling feature", wrap("<Integer Name=\"B\"><Value>1</Value></Integer>"), "unknown node 'A'"},
        {"cycle", wrap("<Integer Name=\"A\"><pValue>B</pValue></Integer><Integer Name=\"B\"><pMax>A</pMax><Value>1</Value></Integer>"),
         "reference cycle"},
        {"self cycle", wrap("<Integer Name=\"A\"><pValue>A</pValue></Integer>"), "reference cycle"},
        {"availability cycle",
         wrap("<Integer Name=\"A\"><pIsAvailable>B</pIsAvailable><Value>1</Value></Integer>"
              "<Integer Name=\"B\"><pIsAvailable>A</pIsAvailable><Value>1</Value></Integer>"),
         "reference cycle"},
        {"duplicate", wrap(intA + intA), "duplicate node name 'A'"},
        {"no name", wrap(intA + "<Integer><Value>1</Value></Integer>"), "without a name"},
        {"no value", wrap("<Integer Name=\"A\"/>"), "neither <Value> nor <pValue>"},
        {"bad number", wrap("<Integer Name=\"A\"><Value>12abc</Value></Integer>"), "holds no integer"},
        {"bad access", wrap("<IntReg Name=\"A\"><Address>0</Address><Length>4</Length><AccessMode>XX</AccessMode><pPort>Device</pPort></IntReg>"),
         "unknown access mode"},
        {"port not a port", wrap("<IntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Root</pPort></IntReg>"),
         "not a port"},
        {"no port", wrap("<IntReg Name=\"A\"><Address>0</Address><Length>4</Length></IntReg>"), "without <pPort>"},
        {"huge length", wrap("<Register Name=\"A\"><Address>0</Address><Length>0x7fffffffffff</Length><pPort>Device</pPort></Register>"),
         "out of range"},
        {"formula syntax", wrap("<IntSwissKnife Name=\"A\"><Formula>1 + * 2</Formula></IntSwissKnife>"), "Formula '1 + * 2'"},
        {"formula name", wrap("<IntSwissKnife Name=\"A\"><Formula>X + 1</Formula></IntSwissKnife>"), "unknown name 'X'"},
        {"expression cycle",
         wrap("<SwissKnife Name=\"A\"><Expression Name=\"E\">F</Expression><Expression Name=\"F\">E</Expression><Formula>E</Formula></SwissKnife>"),
         "refers to itself"},
        {"deep formula", wrap("<IntSwissKnife Name=\"A\"><Formula>" + std::string(5000, '(') + "1" + std::string(5000, ')') +
                              "</Formula></IntSwissKnife>"),
         "nested too deeply"},
        {"empty enumeration", wrap("<Enumeration Name=\"A\"><Value>0</Value></Enumeration>"), "without entries"},
        {"bit out of range", wrap("<MaskedIntReg Name=\"A\"><Address>0</Address><Length>4</Length><pPort>Device</pPort><Bit>99</Bit></MaskedIntReg>"),
         "out of range"},
    };
    for (const Case& c : cases) {
        std::string err = loadError(c.xml);
        EXPECT_NE(err.find(c.expected), std::string::npos) << c.what << ": " << err;
    }
}

TEST(GenApiBadInput, ErrorsNameTheNodeAndLine)
{
    std::string xml = wrap("<Integer Name=\"A\">\n<pValue>Nowhere</pValue></Integer>");
    std::string err = loadError(xml);
    EXPECT_NE(err.find("in node 'A'"), std::string::npos) << err;
    EXPECT_NE(err.find("(line 2)"), std::string::npos) << err;
}

TEST(GenApiBadInput, DeepGroupsAndRuntimeFaultsRaiseInsteadOfCrashing)
{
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
    CIntegerPtr(map->GetNode("A"))->SetValue(1);
    EXPECT_EQ(CIntegerPtr(map->GetNode("I"))->GetValue(), 5);
    EXPECT_EQ(CIntegerPtr(map->GetNode("D"))->GetValue(), 10);
}

TEST(GenApiBadInput, ZippedDescriptions)
{
    EXPECT_THROW(CNodeMapFactory(ContentType_ZippedXml, gcstring("PK\x03\x04garbage", 11)), GenICam::GenericException);
    EXPECT_THROW(CNodeMapFactory(ContentType_ZippedXml, gcstring("not a zip")), GenICam::GenericException);
}
