// File transfer with the simulated camera's file store: round trips,
// progress reports, cancelling, every fault of the store, time-outs.
#include "SimCamera.h"

#include "core/GlobalState.h"
#include "filetransfer/FileAccessUtils.h"
#include "filetransfer/FileTransfer.h"
#include "kyrFileTransfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace KYR;
using namespace fttest;

namespace {

// Values of "FileOperationSelector" in the camera's write log.
const std::string kClose = "1";
// As the last operation selected, it shows that a download left the device file open.
const std::string kWrite = "3";

// A copy of one callback's fields, which stays readable after the callback has returned. The
// replacement text keeps a null message apart from an empty one.
struct Report {
    uint64_t total;
    uint64_t transferred;
    kyrMemTransferStatus status;
    kyrErr error;
    std::string message; // "<null>" for a null text
};

// Records every report; answers false at report number `stopAt` (0-based).
struct Recorder {
    std::vector<Report> reports;
    // Report numbers start at 0, so -1 matches none and the transfer runs to its end.
    int stopAt = -1;
    // Runs after the report is stored and before the answer is worked out, so it can set stopAt
    // for the very report it is looking at, take the link down, or throw.
    std::function<void(const kyrMemTransferInfo&)> onReport;

    // The SDK takes a plain function and an opaque pointer, hence a static function that casts the
    // pointer back to the recorder data() passed in.
    static bool callback(const kyrMemTransferInfo* info, kyrMemTransferUserData* userData)
    {
        auto* self = reinterpret_cast<Recorder*>(userData);
        self->reports.push_back({info->totalBytes, info->transferredBytes, info->status, info->errorCode,
                                 info->message != nullptr ? info->message : "<null>"});
        if (self->onReport) {
            self->onReport(*info);
        }
        // The report is already stored, so size - 1 is its own number: with stopAt = 0 the first
        // report answers false.
        return static_cast<int>(self->reports.size()) - 1 != self->stopAt;
    }
    // Must be paired with callback(), which undoes this cast. The recorder has to outlive the
    // transfer call.
    kyrMemTransferUserData* data() { return reinterpret_cast<kyrMemTransferUserData*>(this); }
    // Needs at least one report; tests that may have none assert that first.
    const Report& last() const { return reports.back(); }
};

class Transfer : public SimCamera {
protected:
    // The handle is passed both as device and as local device. Without a recorder both the
    // callback and its data are null, which covers transfers that nobody watches.
    kyrErr download(const std::string& local, const char* type, Recorder* r = nullptr)
    {
        return kyrFileDownloadToDevice(device, device, local.c_str(), type, 9000, r ? Recorder::callback : nullptr,
                                       r ? r->data() : nullptr);
    }
    // Bit 0 of the options has the file written although its checksum differs; the default 0
    // refuses it.
    kyrErr upload(const std::string& local, const char* type, Recorder* r = nullptr, uint32_t options = 0)
    {
        kyrUploadParams p{local.c_str(), type, options};
        return kyrFileUploadFromDeviceEx(device, device, p, 9000, r ? Recorder::callback : nullptr,
                                         r ? r->data() : nullptr);
    }
    // The values written to one feature since the mark.
    std::vector<std::string> writesOf(const std::string& name)
    {
        std::vector<std::string> out;
        for (const auto& line : writeLogSinceMark()) {
            // The name must start the line and be followed by "=", so "HeartbeatTimeout" does not
            // pick up lines of "DeviceLinkHeartbeatTimeout".
            if (line.rfind(name + "=", 0) == 0) {
                out.push_back(line.substr(name.size() + 1));
            }
        }
        return out;
    }
};

} // namespace

// Bytes are taken four at a time, low byte first, and a short last word is filled with zeros: {1,
// 2, 3, 4, 5} gives 0x04030201 + 0x05 = 0x04030206. The sum is kept modulo 2^32, so 0xFFFFFFFF + 1
// gives 0.
TEST(FileAccessChecksum, WordsAreSummedLittleEndianAndWrap)
{
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t sum;
    } cases[] = {{{}, 0u},
                 {{1, 2, 3, 4, 5}, 0x04030206u},
                 {{1, 2, 3}, 0x00030201u},
                 {{0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, 0u},
                 {{'a', 'b', 'c'}, 0x00636261u},
                 {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x04030201u + 0x08070605u + 0x09u}};
    for (const auto& c : cases) {
        EXPECT_EQ(FileAccessUtils::CalculateChecksum(c.bytes), c.sum) << c.bytes.size() << " bytes";
    }
}

TEST(FileAccessLocalFiles, SaveReplacesCompletelyAndLoadAppends)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    writeFile(path, pattern(100));
    FileAccessUtils::FileContents shorter = pattern(10, 2);
    // 10 bytes over a file of 100: had the old file been overwritten in place without being cut,
    // 90 old bytes would follow.
    ASSERT_EQ(FileAccessUtils::SaveBufferToFile(shorter, path), KYR_SUCCESS);
    EXPECT_EQ(readFile(path), shorter);

    // The byte already in the buffer has to survive in front of the 10 loaded ones, which makes
    // 11.
    FileAccessUtils::FileContents loaded{9};
    FileAccessUtils::LoadFileToBuffer(path, loaded);
    ASSERT_EQ(loaded.size(), 11u);
    EXPECT_EQ(loaded[0], 9);
    FileAccessUtils::FileContents empty;
    // Loading returns no result: a missing file and an empty one look the same to the caller, as
    // nothing is added to the buffer.
    FileAccessUtils::LoadFileToBuffer(dir.file("missing"), empty);
    writeFile(dir.file("empty"), {});
    FileAccessUtils::LoadFileToBuffer(dir.file("empty"), empty);
    EXPECT_TRUE(empty.empty());

    // A folder that does not exist: a failure, and no stray file.
    EXPECT_EQ(FileAccessUtils::SaveBufferToFile(shorter, dir.file("no/such/f.bin")), KYR_ERR_FILE_OPERATION_FAILURE);
    size_t entries = 0;
    for (auto it = std::filesystem::directory_iterator(dir.path()); it != std::filesystem::directory_iterator(); ++it) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u); // f.bin and empty

    // A new file gets the permissions the process's umask leaves.
    const mode_t previous = umask(027);
    const kyrErr saved = FileAccessUtils::SaveBufferToFile(shorter, dir.file("new.bin"));
    umask(previous);
    ASSERT_EQ(saved, KYR_SUCCESS);
    struct stat st;
    ASSERT_EQ(stat(dir.file("new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The buffer size is (size / chunk + 1) * chunk: 100 bytes need 2 chunks of 64, but an exact 128
// gets a third one and an empty file still gets one. Code that sizes a buffer from this value must
// not take it for the file's length, which is returned separately.
TEST_F(Transfer, UploadFileSizeRoundsUpToWholeChunks)
{
    deviceJson = "\"fileAccessBufferSize\": 64";
    open();
    struct Case {
        size_t size;
        uint32_t buffer;
    } cases[] = {{100, 128}, {128, 192}, {0, 64}};
    for (const auto& c : cases) {
        setDeviceFile("UserSet1", pattern(c.size));
        FileAccessUtils fa(device, device, nullptr);
        // Brings the store to a known closed state before the open. The result is ignored because
        // closing a file that is not open fails on the device.
        fa.CloseFile();
        ASSERT_EQ(fa.OpenFileOnCamera("UserSet1", "Read"), KYR_SUCCESS);
        uint32_t size = 0, buffer = 0, chunk = 0;
        ASSERT_EQ(fa.GetUploadFileSize(size, buffer, chunk), KYR_SUCCESS);
        EXPECT_EQ(chunk, 64u);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(buffer, c.buffer) << c.size;
        EXPECT_EQ(fa.CloseFile(), KYR_SUCCESS);
    }
}

TEST_F(Transfer, RoundTripOfSeveralSizesKeepsEveryByte)
{
    deviceJson = "\"fileAccessBufferSize\": 64";
    open();
    // Sizes around a chunk of 64: below it, exactly one, five full ones, and five with a tail of
    // 7. The content is seeded by the size, so bytes left from the round before would show.
    for (size_t size : {size_t(1), size_t(63), size_t(64), size_t(64 * 5), size_t(64 * 5 + 7)}) {
        const auto content = pattern(size, static_cast<uint32_t>(size));
        const std::string local = writeFile(temp.file("out.bin"), content);
        Recorder down;
        ASSERT_EQ(download(local, "UserSet1", &down), KYR_SUCCESS) << size;
        EXPECT_EQ(deviceFile("UserSet1"), content) << size;
        EXPECT_EQ(down.last().status, KYR_MEMTRANSFER_FINISHED);
        // A download reports its own byte count in the last report, and the upload below must give
        // the same size as its total.
        EXPECT_EQ(down.last().transferred, size);

        const std::string back = temp.file("back.bin");
        Recorder up;
        ASSERT_EQ(upload(back, "UserSet1", &up), KYR_SUCCESS) << size;
        EXPECT_EQ(readFile(back), content) << size;
        EXPECT_EQ(up.last().status, KYR_MEMTRANSFER_FINISHED);
        EXPECT_EQ(up.last().total, size);
        EXPECT_EQ(up.last().error, KYR_SUCCESS);
    }
    // An empty device file comes back as an empty file.
    setDeviceFile("UserData", {});
    // An empty file is valid in this direction, whereas the download refuses an empty local file.
    ASSERT_EQ(upload(temp.file("empty.bin"), "UserData"), KYR_SUCCESS);
    EXPECT_TRUE(fileExists(temp.file("empty.bin")));
    EXPECT_TRUE(readFile(temp.file("empty.bin")).empty());
}

// Files of some mebibytes, larger than any a transfer left room for and
// then smaller again: every byte arrives, and no byte of an earlier transfer
// ends up in a later file.
TEST_F(Transfer, LargeFilesOfChangingSizesKeepEveryByte)
{
    deviceJson = "\"fileAccessBufferSize\": 65535";
    open();
    // The sizes go 3 MiB, 1 MiB, 5 MiB, 1.5 MiB, each but the second with a few bytes more, so a
    // buffer kept between transfers would have to grow, shrink and grow again. The first takes 48
    // chunks of 65535 and a tail of 53 bytes.
    for (size_t size : {(size_t(3) << 20) + 5, size_t(1) << 20, (size_t(5) << 20) + 1, (size_t(3) << 19) + 3}) {
        SCOPED_TRACE(size);
        const auto content = pattern(size, static_cast<uint32_t>(size));
        const std::string local = writeFile(temp.file("out.bin"), content);
        ASSERT_EQ(download(local, "UserSet1"), KYR_SUCCESS);
        EXPECT_EQ(deviceFile("UserSet1"), content);
        const std::string back = temp.file("back.bin");
        ASSERT_EQ(upload(back, "UserSet1"), KYR_SUCCESS);
        EXPECT_EQ(readFile(back), content);
    }
}

// An upload of some mebibytes that fails at any point leaves the local file
// as it was and no other file behind; one that succeeds replaces it.
TEST_F(Transfer, LargeUploadReplacesTheLocalFileOnlyWhenItSucceeds)
{
    deviceJson = "\"fileAccessBufferSize\": 65535";
    open();
    // 65 chunks of at most 65535 bytes, so a fault at chunk 30 or a stop at report 40 comes when
    // more than a mebibyte has arrived.
    const auto onDevice = pattern((size_t(4) << 20) + 9, 77);
    setDeviceFile("UserSet1", onDevice);
    const std::vector<uint8_t> old = {5, 4, 3};
    TempDir folder; // holds nothing but the test's own files
    struct Case {
        const char* what;
        const char* fault;  // a switch of the store set to 1 for the upload, or null
        int stopAt;         // report that answers "stop", or -1
        const char* target; // the local file, in the test's folder
        kyrErr expected;
    } cases[] = {
        {"checksum differs", "fileWrongChecksum", -1, "keep.bin", KYR_ERR_FILE_OPERATION_FAILURE},
        {"storage breaks half-way", "fileFatalAtChunk", -1, "keep.bin", KYR_ERR_FILE_OPERATION_FATAL},
        {"cancelled half-way", nullptr, 40, "keep.bin", KYR_ERR_ABORTED},
        {"target is a folder", nullptr, -1, "folder", KYR_ERR_FILE_OPERATION_FAILURE},
        {"folder does not exist", nullptr, -1, "no/such/keep.bin", KYR_ERR_FILE_OPERATION_FAILURE},
        {"succeeds", nullptr, -1, "keep.bin", KYR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, so that the comparison below does not depend on the case before.
        // Creating the folder again is no error.
        writeFile(folder.file("keep.bin"), old);
        std::filesystem::create_directory(folder.file("folder"));
        if (c.fault != nullptr) {
            // The chunk fault takes the number of a chunk and is switched off with -1; the
            // checksum fault is a flag, on with 1 and off with 0.
            ASSERT_EQ(setSwitch(c.fault, std::string(c.fault) == "fileFatalAtChunk" ? 30 : 1), 0);
        }
        Recorder r;
        r.stopAt = c.stopAt;
        EXPECT_EQ(upload(folder.file(c.target), "UserSet1", &r), c.expected);
        if (c.fault != nullptr) {
            ASSERT_EQ(setSwitch(c.fault, std::string(c.fault) == "fileFatalAtChunk" ? -1 : 0), 0);
        }
        // The one check serves both outcomes: the device's bytes after a success, the three old
        // bytes after any failure, also when the failing target was another path.
        EXPECT_EQ(readFile(folder.file("keep.bin")), c.expected == KYR_SUCCESS ? onDevice : old);
        EXPECT_EQ(r.last().status, c.expected == KYR_SUCCESS ? KYR_MEMTRANSFER_FINISHED
                                                             : KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            entries.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted before the comparison. A
        // temporary file left beside the target would appear as a third entry, and one left inside
        // the folder fails the check after it.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"folder", "keep.bin"}));
        EXPECT_TRUE(std::filesystem::is_empty(folder.file("folder")));
    }
}

TEST_F(Transfer, EmptyOrMissingLocalFileIsNotSent)
{
    open();
    const auto before = deviceFile("UserSet1");
    writeFile(temp.file("empty.bin"), {});
    // Opening a FIFO for reading normally waits for a writer, and here none ever comes.
    ASSERT_EQ(mkfifo(temp.file("fifo.bin").c_str(), 0600), 0);
    clearWriteLogMark();
    // A folder or a FIFO is no file to send either (and must not hang).
    for (const char* name : {"empty.bin", "missing.bin", "", "fifo.bin"}) {
        SCOPED_TRACE(std::string("local file: ") + name);
        Recorder r;
        EXPECT_EQ(download(temp.file(name), "UserSet1", &r), KYR_ERR_NOT_FOUND);
        // The start and the final error: no progress report comes between them.
        ASSERT_EQ(r.reports.size(), 2u);
        EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
        EXPECT_EQ(r.last().error, KYR_ERR_NOT_FOUND);
    }
    // Even the close that begins other downloads is absent, so the local file is judged before the
    // device's file operations are touched.
    EXPECT_TRUE(writesOf("FileOperationSelector").empty());
    EXPECT_EQ(deviceFile("UserSet1"), before);
}

namespace {

// The local file of a download that the seam replaces with a FIFO once the
// file has been checked; a writer that opens the FIFO ends any read that
// waits on it, so that a test that fails still ends.
std::string g_swapTarget;
// Runs as the hook between the check and the sending. Paths other than the target are left alone.
void swapForFifo(const std::string& path)
{
    if (path != g_swapTarget) {
        return;
    }
    const std::string fifo = path + ".fifo";
    // The FIFO is made under a second name and renamed over the file, so the path names either the
    // old file or the FIFO and is never missing. A descriptor opened earlier keeps the old
    // content.
    if (mkfifo(fifo.c_str(), 0600) == 0) {
        std::rename(fifo.c_str(), path.c_str());
    }
}

void releaseFifo(const std::string& path)
{
    // Non-blocking opening for writing succeeds when a reader holds the FIFO and fails at once
    // otherwise. Closing it again gives a waiting reader its end of file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

// The file that was checked is the file that is sent: one swapped for a FIFO
// after the check neither blocks the download nor changes what it sends.
TEST_F(Transfer, LocalFileSwappedAfterItsCheckIsSentAsChecked)
{
    open();
    const std::string path = temp.file("swapped.bin");
    const auto bytes = pattern(1000, 7);
    writeFile(path, bytes);
    g_swapTarget = path;
    FileAccessUtils::setLocalFileCheckedHook(&swapForFifo);
    // The download runs on a thread of its own, so that the test can give up waiting. The target
    // and the hook are set before it starts, since both are shared with that thread.
    auto running = std::async(std::launch::async, [&] { return download(path, "UserSet1"); });
    const bool ended = running.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) {
        // Without this the get() below would block for good on a download that waits for a writer.
        releaseFifo(path);
    }
    const kyrErr result = running.get();
    // The hook is global, so it is removed before the assertions, which may leave the test early.
    FileAccessUtils::setLocalFileCheckedHook(nullptr);
    ASSERT_TRUE(ended) << "the download waited on the FIFO";
    EXPECT_EQ(result, KYR_SUCCESS);
    EXPECT_EQ(deviceFile("UserSet1"), bytes);
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)); // the seam did swap it
}

// A local file larger than the device file can take is refused once the
// device file is selected, before it is opened: the file and its size in
// the log, nothing written, the device file kept.
TEST_F(Transfer, LocalFileLargerThanTheDeviceFileIsRefusedBeforeItIsOpened)
{
    deviceJson = "\"fileAccessBufferSize\": 65536";
    open();
    const auto before = deviceFile("UserSet1");
    const std::string path = temp.file("huge.bin");
    // 65 MiB, against a bound of 64 MiB + 65536 bytes: the highest offset the camera accepts plus
    // one chunk written there.
    const uint64_t size = (uint64_t(64) << 20) + (uint64_t(1) << 20); // sparse: no byte is on the disk
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    clearWriteLogMark();
    Recorder r;
    EXPECT_EQ(download(path, "UserSet1", &r), KYR_ERR_FILE_OPERATION_FAILURE);
    EXPECT_TRUE(logged(path + " holds " + std::to_string(size) + " bytes, more than the " +
                       std::to_string((uint64_t(64) << 20) + 65536) + " bytes the device file UserSet1 can take."));
    // Only the close that every download starts with.
    EXPECT_EQ(writesOf("FileOperationSelector"), std::vector<std::string>{kClose});
    EXPECT_TRUE(writesOf("FileAccessOffset").empty());
    EXPECT_EQ(deviceFile("UserSet1"), before);
    ASSERT_FALSE(r.reports.empty());
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
}

namespace {

// Bytes this process has read from files so far.
uint64_t bytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    // The function returns a value, so a fatal assertion cannot be used; the test is marked as
    // failed and goes on with 0.
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

} // namespace

// The bound is checked from the local file's size before a byte of it is
// read: a local file beyond the bound of the device file it names costs no
// reading, however large it is.
TEST_F(Transfer, LocalFileBeyondTheBoundIsNotRead)
{
    deviceJson = "\"fileAccessBufferSize\": 65536";
    open();
    const uint64_t bound = (uint64_t(64) << 20) + 65536;
    const std::string path = temp.file("sparse.bin");
    // One byte past the bound checks the edge, and 1 GiB checks that the cost does not follow the
    // size.
    for (const uint64_t size : {bound + 1, uint64_t(1) << 30}) {
        SCOPED_TRACE(size);
        {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0); // sparse: no byte is on the disk
            ::close(fd);
        }
        const uint64_t before = bytesRead();
        EXPECT_EQ(download(path, "UserSet1"), KYR_ERR_FILE_OPERATION_FAILURE);
        // 1 MiB leaves room for unrelated reads, yet is far below the smaller file's 64 MiB, so
        // reading the file before refusing it would be noticed.
        EXPECT_LT(bytesRead() - before, uint64_t(1) << 20) << "bytes read for a file that is refused";
        EXPECT_TRUE(logged(path + " holds " + std::to_string(size) + " bytes, more than the " + std::to_string(bound) +
                           " bytes the device file UserSet1 can take."));
    }
}

// The camera's "FileAccessOffset" reaches only 96 for "UserSet1" and 64 MiB
// for "UserData" (its description says so through "FileSelector"): a
// download is held to the bound of the file it names, whichever file was
// selected before.
TEST_F(Transfer, DownloadBoundIsThatOfTheNamedFile)
{
    deviceJson = "\"fileAccessBufferSize\": 4";
    open();
    // The camera's own description is edited rather than replaced, so that the other features stay
    // as they are.
    const std::vector<uint8_t> own = deviceFile("Xml");
    std::string xml(own.begin(), own.end());
    const std::string fixedMax = "<pValue>FileAccessOffsetReg</pValue>\n    <Min>0</Min>\n    <Max>67108864</Max>";
    const size_t at = xml.find(fixedMax);
    // The edit depends on the exact text, line breaks included. A description that words it
    // differently stops the test here, since replacing at npos would throw.
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, fixedMax.size(),
                "<pValue>FileAccessOffsetReg</pValue>\n    <Min>0</Min>\n    <pMax>FileAccessOffsetMax</pMax>");
    const std::string followsTheFile = "  <IntSwissKnife Name=\"FileAccessOffsetMax\" NameSpace=\"Custom\">\n"
                                       "    <pVariable Name=\"FILE\">FileSelector</pVariable>\n"
                                       "    <Formula>(FILE = 0) ? 96 : 67108864</Formula>\n"
                                       "  </IntSwissKnife>\n";
    // The new node goes in front of the closing tag, inside the root element. It gives 96 when the
    // selector is 0 and 67108864 for other files; with chunks of 4 the first bound is 96 + 4 = 100
    // bytes.
    xml.insert(xml.rfind("</RegisterDescription>"), followsTheFile);
    const std::string description = temp.file("camera.xml");
    writeFile(description, std::vector<uint8_t>(xml.begin(), xml.end()));
    ASSERT_EQ(kyrSetRemoteDeviceXMLFile(device, description.c_str()), KYR_SUCCESS);

    const std::string local = writeFile(temp.file("two-hundred.bin"), pattern(200));
    const std::string small = writeFile(temp.file("ten.bin"), pattern(10, 7));
    // Both orders are needed. A bound read before the named file is selected would let 200 bytes
    // through for "UserSet1", as 64 MiB still applied, and would refuse them for "UserData"
    // because of the 100.
    struct Case {
        const char* selectedBefore;
        const char* named;
        kyrErr result;
    } cases[] = {{"UserData", "UserSet1", KYR_ERR_FILE_OPERATION_FAILURE}, {"UserSet1", "UserData", KYR_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        // Ten bytes fit either bound; the transfer is made to leave the selector on the other
        // file.
        ASSERT_EQ(download(small, c.selectedBefore), KYR_SUCCESS);
        const std::vector<uint8_t> before = deviceFile(c.named);
        // Set after the small download, so that its writes do not count among those of the refused
        // one.
        clearWriteLogMark();
        EXPECT_EQ(download(local, c.named), c.result);
        if (c.result == KYR_SUCCESS) {
            EXPECT_EQ(deviceFile(c.named), pattern(200));
        } else {
            EXPECT_TRUE(logged(local + " holds 200 bytes, more than the 100 bytes the device file " +
                               std::string(c.named) + " can take."));
            EXPECT_EQ(writesOf("FileOperationSelector"), std::vector<std::string>{kClose});
            EXPECT_EQ(deviceFile(c.named), before);
        }
    }
}

// Ten bytes in chunks of 4, 4 and 2: a progress report comes before each chunk with what has been
// moved so far (0, 4, 8). The download then adds a report with 10 and one for the wait on the
// device, while the upload goes straight to its final report. The message texts are compared
// exactly, and the two directions end theirs with a different number of dots.
TEST_F(Transfer, ProgressReportsOfBothDirections)
{
    deviceJson = "\"fileAccessBufferSize\": 4";
    open();
    const std::string local = writeFile(temp.file("ten.bin"), pattern(10));
    Recorder down;
    ASSERT_EQ(download(local, "UserSet1", &down), KYR_SUCCESS);
    struct Want {
        uint64_t transferred;
        kyrMemTransferStatus status;
        const char* message;
    };
    const std::vector<Want> wantDown = {{0, KYR_MEMTRANSFER_STARTING, "File download to device is starting"},
                                        {0, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress..."},
                                        {4, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress..."},
                                        {8, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress..."},
                                        {10, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer finished successfully!"},
                                        {10, KYR_MEMTRANSFER_WAITING_FOR_DEVICE,
                                         "Waiting for device to finish the update..."},
                                        {10, KYR_MEMTRANSFER_FINISHED, "Transfer finished successful"}};
    // A fatal check, since the loop indexes both lists by the same number.
    ASSERT_EQ(down.reports.size(), wantDown.size());
    for (size_t i = 0; i < wantDown.size(); ++i) {
        EXPECT_EQ(down.reports[i].transferred, wantDown[i].transferred) << i;
        EXPECT_EQ(down.reports[i].status, wantDown[i].status) << i;
        EXPECT_EQ(down.reports[i].message, wantDown[i].message) << i;
        EXPECT_EQ(down.reports[i].error, KYR_SUCCESS) << i;
    }
    // The size is not given in the starting report; the total is 0 there and 10 from the next one
    // on.
    EXPECT_EQ(down.reports[0].total, 0u);
    EXPECT_EQ(down.reports[1].total, 10u);

    Recorder up;
    ASSERT_EQ(upload(temp.file("back.bin"), "UserSet1", &up), KYR_SUCCESS);
    const std::vector<Want> wantUp = {{0, KYR_MEMTRANSFER_STARTING, "File upload from device is starting"},
                                      {0, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress.."},
                                      {4, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress.."},
                                      {8, KYR_MEMTRANSFER_IN_PROGRESS, "Data transfer in progress.."},
                                      {10, KYR_MEMTRANSFER_FINISHED, "Transfer finished successful"}};
    ASSERT_EQ(up.reports.size(), wantUp.size());
    for (size_t i = 0; i < wantUp.size(); ++i) {
        EXPECT_EQ(up.reports[i].transferred, wantUp[i].transferred) << i;
        EXPECT_EQ(up.reports[i].status, wantUp[i].status) << i;
        EXPECT_EQ(up.reports[i].message, wantUp[i].message) << i;
    }
}

// Whatever the receiving contents held before, a read leaves exactly the
// device file's bytes: chunks land in place where the contents reach and are
// appended beyond.
TEST_F(Transfer, ReadIntoContentsOfAnyStartingLength)
{
    deviceJson = "\"fileAccessBufferSize\": 4";
    open();
    const auto content = pattern(10, 3);
    setDeviceFile("UserSet1", content);
    // With chunks at 0, 4 and 8 these lengths are empty, inside the second chunk, at the start of
    // the last, exactly right, and too long, where the extra 10 bytes must be cut off.
    for (size_t before : {size_t(0), size_t(5), size_t(8), size_t(10), size_t(20)}) {
        SCOPED_TRACE(before);
        FileAccessUtils fa(device, device, nullptr);
        fa.CloseFile();
        ASSERT_EQ(fa.OpenFileOnCamera("UserSet1", "Read"), KYR_SUCCESS);
        // Filler that shows up in the comparison wherever a chunk failed to overwrite it.
        FileAccessUtils::FileContents contents(before, 0xEE);
        int64_t checksum = 0;
        ASSERT_EQ(fa.DoLoadFileFromCamera(10, 4, contents, checksum), KYR_SUCCESS);
        EXPECT_EQ(contents, content);
        EXPECT_EQ(checksum, static_cast<int64_t>(FileAccessUtils::CalculateChecksum(content)));

        FileAccessUtils::FileContents again(before, 0xEE);
        // The same result is asked of the call that takes the file's name, with the same starting
        // length and without a close in between.
        ASSERT_EQ(fa.LoadFileFromCamera("UserSet1", again, checksum), KYR_SUCCESS);
        EXPECT_EQ(again, content);
    }
}

TEST_F(Transfer, CancelAtTheStartTouchesNoDeviceFile)
{
    open();
    clearWriteLogMark();
    for (bool isDownload : {true, false}) {
        Recorder r;
        // Report 0 is the starting one, so the transfer is refused before any file operation.
        r.stopAt = 0;
        const std::string local = writeFile(temp.file("f.bin"), pattern(100));
        const kyrErr err = isDownload ? download(local, "UserSet1", &r) : upload(temp.file("new.bin"), "UserSet1", &r);
        EXPECT_EQ(err, KYR_ERR_ABORTED);
        // The start and the final report. The abort adds no separate error report at this point,
        // unlike a cancel during the chunks of an upload.
        ASSERT_EQ(r.reports.size(), 2u);
        EXPECT_EQ(r.reports[1].status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
        EXPECT_EQ(r.reports[1].error, KYR_ERR_ABORTED);
        EXPECT_EQ(r.reports[1].message, "Transfer finished with error");
    }
    // One mark covers both directions, so neither the download nor the upload may have selected an
    // operation, not even a close.
    EXPECT_TRUE(writesOf("FileOperationSelector").empty());
    EXPECT_FALSE(fileExists(temp.file("new.bin")));
    EXPECT_FALSE(logged("Error result after"));
}

TEST_F(Transfer, CancelDuringChunksClosesTheFileAndAtTheWaitLeavesItOpen)
{
    deviceJson = "\"fileAccessBufferSize\": 4";
    open();
    const auto before = deviceFile("UserSet1");
    const std::string local = writeFile(temp.file("f.bin"), pattern(20));

    clearWriteLogMark();
    Recorder chunks;
    // Report 0 is the start and report 1 has 0 bytes, so report 2 comes with 4 of the 20 bytes
    // moved.
    chunks.stopAt = 2; // the second chunk's report
    EXPECT_EQ(download(local, "UserSet1", &chunks), KYR_ERR_ABORTED);
    EXPECT_EQ(chunks.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
    EXPECT_EQ(chunks.last().error, KYR_ERR_ABORTED);
    EXPECT_EQ(writesOf("FileOperationSelector").back(), kClose);
    EXPECT_TRUE(writesOf("FileChecksum").empty()); // nothing is applied without its checksum

    clearWriteLogMark();
    Recorder wait;
    // The number of the waiting report depends on the chunk count (7 for 20 bytes in chunks of 4),
    // so it is found by status. The report is already stored, and callback() compares stopAt
    // afterwards, so the answer to this same report becomes false.
    wait.onReport = [&](const kyrMemTransferInfo& i) {
        if (i.status == KYR_MEMTRANSFER_WAITING_FOR_DEVICE) {
            wait.stopAt = static_cast<int>(wait.reports.size()) - 1;
        }
    };
    EXPECT_EQ(download(local, "UserSet1", &wait), KYR_ERR_ABORTED);
    EXPECT_EQ(writesOf("FileOperationSelector").back(), kWrite); // left open, without checksum
    EXPECT_TRUE(writesOf("FileChecksum").empty());
    EXPECT_EQ(wait.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);

    // The next transfer closes the open file first and works.
    EXPECT_EQ(download(local, "UserSet1"), KYR_SUCCESS);
    EXPECT_EQ(deviceFile("UserSet1"), pattern(20));
    // Shows that the content compared above was put there by the transfer and was not the device's
    // initial content.
    EXPECT_NE(before, pattern(20));
}

TEST_F(Transfer, CancelledUploadWritesNoLocalFile)
{
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    const std::string local = writeFile(temp.file("keep.bin"), {1, 2, 3});
    Recorder r;
    // With chunks of 16 this stops the upload after one chunk, when part of the data is already in
    // memory.
    r.stopAt = 2;
    EXPECT_EQ(upload(local, "UserSet1", &r), KYR_ERR_ABORTED);
    EXPECT_EQ(readFile(local), (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_GE(r.reports.size(), 2u);
    // An upload that fails once under way sends an error report without a text, followed by the
    // final one, so the error is second to last.
    const Report& error = r.reports[r.reports.size() - 2];
    EXPECT_EQ(error.status, KYR_MEMTRANSFER_ERROR);
    EXPECT_EQ(error.message, "<null>");
    EXPECT_EQ(error.error, KYR_ERR_ABORTED);
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
}

// Every fault of the file store ends in its result code with a final
// status-4 report, the caching switch as it was, and an untouched local file.
TEST_F(Transfer, EveryFaultOfTheStoreIsReported)
{
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    // The time-out cases wait for the full completion time, twice each, so it is cut to 300 ms. It
    // is set as the default because the C functions used here take no policy.
    FileAccessUtils::WaitPolicy quick;
    quick.failedPollPause = std::chrono::milliseconds(1);
    quick.completionTimeout = std::chrono::milliseconds(300);
    FileAccessUtils::setDefaultWaitPolicy(quick);
    // 100 bytes make 7 chunks of 16, so the chunk faults at 1 and 2 strike with data still to
    // come.
    const std::string local = writeFile(temp.file("send.bin"), pattern(100));
    const std::string keep = writeFile(temp.file("keep.bin"), {7, 7, 7});
    struct Case {
        const char* name;
        const char* fault;
        int64_t value;
        bool isDownload;
        kyrErr expected;
    } cases[] = {
        {"write fails mid-way", "fileFailAtChunk", 2, true, KYR_ERR_UNKNOWN},
        {"fatal read", "fileFatalAtChunk", 1, false, KYR_ERR_FILE_OPERATION_FATAL},
        {"short write result", "fileWrongResult", 1, true, KYR_ERR_FILE_OPERATION_FAILURE},
        {"short read result", "fileWrongResult", 1, false, KYR_ERR_FILE_OPERATION_FAILURE},
        {"device disagrees with the sent checksum", "fileWrongChecksum", 1, true, KYR_ERR_FILE_OPERATION_FAILURE},
        {"device reports a wrong checksum", "fileWrongChecksum", 1, false, KYR_ERR_FILE_OPERATION_FAILURE},
        {"never completes", "fileBusyReads", 1000000000, true, KYR_ERR_TIMEOUT},
        {"never completes while reading", "fileBusyReads", 1000000000, false, KYR_ERR_TIMEOUT},
        {"command active from the start", "fileHang", 1, true, KYR_ERR_FILE_OPERATION_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are tried: a transfer that simply switched caching on or off at its end
        // would pass with one of them and fail with the other.
        for (bool cachingOff : {false, true}) {
            kyrSetFeatureCachingDisabled(cachingOff);
            ASSERT_EQ(setSwitch(c.fault, c.value), 0);
            Recorder r;
            const kyrErr err = c.isDownload ? download(local, "UserSet1", &r) : upload(keep, "UserSet1", &r);
            // Switched off before the result is checked, so that the next round starts without a
            // fault. The chunk faults are off at -1, the others at 0.
            ASSERT_EQ(setSwitch(c.fault, c.fault == std::string("fileFailAtChunk") ||
                                                 c.fault == std::string("fileFatalAtChunk")
                                             ? -1
                                             : 0),
                      0);
            EXPECT_EQ(err, c.expected);
            ASSERT_FALSE(r.reports.empty());
            EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
            EXPECT_EQ(r.last().error, c.expected);
            EXPECT_EQ(readFile(keep), (std::vector<uint8_t>{7, 7, 7}));
            // Starts as the opposite of the expected value, so that a query that writes nothing
            // does not pass.
            bool disabled = !cachingOff;
            kyrIsFeatureCachingDisabled(&disabled);
            EXPECT_EQ(disabled, cachingOff);
        }
    }
    EXPECT_TRUE(logged("Checksum does not match") || logged("Error result after file upload process finished"));
    // After all that the store still works.
    EXPECT_EQ(download(local, "UserSet1"), KYR_SUCCESS);
    EXPECT_EQ(upload(keep, "UserSet1"), KYR_SUCCESS);
    EXPECT_EQ(readFile(keep), pattern(100));
}

TEST_F(Transfer, ChecksumFaultsOfTheUpload)
{
    open();
    const std::string keep = writeFile(temp.file("keep.bin"), {1});
    setSwitch("fileChecksumReadFails", 1);
    Recorder failed;
    const kyrErr err = upload(keep, "UserSet1", &failed);
    EXPECT_NE(err, KYR_SUCCESS);
    std::vector<Report> errors;
    for (const auto& r : failed.reports) {
        if (r.status == KYR_MEMTRANSFER_ERROR) {
            errors.push_back(r);
        }
    }
    // Two error reports for one failure: the first names the step that failed, the second carries
    // the result without a text. Both come before the final report.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].message, "Checksum request from camera failed!");
    EXPECT_EQ(errors[1].message, "<null>");
    EXPECT_EQ(errors[0].error, err);
    EXPECT_EQ(readFile(keep), std::vector<uint8_t>{1});
    setSwitch("fileChecksumReadFails", 0);

    // A differing checksum: no file; with option bit 0 the file is written.
    setSwitch("fileWrongChecksum", 1);
    Recorder differs;
    EXPECT_EQ(upload(keep, "UserSet1", &differs), KYR_ERR_FILE_OPERATION_FAILURE);
    // The mismatch is reported with its text directly before the final report.
    EXPECT_EQ(differs.reports[differs.reports.size() - 2].message, "Checksum does not match!");
    EXPECT_EQ(readFile(keep), std::vector<uint8_t>{1});
    // The switch is still on, so the checksum differs again; the option alone makes the call
    // succeed and replaces the one-byte file.
    EXPECT_EQ(upload(keep, "UserSet1", nullptr, 1u), KYR_SUCCESS);
    EXPECT_EQ(readFile(keep), deviceFile("UserSet1"));
}

TEST_F(Transfer, SwirCameraSkipsTheChecksumComparison)
{
    // The name decides about the comparison, so it must be set before open(). The upload is then
    // made with option 0 and still succeeds despite the differing checksum.
    model = "VLS-swir-1K";
    open();
    setSwitch("fileWrongChecksum", 1);
    EXPECT_EQ(upload(temp.file("s.bin"), "UserSet1"), KYR_SUCCESS);
    EXPECT_EQ(readFile(temp.file("s.bin")), deviceFile("UserSet1"));
}

TEST_F(Transfer, UnwritableLocalFileIsAFailure)
{
    open();
    Recorder r;
    // The folder is missing, so the data can be read from the device but not saved. The result is
    // the same code that SaveBufferToFile gives for such a path.
    EXPECT_EQ(upload(temp.file("no/such/folder/f.bin"), "UserSet1", &r), KYR_ERR_FILE_OPERATION_FAILURE);
    ASSERT_GE(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[r.reports.size() - 2].status, KYR_MEMTRANSFER_ERROR);
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
    EXPECT_EQ(r.last().error, KYR_ERR_FILE_OPERATION_FAILURE);
}

TEST_F(Transfer, DeviceThatStopsAnsweringEndsTheTransfer)
{
    deviceJson = "\"fileAccessBufferSize\": 16";
    open();
    FileAccessUtils::WaitPolicy quick;
    // Failed polls are repeated after a pause; 1 ms keeps the test short while the link is down.
    quick.failedPollPause = std::chrono::milliseconds(1);
    FileAccessUtils::setDefaultWaitPolicy(quick);
    const std::string local = writeFile(temp.file("send.bin"), pattern(100));
    Recorder r;
    r.onReport = [&](const kyrMemTransferInfo& i) {
        // 32 bytes are two whole chunks of 16, so the link goes down with the file open and 68
        // bytes still to send.
        if (i.status == KYR_MEMTRANSFER_IN_PROGRESS && i.transferredBytes == 32) {
            setLinkDown(true);
        }
    };
    const kyrErr err = download(local, "UserSet1", &r);
    setLinkDown(false);
    // The exact code is left open, but a lost link must be neither a success nor look like a
    // cancel by the user.
    EXPECT_NE(err, KYR_SUCCESS);
    EXPECT_NE(err, KYR_ERR_ABORTED);
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
    EXPECT_EQ(r.last().error, err);
}

TEST_F(Transfer, ArgumentChecksMakeNoReportAndRestoreCaching)
{
    const std::string local = writeFile(temp.file("f.bin"), pattern(10));
    Recorder r;
    kyrSetFeatureCachingDisabled(false);
    // Made before open(), so the SDK is not initialised and the handles 1 are never looked up as
    // valid ones.
    EXPECT_EQ(kyrFileDownloadToDevice(1, 1, local.c_str(), "UserSet1", 9000, Recorder::callback, r.data()),
              KYR_ERR_NOT_INITIALIZED);
    open();
    for (bool cachingOff : {false, true}) {
        kyrSetFeatureCachingDisabled(cachingOff);
        EXPECT_EQ(download(local, nullptr, &r), KYR_ERR_INVALID_PARAMETER);
        EXPECT_EQ(kyrFileDownloadToDevice(device, device, nullptr, "UserSet1", 9000, Recorder::callback, r.data()),
                  KYR_ERR_INVALID_PARAMETER);
        // File names are compared with their case, so "userset1" is refused below just as an
        // unknown name is.
        EXPECT_EQ(download(local, "NoSuchFile", &r), KYR_ERR_INVALID_PARAMETER);
        EXPECT_EQ(upload(local, "", &r), KYR_ERR_INVALID_PARAMETER);
        EXPECT_EQ(download(local, "userset1", &r), KYR_ERR_INVALID_PARAMETER);
        bool disabled = !cachingOff;
        kyrIsFeatureCachingDisabled(&disabled);
        EXPECT_EQ(disabled, cachingOff);
    }
    // One recorder serves all the calls above: a bad argument is answered by the result alone,
    // without even a starting report.
    EXPECT_TRUE(r.reports.empty());
    // A built-in name passes the check although the camera lacks it; the
    // camera then refuses to select it.
    EXPECT_EQ(download(local, "User Defined", &r), KYR_ERR_NOT_FOUND);
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
}

TEST_F(Transfer, ExceptionFromTheCallbackStaysInsideAndRestoresEverything)
{
    tlId = "gevtls2i.cti";
    open();
    const std::string local = writeFile(temp.file("f.bin"), pattern(600));
    // The camera's own heartbeat time-out as text, kept to be compared after the exception.
    const std::string ackBefore = feature("DeviceLinkHeartbeatTimeout");
    // Differs from the default, so that a restore to a fixed number instead of the value found
    // would be noticed.
    ASSERT_EQ(kyrSetFeatureInt(device, "GVCPAckTimeout", 700, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    kyrSetFeatureCachingDisabled(false);
    Recorder r;
    // Throws in the progress reports and not in the final one, so the last report still reaches
    // the recorder. By then the time-outs have been raised and caching may have been changed.
    r.onReport = [](const kyrMemTransferInfo& i) {
        if (i.status == KYR_MEMTRANSFER_IN_PROGRESS) {
            throw std::runtime_error("host failure");
        }
    };
    // The exception does not cross the C interface; the caller sees an unknown error.
    EXPECT_EQ(download(local, "UserSet1", &r), KYR_ERR_UNKNOWN);
    EXPECT_EQ(r.last().status, KYR_MEMTRANSFER_FINISHED_WITH_ERROR);
    bool disabled = true;
    kyrIsFeatureCachingDisabled(&disabled);
    EXPECT_FALSE(disabled);
    EXPECT_EQ(feature("DeviceLinkHeartbeatTimeout"), ackBefore);
    int64_t ack = 0, heartbeat = 0;
    ASSERT_EQ(kyrGetFeatureInt(device, "GVCPAckTimeout", &ack, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    ASSERT_EQ(kyrGetFeatureInt(device, "HeartbeatTimeout", &heartbeat, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    EXPECT_EQ(ack, 700);
    EXPECT_EQ(heartbeat, 3000);
}

TEST_F(Transfer, TimeOutsAreRaisedForTheTransferAndRestoredInOrder)
{
    tlId = "gevtls2i.cti";
    open();
    const std::string local = writeFile(temp.file("f.bin"), pattern(50));
    ASSERT_EQ(kyrSetFeatureInt(device, "GVCPAckTimeout", 700, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    clearWriteLogMark();
    ASSERT_EQ(kyrFileDownloadToDevice(device, device, local.c_str(), "UserSet1", 9000000, nullptr, nullptr),
              KYR_SUCCESS);
    // Two nested raises: 700 becomes 2000 for the transfer and 10000 for the update, then each
    // level writes back the value it found, 2000 and last 700.
    EXPECT_EQ(writesOf("GVCPAckTimeout"), (std::vector<std::string>{"2000", "10000", "2000", "700"}));
    EXPECT_EQ(writesOf("HeartbeatTimeout"), (std::vector<std::string>{"600000", "3000"}));
    ASSERT_EQ(writesOf("DeviceLinkHeartbeatTimeout").size(), 2u);
    // Order of the restores: heartbeat of the update, acknowledge, then the
    // transfer's heartbeat and acknowledge.
    std::vector<std::string> order;
    for (const auto& line : writeLogSinceMark()) {
        if (line.find("Timeout=") != std::string::npos) {
            order.push_back(line.substr(0, line.find('=')));
        }
    }
    // The list reads the same from both ends: four raises, then four restores in the opposite
    // order. The values above fit this, as the third acknowledge write brings back 2000 and the
    // last one 700. A restore out of order would leave a raised value behind.
    const std::vector<std::string> want = {"GVCPAckTimeout",   "HeartbeatTimeout", "DeviceLinkHeartbeatTimeout",
                                           "GVCPAckTimeout",   "GVCPAckTimeout",   "DeviceLinkHeartbeatTimeout",
                                           "HeartbeatTimeout", "GVCPAckTimeout"};
    EXPECT_EQ(order, want);
}

TEST_F(Transfer, OtherProducerRaisesOnlyTheUpdateTimeOuts)
{
    open();
    const std::string local = writeFile(temp.file("f.bin"), pattern(50));
    clearWriteLogMark();
    ASSERT_EQ(download(local, "UserSet1"), KYR_SUCCESS);
    // A single raise and its restore: the 2000 of the transfer's own level is missing, so 10000 is
    // followed directly by the initial 500.
    EXPECT_EQ(writesOf("GVCPAckTimeout"), (std::vector<std::string>{"10000", "500"}));
    EXPECT_TRUE(writesOf("HeartbeatTimeout").empty());
    const auto hb = writesOf("DeviceLinkHeartbeatTimeout");
    ASSERT_EQ(hb.size(), 2u);
    // Compared as numbers, since the log may write a floating-point feature in more than one form.
    EXPECT_EQ(std::stod(hb[0]), 20000000.0);
    EXPECT_EQ(std::stod(hb[1]), 3000000.0);
}

// The transfer's own time-outs belong to the device's local device module,
// whatever local device handle the caller passes; without a usable local
// device handle the update keeps the time-outs it has.
TEST_F(Transfer, KitharaProducerRaisesOnlyTheAcknowledgeTimeOutOfTheDevice)
{
    tlId = "kithara_gev.cti";
    open();
    const std::string local = writeFile(temp.file("f.bin"), pattern(50));
    ASSERT_EQ(kyrSetFeatureInt(device, "GVCPAckTimeout", 700, KYR_LOCAL_DEVICE_MODULE), KYR_SUCCESS);
    clearWriteLogMark();
    // With 0 as the local device handle the acknowledge time-out still changes, because it is
    // reached through the device. The update's raise to 10000 and its camera heartbeat writes do
    // not appear.
    ASSERT_EQ(kyrFileDownloadToDevice(device, 0, local.c_str(), "UserSet1", 9000, nullptr, nullptr), KYR_SUCCESS);
    EXPECT_EQ(deviceFile("UserSet1"), pattern(50));
    EXPECT_EQ(writesOf("GVCPAckTimeout"), (std::vector<std::string>{"5000", "700"}));
    EXPECT_TRUE(writesOf("HeartbeatTimeout").empty());
    EXPECT_TRUE(writesOf("DeviceLinkHeartbeatTimeout").empty());
}

// Chunks of a large register: writes use the whole register, reads at most
// 65535 bytes.
TEST_F(Transfer, ChunksOfALargeRegister)
{
    deviceJson = "\"fileAccessBufferSize\": 100000";
    open();
    const auto content = pattern(200000, 5);
    const std::string local = writeFile(temp.file("big.bin"), content);
    clearWriteLogMark();
    ASSERT_EQ(download(local, "UserSet1"), KYR_SUCCESS);
    // 200000 bytes fill the register exactly twice, and no empty third write follows.
    EXPECT_EQ(writesOf("FileAccessLength"), (std::vector<std::string>{"100000", "100000"}));
    EXPECT_EQ(writesOf("FileAccessOffset"), (std::vector<std::string>{"0", "100000"}));

    clearWriteLogMark();
    ASSERT_EQ(upload(temp.file("back.bin"), "UserSet1"), KYR_SUCCESS);
    EXPECT_EQ(readFile(temp.file("back.bin")), content);
    // Three reads of 65535 make 196605, which leaves 3395 for the fourth. The offsets below are
    // the running sums of these lengths.
    EXPECT_EQ(writesOf("FileAccessLength"), (std::vector<std::string>{"65535", "65535", "65535", "3395"}));
    EXPECT_EQ(writesOf("FileAccessOffset"), (std::vector<std::string>{"0", "65535", "131070", "196605"}));

    FileAccessUtils fa(device, device, nullptr);
    fa.CloseFile();
    ASSERT_EQ(fa.OpenFileOnCamera("UserSet1", "Read"), KYR_SUCCESS);
    uint32_t size = 0, buffer = 0, chunk = 0;
    ASSERT_EQ(fa.GetUploadFileSize(size, buffer, chunk), KYR_SUCCESS);
    EXPECT_EQ(chunk, 65535u);
    EXPECT_EQ(size, 200000u);
    // 200000 / 65535 is 3, and one more chunk makes 4 * 65535 = 262140, enough for the file.
    EXPECT_EQ(buffer, 4u * 65535u);
    EXPECT_EQ(fa.CloseFile(), KYR_SUCCESS);
}

TEST_F(Transfer, EntryTestAndStatusQuery)
{
    open();
    // An entry has to match in full and in case: a shorter or a longer name that shares its
    // beginning is not offered. An unknown feature and a null entry answer false instead of
    // failing.
    struct Case {
        const char* feature;
        const char* entry;
        bool offered;
    } cases[] = {{"FileSelector", "DSNULUT1", true},   {"FileSelector", "dsnulut1", false},
                 {"FileSelector", "DSNULUT", false},   {"FileSelector", "DSNULUT10", false},
                 {"NoSuchFeature", "DSNULUT1", false}, {"FileSelector", nullptr, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isFeatureEnumerationAvailable(device, c.feature, c.entry), c.offered)
            << c.feature << " " << (c.entry != nullptr ? c.entry : "(null)");
    }
    // "PackageDescriptionFile" is accepted without the camera's word.
    EXPECT_TRUE(isValidFileType(device, "PackageDescriptionFile"));
    EXPECT_FALSE(isValidFileType(device, "packagedescriptionfile"));

    FileAccessUtils fa(device, device, nullptr);
    std::string status;
    fa.CloseFile(); // closing a closed file fails on the device, which is what the status then says
    ASSERT_EQ(fa.GetFileOperationStatus(status), KYR_SUCCESS);
    EXPECT_EQ(status, "Failure");
    // Caching is off so that the query has to go to the device; a cached status could otherwise
    // hide the broken link.
    kyrSetFeatureCachingDisabled(true);
    setLinkDown(true);
    EXPECT_NE(fa.GetFileOperationStatus(status), KYR_SUCCESS);
    setLinkDown(false);
    kyrSetFeatureCachingDisabled(false);
    // A failed query overwrites the text, so the "Failure" of the earlier query does not remain as
    // if it were current.
    EXPECT_EQ(status, "Unknown");
    EXPECT_TRUE(logged("Failed to get file operation status: "));
}
