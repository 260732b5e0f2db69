// A camera description whose groups a user sees hold only features that are
// not implemented, in the two ways cameras' descriptions write it: a group
// of analog controls whose implemented bit lies at an address computed from
// a selector none of whose entries is implemented, and a group of digital
// lines whose implemented switch lies on a port that is not connected. A
// third group holds an ordinary feature.
#pragma once

#include "DeepTree.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace objtest {

inline void writeUnimplementedGroups(const std::string& path)
{
    auto intReg = [](const char* name, const char* address, const char* port) {
        return std::string("<IntReg Name=\"") + name + "\"><Address>" + address +
               "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>" + port +
               "</pPort><Cachable>WriteThrough</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess>"
               "</IntReg>\n";
    };
    std::ofstream out(path);
    out << descriptionHeader()
        << "<Category Name=\"Root\"><pFeature>ImageFormatControl</pFeature><pFeature>AnalogControl</pFeature>"
           "<pFeature>DigitalIOControl</pFeature></Category>\n"
           "<Category Name=\"ImageFormatControl\"><pFeature>Width</pFeature></Category>\n"
           "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>16</Min><Max>4096</Max></Integer>\n"
        << intReg("WidthReg", "0x2000", "Device")
        << "<Category Name=\"AnalogControl\"><pFeature>Gain</pFeature><pFeature>GainMode</pFeature></Category>\n"
           "<Integer Name=\"Zero\"><Visibility>Invisible</Visibility><Value>0</Value></Integer>\n"
           "<Enumeration Name=\"GainSelector\">"
           "<EnumEntry Name=\"All\"><pIsImplemented>Zero</pIsImplemented><Value>0</Value></EnumEntry>"
           "<EnumEntry Name=\"Red\"><pIsImplemented>Zero</pIsImplemented><Value>1</Value></EnumEntry>"
           "<pValue>GainSelectorReg</pValue></Enumeration>\n"
        << intReg("GainSelectorReg", "0x2004", "Device")
        << "<IntSwissKnife Name=\"GainImpAddress\"><pVariable Name=\"S\">GainSelector</pVariable>"
           "<Formula>0x3000 + S * 4</Formula></IntSwissKnife>\n"
           "<MaskedIntReg Name=\"Gain_Imp\"><pAddress>GainImpAddress</pAddress><Length>4</Length>"
           "<AccessMode>RO</AccessMode><pPort>Device</pPort><Bit>0</Bit><Endianess>LittleEndian</Endianess>"
           "</MaskedIntReg>\n"
           "<Integer Name=\"Gain\"><pIsImplemented>Gain_Imp</pIsImplemented><pValue>GainReg</pValue>"
           "<Min>0</Min><Max>48</Max></Integer>\n"
        << intReg("GainReg", "0x2008", "Device")
        << "<Enumeration Name=\"GainMode\"><EnumEntry Name=\"Auto\"><pIsImplemented>Gain_Imp</pIsImplemented>"
           "<Value>0</Value></EnumEntry><pValue>GainModeReg</pValue></Enumeration>\n"
        << intReg("GainModeReg", "0x200C", "Device")
        << "<Category Name=\"DigitalIOControl\"><pFeature>LineInverter</pFeature></Category>\n"
           "<Integer Name=\"LineInverter\"><pIsImplemented>LineInverterImp</pIsImplemented>"
           "<pValue>LineInverterReg</pValue><Min>0</Min><Max>1</Max></Integer>\n"
        << intReg("LineInverterReg", "0x2010", "Device") << intReg("LineInverterImp", "0x10", "ChunkPort")
        << "<Port Name=\"Device\"/>\n<Port Name=\"ChunkPort\"/>\n</RegisterDescription>\n";
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace objtest
