// Node-map factory: loading (plain or zipped XML), the description cache.
#include "Description.h"

#include <GenApi/NodeMapFactory.h>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

namespace GenApi_3_4 {
namespace detail {

size_t lineOfOffset(const std::string& text, ptrdiff_t offset)
{
    if (offset < 0)
        return 0;
    size_t end = std::min(static_cast<size_t>(offset), text.size());
    return 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

std::shared_ptr<const ParsedDescription> parseDescription(std::string text)
{
    // Text of nothing but blanks is refused before parsing, so the caller gets a plain message
    // instead of a parser error.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw GENERIC_EXCEPTION("Device description is empty");
    auto d = std::make_shared<ParsedDescription>();
    // The text is kept beside the tree because the cache compares whole texts and the error below
    // counts lines in it. pugixml's load_buffer() works on a copy of its own and leaves this text
    // unchanged.
    d->text = std::move(text);
    // Text that is an element's only content is kept in the element itself
    // rather than in a child node of its own: the same values through
    // child_value(), a smaller tree to build and to walk.
    pugi::xml_parse_result r = d->doc.load_buffer(d->text.data(), d->text.size(),
                                                  pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_auto);
    if (!r)
        throw GENERIC_EXCEPTION("Device description is not well-formed XML: %s at line %zu", r.description(),
                                lineOfOffset(d->text, r.offset));
    // Guards against input that parses but holds no element to start from.
    if (!d->doc.document_element())
        throw GENERIC_EXCEPTION("Device description has no root element");
    return d;
}

namespace {

// Process-wide cache of parsed descriptions, keyed by the text. Small and
// bounded: a process talks to a handful of camera models.
class DescriptionCache {
public:
    // A linear search is enough for at most eight entries. The hash only sorts out mismatches
    // quickly; the full comparison decides, so two texts with equal hashes are never confused.
    std::shared_ptr<const ParsedDescription> find(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t h = std::hash<std::string>()(text);
        for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it) {
            if (it->first == h && it->second->text == text) {
                // A hit moves to the front, which makes the back of the list the least recently
                // used entry, the one store() drops. splice() relinks the list node without
                // copying.
                m_Entries.splice(m_Entries.begin(), m_Entries, it);
                return m_Entries.front().second;
            }
        }
        return nullptr;
    }
    void store(std::shared_ptr<const ParsedDescription> d)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // No search for an equal text is made, so two threads that both missed may store the same
        // description twice. find() then returns the one nearer the front.
        m_Entries.emplace_front(std::hash<std::string>()(d->text), std::move(d));
        // Dropping an entry releases only the cache's share. Factories that still hold the
        // description keep it alive.
        while (m_Entries.size() > kMaxEntries)
            m_Entries.pop_back();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.clear();
    }

private:
    static constexpr size_t kMaxEntries = 8;
    std::mutex m_Mutex;
    std::list<std::pair<size_t, std::shared_ptr<const ParsedDescription>>> m_Entries;
};

DescriptionCache& cache()
{
    // Built on first use, which C++ guarantees to be thread-safe, so it works even when called
    // during static initialisation.
    static DescriptionCache c;
    return c;
}

// The first ".xml" entry of a zip archive held in memory.
std::string unzipDescription(const void* data, size_t size)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The bytes stay the caller's and have to outlive
    // the archive, which is closed before this function returns or throws in the paths below.
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
    if (!src) {
        zip_error_fini(&error);
        throw GENERIC_EXCEPTION("Cannot read zipped device description");
    }
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!za) {
        // The archive takes over the source only when opening succeeds, so on failure it must be
        // freed here.
        zip_source_free(src);
        // The message is copied first because its characters belong to the error object that the
        // next line releases.
        std::string msg = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw GENERIC_EXCEPTION("Zipped device description is not a valid zip archive: %s", msg.c_str());
    }
    zip_error_fini(&error);
    std::string out;
    bool found = false;
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && !found; ++i) {
        zip_stat_t st;
        // Both name and size are needed below: the name to pick the entry, the size to allocate
        // for it. An entry lacking either is passed over.
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            continue;
        std::string name = st.name;
        if (name.size() < 4)
            continue;
        std::string ext = name.substr(name.size() - 4);
        // Lower-casing lets "Camera.XML" match as well as "camera.xml".
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".xml")
            continue;
        constexpr zip_uint64_t kMaxSize = 512u << 20;
        // Tested against 536870912 bytes (512 MiB) before the resize, so a huge declared size
        // cannot trigger a huge allocation.
        if (st.size > kMaxSize) {
            zip_close(za);
            throw GENERIC_EXCEPTION("Zipped device description '%s' is too large", name.c_str());
        }
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        // An entry that cannot be opened is skipped and the search goes on, while one that opens
        // but yields fewer bytes than declared ends in an exception.
        if (!f)
            continue;
        out.resize(static_cast<size_t>(st.size));
        zip_int64_t got = zip_fread(f, out.data(), st.size);
        zip_fclose(f);
        if (got != static_cast<zip_int64_t>(st.size)) {
            zip_close(za);
            throw GENERIC_EXCEPTION("Zipped device description '%s' is damaged", name.c_str());
        }
        found = true;
    }
    zip_close(za);
    if (!found)
        throw GENERIC_EXCEPTION("Zipped device description holds no .xml file");
    return out;
}

bool looksZipped(const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // These four bytes are the signature of a zip local file header. The size test comes first, so
    // shorter data is never read past its end and counts as plain XML.
    return size >= 4 && p[0] == 'P' && p[1] == 'K' && p[2] == 3 && p[3] == 4;
}

std::shared_ptr<const ParsedDescription> load(EContentType type, const void* data, size_t size, ECacheUsage_t usage)
{
    if (type == ContentType_Auto)
        type = looksZipped(data, size) ? ContentType_ZippedXml : ContentType_Xml;
    // Unzipping comes before the lookup because the cache is keyed by the XML text. The same
    // description therefore hits whether it arrived zipped or plain.
    std::string text = type == ContentType_ZippedXml ? unzipDescription(data, size)
                                                       : std::string(static_cast<const char*>(data), size);
    bool useCache = usage == CacheUsage_Automatic || usage == CacheUsage_ForceRead;
    if (useCache) {
        // The lookup must stay ahead of parseDescription(), which takes the text by move.
        if (auto hit = cache().find(text))
            return hit;
    }
    auto d = parseDescription(std::move(text));
    // A usage that skips the lookup above can still store its result. CacheUsage_Ignore does
    // neither.
    if (usage != CacheUsage_Ignore)
        cache().store(d);
    return d;
}

} // namespace
} // namespace detail

CNodeMapFactory::CNodeMapFactory() = default;

// The string's characters are passed on as the description data itself, with their explicit
// length, so zipped content with zero bytes inside is not cut short.
CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const gcstring& FileNameOrData, ECacheUsage_t CacheUsage,
                                 bool SuppressStringsOnLoad)
    : m_Description(detail::load(ContentType, FileNameOrData.data(), FileNameOrData.size(), CacheUsage)),
      m_SuppressStrings(SuppressStringsOnLoad)
{
}

CNodeMapFactory::CNodeMapFactory(const gcstring& XmlText, ECacheUsage_t CacheUsage, bool SuppressStringsOnLoad)
    : CNodeMapFactory(ContentType_Xml, XmlText, CacheUsage, SuppressStringsOnLoad)
{
}

// Takes the cache usage as a plain number. One outside the span from CacheUsage_Automatic to
// CacheUsage_Ignore becomes CacheUsage_Automatic, so the cast never makes a value beyond the
// enumerators.
CNodeMapFactory::CNodeMapFactory(const gcstring& XmlText, int CacheUsage, bool SuppressStringsOnLoad)
    : CNodeMapFactory(ContentType_Xml, XmlText,
                      (CacheUsage >= CacheUsage_Automatic && CacheUsage <= CacheUsage_Ignore)
                          ? static_cast<ECacheUsage_t>(CacheUsage)
                          : CacheUsage_Automatic,
                      SuppressStringsOnLoad)
{
}

CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const void* pData, size_t DataSize,
                                 ECacheUsage_t CacheUsage, bool SuppressStringsOnLoad)
    : m_SuppressStrings(SuppressStringsOnLoad)
{
    if (!pData && DataSize)
        throw INVALID_ARGUMENT_EXCEPTION("Device description pointer is null");
    // A null pointer gets here only with size 0. It is replaced by "" so that no std::string is
    // built from null, and plain or automatic content then fails as an empty description.
    m_Description = detail::load(ContentType, pData ? pData : "", DataSize, CacheUsage);
}

CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory&) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory&) = default;
CNodeMapFactory::~CNodeMapFactory() = default;

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool DoReleaseCameraDescriptionFile)
{
    if (!m_Description)
        return nullptr;
    // The local share keeps the description alive through the reset below. The release happens
    // before the build, so the factory is unloaded even if building throws, and a later call
    // returns null.
    auto d = m_Description;
    if (DoReleaseCameraDescriptionFile)
        m_Description.reset();
    return detail::buildNodeMap(std::move(d), DeviceName, m_SuppressStrings);
}

bool CNodeMapFactory::IsLoaded() const { return m_Description != nullptr; }

void CNodeMapFactory::ReleaseCameraDescriptionFile() { m_Description.reset(); }

// Empties the cache for the whole process. Descriptions held by factories are shared pointers and
// stay valid.
void CNodeMapFactory::ClearCache() { detail::cache().clear(); }

} // namespace GenApi_3_4
