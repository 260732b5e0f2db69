// Producer search and loading, interface and device discovery.
#include "discovery/TLDiscovery.h"

#include "core/GlobalState.h"
#include "core/HandleMap.h"
#include "core/Log.h"
#include "core/SafeString.h"
#include "discovery/DeviceConfiguration.h"
#include "kyrLibrary.h"

#include "gentl/Feature.h"
#include "gentl/FeatureList.h"
#include "gentl/GenTLException.h"
#include "gentl/GenTLProducer.h"
#include "gentl/TLDevice.h"
#include "gentl/TLInterface.h"
#include "gentl/TransportLayer.h"

#include <GenApi/GenApi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace KYR {

namespace {

// Vendors whose devices this consumer lists; a vendor text is supported when
// it contains one of these (case-sensitive).
const std::vector<std::string> validVendors = {"Intel",  "Velmarinth", "Allied", "SVS",
                                               "Tattile", "TATTILE",    "Mikrotron", "Net",
                                               "Machine Vision Games Ltd."};

// One band of the overall 0 to 100 percent scale, in percent. A phase reports its own progress as
// a fraction, which percentage() maps into its band.
struct ProgressPhase {
    double start;
    double end;
};
// Indexed by phase number. Each band starts where the one before it ends, so moving on to the next
// phase does not make the figure drop. The last band has no width and stands for "finished".
constexpr ProgressPhase PROGRESS[] = {{0, 5}, {5, 10}, {10, 100}, {100, 100}};

// Interpolates linearly inside the phase's band: phase 2 at fraction 0.5 gives 10 + 0.5 * 90 = 55.
// The fraction is expected to lie between 0 and 1; it is not clamped here.
double percentage(int phase, double fraction)
{
    if (phase < 0 || phase > 3) {
        // A phase outside the table counts as finished, which yields 100 and keeps the index
        // within PROGRESS.
        phase = 3;
    }
    return PROGRESS[phase].start + fraction * (PROGRESS[phase].end - PROGRESS[phase].start);
}

// Compares two paths component-wise; a path that cannot be parsed never matches.
bool samePath(const std::string& a, const std::string& b)
{
    // The comparison works on the text alone and does not look at the disk: "/a//b" equals "/a/b",
    // but "/a/./b" does not, and a link differs from its target. Where that matters, callers
    // compare resolvedPath() results as well.
    try {
        return fs::path(a) == fs::path(b);
    } catch (...) {
        return false;
    }
}

// The file itself, resolved through links and "..", or empty when it cannot be
// resolved.
std::string resolvedPath(const std::string& path)
{
    // With the error code, file system errors are reported here instead of thrown.
    // weakly_canonical also accepts a path whose last parts do not exist. Callers must read an
    // empty result as "unknown" and must not count two empty results as the same file.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::path(path), ec);
    return ec ? std::string() : p.string();
}

// The producer's id as the SDK reads it: GCGetInfo TL_INFO_ID.
std::string producerId(const std::shared_ptr<GenTLCpp::TransportLayer>& tl)
{
    // A null transport layer and one without a producer end in the same exception, so a caller has
    // one case to handle.
    auto producer = tl ? tl->getParent() : nullptr;
    if (!producer) {
        throw GenTLCpp::ClosedException("TransportLayer has no producer");
    }
    return producer->getTLId();
}

// Walks one folder depth-first (symbolic links to folders are not entered)
// and collects the producer files. A folder that cannot be read is logged and
// skipped; the walk goes on with its siblings.
void walkFolder(const fs::path& folder, std::vector<GenICam::gcstring>& out, int depth)
{
    // Bounds the recursion. The search starts at depth 0, so folders down to depth 64 are read and
    // one at depth 65 is refused.
    if (depth > 64) {
        KLOG_WARNING << "Producer search stops at nesting depth 64: " << folder.string();
        return;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        KLOG_WARNING << "Cannot read producer search folder " << folder.string() << ": " << ec.message();
        return;
    }
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) {
            KLOG_WARNING << "Error reading producer search folder " << folder.string() << ": " << ec.message();
            return;
        }
        const fs::directory_entry& entry = *it;
        // Kept apart from ec, which belongs to the iteration: a single entry whose status cannot
        // be read is logged below and does not end the walk of this folder.
        std::error_code sec;
        // This test follows symbolic links, so a link to a producer file is collected like the
        // file itself. One file can therefore turn up under several paths, which getTLLocations()
        // sorts out.
        if (entry.is_regular_file(sec)) {
            const fs::path& p = entry.path();
            // The extension is compared exactly, so a file ending in ".CTI" is not collected.
            if (p.extension() == ".cti" && !TLDiscovery::isOnProducerIgnoreList(p.filename().string())) {
                out.emplace_back(p.string());
            }
        } else if (!sec && !entry.is_symlink(sec) && entry.is_directory(sec)) {
            walkFolder(entry.path(), out, depth + 1);
        }
        if (sec) {
            KLOG_WARNING << "Cannot read the status of " << entry.path().string() << ": " << sec.message();
        }
    }
}

// Fills a record field from a getter that may throw. The getter runs before the field is touched,
// so after an exception the field still has its earlier content; the discovery relies on this to
// leave an unreadable text empty in a zeroed record.
template <typename Fn>
void copyField(char (&field)[KYR_TEXT_SIZE], Fn&& read)
{
    const std::string text = read();
    boundedCopy(field, text.c_str());
}

} // namespace

// ------------------------------------------------------------------ helpers

namespace Utils {
// Empty pieces in the middle are kept and a trailing delimiter adds none: "a::b" gives "a", "",
// "b", while "a:" gives just "a". An empty text gives no pieces. Callers here skip the empty ones
// themselves.
std::vector<std::string> splitString(const std::string& text, char delimiter)
{
    std::vector<std::string> pieces;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}
} // namespace Utils

// Cuts a text behind its first ".cti", so that ids which carry something after the file name can
// be compared: "x.cti-1" becomes "x.cti". A text without ".cti" comes back unchanged.
std::string getNameUptoCti(const std::string& text)
{
    const size_t pos = text.find(".cti");
    if (pos == std::string::npos) {
        return text;
    }
    // The 4 is the length of ".cti", which stays in the result.
    return text.substr(0, pos + 4);
}

// ------------------------------------------------------------------ singleton

TLDiscovery& TLDiscovery::getInstance()
{
    // Never destroyed: at process exit the producers' own static state may
    // already be gone, so releasing their transport layers then (which
    // closes the producers) could call into destroyed code. kyrClose closes
    // them properly; whatever is left at exit is reclaimed with the process.
    static TLDiscovery* instance = new TLDiscovery();
    return *instance;
}

TLDiscovery::TLDiscovery() = default;

// Releases the references only; closing is the job of closeAllTransportLayers.
TLDiscovery::~TLDiscovery() = default;

// ------------------------------------------------------------------ search

bool TLDiscovery::isOnProducerIgnoreList(const std::string& fileName)
{
    // Expects the bare file name, without folder, and compares it exactly. Both the folder walk
    // and setSearchPathFilter() ask here, so an ignored producer can be neither found nor
    // selected.
    return fileName == "TLProxy.cti" || fileName == "TLSimu.cti";
}

// A missing folder, or a path that names a file, is not an error: it gives an empty list and a
// debug message, and the caller goes on with its next folder.
std::vector<GenICam::gcstring> TLDiscovery::findCTIFiles(const std::string& folder)
{
    std::vector<GenICam::gcstring> files;
    std::error_code ec;
    if (!fs::is_directory(fs::path(folder), ec)) {
        KLOG_DEBUG << "Path is not a directory: " << folder;
        return files;
    }
    walkFolder(fs::path(folder), files, 0);
    return files;
}

// Lists the producer files of all search folders, first those from the environment, then the
// additional ones. The order matters: when a file is reachable by several paths, the first path
// found is the one that stays.
std::vector<GenICam::gcstring> TLDiscovery::getTLLocations()
{
    std::vector<std::string> folders;
    std::vector<std::string> additional;
    bool exclusive = false;
    {
        // The settings are copied under the lock and the folders are walked after its release, so
        // a slow search does not hold up the setters.
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        additional = m_additionalSearchPaths;
        exclusive = m_exclusiveSearch;
    }
    if (!exclusive) {
        GenICam::gcstring text("$(GENICAM_GENTL64_PATH)");
        try {
            GenICam::ReplaceEnvironmentVariables(text, false);
        } catch (const GenICam::GenericException& e) {
            // The search goes on after this. If the text still has its placeholder, it is treated
            // as a folder name, which findCTIFiles() drops unless such a directory exists, and the
            // additional folders are still searched.
            KLOG_ERROR << "Error adjusting search path for TL. Maybe the environment " << text
                       << " is not set: " << e.what();
        }
        folders = Utils::splitString(text, ':');
    }
    folders.insert(folders.end(), additional.begin(), additional.end());

    KLOG_DEBUG << "Using search paths: ";
    std::vector<GenICam::gcstring> result;
    std::vector<std::string> resolved; // the files already listed, resolved
    for (const std::string& folder : folders) {
        if (folder.empty()) {
            continue;
        }
        KLOG_DEBUG << "\t" << folder;
        for (const GenICam::gcstring& file : findCTIFiles(folder)) {
            // The cheap comparison of the path text comes first; it settles a folder that is
            // listed twice without resolving the file.
            if (std::find(result.begin(), result.end(), file) != result.end()) {
                continue;
            }
            const std::string real = resolvedPath(file);
            // Catches one file behind two names, which would otherwise be handed to the loader
            // twice. If /b/x.cti is a link to /a/x.cti and /a is searched first, both resolve to
            // /a/x.cti and just the first is listed. A file that cannot be resolved is kept, since
            // nothing shows it to be a duplicate.
            if (!real.empty() && std::find(resolved.begin(), resolved.end(), real) != resolved.end()) {
                KLOG_DEBUG << "Producer file " << file << " is already listed under another path; skipped";
                continue;
            }
            // May add an empty text; the check above skips empty values, so it cannot match a
            // later file.
            resolved.push_back(real);
            result.push_back(file);
        }
    }
    return result;
}

// Replaces the earlier list instead of adding to it. The change takes effect at the next search;
// producers already loaded are not touched.
void TLDiscovery::setAdditionalSearchPaths(const std::vector<std::string>& paths)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_additionalSearchPaths = paths;
}

// Replaces the selection that filterSelectedProducers() applies. An empty list lifts the
// restriction, so that all producers found are used.
void TLDiscovery::setTLProducers(const std::vector<GenICam::gcstring>& paths)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_selectedProducers = paths;
}

// Takes a colon-separated list that may mix folders and producer files: folders become additional
// search paths, ".cti" entries become the selection. With exclusive set, the environment's folders
// are left out of the search. Both lists are replaced on each call, so an empty filter resets
// them.
void TLDiscovery::setSearchPathFilter(const std::string& filter, bool exclusive)
{
    std::vector<std::string> folders;
    std::vector<GenICam::gcstring> selected;
    for (const std::string& piece : Utils::splitString(filter, ':')) {
        std::error_code ec;
        const fs::path p(piece);
        // Entries that do not exist are dropped without a message. An ignored producer file passes
        // this test but is then neither selected nor a directory, so it is dropped as well.
        if (piece.empty() || !fs::exists(p, ec)) {
            continue;
        }
        if (p.extension() == ".cti" && !isOnProducerIgnoreList(p.filename().string())) {
            selected.emplace_back(piece);
        } else if (fs::is_directory(p, ec)) {
            folders.push_back(piece);
        }
    }
    // Called without holding m_settingsMutex, because this setter and setTLProducers() lock it
    // themselves and the mutex is not recursive. The lock below is confined to its block for the
    // same reason.
    setAdditionalSearchPaths(folders);
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        m_exclusiveSearch = exclusive;
    }
    setTLProducers(selected);
}

// Keeps the found producers that are also selected. A selected file is not loaded on the strength
// of the selection alone: it must lie in one of the searched folders. If a selection exists and
// none of it is found, the result is empty.
std::vector<GenICam::gcstring> TLDiscovery::filterSelectedProducers()
{
    std::vector<GenICam::gcstring> found = getTLLocations();
    std::vector<GenICam::gcstring> selected;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        selected = m_selectedProducers;
    }
    if (selected.empty()) {
        return found;
    }
    std::vector<GenICam::gcstring> result;
    for (const GenICam::gcstring& path : found) {
        for (const GenICam::gcstring& wanted : selected) {
            if (samePath(path, wanted)) {
                // The result follows the order of the search but takes the spelling of the
                // selection. The break keeps a producer from being added twice when the selection
                // names it twice.
                result.push_back(wanted);
                break;
            }
        }
    }
    return result;
}

// ------------------------------------------------------------------ loading

bool TLDiscovery::tlAlreadyLoaded(const std::string& path)
{
    // Reads m_transportLayers, so the caller must hold m_tlMutex. Resolving the path once here
    // lets a loaded producer be recognised through a link; if it cannot be resolved, the
    // comparison of the path texts still works.
    const std::string real = resolvedPath(path);
    for (const auto& tl : m_transportLayers) {
        try {
            auto producer = tl->getParent();
            if (!producer) {
                continue;
            }
            const std::string loaded = producer->getPathname();
            if (samePath(loaded, path) || (!real.empty() && resolvedPath(loaded) == real)) {
                return true;
            }
        } catch (const std::exception& e) {
            // An unreadable producer counts as not matching, and the others are still checked.
            KLOG_DEBUG << "Cannot read the path of a loaded producer: " << e.what();
        }
    }
    return false;
}

// Adds the producers found on disk to those already loaded. A file that fails at any step is
// logged and skipped, so the result is KYR_SUCCESS even when nothing could be loaded; callers have
// to look at the list itself.
kyrErr TLDiscovery::discoverTransportLayers()
{
    KLOG_VERBOSE << "Starting TL discovery...";
    updateDiscoverTLProgress(0, 0.0);
    const std::vector<GenICam::gcstring> paths = filterSelectedProducers();
    // Used as a divisor inside the loop, which does not run for an empty list, so there is no
    // division by zero.
    const double n = static_cast<double>(paths.size());
    std::lock_guard<std::recursive_mutex> lock(m_tlMutex);
    int k = 0;
    for (const GenICam::gcstring& path : paths) {
        // Transport layers kept over a refresh are still in the list, and their producers must not
        // be loaded a second time.
        if (tlAlreadyLoaded(path)) {
            continue;
        }
        KLOG_INFO << "Loading TL from " << path << "... ";
        // k counts load attempts, not paths passed. With 4 paths, the third attempt reports 2/4,
        // which is 5 + 0.5 * 5 = 7.5 percent. Skipped producers do not advance it; the call after
        // the loop brings the phase to its end. The callback runs with m_tlMutex held.
        updateDiscoverTLProgress(1, static_cast<double>(k) / n);
        ++k;
        try {
            // A truncated or foreign file would bring the process down
            // inside the dynamic loader: it is skipped before that.
            GenTLCpp::GenTLProducer::verifyLibraryFile(path);
        } catch (const GenTLCpp::LoadLibraryException& e) {
            KLOG_WARNING << "Failed to load transport layer TL [ " << path << "]. Error: " << e.what();
            continue;
        }
        std::shared_ptr<GenTLCpp::GenTLProducer> producer;
        try {
            producer = GenTLCpp::GenTLProducer::load(path);
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to load and initialize producer from " << path << ". Error: " << e.what();
            continue;
        }
        KLOG_DEBUG << "Success! Loading of TL: " << path;
        std::shared_ptr<GenTLCpp::TransportLayer> tl;
        try {
            tl = producer->openTransportLayer();
        } catch (const std::exception& e) {
            KLOG_ERROR << "Error opening transport layer for producer from location" << path << ". Error: " << e.what();
            // The producer is loaded but has no transport layer that would go into the list, so it
            // has to be closed here. The failed opening is already logged, and a second failure
            // while closing adds nothing, so it is dropped.
            try {
                producer->close();
            } catch (...) {
            }
            continue;
        }
        // Opening can also yield nothing without an exception. The list must not receive a null
        // entry, since the code that walks it dereferences its elements.
        if (!tl) {
            producer->close();
            continue;
        }
        KLOG_DEBUG << "Success! Opening TL: " << path;
        m_transportLayers.push_back(tl);
    }
    updateDiscoverTLProgress(1, 1.0);
    KLOG_VERBOSE << "TL discovery finished. Found " << m_transportLayers.size() << " transport layers: ";
    for (const auto& tl : m_transportLayers) {
        // An unreadable display name affects this log line alone; the transport layer stays in the
        // list.
        try {
            KLOG_VERBOSE << "\t" << tl->getParent()->getDisplayname();
        } catch (const std::exception& e) {
            KLOG_VERBOSE << "\t(display name not readable: " << e.what() << ")";
        }
    }
    return KYR_SUCCESS;
}

// Collects the interfaces in use: those with a handle of their own, and the parents of devices
// that have a handle. The second group is needed because a device can be in use without its
// interface having a handle. The refresh uses the result to spare transport layers, the device
// discovery to spare interfaces.
std::vector<std::shared_ptr<GenTLCpp::TLInterface>> TLDiscovery::heldInterfaces()
{
    HandleMap* map = HandleMap::getInstance();
    std::vector<std::shared_ptr<GenTLCpp::TLInterface>> held = map->getAllObjsByType<GenTLCpp::TLInterface>();
    for (const auto& device : map->getAllObjsByType<GenTLCpp::Device>()) {
        auto iface = device ? device->getParent() : nullptr;
        if (iface && std::find(held.begin(), held.end(), iface) == held.end()) {
            held.push_back(iface);
        }
    }
    return held;
}

// Hands out a copy of the list, after a rebuild if refresh is set. The rebuild closes what is not
// in use and then searches again, so new producer files appear while open devices keep their
// transport layer. The mutex is recursive because the functions called here lock it again.
kyrErr TLDiscovery::getTransportLayers(bool refresh, TLList& out)
{
    std::lock_guard<std::recursive_mutex> lock(m_tlMutex);
    if (refresh) {
        // Has to be gathered before anything is closed. It is a set, so several interfaces of one
        // transport layer count once.
        TLSet keep;
        for (const auto& iface : heldInterfaces()) {
            if (auto tl = iface->getParent()) {
                keep.insert(tl);
            }
        }
        closeAllTransportLayersExcept(keep);
        discoverTransportLayers();
    }
    out = m_transportLayers;
    return KYR_SUCCESS;
}

// Closes each transport layer that is not in keep, along with its producer, and makes keep the new
// list. The caller must put in every layer that is still in use, as no check for that happens
// here.
kyrErr TLDiscovery::closeAllTransportLayersExcept(const TLSet& keep)
{
    std::lock_guard<std::recursive_mutex> lock(m_tlMutex);
    for (auto& tl : m_transportLayers) {
        if (keep.count(tl) != 0) {
            continue;
        }
        // Producer and transport layer are closed in separate try blocks, so a failure of the
        // first does not prevent the second, nor the closing of the remaining layers.
        try {
            if (auto producer = tl->getParent()) {
                producer->close();
            }
        } catch (const std::exception& e) {
            KLOG_DEBUG << "Closing a producer failed: " << e.what();
        }
        try {
            tl->close();
        } catch (const std::exception& e) {
            KLOG_DEBUG << "Closing a transport layer failed: " << e.what();
        }
        // Leaves a null entry in the list. That is acceptable just until the assign below replaces
        // the whole list, which must happen before the lock is released.
        tl.reset();
    }
    // What is left are the kept transport layers, in the order of the set.
    m_transportLayers.assign(keep.begin(), keep.end());
    return KYR_SUCCESS;
}

kyrErr TLDiscovery::closeAllTransportLayers()
{
    // The empty set spares nothing: unlike a refresh, this also closes transport layers whose
    // interfaces or devices still have handles.
    return closeAllTransportLayersExcept(TLSet());
}

// Searches the loaded transport layers and starts no discovery. The first match wins, and out is
// left as it was unless KYR_SUCCESS is returned.
kyrErr TLDiscovery::getTransportLayerByIdentifier(const char* id, std::shared_ptr<GenTLCpp::TransportLayer>& out)
{
    if (id == nullptr || *id == '\0') {
        return KYR_ERR_INVALID_PARAMETER;
    }
    // Both sides are cut behind ".cti", so "x.cti-1" finds a producer whose id is "x.cti", and the
    // other way round.
    const std::string wanted = getNameUptoCti(id);
    std::lock_guard<std::recursive_mutex> lock(m_tlMutex);
    for (const auto& tl : m_transportLayers) {
        // A producer that cannot tell its id (it lacks GCGetInfo, say) is
        // not the one asked for; it must not keep the others from being found.
        std::string loadedId;
        try {
            loadedId = producerId(tl);
        } catch (const std::exception& e) {
            KLOG_DEBUG << "Cannot read the id of a loaded producer: " << e.what();
            continue;
        }
        if (getNameUptoCti(loadedId) == wanted) {
            out = tl;
            return KYR_SUCCESS;
        }
    }
    return KYR_ERR_NOT_FOUND;
}

// Describes the producer in one file. If it is already loaded, that producer is asked; otherwise
// the file is loaded for this query and is not entered in m_transportLayers. path must not be
// null, as it is turned into a string at once.
kyrErr TLDiscovery::getTransportLayerInfoByFilePath(const char* path, kyrTLProducerInfos& info)
{
    std::lock_guard<std::recursive_mutex> lock(m_tlMutex);
    std::shared_ptr<GenTLCpp::GenTLProducer> producer;
    if (tlAlreadyLoaded(path)) {
        const std::string real = resolvedPath(path);
        for (const auto& tl : m_transportLayers) {
            try {
                auto parent = tl->getParent();
                const std::string loaded = parent ? parent->getPathname() : std::string();
                // The same rule as in tlAlreadyLoaded(). The two must stay in step, or a producer
                // reported as loaded would not be picked here and its file would be loaded again.
                if (parent && (samePath(loaded, path) || (!real.empty() && resolvedPath(loaded) == real))) {
                    producer = parent;
                }
            } catch (const std::exception&) {
            }
        }
    }
    // A failure leaves its reason in the record's third text, for the
    // caller to show.
    if (!producer) {
        try {
            producer = GenTLCpp::GenTLProducer::load(path);
        } catch (const GenTLCpp::LoadLibraryException& e) {
            // A file that cannot be loaded as a library is told apart from other failures by its
            // own error code.
            KLOG_WARNING << "Failed to load transport layer TL [ " << path << "]. Error: " << e.what();
            boundedCopy(info.reservedText, e.what());
            return KYR_ERR_SYSTEM_NOT_AVAILABLE;
        } catch (const std::exception& e) {
            KLOG_WARNING << "Failed to load transport layer TL [" << path << "]. Error: " << e.what();
            boundedCopy(info.reservedText, e.what());
            return KYR_ERR_UNKNOWN;
        }
    }
    auto failed = [&](const std::exception& e) {
        KLOG_ERROR << "Failed to get Transport layer info for  " << path
                   << "to display the producer info. Error: " << e.what();
    };
    // Path and id are mandatory: without them the query fails. The name and display name further
    // down are optional, and a failure there leaves them empty while the call still succeeds.
    try {
        boundedCopy(info.pathName, producer->getPathname().c_str());
        boundedCopy(info.id, producer->getTLId().c_str());
    } catch (const std::exception& e) {
        failed(e);
        boundedCopy(info.reservedText, e.what());
        return KYR_ERR_UNKNOWN;
    }
    // Cleared first, so that a failed read leaves an empty text and not what the caller's record
    // held before.
    std::memset(info.name, 0, sizeof(info.name));
    try {
        boundedCopy(info.name, producer->getName().c_str());
    } catch (const std::exception& e) {
        failed(e);
    }
    std::memset(info.displayName, 0, sizeof(info.displayName));
    try {
        boundedCopy(info.displayName, producer->getDisplayname().c_str());
    } catch (const std::exception& e) {
        failed(e);
    }
    return KYR_SUCCESS;
}

// ------------------------------------------------------------------ progress

TLDiscovery::CallbackSlot TLDiscovery::readSlot()
{
    // Returns a copy, so the callback is called without m_slotMutex held and may itself register
    // another one. In return, a callback that was just replaced can still get a report already
    // under way.
    std::lock_guard<std::mutex> lock(m_slotMutex);
    return m_callbackSlot;
}

void TLDiscovery::setDiscoveryCallback(kyrDiscoveryInfoCallbackFunc fn)
{
    std::lock_guard<std::mutex> lock(m_slotMutex);
    // There is a single slot for both kinds of callback, and the tag says which one it holds: 1
    // for devices, 2 for interfaces. Registering one kind therefore removes the other. A null
    // function switches the reports off.
    m_callbackSlot = CallbackSlot{fn, nullptr, 1};
}

void TLDiscovery::setTLInterfaceDiscoveryCallback(kyrDiscoveryTLInterfaceInfoCallbackFunc fn)
{
    std::lock_guard<std::mutex> lock(m_slotMutex);
    m_callbackSlot = CallbackSlot{nullptr, fn, 2};
}

// Reports to the device callback and does nothing when an interface callback is registered. The
// call is made on the discovering thread, and the record is freed on return, so the callback must
// copy what it wants to keep.
void TLDiscovery::updateDiscoverDeviceProgress(int phase, double fraction, const DeviceInfoList& devices)
{
    const CallbackSlot slot = readSlot();
    if (slot.tag != 1 || slot.device == nullptr) {
        return;
    }
    // The record is large (16 device records); it lives on the heap so that a
    // discovery runs on threads with small stacks too.
    auto info = std::make_unique<kyrDiscoveryInfo>();
    std::memset(info.get(), 0, sizeof(kyrDiscoveryInfo));
    // The record has a fixed number of places. Devices beyond it are left out of the report, and
    // deviceCount gives the number reported; the full list comes from getDeviceList().
    const size_t count = std::min<size_t>(devices.size(), KYR_MAX_DISCOVERED);
    info->deviceCount = static_cast<uint32_t>(count);
    info->progress = percentage(phase, fraction);
    // Phases 0 to 2 are work in progress; phase 3 tells the callback that the discovery has ended.
    info->running = phase <= 2;
    for (size_t i = 0; i < count; ++i) {
        info->devices[i] = devices[i];
    }
    slot.device(info.get());
}

// Loading producers is part of both discoveries, so this serves whichever callback is registered.
// In the device record the count stays 0 from the memset, since no devices are passed to this
// function.
void TLDiscovery::updateDiscoverTLProgress(int phase, double fraction)
{
    const CallbackSlot slot = readSlot();
    if (slot.tag == 1 && slot.device != nullptr) {
        auto info = std::make_unique<kyrDiscoveryInfo>();
        std::memset(info.get(), 0, sizeof(kyrDiscoveryInfo));
        info->progress = percentage(phase, fraction);
        info->running = phase <= 2;
        slot.device(info.get());
    } else if (slot.tag == 2 && slot.iface != nullptr) {
        auto info = std::make_unique<kyrTLInterfaceDiscoveryInfo>();
        std::memset(info.get(), 0, sizeof(kyrTLInterfaceDiscoveryInfo));
        info->progress = percentage(phase, fraction);
        info->running = phase <= 2;
        slot.iface(info.get());
    }
}

// ------------------------------------------------------------------ discovery

bool TLDiscovery::isSupportedVendor(const std::string& vendor)
{
    for (const std::string& v : validVendors) {
        // A match anywhere in the text is enough: "Networks" passes because of "Net", while
        // "internet" does not. An empty vendor text matches none.
        if (vendor.find(v) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Takes the record by value, so the terminators written below go into a copy. They guarantee that
// reading the two texts stops inside their arrays. A device without a model text is rejected
// before its vendor is looked at.
bool TLDiscovery::isSupportedDevice(kyrDeviceInfo record)
{
    record.model[KYR_TEXT_SIZE - 1] = '\0';
    record.vendor[KYR_TEXT_SIZE - 1] = '\0';
    if (record.model[0] == '\0') {
        return false;
    }
    return isSupportedVendor(record.vendor);
}

kyrDeviceAccessStatus TLDiscovery::getKYRAccessStatus(int value)
{
    // The values 1 to 5 are taken over as they are; others, such as 0 or 6, become "unknown", so
    // no number outside that range is cast to the enum.
    if (value >= 1 && value <= 5) {
        return static_cast<kyrDeviceAccessStatus>(value);
    }
    return KYR_DEVICE_ACCESS_STATUS_UNKNOWN;
}

// Adds the open interfaces already in use on this transport layer to those the discovery has just
// opened. An interface in use may refuse to be opened again and would otherwise be missing, along
// with its devices.
void TLDiscovery::mergeOpenInterfaces(std::vector<std::shared_ptr<GenTLCpp::TLInterface>>& opened,
                                      const std::vector<std::shared_ptr<GenTLCpp::TLInterface>>& held,
                                      const GenTLCpp::TransportLayer* tl) const
{
    for (const auto& h : held) {
        if (!h || h->getParent().get() != tl || !h->isOpen()) {
            continue;
        }
        bool present = false;
        for (const auto& o : opened) {
            // The same interface can be represented by two objects, so equal ids count as well as
            // equal pointers. Without this check its devices would be listed twice.
            if (o == h || (o->isOpen() && o->getID() == h->getID())) {
                present = true;
                break;
            }
        }
        if (!present) {
            opened.push_back(h);
        }
    }
}

namespace {

// Writes the SDK's ignore-subnet switch into the interface's "IgnoreSubnet"
// when the interface has such a boolean feature.
void applyIgnoreSubnet(const std::shared_ptr<GenTLCpp::TLInterface>& iface)
{
    // Each missing step (feature list, feature, boolean node) ends quietly, as an interface need
    // not offer the switch. An exception is logged and the discovery goes on with the setting
    // unchanged.
    try {
        auto features = iface->getFeatureList();
        if (!features) {
            return;
        }
        auto feature = features->getFeatureByName("IgnoreSubnet");
        if (!feature) {
            return;
        }
        GenApi::CNodePtr node = feature->getNodePtr();
        GenApi::CBooleanPtr boolean(static_cast<GenApi::INode*>(node));
        // The pointer is invalid when there is no node or when the node is not a boolean; SetValue
        // must not be called then.
        if (boolean.IsValid()) {
            boolean->SetValue(GlobalState::getInstance()->isIgnoreSubnetEnabled(), true);
        }
    } catch (const std::exception& e) {
        KLOG_DEBUG << "Could not set ignore subnet feature to interface module! Error: " << e.what();
    }
}

// Read once per transport layer and then copied into the record of each of its devices.
struct ProducerTexts {
    std::string name, displayName, path, id;
};

} // namespace

// Without update, returns the result of the last discovery; with it, rebuilds that result.
// Failures of single producers, interfaces or devices are logged and skipped, and the result is
// still KYR_SUCCESS. timeoutMs applies to each list update separately, so a whole run can take a
// multiple of it.
kyrErr TLDiscovery::getDeviceList(bool update, DeviceInfoList& out, uint64_t timeoutMs)
{
    // Held for the whole run, progress callbacks included. The mutex is not recursive, so a
    // callback must not call getDeviceList(), getIFList() or the lookups that rest on them.
    std::lock_guard<std::mutex> discoveryLock(m_discoveryMutex);
    if (!update) {
        out = m_deviceList;
        return KYR_SUCCESS;
    }
    KLOG_DEBUG << "=== Starting device discovery ===";
    KLOG_VERBOSE << "Discovery parameters: update: 1; timeout: " << timeoutMs;
    m_deviceList.clear();

    TLList tls;
    getTransportLayers(true, tls);
    // Taken before any interface is opened below. This snapshot decides at the end of each round
    // which interfaces stay open.
    const auto held = heldInterfaces();

    for (const auto& tl : tls) {
        ProducerTexts producer;
        bool s2i = false;
        try {
            auto p = tl->getParent();
            producer.name = p->getName();
            producer.displayName = p->getDisplayname();
            producer.path = p->getPathname();
            producer.id = p->getTLId();
            s2i = isS2iTL(p);
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to read the producer texts of a transport layer; it is skipped. Error: "
                       << e.what();
            continue;
        }
        const std::string& name = producer.name;
        KLOG_DEBUG << "Discovery on TL [" << name << "]...";
        std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> listed;
        try {
            KLOG_VERBOSE << "Updating interface list. TL [" << name << "]";
            // Refreshes the list that getInterfaces() reads next, so it has to come first. If it
            // fails, the transport layer is skipped.
            tl->updateInterfaceList(timeoutMs);
            KLOG_VERBOSE << "Success: Interface list update! TL [" << name << "]";
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to update interface list for transport layer: [" << name << "]. Error: " << e.what();
            continue;
        }
        try {
            listed = tl->getInterfaces();
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to get list of interfaces in transport layer: [" << name << "]. Error: "
                       << e.what();
            continue;
        }
        KLOG_DEBUG << "Number of interfaces for TL [" << name << "]: " << listed.size();

        std::vector<std::shared_ptr<GenTLCpp::TLInterface>> opened;
        for (const auto& info : listed) {
            const std::string ifid = info->getID();
            KLOG_DEBUG << ">>> New interface on TL [" << name << "]: " << ifid;
            KLOG_DEBUG << "Open interface on TL [" << name << "]: with id: " << ifid;
            // A failure costs this interface alone. If it failed because the interface is already
            // in use, the merge below brings it in through the held object.
            try {
                auto iface = info->open();
                if (iface) {
                    opened.push_back(iface);
                }
                KLOG_DEBUG << "Success: Interface open! TL [" << name << "]: IF id: " << ifid;
            } catch (const std::exception& e) {
                KLOG_ERROR << "Failed to open network interface on TL [" << name << "]: with id: " << ifid
                           << ". Error: " << e.what();
            }
        }
        try {
            mergeOpenInterfaces(opened, held, tl.get());
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to merge the held interfaces of TL [" << name << "]. Error: " << e.what();
        }

        for (const auto& iface : opened) {
            std::string ifid;
            try {
                ifid = iface->getID();
            } catch (const std::exception& e) {
                KLOG_ERROR << "Error getting the Interface ID in TL [" << name << "]. Error: " << e.what();
                continue;
            }
            KLOG_VERBOSE << "Updating device list in TL [" << name << "]: IF id: " << ifid;
            // Must come before the device list is updated, so that the setting is in place for
            // that search.
            if (s2i) {
                applyIgnoreSubnet(iface);
            }
            try {
                iface->updateDeviceList(timeoutMs);
                KLOG_DEBUG << "Success updating device list. TL [" << name << "]: IF id: " << ifid;
            } catch (const std::exception& e) {
                KLOG_ERROR << "Error updating device list in TL [" << name << "]: IF id: " << ifid
                           << ". Error: " << e.what();
                continue;
            }
            std::vector<std::shared_ptr<GenTLCpp::DeviceInfo>> devices;
            try {
                devices = iface->getDeviceList();
            } catch (const std::exception& e) {
                KLOG_ERROR << "Error getting the list of devices in TL [" << name << "]: IF id: " << ifid
                           << ". Error: " << e.what();
                // Going on with an empty list, instead of leaving the round, lets control reach
                // the step that closes the interface.
                devices.clear();
            }
            KLOG_INFO << "Number of acquisition devices: " << devices.size() << ". TL [" << name
                      << "]: IF id: " << ifid;
            const double n = static_cast<double>(devices.size());
            int k = 0;
            for (const auto& device : devices) {
                ++k;
                // The fraction counts the devices of this interface: three devices give 40, 70 and
                // 100 percent, and the next interface starts over. The list passed on holds the
                // devices accepted so far, without the current one.
                updateDiscoverDeviceProgress(2, static_cast<double>(k) / n, m_deviceList);
                kyrDeviceInfo record;
                // Fields that are not filled in later read as empty texts.
                std::memset(&record, 0, sizeof(record));
                // The fields a device is identified and judged by: if one of them cannot be read,
                // the device is left out.
                try {
                    boundedCopy(record.deviceId, device->getID().c_str());
                    boundedCopy(record.interfaceId, ifid.c_str());
                    boundedCopy(record.producerPath, producer.path.c_str());
                    boundedCopy(record.tlId, producer.id.c_str());
                    copyField(record.vendor, [&] { return device->getVendor(); });
                    copyField(record.model, [&] { return device->getModel(); });
                    copyField(record.displayName, [&] { return device->getDisplayName(); });
                    record.accessStatus = getKYRAccessStatus(device->getAccessStatus());
                } catch (const std::exception& e) {
                    KLOG_ERROR << "Failed to get full device info for device: " << device->getID()
                               << ". Error:" << e.what();
                    continue;
                }
                // Checked before the remaining texts are read, so an unsupported device is not
                // queried further.
                if (!isSupportedDevice(record)) {
                    KLOG_DEBUG << "Found a device that is currently not supported by this consumer! Device will "
                                  "be ignored..";
                    continue;
                }
                // For texts a device may lack: a failed read is logged, the field stays empty and
                // the device is still listed.
                auto optional = [&](char (&field)[KYR_TEXT_SIZE], auto&& read) {
                    try {
                        copyField(field, read);
                    } catch (const std::exception& e) {
                        KLOG_WARNING << e.what();
                    }
                };
                optional(record.userDefinedName, [&] { return device->getUserDefinedName(); });
                optional(record.version, [&] { return device->getVersion(); });
                boundedCopy(record.producerName, producer.name.c_str());
                boundedCopy(record.producerDisplayName, producer.displayName.c_str());
                optional(record.interfaceDisplayName, [&] { return iface->getDisplayName(); });
                optional(record.tlType, [&] { return device->getTransportLayerType(); });
                optional(record.serialNumber, [&] { return device->getSerialNumber(); });
                KLOG_DEBUG << "\t\t>>> New acquisition device: [" << device->getID() << "] on TL [" << name
                           << "] / IF id: " << ifid;
                m_deviceList.push_back(record);
            }
            try {
                if (iface->isOpen()) {
                    bool isHeld = false;
                    for (const auto& h : held) {
                        // Compares the object first, then transport layer and id, because the
                        // discovery may have opened a second object for an interface that is in
                        // use.
                        if (h == iface || (h->getParent() == tl && h->isOpen() && h->getID() == ifid)) {
                            isHeld = true;
                            break;
                        }
                    }
                    if (isHeld) {
                        KLOG_DEBUG << "Interface in TL [" << name << "]: IF id: " << ifid
                                   << "is not closed, cause it was already open.";
                    } else {
                        KLOG_DEBUG << "Interface in TL [" << name << "]: IF id: " << ifid << "will be closed.";
                        // Reached just for interfaces that were not in use before the run. Closing
                        // a held one would take it away from whoever works with its devices.
                        iface->close();
                    }
                }
            } catch (const std::exception& e) {
                KLOG_ERROR << "Error closing the interface in TL [" << name << "]: IF id: " << ifid
                           << ". Error: " << e.what();
            }
        }
    }
    // Sent after the last transport layer, also when no device was found, so that a callback sees
    // 100 percent and running turned off.
    updateDiscoverDeviceProgress(3, 1.0, m_deviceList);
    out = m_deviceList;
    return KYR_SUCCESS;
}

// Lists interfaces from what the producers say about them, without opening any. Records are
// appended to out, which is not cleared, so a caller who wants just this run's result passes an
// empty list. Without refresh, the transport layers loaded so far are used.
kyrErr TLDiscovery::getIFList(bool refresh, InterfaceInfoList& out, uint64_t timeoutMs)
{
    KLOG_DEBUG << "=== Starting IF discovery ===";
    std::lock_guard<std::mutex> discoveryLock(m_discoveryMutex);
    TLList tls;
    getTransportLayers(refresh, tls);
    for (const auto& tl : tls) {
        std::string name;
        // One record serves all interfaces of a transport layer. This works because the loop below
        // writes the same set of fields for each of them before the record is copied into out.
        kyrTLInterfaceInfo record;
        std::memset(&record, 0, sizeof(record));
        std::string tlType, displayName, path, id;
        try {
            auto p = tl->getParent();
            name = p->getName();
            displayName = p->getDisplayname();
            tlType = p->getTLType();
            path = p->getPathname();
            id = p->getTLId();
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to read the producer texts of a transport layer; it is skipped. Error: "
                       << e.what();
            continue;
        }
        KLOG_DEBUG << "Discovery on TL [" << name << "]...";
        std::vector<std::shared_ptr<GenTLCpp::InterfaceInfo>> listed;
        try {
            KLOG_VERBOSE << "Updating interface list. TL [" << name << "]";
            tl->updateInterfaceList(timeoutMs);
            KLOG_VERBOSE << "Success: Interface list update! TL [" << name << "]";
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to update interface list for transport layer: [" << name << "]. Error: " << e.what();
            continue;
        }
        try {
            listed = tl->getInterfaces();
        } catch (const std::exception& e) {
            KLOG_ERROR << "Failed to get list of interfaces in transport layer: [" << name << "]. Error: "
                       << e.what();
            continue;
        }
        for (const auto& info : listed) {
            boundedCopy(record.interfaceDisplayName, info->getDisplayName().c_str());
            boundedCopy(record.interfaceId, info->getID().c_str());
            boundedCopy(record.producerName, name.c_str());
            boundedCopy(record.producerDisplayName, displayName.c_str());
            boundedCopy(record.tlType, tlType.c_str());
            boundedCopy(record.producerPath, path.c_str());
            boundedCopy(record.tlId, id.c_str());
            out.push_back(record);
        }
        KLOG_DEBUG << "Number of interfaces for TL [" << name << "]: " << listed.size();
    }
    return KYR_SUCCESS;
}

// ------------------------------------------------------------------ lookups

kyrErr TLDiscovery::getDeviceInfoByIndex(uint32_t index, kyrDeviceInfo& record)
{
    DeviceInfoList copy;
    // Reads the stored list and starts no discovery, so the timeout has no effect. The call does
    // wait for a discovery that is running. An index is valid for the current list; the next
    // discovery may order the devices differently.
    getDeviceList(false, copy, 5000);
    if (index >= copy.size()) {
        return KYR_ERR_NOT_FOUND;
    }
    record = copy[index];
    return KYR_SUCCESS;
}

// Needs both ids, since the same device id can appear under more than one interface. Works on the
// stored list and leaves record unchanged when nothing matches.
kyrErr TLDiscovery::getDeviceByInfoIdentifierAndInterfaceID(const char* deviceId, const char* interfaceId,
                                                            kyrDeviceInfo& record)
{
    if (deviceId == nullptr || interfaceId == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    DeviceInfoList copy;
    getDeviceList(false, copy, 5000);
    kyrErr result = KYR_ERR_NOT_FOUND;
    for (const kyrDeviceInfo& r : copy) {
        if (std::strcmp(r.deviceId, deviceId) == 0 && std::strcmp(r.interfaceId, interfaceId) == 0) {
            // The loop does not stop at a match, so among several equal entries the last one is
            // returned.
            record = r;
            result = KYR_SUCCESS;
        }
    }
    return result;
}

// Searches the stored list for an exact match. The serial number is an optional text in the
// discovery, so a device whose number could not be read is not found by it. If several devices
// share a number, the last one in the list is returned.
kyrErr TLDiscovery::getDeviceBySerialNumber(const char* serialNumber, kyrDeviceInfo& record)
{
    if (serialNumber == nullptr) {
        return KYR_ERR_INVALID_PARAMETER;
    }
    DeviceInfoList copy;
    getDeviceList(false, copy, 5000);
    kyrErr result = KYR_ERR_NOT_FOUND;
    for (const kyrDeviceInfo& r : copy) {
        if (std::strcmp(r.serialNumber, serialNumber) == 0) {
            record = r;
            result = KYR_SUCCESS;
        }
    }
    return result;
}

} // namespace KYR
