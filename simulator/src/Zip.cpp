/*
 * Builds a zip archive of one entry in memory with libzip and returns its bytes, or throws
 * std::runtime_error. The archive is written to a buffer source, which is then read back from its
 * start.
 */
#include "Zip.h"

#include <zip.h>

#include <stdexcept>

namespace kyrsim {

std::vector<uint8_t> zipOneFile(const std::string &entryName, const std::string &content) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *archiveSource = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!archiveSource) throw std::runtime_error("cannot create zip buffer");
  // zip_close gives up the archive's own reference, and this second one keeps the buffer for
  // reading back.
  zip_source_keep(archiveSource);
  zip_t *archive = zip_open_from_source(archiveSource, ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(archiveSource);
    throw std::runtime_error("cannot open zip buffer");
  }
  // With a last argument of 0 libzip does not take over the memory, so content must stay unchanged
  // until zip_close.
  zip_source_t *entry = zip_source_buffer(archive, content.data(), content.size(), 0);
  if (!entry || zip_file_add(archive, entryName.c_str(), entry, ZIP_FL_ENC_UTF_8) < 0) {
    // zip_file_add takes over the entry only on success.
    if (entry) zip_source_free(entry);
    zip_discard(archive);
    zip_source_free(archiveSource);
    throw std::runtime_error("cannot add zip entry");
  }
  if (zip_close(archive) < 0) {
    zip_discard(archive);
    zip_source_free(archiveSource);
    throw std::runtime_error("cannot write zip archive");
  }
  std::vector<uint8_t> out;
  if (zip_source_open(archiveSource) == 0) {
    zip_source_seek(archiveSource, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(archiveSource);
    zip_source_seek(archiveSource, 0, SEEK_SET);
    if (size > 0) {
      out.resize(static_cast<size_t>(size));
      zip_int64_t got = zip_source_read(archiveSource, out.data(), out.size());
      if (got != size) out.clear();
    }
    zip_source_close(archiveSource);
  }
  zip_source_free(archiveSource);
  if (out.empty()) throw std::runtime_error("cannot read zip archive");
  return out;
}

}  // namespace kyrsim
