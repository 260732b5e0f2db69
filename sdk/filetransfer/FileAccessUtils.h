// File access on a camera through its standard file-access features
// ("FileSelector", "FileOperationSelector", "FileOperationExecute",
// "FileAccessBuffer", ...): open, chunked write and read, close, checksum,
// and the whole update and upload procedures built on them.
#pragma once

#include "kyrFileTransfer.h"
#include "kyrTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KYR {

class MemTransferData;
class StreamingSave;

class FileAccessUtils {
public:
    using FileContents = std::vector<uint8_t>;

    // How long FileOperationExecute waits for the device.
    struct WaitPolicy {
        std::chrono::milliseconds failedPollPause{200}; // pause after a failed completion poll
        int failedPollsSurvived = 20;                   // failed polls in a row that are survived
        std::chrono::milliseconds completionTimeout{300000}; // bound of one operation while the device answers
    };
    // Policy of objects created from now on (process-wide; tests shorten it).
    static void setDefaultWaitPolicy(const WaitPolicy& policy);
    static WaitPolicy defaultWaitPolicy();
    void setWaitPolicy(const WaitPolicy& policy) { m_wait = policy; }

    FileAccessUtils(kyrHandle camera, kyrHandle localDevice, MemTransferData* progress);

    void SetCameraHandle(kyrHandle handle) { m_camera = handle; }

    // Runs the selected file operation and waits until the device has done it.
    kyrErr FileOperationExecute();
    // `whenSelected`, if given, runs once the file is selected and before it
    // is opened; a failure it returns is the result, and nothing is opened.
    kyrErr OpenFileOnCamera(std::string fileName, const std::string& openMode,
                            const std::function<kyrErr()>& whenSelected = nullptr);
    kyrErr CloseFile();
    kyrErr GetFileOperationStatus(std::string& status);
    kyrErr GetUploadFileSize(uint32_t& fileSize, uint32_t& bufferSize, uint32_t& chunkLength);
    // The most bytes the selected device file can take: a chunk starts at an
    // offset that "FileAccessOffset" allows and holds one "FileAccessBuffer"
    // at most; a device that does not tell is held to the 32-bit size of a
    // device file. Both limits may follow "FileSelector".
    uint64_t LargestDeviceFile();

    // Wrapping 32-bit sum of the little-endian 32-bit words of the contents.
    static uint32_t CalculateChecksum(const FileContents& contents);
    // Writes the contents to a file on the computer. An existing file is
    // replaced only by a complete one (written under a temporary name, then
    // renamed). Returns 0, or -110 when the file could not be written.
    static kyrErr SaveBufferToFile(const FileContents& contents, const std::string& path);
    // Appends the bytes of a file; a file that cannot be read adds nothing.
    static void LoadFileToBuffer(std::string path, FileContents& contents);
    // Test seam: runs with the path of an update's local file once the file
    // has been checked and before its bytes are read; null for none.
    static void setLocalFileCheckedHook(void (*hook)(const std::string& path));

    // Chunked write into the device file opened for "Write".
    kyrErr TransmitChunks(const FileContents& contents, uint64_t chunkLength);
    // The whole update of a device file from a local file.
    kyrErr StandardUpdateProcedure(std::string localPath, std::string deviceFile, std::string expectedStatus);

    // Chunked read of the device file opened for "Read".
    kyrErr DoLoadFileFromCamera(uint32_t fileSize, uint32_t chunkLength, FileContents& contents, int64_t& checksum);
    kyrErr LoadFileFromCamera(std::string deviceFile, FileContents& contents, int64_t& checksum);
    // The whole upload of a device file into a local file.
    kyrErr StandardUploadFromDeviceProcedure(const kyrUploadParams& params);

private:
    void report(uint64_t transferred, kyrMemTransferStatus status, bool& proceed, const char* message, kyrErr error);
    void report(kyrMemTransferStatus status, bool& proceed, const char* message, kyrErr error);
    void setTotal(uint64_t total);

    kyrHandle m_camera;
    kyrHandle m_localDevice;
    MemTransferData* m_progress;
    WaitPolicy m_wait;
    // The file checksum of the bytes the last chunked read received.
    uint32_t m_receivedChecksum = 0;
    // Where the chunks of an upload go as they arrive, while it runs.
    StreamingSave* m_streaming = nullptr;
};

} // namespace KYR
