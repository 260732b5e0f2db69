#include "filetransfer/FileAccessUtils.h"

#include "core/Log.h"
#include "core/RegularFile.h"
#include "filetransfer/MemTransferData.h"
#include "kyrFeatures.h"
#include "kyrLibrary.h"

#include "discovery/DeviceConfiguration.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace KYR {

namespace {

constexpr kyrModuleLevel kCamera = KYR_REMOTE_DEVICE_MODULE;
constexpr kyrModuleLevel kLocal = KYR_LOCAL_DEVICE_MODULE;

std::mutex g_policyMutex;
FileAccessUtils::WaitPolicy g_policy;
std::atomic<void (*)(const std::string&)> g_localFileChecked{nullptr};

// A device file's size is an unsigned 32-bit number.
constexpr uint64_t kLargestDeviceFile = 0xFFFFFFFFu;

// Sleeps the whole time even when a signal interrupts the sleep.
void pause(std::chrono::milliseconds time)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_until(until);
    }
}

// Raises one time-out feature for the life of the object and writes the
// remembered value back at its end; only a value that was read and replaced
// is written back.
class ScopedIntRaise {
public:
    ScopedIntRaise(kyrHandle handle, const char* name, kyrModuleLevel level, int64_t wanted)
        : m_handle(handle), m_name(name), m_level(level)
    {
        kyrFeatureParameter p;
        std::memset(&p, 0, sizeof(p));
        if (kyrGetFeatureParameter(handle, name, &p, level) != KYR_SUCCESS) {
            return;
        }
        const int64_t value = std::min(std::max(wanted, p.minimumInt), p.maximumInt);
        if (kyrGetFeatureInt(handle, name, &m_previous, level) != KYR_SUCCESS) {
            return;
        }
        m_restore = kyrSetFeatureInt(handle, name, value, level) == KYR_SUCCESS;
    }
    ~ScopedIntRaise()
    {
        if (m_restore) {
            kyrSetFeatureInt(m_handle, m_name, m_previous, m_level);
        }
    }
    ScopedIntRaise(const ScopedIntRaise&) = delete;
    ScopedIntRaise& operator=(const ScopedIntRaise&) = delete;

private:
    kyrHandle m_handle;
    const char* m_name;
    kyrModuleLevel m_level;
    int64_t m_previous = 0;
    bool m_restore = false;
};

class ScopedFloatRaise {
public:
    ScopedFloatRaise(kyrHandle handle, const char* name, kyrModuleLevel level, double wanted)
        : m_handle(handle), m_name(name), m_level(level)
    {
        kyrFeatureParameter p;
        std::memset(&p, 0, sizeof(p));
        if (kyrGetFeatureParameter(handle, name, &p, level) != KYR_SUCCESS) {
            return;
        }
        double value = wanted;
        if (value < p.minimumFloat) {
            value = p.minimumFloat;
        }
        if (value > p.maximumFloat) {
            value = p.maximumFloat;
        }
        if (kyrGetFeatureFloat(handle, name, &m_previous, level) != KYR_SUCCESS) {
            return;
        }
        m_restore = kyrSetFeatureFloat(handle, name, value, level) == KYR_SUCCESS;
    }
    ~ScopedFloatRaise()
    {
        if (m_restore) {
            kyrSetFeatureFloat(m_handle, m_name, m_previous, m_level);
        }
    }
    ScopedFloatRaise(const ScopedFloatRaise&) = delete;
    ScopedFloatRaise& operator=(const ScopedFloatRaise&) = delete;

private:
    kyrHandle m_handle;
    const char* m_name;
    kyrModuleLevel m_level;
    double m_previous = 0.0;
    bool m_restore = false;
};

} // namespace

void FileAccessUtils::setDefaultWaitPolicy(const WaitPolicy& policy)
{
    std::lock_guard<std::mutex> lock(g_policyMutex);
    g_policy = policy;
}

void FileAccessUtils::setLocalFileCheckedHook(void (*hook)(const std::string& path))
{
    g_localFileChecked.store(hook);
}

FileAccessUtils::WaitPolicy FileAccessUtils::defaultWaitPolicy()
{
    std::lock_guard<std::mutex> lock(g_policyMutex);
    return g_policy;
}

FileAccessUtils::FileAccessUtils(kyrHandle camera, kyrHandle localDevice, MemTransferData* progress)
    : m_camera(camera), m_localDevice(localDevice), m_progress(progress), m_wait(defaultWaitPolicy())
{
}

void FileAccessUtils::report(uint64_t transferred, kyrMemTransferStatus status, bool& proceed, const char* message,
                             kyrErr error)
{
    proceed = true;
    if (m_progress != nullptr) {
        m_progress->progressUpdate(transferred, status, proceed, message, error);
    }
}

void FileAccessUtils::report(kyrMemTransferStatus status, bool& proceed, const char* message, kyrErr error)
{
    proceed = true;
    if (m_progress != nullptr) {
        m_progress->progressUpdate(status, proceed, message, error);
    }
}

void FileAccessUtils::setTotal(uint64_t total)
{
    if (m_progress != nullptr) {
        m_progress->info.totalBytes = total;
    }
}

// ------------------------------------------------------------------ operations

kyrErr FileAccessUtils::FileOperationExecute()
{
    bool active = false;
    kyrErr err = kyrIsCommandActive(m_camera, "FileOperationExecute", &active, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to execute pending file operation on camera! " << errForLog(err);
        return err;
    }
    if (active) {
        return KYR_SUCCESS;
    }
    err = kyrExecuteCommand(m_camera, "FileOperationExecute", kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to execute pending file operation on camera! " << errForLog(err);
        return err;
    }
    // The device may keep the command active while it works (a firmware
    // update applies the file at its close); the wait is bounded all the
    // same, so that a device that never completes cannot block the caller.
    const auto deadline = std::chrono::steady_clock::now() + m_wait.completionTimeout;
    int failedPolls = 0;
    active = true;
    while (active) {
        bool state = active;
        err = kyrIsCommandActive(m_camera, "FileOperationExecute", &state, kCamera);
        if (err == KYR_SUCCESS) {
            failedPolls = 0;
            active = state;
        } else if (failedPolls >= m_wait.failedPollsSurvived) {
            KLOG_ERROR << "Error during kyrIsCommandActive(FileOperationExecute)! " << errForLog(err);
            KLOG_ERROR << "Failed to execute pending file operation on camera! " << errForLog(err);
            return err;
        } else {
            ++failedPolls;
            KLOG_DEBUG << "Wait for FileOperationExecute command...\n";
            pause(m_wait.failedPollPause);
        }
        if (active && std::chrono::steady_clock::now() >= deadline) {
            KLOG_ERROR << "File operation did not complete within "
                       << m_wait.completionTimeout.count() << " ms.";
            KLOG_ERROR << "Failed to execute pending file operation on camera! " << errForLog(KYR_ERR_TIMEOUT);
            return KYR_ERR_TIMEOUT;
        }
    }
    return KYR_SUCCESS;
}

kyrErr FileAccessUtils::OpenFileOnCamera(std::string fileName, const std::string& openMode,
                                         const std::function<kyrErr()>& whenSelected)
{
    kyrErr err = kyrSetFeatureString(m_camera, "FileSelector", fileName.c_str(), kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to select file on camera! File: " << fileName << ". Operation mode: " << openMode << ". "
                   << errForLog(err);
        return err;
    }
    if (whenSelected) {
        err = whenSelected();
        if (err != KYR_SUCCESS) {
            return err;
        }
    }
    err = kyrSetFeatureString(m_camera, "FileOpenMode", openMode.c_str(), kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to set FileOpenMode on camera!" << errForLog(err);
        return err;
    }
    err = kyrSetFeatureString(m_camera, "FileOperationSelector", "Open", kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to select file opertion on camera to Open!" << errForLog(err);
        return err;
    }
    return FileOperationExecute();
}

kyrErr FileAccessUtils::CloseFile()
{
    const kyrErr err = kyrSetFeatureString(m_camera, "FileOperationSelector", "Close", kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "CloseFile: kyrSetParameterString(FileOperationSelector) -> Close" << " - Error: "
                   << errForLog(err);
        return err;
    }
    return FileOperationExecute();
}

kyrErr FileAccessUtils::GetFileOperationStatus(std::string& status)
{
    status = "Unknown";
    kyrFeatureParameter p;
    std::memset(&p, 0, sizeof(p));
    const kyrErr err = kyrGetFeatureParameter(m_camera, "FileOperationStatus", &p, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to get file operation status: " << errForLog(err);
        return err;
    }
    p.valueString[sizeof(p.valueString) - 1] = '\0';
    status = p.valueString;
    return KYR_SUCCESS;
}

uint64_t FileAccessUtils::LargestDeviceFile()
{
    kyrFeatureParameter offset;
    kyrFeatureParameter buffer;
    std::memset(&offset, 0, sizeof(offset));
    std::memset(&buffer, 0, sizeof(buffer));
    if (kyrGetFeatureParameter(m_camera, "FileAccessOffset", &offset, kCamera) != KYR_SUCCESS ||
        kyrGetFeatureParameter(m_camera, "FileAccessBuffer", &buffer, kCamera) != KYR_SUCCESS ||
        offset.maximumInt < 0 || buffer.featureRegLength <= 0) {
        return kLargestDeviceFile;
    }
    const uint64_t reach = static_cast<uint64_t>(offset.maximumInt) + static_cast<uint64_t>(buffer.featureRegLength);
    return std::min(reach, kLargestDeviceFile);
}

kyrErr FileAccessUtils::GetUploadFileSize(uint32_t& fileSize, uint32_t& bufferSize, uint32_t& chunkLength)
{
    fileSize = bufferSize = chunkLength = 0xFFFFFFFFu;
    kyrFeatureParameter p;
    std::memset(&p, 0, sizeof(p));
    kyrErr err = kyrGetFeatureParameter(m_camera, "FileAccessBuffer", &p, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Cancel file download. Getting feature FileAccessBuffer failed: " << errForLog(err);
        return err;
    }
    if (p.featureRegLength <= 0) {
        // No chunk could move through a register without bytes.
        KLOG_ERROR << "Cancel file download. Getting feature FileAccessBuffer failed: the register has no length. "
                   << errForLog(KYR_ERR_INVALID_VALUE);
        return KYR_ERR_INVALID_VALUE;
    }
    chunkLength = static_cast<uint32_t>(std::min<int64_t>(p.featureRegLength, 0xFFFF));
    int64_t size = 0;
    err = kyrGetFeatureInt(m_camera, "FileSize", &size, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to get file size from camera, kyrGetParameterInt(\"FileSize\") error: " << errForLog(err);
        return err;
    }
    fileSize = static_cast<uint32_t>(size);
    bufferSize = fileSize + chunkLength - (fileSize % chunkLength);
    return KYR_SUCCESS;
}

namespace {

// Asks the kernel to back the reserved room of a large buffer with huge
// pages, so that filling it takes one page fault per 2 MiB instead of one
// per 4 KiB.
void adviseHugePages(const FileAccessUtils::FileContents& contents)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(contents.data());
    if (contents.capacity() < 4 * kHuge) {
        return;
    }
    const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (start + contents.capacity()) & ~(kHuge - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)contents;
#endif
}

// The storage of the last large transfer buffer, kept for the next transfer:
// memory that a process has touched once costs nothing to fill again, while
// fresh memory is zeroed by the kernel page by page first (a tenth of the
// time of a 64 MiB transfer). One buffer of 1 to 256 MiB is kept; its pages
// are handed to the kernel as free to take back (MADV_FREE), which it does
// only when memory runs short, and a buffer whose pages it took back is
// simply filled afresh.
class SpareStorage {
public:
    using FileContents = FileAccessUtils::FileContents;

    // An empty buffer, with the kept room when there is some.
    static FileContents take()
    {
        FileContents taken;
        std::lock_guard<std::mutex> lock(slot().mutex);
        taken.swap(slot().kept);
        return taken;
    }

    // Keeps the room of `contents` for the next transfer when it is worth
    // keeping and larger than the room kept now; empties `contents`.
    static void keep(FileContents& contents)
    {
        contents.clear();
        const size_t room = contents.capacity();
        if (room < kMinimum || room > kMaximum) {
            FileContents().swap(contents);
            return;
        }
#if defined(__linux__) && defined(MADV_FREE)
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<uintptr_t>(contents.data());
        const uintptr_t begin = (start + page - 1) & ~(page - 1);
        const uintptr_t end = (start + room) & ~(page - 1);
        if (end > begin) {
            ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
        }
#endif
        FileContents dropped;
        {
            std::lock_guard<std::mutex> lock(slot().mutex);
            if (slot().kept.capacity() < room) {
                slot().kept.swap(contents);
            }
            dropped.swap(contents);
        }
    }

private:
    static constexpr size_t kMinimum = size_t(1) << 20;
    static constexpr size_t kMaximum = size_t(256) << 20;

    struct Slot {
        std::mutex mutex;
        FileContents kept;
    };
    // Never destroyed: a transfer that ends during the process's exit still
    // finds it.
    static Slot& slot()
    {
        static Slot* s = new Slot;
        return *s;
    }
};

// Takes the spare room for a transfer's buffer and gives the buffer's room
// back when the transfer ends, on every way out.
class TransferBuffer {
public:
    TransferBuffer() : contents(SpareStorage::take()) {}
    ~TransferBuffer() { SpareStorage::keep(contents); }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    FileAccessUtils::FileContents contents;
};

inline uint32_t littleEndianWord(const uint8_t* p)
{
    uint32_t word;
    std::memcpy(&word, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

// What `length` bytes that stand at `position` in a file add to the file's
// checksum: a byte adds itself shifted to its place in its little-endian
// word, so whole words are loaded as such and the sum is the same whichever
// pieces it is taken in.
uint32_t checksumShare(const uint8_t* bytes, uint64_t position, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i < length && (position + i) % 4 != 0; ++i) {
        sum += static_cast<uint32_t>(bytes[i]) << (8 * ((position + i) % 4));
    }
    const size_t words = (length - i) / 4;
    // Eight sums side by side, so that the additions do not wait for each
    // other.
    uint32_t sums[8] = {};
    size_t w = 0;
    for (; w + 8 <= words; w += 8) {
        for (size_t k = 0; k < 8; ++k) {
            sums[k] += littleEndianWord(bytes + i + 4 * (w + k));
        }
    }
    for (uint32_t part : sums) {
        sum += part;
    }
    for (; w < words; ++w) {
        sum += littleEndianWord(bytes + i + 4 * w);
    }
    for (i += 4 * words; i < length; ++i) {
        sum += static_cast<uint32_t>(bytes[i]) << (8 * ((position + i) % 4));
    }
    return sum;
}

// A local file that was opened and measured; its descriptor is closed with
// it, whichever way the caller leaves.
struct CheckedLocalFile {
    int fd = -1;
    uint64_t size = 0;
    CheckedLocalFile() = default;
    CheckedLocalFile(const CheckedLocalFile&) = delete;
    CheckedLocalFile& operator=(const CheckedLocalFile&) = delete;
    ~CheckedLocalFile() { close(); }
    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

// Opens and measures a local file without reading a byte of it. Only a
// regular file is taken, and it is read later through this descriptor: a
// FIFO or a device in its place, then or later, is never waited for.
// Returns 0, -104 for a file that cannot be opened, or -110 for one of more
// than `limit` bytes, which is logged.
kyrErr checkLocalFile(const std::string& path, uint64_t limit, CheckedLocalFile& file)
{
    std::string why;
    file.close();
    file.fd = openRegularFile(path.c_str(), why, &file.size);
    if (file.fd < 0) {
        return KYR_ERR_NOT_FOUND;
    }
    if (file.size > limit) {
        file.close();
        KLOG_ERROR << "The local file " << path << " holds " << file.size << " bytes, more than the " << limit
                   << " bytes the device file can take.";
        return KYR_ERR_FILE_OPERATION_FAILURE;
    }
    if (auto hook = g_localFileChecked.load()) {
        hook(path);
    }
    return KYR_SUCCESS;
}

// Appends the bytes of a checked local file, as many as it held when it was
// measured (a file that grows meanwhile is read up to that size), piece by
// piece through a small buffer, so that no byte of the contents is written
// twice, and adds each piece to `checksum` while it is at hand. Closes the
// file. Returns 0 (an empty file adds nothing) or -104 for a file that
// cannot be read (it adds nothing either).
kyrErr appendCheckedFile(CheckedLocalFile& file, FileAccessUtils::FileContents& contents, uint32_t& checksum)
{
    const int fd = file.fd;
    const uint64_t size = file.size;
    const size_t start = contents.size();
    uint32_t sum = 0;
    bool read = true;
    try {
        contents.reserve(start + static_cast<size_t>(size));
        adviseHugePages(contents);
        constexpr uint64_t kPiece = 256 * 1024;
        std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
        // A file that grows meanwhile is read up to its size at the check.
        uint64_t left = size;
        while (left > 0 && read) {
            const long long got = readUpTo(fd, piece.get(), std::min(left, kPiece));
            read = got >= 0;
            if (got <= 0) {
                break;
            }
            sum += checksumShare(piece.get(), contents.size(), static_cast<size_t>(got));
            contents.insert(contents.end(), piece.get(), piece.get() + got);
            left -= static_cast<uint64_t>(got);
        }
    } catch (...) {
        file.close();
        contents.resize(start);
        throw;
    }
    file.close();
    if (!read) {
        contents.resize(start);
        return KYR_ERR_NOT_FOUND;
    }
    checksum += sum;
    return KYR_SUCCESS;
}

// Appends the bytes of a local file of at most `limit` bytes (see
// checkLocalFile and appendCheckedFile); a larger one is not read.
kyrErr appendLocalFile(const std::string& path, uint64_t limit, FileAccessUtils::FileContents& contents,
                       uint32_t& checksum)
{
    CheckedLocalFile file;
    const kyrErr checked = checkLocalFile(path, limit, file);
    return checked != KYR_SUCCESS ? checked : appendCheckedFile(file, contents, checksum);
}

// Creates the temporary file next to `path` that a saved file is written
// under before it replaces `path`: made with the permissions any new file of
// the process gets (the umask applies), its name unique to this process and
// call. Returns the descriptor, or -1 with errno set.
int openTemporaryFile(const std::string& path, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".part" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    return fd;
}

// Writes all `length` bytes; false (errno set) when the file takes no more.
bool writeWhole(int fd, const uint8_t* bytes, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes the temporary file and, when everything went into it, puts it in
// the place of `path`; otherwise removes it. `writeErrno` is errno of a
// failed write.
kyrErr finishTemporaryFile(int fd, bool ok, int writeErrno, const std::string& temporary, const std::string& path)
{
    if (::close(fd) != 0) {
        ok = false;
    }
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        const int e = errno != 0 ? errno : writeErrno;
        std::remove(temporary.c_str());
        KLOG_ERROR << "Failed to write the file on the computer: " << path << ". Error: " << std::strerror(e);
        return KYR_ERR_FILE_OPERATION_FAILURE;
    }
    return KYR_SUCCESS;
}

} // namespace

// Saves the file of an upload while its chunks are still arriving: once a
// mebibyte has arrived, a thread of its own writes the bytes that have
// arrived into the temporary file that SaveBufferToFile would write, so that
// writing the local file and reading the device file take their time side
// by side. The bytes given to it must stay where they are and unchanged
// until the save is committed or discarded. Any trouble while streaming (the
// temporary file cannot be made, a write fails, bytes change after they were
// given) is not reported here: the temporary file is dropped and the commit
// saves the whole contents with SaveBufferToFile, which reports as it always
// does. A smaller file is saved that way in any case.
class StreamingSave {
public:
    // `path` as the upload was given it (a null path never streams).
    explicit StreamingSave(const char* path) : m_target(path) {}
    ~StreamingSave() { discard(); }
    StreamingSave(const StreamingSave&) = delete;
    StreamingSave& operator=(const StreamingSave&) = delete;

    // The first `final` bytes from `data` are those of the file.
    void arrived(const uint8_t* data, size_t final)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_broken) {
            return;
        }
        if (m_data == nullptr) {
            m_data = data;
        }
        if (data != m_data || final < m_available) {
            m_broken = true;
        } else {
            m_available = final;
        }
        if (!m_thread.joinable() && !m_broken && m_available >= kPiece) {
            start();
        }
        if (m_idle && (m_broken || m_available - m_written >= kPiece)) {
            m_wake.notify_one();
        }
    }
    // Bytes already given may have changed: the stream cannot be used.
    void disturbed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_broken = true;
        m_wake.notify_one();
    }

    // Puts the file in place: the streamed one when it holds exactly
    // `contents`, else one written now from `contents`.
    kyrErr commit(const FileAccessUtils::FileContents& contents)
    {
        bool whole = false;
        if (m_thread.joinable()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_finishing = true;
                m_wake.notify_one();
                m_done.wait(lock, [this] { return m_stopped; });
                whole = !m_broken && !m_failed && m_data == contents.data() && m_written == contents.size();
            }
            m_thread.join();
        }
        if (!whole) {
            discard();
            return FileAccessUtils::SaveBufferToFile(contents, m_target);
        }
        const int fd = m_fd;
        m_fd = -1;
        errno = 0;
        return finishTemporaryFile(fd, true, 0, m_temporary, m_path);
    }

    // Drops the temporary file.
    void discard()
    {
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_broken = true;
                m_wake.notify_one();
            }
            m_thread.join();
        }
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
            std::remove(m_temporary.c_str());
        }
    }

private:
    // Bytes written at a time while the device is still sending.
    static constexpr size_t kPiece = size_t(1) << 20;

    // With the mutex held.
    void start()
    {
        if (m_target != nullptr) {
            m_path = m_target;
        }
        m_fd = m_path.empty() ? -1 : openTemporaryFile(m_path, m_temporary);
        if (m_fd < 0) {
            m_broken = true;
            return;
        }
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread to write with: the whole file is saved at the end.
            ::close(m_fd);
            m_fd = -1;
            std::remove(m_temporary.c_str());
            m_broken = true;
        }
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_idle = true;
            m_wake.wait(lock, [this] { return m_broken || m_finishing || m_available - m_written >= kPiece; });
            m_idle = false;
            if (m_broken || m_written == m_available) {
                break;
            }
            const uint8_t* from = m_data + m_written;
            const size_t length = m_available - m_written;
            lock.unlock();
            const bool ok = writeWhole(m_fd, from, length);
            lock.lock();
            if (!ok) {
                m_failed = true;
                break;
            }
            m_written += length;
        }
        m_stopped = true;
        m_done.notify_all();
    }

    const char* m_target;
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const uint8_t* m_data = nullptr;
    size_t m_available = 0;
    size_t m_written = 0;
    bool m_idle = false;
    bool m_finishing = false;
    bool m_broken = false;
    bool m_failed = false;
    bool m_stopped = false;
};

uint32_t FileAccessUtils::CalculateChecksum(const FileContents& contents)
{
    return checksumShare(contents.data(), 0, contents.size());
}

kyrErr FileAccessUtils::SaveBufferToFile(const FileContents& contents, const std::string& path)
{
    if (path.empty()) {
        KLOG_ERROR << "Failed to write the file on the computer: the path is empty.";
        return KYR_ERR_FILE_OPERATION_FAILURE;
    }
    std::string temporary;
    const int fd = openTemporaryFile(path, temporary);
    if (fd < 0) {
        KLOG_ERROR << "Failed to write the file on the computer: " << path << ". Error: " << std::strerror(errno);
        return KYR_ERR_FILE_OPERATION_FAILURE;
    }
    errno = 0;
    const bool written = writeWhole(fd, contents.data(), contents.size());
    return finishTemporaryFile(fd, written, errno, temporary, path);
}

void FileAccessUtils::LoadFileToBuffer(std::string path, FileContents& contents)
{
    uint32_t ignored = 0;
    appendLocalFile(path, kLargestDeviceFile, contents, ignored);
}

// ------------------------------------------------------------------ writing

kyrErr FileAccessUtils::TransmitChunks(const FileContents& contents, uint64_t chunkLength)
{
    kyrErr err = kyrSetFeatureString(m_camera, "FileOperationSelector", "Write", kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "kyrSetParameterString: FileOperationSelector(Write) failed" << errForLog(err);
        return err;
    }
    const uint64_t total = contents.size();
    if (total > 0 && chunkLength == 0) {
        KLOG_ERROR << "File update error on setting register FileAccessBuffer: the register has no length. "
                   << errForLog(KYR_ERR_INVALID_VALUE);
        return KYR_ERR_INVALID_VALUE;
    }
    uint64_t offset = 0;
    while (offset < total) {
        const uint64_t length = std::min(chunkLength, total - offset);
        err = kyrSetFeatureReg(m_camera, "FileAccessBuffer", reinterpret_cast<const char*>(contents.data() + offset),
                               static_cast<size_t>(length), kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on setting register FileAccessBuffer: " << errForLog(err);
            return err;
        }
        err = kyrSetFeatureInt(m_camera, "FileAccessOffset", static_cast<int64_t>(offset), kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on setting feature FileAccessOffset: " << errForLog(err);
            return err;
        }
        err = kyrSetFeatureInt(m_camera, "FileAccessLength", static_cast<int64_t>(length), kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on setting feature FileAccessLength: " << errForLog(err);
            return err;
        }
        err = FileOperationExecute();
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on executing file operation command: " << errForLog(err);
            return err;
        }
        int64_t result = 0;
        err = kyrGetFeatureInt(m_camera, "FileOperationResult", &result, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on executing file operation command: " << errForLog(err);
            return err;
        }
        if (result < 0 || static_cast<uint64_t>(result) != length) {
            KLOG_ERROR << "FileOperationResult feature returned a size unequal to the expected value: " << result
                       << " != " << length;
            return KYR_ERR_FILE_OPERATION_FAILURE;
        }
        kyrFeatureParameter p;
        std::memset(&p, 0, sizeof(p));
        err = kyrGetFeatureParameter(m_camera, "FileOperationStatus", &p, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on during reading of file operation status: " << errForLog(err);
            return err;
        }
        p.valueString[sizeof(p.valueString) - 1] = '\0';
        const std::string status = p.valueString;
        if (status == "Success") {
            bool proceed = true;
            report(offset, KYR_MEMTRANSFER_IN_PROGRESS, proceed, "Data transfer in progress...", KYR_SUCCESS);
            if (!proceed) {
                return KYR_ERR_ABORTED;
            }
            offset += length;
        } else if (status == "FatalError") {
            KLOG_ERROR << "Camera reported a fatal error during file operation (FileOperationStatus=FatalError)! ";
            return KYR_ERR_UNKNOWN;
        } else {
            KLOG_ERROR << "Camera reported an error during file operation (FileOperationStatus=" << status << ")";
            return KYR_ERR_UNKNOWN;
        }
    }
    bool ignored = true;
    report(total, KYR_MEMTRANSFER_IN_PROGRESS, ignored, "Data transfer finished successfully!", KYR_SUCCESS);
    return KYR_SUCCESS;
}

kyrErr FileAccessUtils::StandardUpdateProcedure(std::string localPath, std::string deviceFile,
                                                std::string expectedStatus)
{
    // The link time-outs are raised for the whole update and written back on
    // every way out: "GVCPAckTimeout" first, then the heartbeat (the guards
    // end in the reverse order of their making).
    std::unique_ptr<ScopedFloatRaise> heartbeat;
    std::unique_ptr<ScopedIntRaise> ack;
    {
        kyrFeatureParameter p;
        std::memset(&p, 0, sizeof(p));
        if (kyrGetFeatureParameter(m_localDevice, "GVCPAckTimeout", &p, kLocal) == KYR_SUCCESS) {
            const int64_t maximum = p.maximumInt;
            heartbeat = std::make_unique<ScopedFloatRaise>(m_camera, "DeviceLinkHeartbeatTimeout", kCamera,
                                                           static_cast<double>(maximum) * 3.0 * 1000.0);
            ack = std::make_unique<ScopedIntRaise>(m_localDevice, "GVCPAckTimeout", kLocal, maximum);
        }
    }

    // The local file is measured first; no device file takes more than
    // this, and the bound of the named one is known once it is selected.
    CheckedLocalFile local;
    const kyrErr checked = checkLocalFile(localPath, kLargestDeviceFile, local);
    if (checked != KYR_SUCCESS) {
        return checked;
    }
    if (local.size == 0) {
        return KYR_ERR_NOT_FOUND;
    }
    setTotal(local.size);
    TransferBuffer room;
    FileContents& buffer = room.contents;
    uint32_t checksum = 0; // CalculateChecksum(buffer), summed as the file is read

    // The result of this close is of no interest (the file is usually not
    // open), except that a device which never completes it will not
    // complete the rest either.
    kyrErr err = CloseFile();
    if (err == KYR_ERR_TIMEOUT) {
        return err;
    }
    // A camera's "FileAccessOffset" may reach further for one file than for
    // another: the bound is that of the named file, known once it is
    // selected. It is checked, from the local file's size, before the file
    // is opened, as opening it for writing empties it; the local file's
    // bytes are read only once they are known to fit, and before that open,
    // so that a local file that cannot be read leaves the device file as it
    // was.
    const auto fits = [&]() -> kyrErr {
        const uint64_t bound = LargestDeviceFile();
        if (local.size > bound) {
            KLOG_ERROR << "The local file " << localPath << " holds " << local.size << " bytes, more than the "
                       << bound << " bytes the device file " << deviceFile << " can take.";
            return KYR_ERR_FILE_OPERATION_FAILURE;
        }
        const kyrErr read = appendCheckedFile(local, buffer, checksum);
        if (read != KYR_SUCCESS) {
            return read;
        }
        if (buffer.empty()) {
            return KYR_ERR_NOT_FOUND; // emptied since it was measured
        }
        if (buffer.size() != local.size) {
            setTotal(buffer.size()); // shrunk since it was measured
        }
        return KYR_SUCCESS;
    };
    err = OpenFileOnCamera(deviceFile, "Write", fits);
    if (err != KYR_SUCCESS) {
        return err;
    }
    size_t chunkLength = 0;
    err = kyrGetFeatureReg(m_camera, "FileAccessBuffer", nullptr, &chunkLength, kCamera);
    if (err != KYR_SUCCESS) {
        return err;
    }
    err = TransmitChunks(buffer, chunkLength);
    if (err != KYR_SUCCESS) {
        CloseFile();
        return err;
    }
    bool proceed = true;
    report(KYR_MEMTRANSFER_WAITING_FOR_DEVICE, proceed, "Waiting for device to finish the update...", KYR_SUCCESS);
    if (!proceed) {
        // The file stays open without its checksum, so the device applies
        // nothing; the next procedure's first close ends it.
        return KYR_ERR_ABORTED;
    }
    err = kyrSetFeatureInt(m_camera, "FileChecksum", static_cast<int64_t>(checksum), kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to set feature FileCheckSum on camera: " << errForLog(err);
        CloseFile();
        return err;
    }
    err = CloseFile();
    if (err != KYR_SUCCESS) {
        return err;
    }
    std::string status;
    err = GetFileOperationStatus(status);
    if (err != KYR_SUCCESS) {
        return err;
    }
    return status == expectedStatus ? KYR_SUCCESS : KYR_ERR_FILE_OPERATION_FAILURE;
}

// ------------------------------------------------------------------ reading

kyrErr FileAccessUtils::DoLoadFileFromCamera(uint32_t fileSize, uint32_t chunkLength, FileContents& contents,
                                             int64_t& checksum)
{
    kyrErr err = kyrSetFeatureString(m_camera, "FileOperationSelector", "Read", kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "LoadFileFromCamera kyrSetParameterString:FileOperationSelector(\"Read\") " << errForLog(err);
        return err;
    }
    if (fileSize > 0 && chunkLength == 0) {
        return KYR_ERR_INVALID_VALUE;
    }
    // A chunk goes straight to its place where the contents already reach;
    // beyond their end it arrives in a chunk buffer and is appended, so that
    // no byte is zeroed only to be overwritten.
    if (contents.size() < fileSize) {
        contents.reserve(fileSize);
        adviseHugePages(contents);
    }
    std::unique_ptr<uint8_t[]> chunk;
    m_receivedChecksum = 0;
    uint32_t offset = 0;
    while (offset < fileSize) {
        const uint32_t length = std::min(chunkLength, fileSize - offset);
        err = kyrSetFeatureInt(m_camera, "FileAccessOffset", offset, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "LoadFileFromCamera kyrSetParameterInt(FileAccessOffset) failed. Error: " << errForLog(err);
            return err;
        }
        err = kyrSetFeatureInt(m_camera, "FileAccessLength", length, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "LoadFileFromCamera kyrSetParameterInt(FileAccessLength) failed. Error: " << errForLog(err);
            return err;
        }
        err = FileOperationExecute();
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "LoadFileFromCamera fileOperationExecute: FileOperationExecute(1) failed. Error: "
                       << errForLog(err);
            return err;
        }
        size_t got = length;
        const bool inPlace = contents.size() >= static_cast<size_t>(offset) + length;
        const bool appended = contents.size() == offset;
        if (!inPlace && !chunk) {
            chunk.reset(new uint8_t[chunkLength]);
        }
        uint8_t* target = inPlace ? contents.data() + offset : chunk.get();
        err = kyrGetFeatureReg(m_camera, "FileAccessBuffer", reinterpret_cast<char*>(target), &got, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_WARNING << "LoadFileFromCamera kyrGetFeatureReg: FileAccessBuffer failed. Error: " << errForLog(err);
            return err;
        }
        if (!inPlace) {
            const size_t overlap = contents.size() - offset;
            std::memcpy(contents.data() + offset, chunk.get(), overlap);
            contents.insert(contents.end(), chunk.get() + overlap, chunk.get() + length);
        }
        if (m_streaming != nullptr) {
            if (appended) {
                m_streaming->arrived(contents.data(), contents.size());
            } else {
                m_streaming->disturbed();
            }
        }
        m_receivedChecksum += checksumShare(target, offset, length);
        int64_t result = 0;
        err = kyrGetFeatureInt(m_camera, "FileOperationResult", &result, kCamera);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "File update error on executing file operation command: " << errForLog(err);
            return err;
        }
        if (result != static_cast<int64_t>(length)) {
            KLOG_ERROR << "FileOperationResult feature returned a size unequal to the expected value: " << result
                       << " != " << length;
            return KYR_ERR_FILE_OPERATION_FAILURE;
        }
        std::string status;
        err = GetFileOperationStatus(status);
        if (err != KYR_SUCCESS) {
            KLOG_ERROR << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus failed. Error: "
                       << errForLog(err);
            return err;
        }
        if (status == "Failure") {
            KLOG_ERROR << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus failed. Error: "
                       << errForLog(KYR_ERR_FILE_OPERATION_FAILURE);
            return KYR_ERR_FILE_OPERATION_FAILURE;
        }
        if (status == "FatalError") {
            KLOG_ERROR << "LoadFileFromCamera GetFileOperationStatus: FileOperationStatus returns \"FatalError\". "
                          "Error: "
                       << errForLog(KYR_ERR_FILE_OPERATION_FATAL);
            return KYR_ERR_FILE_OPERATION_FATAL;
        }
        bool proceed = true;
        report(offset, KYR_MEMTRANSFER_IN_PROGRESS, proceed, "Data transfer in progress..", KYR_SUCCESS);
        if (!proceed) {
            return KYR_ERR_ABORTED;
        }
        offset += length;
    }
    err = kyrGetFeatureInt(m_camera, "FileChecksum", &checksum, kCamera);
    if (err != KYR_SUCCESS) {
        KLOG_ERROR << "Failed to get feature FileCheckSum from camera: " << errForLog(err);
        bool ignored = true;
        report(0, KYR_MEMTRANSFER_ERROR, ignored, "Checksum request from camera failed!", err);
        contents.clear();
        return err;
    }
    contents.resize(fileSize);
    return CloseFile();
}

kyrErr FileAccessUtils::LoadFileFromCamera(std::string deviceFile, FileContents& contents, int64_t& checksum)
{
    kyrErr err = CloseFile();
    if (err == KYR_ERR_TIMEOUT) {
        return err; // see StandardUpdateProcedure
    }
    err = OpenFileOnCamera(deviceFile, "Read");
    if (err != KYR_SUCCESS) {
        return err;
    }
    uint32_t fileSize = 0;
    uint32_t bufferSize = 0;
    uint32_t chunkLength = 0;
    err = GetUploadFileSize(fileSize, bufferSize, chunkLength);
    if (err != KYR_SUCCESS) {
        CloseFile();
        return err;
    }
    // Room for the whole buffer, filled chunk by chunk as the file arrives
    // (the sum wraps for files that nearly fill the 32-bit range; the
    // buffer then needs no more than the file itself).
    contents.clear();
    contents.reserve(std::max(bufferSize, fileSize));
    adviseHugePages(contents);
    setTotal(fileSize);
    err = DoLoadFileFromCamera(fileSize, chunkLength, contents, checksum);
    if (err != KYR_SUCCESS) {
        CloseFile();
        return err;
    }
    return KYR_SUCCESS;
}

kyrErr FileAccessUtils::StandardUploadFromDeviceProcedure(const kyrUploadParams& params)
{
    TransferBuffer room;
    FileContents& contents = room.contents;
    int64_t deviceChecksum = 0;
    // The local file is written while the chunks arrive; it takes the place
    // of the old one only below, once the upload has succeeded.
    StreamingSave streaming(params.fileName);
    kyrErr err = KYR_SUCCESS;
    {
        struct Streaming {
            StreamingSave*& slot;
            ~Streaming() { slot = nullptr; }
        } during{m_streaming};
        m_streaming = &streaming;
        err = LoadFileFromCamera(params.fileType, contents, deviceChecksum);
    }
    if (err != KYR_SUCCESS) {
        bool ignored = true;
        report(0, KYR_MEMTRANSFER_ERROR, ignored, nullptr, err);
        return err;
    }
    const bool swir = isKnownDevice(m_camera, Swir);
    if ((params.options & 1u) == 0 && !swir) {
        // CalculateChecksum(contents), summed as the chunks arrived.
        if (static_cast<int64_t>(m_receivedChecksum) != deviceChecksum) {
            bool ignored = true;
            report(0, KYR_MEMTRANSFER_ERROR, ignored, "Checksum does not match!", KYR_ERR_FILE_OPERATION_FAILURE);
            return KYR_ERR_FILE_OPERATION_FAILURE;
        }
    }
    // SaveBufferToFile(contents, params.fileName), mostly done already.
    err = streaming.commit(contents);
    if (err != KYR_SUCCESS) {
        bool ignored = true;
        report(0, KYR_MEMTRANSFER_ERROR, ignored, "Failed to write the file on the computer!", err);
        return err;
    }
    return KYR_SUCCESS;
}

} // namespace KYR
