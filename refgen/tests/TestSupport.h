// Synthetic reference images and records for the reference library tests.
#pragma once

#include "RefGen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace refgen_test {

// The record's data pointer refers to the bytes in the same object. Moving an Image keeps the
// vector's heap buffer and so the pointer; a copy would still point into the buffer of the
// original.
struct Image {
    std::vector<uint8_t> bytes;
    refImageDataDll rec{};
};

inline int channelsOf(int format)
{
    // Any other format, also 3 or an out-of-range one, counts as three samples.
    return format == 0 ? 1 : (format == 2 ? 4 : 3);
}

// An image of `lines` lines, `width` pixels of channelsOf(format) samples;
// sample(line, column, sampleIndex) gives each sample (little-endian words
// above 8 bits).
inline Image makeImage(int width, int lines, int format, int bitDepth,
                       const std::function<uint32_t(int, int, int)>& sample)
{
    Image img;
    const int ch = channelsOf(format);
    const int b = bitDepth <= 8 ? 1 : 2;
    // Lines are packed without padding: 6 pixels of format 1 at 8 bits give 18 bytes, at 12 bits
    // 36.
    const int stride = width * ch * b;
    img.bytes.assign(size_t(stride) * lines, 0);
    for (int l = 0; l < lines; ++l)
        for (int c = 0; c < width; ++c)
            for (int k = 0; k < ch; ++k) {
                uint32_t v = sample(l, c, k);
                uint8_t* p = img.bytes.data() + size_t(l) * stride + size_t(c) * ch * b + size_t(k) * b;
                // Bits that do not fit are dropped: the low 8 are kept for one-byte samples, the
                // low 16 for words.
                p[0] = uint8_t(v);
                if (b == 2) p[1] = uint8_t(v >> 8);
            }
    // Taken only after assign, since filling the vector is what allocates the buffer.
    img.rec.data = img.bytes.data();
    img.rec.width = width;
    img.rec.height = lines;
    img.rec.pixelFormat = format;
    img.rec.stride = stride;
    img.rec.bitDepth = bitDepth;
    return img;
}

// A record over all `lines` lines with extrapolation switched off and an
// output buffer of getRequiredBufferSize words filled with 0xABCD.
inline shadingRefDataDll makeRef(int kind, int refType, int lines, int width, std::vector<uint16_t>& out)
{
    // Zero initialisation leaves all regions disabled and the valid pixel range at 0 to 0 unless a
    // test sets them.
    shadingRefDataDll ref{};
    ref.kind = kind;
    ref.refNo = 1;
    ref.refType = refType;
    ref.firstLine = 0;
    ref.lineCount = lines;
    ref.target = 255;
    // The 16 words beyond the required size carry the fill as well.
    out.assign(size_t(getRequiredBufferSize(kind, width)) + 16, 0xABCD);
    // The record borrows the caller's vector, which must outlive it and must not be resized while
    // the record is in use.
    ref.output = out.data();
    ref.noExtrapolationLeft = 1;
    ref.noExtrapolationRight = 1;
    return ref;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty, so a missing file shows up as a failed size or
    // content check.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& content)
{
    // Opening truncates, so earlier content is replaced; the stream's destructor flushes and
    // closes before the function returns.
    std::ofstream f(path, std::ios::binary);
    f << content;
}

// A fresh folder below the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // An empty TMPDIR counts as unset.
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/refgen_test_XXXXXX";
        // mkdtemp replaces the X characters in place and so needs a writable, null-terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // A constructor cannot use the ASSERT macros, which return from the function.
        if (!mkdtemp(buf.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = buf.data();
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Expected little-endian byte stream.
struct Bytes {
    std::vector<uint8_t> v;
    void text(const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
    void u8(uint8_t x) { v.push_back(x); }
    void u16(uint16_t x)
    {
        // Shifting fixes the byte order whatever the host uses: 0x000F becomes 0F 00, and u32(4)
        // becomes 04 00 00 00.
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    }
    void u32(uint32_t x)
    {
        u16(uint16_t(x));
        u16(uint16_t(x >> 16));
    }
    void u64(uint64_t x)
    {
        u32(uint32_t(x));
        u32(uint32_t(x >> 32));
    }
};

// First byte position where two byte strings differ, for readable failures.
inline ::testing::AssertionResult sameBytes(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual)
{
    // Equal sizes are settled first, so that one bound serves both vectors in the loop.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << ", expected " << expected.size();
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(actual[i]) << ", expected "
                                                 << int(expected[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace refgen_test
