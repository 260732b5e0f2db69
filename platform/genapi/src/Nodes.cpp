// The node kinds of device descriptions, by element name. Each family lives
// in a file of its own: PortNodes.cpp (ports and registers), IntegerNodes.cpp
// (integers and booleans), FloatNodes.cpp, FormulaNodes.cpp (swiss knives
// and converters), EnumerationNodes.cpp, StringNodes.cpp and CategoryNodes.cpp
// (categories and commands); NodeFamilies.h holds the numeric core that
// integers and floats share.
#include "NodeFamilies.h"

#include <cstring>

namespace GenApi_3_4 {
namespace detail {

namespace {

// Stands in the map for a node the engine does not build, so that the name
// is found; every use raises the node's defect.
class UnusableNode : public NodeBase {
public:
    using NodeBase::NodeBase;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIValue; }
};

} // namespace

NodePtr createUnusableNode(NodeMapImpl* map, pugi::xml_node xml, NodeName name)
{
    return makeNode<UnusableNode>(map, xml, name);
}

bool isUnsupportedNodeType(const char* type)
{
    static const char* const kinds[] = {"ConfRom", "TextDesc", "IntKey", "AdvFeatureLock", "SmartFeature", "DcamLock"};
    for (const char* k : kinds)
        if (std::strcmp(type, k) == 0)
            return true;
    return false;
}

NodePtr createNode(NodeMapImpl* map, pugi::xml_node xml, const char* type, NodeName name)
{
    switch (type[0]) {
    case 'B':
        if (same(type, "Boolean"))
            return makeBoolean(map, xml, name);
        break;
    case 'C':
        if (same(type, "Category"))
            return makeCategory(map, xml, name);
        if (same(type, "Command"))
            return makeCommand(map, xml, name);
        if (same(type, "Converter"))
            return makeConverter(map, xml, name);
        break;
    case 'E':
        if (same(type, "Enumeration"))
            return makeEnumeration(map, xml, name);
        break;
    case 'F':
        if (same(type, "Float"))
            return makeFloat(map, xml, name);
        if (same(type, "FloatReg"))
            return makeFloatReg(map, xml, name);
        break;
    case 'I':
        if (same(type, "Integer"))
            return makeInteger(map, xml, name);
        if (same(type, "IntReg"))
            return makeIntReg(map, xml, name, false);
        if (same(type, "IntSwissKnife"))
            return makeIntSwissKnife(map, xml, name);
        if (same(type, "IntConverter"))
            return makeIntConverter(map, xml, name);
        break;
    case 'M':
        if (same(type, "MaskedIntReg"))
            return makeIntReg(map, xml, name, true);
        break;
    case 'P':
        if (same(type, "Port"))
            return makePort(map, xml, name);
        break;
    case 'R':
        if (same(type, "Register"))
            return makeRegister(map, xml, name);
        break;
    case 'S':
        if (same(type, "String"))
            return makeString(map, xml, name);
        if (same(type, "StringReg"))
            return makeStringReg(map, xml, name);
        if (same(type, "SwissKnife"))
            return makeSwissKnife(map, xml, name);
        break;
    }
    return nullptr;
}

} // namespace detail
} // namespace GenApi_3_4
