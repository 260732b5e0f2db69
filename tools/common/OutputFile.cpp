/*
 * Puts a standard output stream on top of a POSIX descriptor. open() checks the target, empties it
 * and attaches a Buffer; text then gathers there and goes out when the block is full, on a flush
 * or on close(). A write error sticks in the Buffer, and close() reports it.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <streambuf>
#include <vector>

namespace KYRTools {

// Collects the stream's bytes and writes them to the descriptor in blocks.
class OutputFile::Buffer : public std::streambuf {
public:
    explicit Buffer(int fd) : m_fd(fd), m_bytes(64 * 1024)
    {
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
    }
    ~Buffer() override { finish(); }

    // Writes the rest and closes the descriptor; false when a byte was lost.
    bool finish()
    {
        if (m_fd < 0) {
            return m_ok;
        }
        // writeOut stands on the left so that it runs whatever m_ok holds.
        m_ok = writeOut() && m_ok;
        m_ok = ::close(m_fd) == 0 && m_ok;
        m_fd = -1;
        return m_ok;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!writeOut()) {
            return traits_type::eof();
        }
        // Called with eof there is no character to store, just the block to empty.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return writeOut() ? 0 : -1; }

private:
    bool writeOut()
    {
        const char* from = pbase();
        const char* to = pptr();
        while (m_fd >= 0 && m_ok && from < to) {
            const ssize_t n = ::write(m_fd, from, static_cast<size_t>(to - from));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_ok = false;
                break;
            }
            // write may take fewer bytes than asked, so the loop goes on with the rest.
            from += n;
        }
        setp(m_bytes.data(), m_bytes.data() + m_bytes.size());
        return m_fd >= 0 && m_ok;
    }

    int m_fd;
    bool m_ok = true;
    std::vector<char> m_bytes;
};

OutputFile::OutputFile() : m_stream(nullptr) {}

// Defined here because Buffer is incomplete in the header. A file left open is finished by
// Buffer's destructor, with its result lost.
OutputFile::~OutputFile() = default;

bool OutputFile::open(const char* path)
{
    close();
    if (path == nullptr) {
        return false;
    }
    // Whatever stands in the file's place is looked at before it is opened:
    // opening a device may already do something.
    struct stat entry {};
    if (::stat(path, &entry) == 0 && !S_ISREG(entry.st_mode)) {
        return false;
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    struct stat opened {};
    // The name may point elsewhere since the stat above, so the opened descriptor is checked
    // again, and emptied just after that.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    m_buffer = std::make_unique<Buffer>(fd);
    m_stream.rdbuf(m_buffer.get());
    m_stream.clear();
    return true;
}

bool OutputFile::close()
{
    if (!m_buffer) {
        return false;
    }
    const bool streamOk = static_cast<bool>(m_stream.flush());
    const bool ok = m_buffer->finish() && streamOk;
    // Detached before the buffer is destroyed, so the stream never points at freed memory.
    m_stream.rdbuf(nullptr);
    m_buffer.reset();
    return ok;
}

} // namespace KYRTools
