// Zip archives made by the test with libzip's writer, and byte patches for the damage that the
// writer will not produce.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vornhold::testing {

struct ZipFixtureEntry {
  std::string name{};  // the bytes stored as the entry's name
  std::string data{};
  bool utf8_name = false;  // set the UTF-8 flag; otherwise the name is stored unflagged
  std::uint8_t host_system = ZIP_OPSYS_UNIX;
  std::uint32_t external_attributes = 0100644u << 16;
  std::int32_t compression = ZIP_CM_DEFLATE;
  std::uint16_t encryption = ZIP_EM_NONE;  // with a password the extraction never has
};

// Writes the entries, in order, as the archive's central directory.
void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries);

// An archive without entries: only the end-of-central-directory record, which libzip's writer
// leaves out by removing the file instead.
void write_empty_zip(const std::filesystem::path& path);

// Inverts the CRC-32 recorded for the named entry in both its local and its central header.
void corrupt_zip_crc(const std::filesystem::path& path, const std::string& name);

// Overwrites the first byte of the named entry's compressed data with a reserved deflate block
// type.
void corrupt_zip_data(const std::filesystem::path& path, const std::string& name);

}  // namespace vornhold::testing
