/*
 * Turns a module's port into a node map and a feature list, and takes them down again on close. A
 * request for either runs getFeatureList(), createNodeMap(), RetrieveXml() and buildNodeMap() in
 * turn, reading the description through the port and unzipping it where needed. The module holds
 * the list and the port in first-use slots, while the node map holds the port by itself, so a map
 * handed out can outlive the slots. Closing lets the producer's handle go first and empties the
 * slots afterwards.
 */
#include "gentl/TLModule.h"

#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/PollThread.h"
#include "gentl/TLPort.h"
#include "gentl/Tracing.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

namespace GenTLCpp {

namespace {

std::string upper(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Text without a leading hex digit gives 0. For "0x1F" the prefix is skipped, then 1 and (1 << 4)
// | 15 give 31.
uint64_t parseHex(const std::string& text)
{
    // An optional "0x" is accepted; reading stops at the first other character.
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') {
        ++p;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
    }
    uint64_t value = 0;
    for (; *p != '\0'; ++p) {
        const int c = std::tolower(static_cast<unsigned char>(*p));
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            break;
        }
        // Tested before the shift, which would push the top four bits out. Sixteen digits still
        // fit; a seventeenth after a non-zero first digit returns the maximum, which
        // readLocalUrl() then refuses as a length.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4)) {
            return std::numeric_limits<uint64_t>::max();
        }
        value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

[[noreturn]] void unzipFailed()
{
    throw std::runtime_error("Unable to retrieve XML. Error during unzip operation!");
}

std::string unzipFirstEntry(const std::vector<char>& data, size_t length)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the bytes with the caller, so data has to outlive the archive,
    // which it does here.
    zip_source_t* source = zip_source_buffer_create(data.data(), length, 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        unzipFailed();
    }
    // A successful open hands the source over to the archive; after a failed one it still belongs
    // to this function and is freed below.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (archive == nullptr) {
        zip_source_free(source);
        unzipFailed();
    }
    // Discards the archive on each way out from here on, including the throws of unzipFailed().
    struct Closer {
        zip_t* archive;
        ~Closer() { zip_discard(archive); }
    } closer{archive};

    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size field counts only when its valid bit is set, and it is checked against the limit
    // before it decides an allocation.
    if (zip_get_num_entries(archive, 0) < 1 || zip_stat_index(archive, 0, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size > kMaxDescriptionSize) {
        unzipFailed();
    }
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    if (file == nullptr) {
        unzipFailed();
    }
    std::vector<char> text(static_cast<size_t>(stat.size) + 1, 0);
    const zip_int64_t got = zip_fread(file, text.data(), stat.size);
    zip_fclose(file);
    // A short read counts as a failure, so a truncated description does not reach the XML parser.
    if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) {
        unzipFailed();
    }
    text[static_cast<size_t>(got)] = '\0';
    return std::string(text.data());
}

} // namespace

std::string getModuleName(int type)
{
    switch (type) {
    case ModuleType_System: return "Transportlayer";
    case ModuleType_Interface: return "Interface";
    case ModuleType_Device: return "Device";
    case ModuleType_DataStream: return "Data stream";
    case ModuleType_Buffer: return "Buffer";
    case ModuleType_Event: return "Event";
    default: return "Unknown";
    }
}

// For "Local:cam.zip;1000;2F0" the first ';' is at 13, giving the file name "cam.zip", the
// extension ".zip", address 0x1000 (4096) and length 0x2F0 (752). A suffix such as
// "?SchemaVersion=1.0.0" after the length is ignored, since '?' ends the hex number.
std::string readLocalUrl(Port* port, const std::string& url)
{
    if (upper(url.substr(0, 6)) != "LOCAL:") {
        return std::string();
    }
    const size_t firstSemicolon = url.find(';', 6);
    if (firstSemicolon == std::string::npos) {
        throw std::out_of_range("Local URL without ';': " + url);
    }
    const std::string fileName = url.substr(6, firstSemicolon - 6);
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        throw std::out_of_range("Local URL file name without extension: " + fileName);
    }
    const std::string extension = fileName.substr(dot);

    const size_t secondSemicolon = url.find(';', firstSemicolon + 1);
    uint64_t address = 0;
    uint64_t length = 0;
    // Without a second ';' the length stays 0 and the port is not read: a plain file then gives an
    // empty text, a zip the unzip error.
    if (secondSemicolon == std::string::npos) {
        address = parseHex(url.substr(firstSemicolon + 1));
    } else {
        address = parseHex(url.substr(firstSemicolon + 1, secondSemicolon - firstSemicolon - 1));
        length = parseHex(url.substr(secondSemicolon + 1));
    }
    // Checked before the value is narrowed to size_t and used as an allocation size.
    if (length > kMaxDescriptionSize) {
        throw std::runtime_error("Unable to retrieve XML. Description length out of range in URL: " + url);
    }

    std::vector<char> data(static_cast<size_t>(length) + 5, 0);
    if (length > 0) {
        port->read(address, data.data(), static_cast<size_t>(length));
    }
    data[static_cast<size_t>(length)] = '\0';

    if (upper(extension) == ".ZIP") {
        return unzipFirstEntry(data, static_cast<size_t>(length));
    }
    return std::string(data.data());
}

GenICam::gcstring RetrieveXml(Port* port)
{
    enableTracing(true);
    std::string text;
    const uint32_t count = port->getNumPortURLs();
    for (uint32_t i = 0; i < count; ++i) {
        const std::string url = port->getUrl(i);
        // An empty text moves on to the next URL, whereas an exception from a malformed URL, a
        // failed read or a broken zip ends the search.
        text = readLocalUrl(port, url);
        if (text.empty()) {
            trace("Error: XML string was empty! URL: %s", url.c_str());
            continue;
        }
        break;
    }
    if (text.empty()) {
        throw std::runtime_error("Unable to retrieve XML.");
    }
    enableTracing(false);
    return GenICam::gcstring(text.c_str());
}

NodeMapRef buildNodeMap(const GenICam::gcstring& xml, Port* port, const std::string& portName)
{
    GenApi::INodeMap* raw = nullptr;
    {
        // The factory is gone at the end of this block; the map it made lives on and has to be
        // deleted by its receiver.
        GenApi::CNodeMapFactory factory(xml, GenApi::CacheUsage_Automatic, false);
        raw = factory.CreateNodeMap("Device", true);
    }
    if (raw == nullptr) {
        return NodeMapRef();
    }
    // The map calls the port for every register access: it keeps the port.
    std::shared_ptr<Port> keepPort = port != nullptr ? port->weak_from_this().lock() : std::shared_ptr<Port>();
    // The deleter holds the port, so the port is still there while the map is destroyed. A port
    // that no shared_ptr owns gives an empty keepPort, and its owner must then keep it alive
    // longer than the map. Wrapping raw before Connect() also frees the map when the connection is
    // refused.
    NodeMapRef map(raw, [keepPort](GenApi::INodeMap* nodeMap) { delete nodeMap; });
    if (port == nullptr || !map->Connect(port, GenICam::gcstring(portName.c_str()))) {
        return NodeMapRef();
    }
    return map;
}

BaseModule::BaseModule(void* portHandle) : portHandle_(portHandle) {}

// onClose() cannot be reached from here, as the derived part is already destroyed; the producer's
// handle has to be closed earlier.
BaseModule::~BaseModule()
{
    featureList_.exchange(nullptr);
    port_.exchange(nullptr);
}

void BaseModule::close()
{
    // When the producers are to be left alone, their close is skipped, but the list and the port
    // are still dropped.
    if (!producersLeftAlone()) {
        onClose();
    }
    // Threads still using them keep them alive until they are done.
    featureList_.exchange(nullptr);
    port_.exchange(nullptr);
}

// Goes from the module upwards, so a device's port gets the device's state first, then the
// interface's, then the transport layer's. A close claimed at one level thereby stops the ports
// below it.
void BaseModule::collectCloseStates(std::vector<std::shared_ptr<CloseState>>& states) const
{
    states.push_back(closeState_);
    if (std::shared_ptr<BaseModule> parent = parentModule()) {
        parent->collectCloseStates(states);
    }
}

void BaseModule::stopPolling()
{
    // Looks at the held list instead of calling getFeatureList(), which could start building one,
    // with port reads, in the middle of a close.
    if (std::shared_ptr<FeatureList> list = featureList_.held()) {
        list->stopPolling();
    }
}

void BaseModule::awaitClose()
{
    if (!PollThread::onPollThread()) {
        closeState_->waitUntilClosed();
    }
}

void* BaseModule::getPortHandle() const
{
    return portHandle_;
}

// The port holds the module weakly because the module holds the port: strong references both ways
// would keep the two alive forever. With force, a new port replaces the held one, and earlier
// holders keep theirs.
std::shared_ptr<ConcretePort> BaseModule::createPort(bool force)
{
    auto make = [this] {
        return std::make_shared<ConcretePort>(_shared_from_this(), getPortHandle(), ConcretePort::Hold::Weak);
    };
    if (!force) {
        return port_.get(make);
    }
    std::shared_ptr<ConcretePort> port = make();
    port_.exchange(port);
    return port;
}

NodeMapRef BaseModule::createNodeMap()
{
    // This local reference keeps the port alive until the node map has taken its own.
    std::shared_ptr<ConcretePort> port = createPort(false);
    const std::string name = port->getName();
    return createNodeMap(port.get(), name.c_str());
}

NodeMapRef BaseModule::createNodeMap(Port* port)
{
    const std::string name = port->getName();
    return createNodeMap(port, name.c_str());
}

NodeMapRef BaseModule::createNodeMap(Port* port, const char* /*name*/)
{
    const GenICam::gcstring xml = RetrieveXml(port);
    return buildNodeMap(xml, port, port->getName());
}

NodeMapRef BaseModule::getNodeMap()
{
    std::shared_ptr<FeatureList> list = getFeatureList();
    return list ? list->getNodeMapRef() : NodeMapRef();
}

std::shared_ptr<FeatureList> BaseModule::createFeatureList(const NodeMapRef& nodeMap, const char* name)
{
    if (!nodeMap) {
        return std::shared_ptr<FeatureList>();
    }
    return std::make_shared<FeatureList>(nodeMap, name != nullptr ? name : "");
}

std::shared_ptr<FeatureList> BaseModule::createFeatureList(const char* name)
{
    return createFeatureList(createNodeMap(), name);
}

std::shared_ptr<FeatureList> BaseModule::getFeatureList()
{
    // The maker must not call getNodeMap(), which would come back to this same slot while it is
    // being filled; createFeatureList() uses createNodeMap() instead.
    return featureList_.get([this] {
        std::shared_ptr<FeatureList> list = createFeatureList(getModuleName().c_str());
        if (!list) {
            trace("ERROR:Failed to get XML node map for module%s! Node map was NULL!", getModuleName().c_str());
        }
        return list;
    });
}

std::string BaseModule::getModuleName() const
{
    return GenTLCpp::getModuleName(type());
}

// The node belongs to the map, so the pointer is good for as long as the feature list or another
// NodeMapRef holds that map. An unknown name sets node to null; the two earlier failures leave it
// as it was.
bool BaseModule::getBaseNode(const char* name, GenApi::INode*& node)
{
    if (name == nullptr) {
        trace("ERROR: Parameter-Name is empty.");
        return false;
    }
    NodeMapRef map = getNodeMap();
    if (!map) {
        trace("ERROR:Failed to get XML node map for remote device! Node map was NULL!");
        return false;
    }
    node = map->GetNode(name);
    if (node == nullptr) {
        trace("ERROR:No Node is found for the given Parameter Name.");
        return false;
    }
    return true;
}

} // namespace GenTLCpp
