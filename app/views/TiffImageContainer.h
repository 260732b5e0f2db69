// A frame read from a TIFF file: every strip of the image decoded once
// (uncompressed or LZW alike), described by the file's tags, so that files
// of the program's TIFF writer come back with their pixel format.
#pragma once

#include "object/Frame.h"

#include <memory>
#include <string>
#include <vector>

struct tiff;
typedef struct tiff TIFF;

class TiffImageContainer : public KYR::Frame {
public:
    explicit TiffImageContainer(std::string&& path);
    // A container over an open handle, which it takes over (and closes),
    // with a copy of the given bytes.
    TiffImageContainer(TIFF* tiff, const std::vector<unsigned char>& data);
    ~TiffImageContainer() override;

    KYR::kyrImageInfo imageInfo() const override { return m_info; }
    uint64_t dataSizeBytes() const override { return m_data.size(); }
    uint8_t* data() override { return m_data.data(); }
    const uint8_t* data() const override { return m_data.data(); }
    bool isNull() const override { return m_data.empty(); }
    int64_t number() const override { return static_cast<int64_t>(m_number); }
    uint64_t timestamp() const override { return m_timestamp; }
    // A new container over the same file handle with a copy of the bytes.
    KYR::Frame* copy() const override;
    // A still image has no SDK buffer: throws std::runtime_error.
    KYR::kyrNewBufferEventData* getNewBufferEventData() const override;
    void clearDataStream() override {}

    // The description of the image the tags of `tiff` give.
    static KYR::kyrImageInfo imageInfoFromTags(TIFF* tiff);
    // Why the file holds no image that can be shown: libtiff's reason when
    // it cannot be opened as a TIFF file, or the layout that cannot be
    // shown; empty otherwise.
    const std::string& problem() const { return m_problem; }

private:
    TiffImageContainer(std::shared_ptr<TIFF> tiff, const std::vector<unsigned char>& data);

    // Shared with copies; closed when the last of them goes.
    std::shared_ptr<TIFF> m_tiff;
    std::vector<unsigned char> m_data;
    std::string m_path;
    std::string m_problem;
    uint64_t m_number = 0;
    uint64_t m_timestamp = 0;
    KYR::kyrImageInfo m_info{0, 0, 0, 0, 0};
};
