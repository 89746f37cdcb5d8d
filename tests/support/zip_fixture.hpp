// Zip archives made by the test with libzip's writer, and byte patches for the damage that the
// writer will not produce.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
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

// Records new sizes for the named entry in both its local and its central header, leaving its
// data as they are: an entry can then declare less than it holds, or hold less than a whole
// deflate stream.
struct ZipSizes {
  std::optional<std::uint32_t> compressed{};
  std::optional<std::uint32_t> uncompressed{};
};
void set_zip_sizes(const std::filesystem::path& path, const std::string& name,
                   const ZipSizes& sizes);

// Repeats the named entry's central-directory record so that `times` records in a row point at
// its one local record and its data.
void repeat_zip_record(const std::filesystem::path& path, const std::string& name, int times);

// A stored entry written byte by byte, for what libzip's writer will not produce: extra fields
// it manages itself, and names whose flag disagrees with their bytes.
struct RawZipEntry {
  std::string name{};
  std::string data{};
  std::uint16_t flags = 0;  // general-purpose flags; 0x0800 marks the name as UTF-8
  std::string extra{};      // extra fields, in both the local and the central header
};
// With `zip64`, every size and offset is kept in ZIP64 extra fields and end records, as writers
// do for archives past 4 GiB.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   bool zip64 = false);

// An Info-ZIP Unicode Path extra field (0x7075) that names the entry `unicode` in place of its
// raw name, with the raw name's CRC-32 that readers check before they take it.
std::string unicode_path_extra(const std::string& raw_name, const std::string& unicode);

}  // namespace vornhold::testing
