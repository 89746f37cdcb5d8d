/*
 * Builds zip archives for extraction tests in two ways: write_zip drives libzip's writer, and
 * write_raw_zip lays out every header byte itself. The patch helpers reread a finished archive and
 * find the entry through its central record. They rewrite little-endian fields at the format's
 * fixed header offsets and write the file back. They must run after the archive exists, and if the
 * named entry is missing, find_entry throws.
 */
#include "support/zip_fixture.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace vornhold::testing {

namespace {

// Entries written with encryption get this password; extraction never supplies it, so such data
// cannot be read back.
constexpr const char* kPassword = "not-known-to-the-launcher";

void check(bool ok, zip_t* archive, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + zip_strerror(archive));
}

void add_entry(zip_t* archive, const ZipFixtureEntry& entry) {
  // The buffer source points at entry.data, which zip_close reads later, so the entries must stay
  // alive until write_zip has closed the archive.
  zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
  check(source != nullptr, archive, "zip source");
  zip_flags_t encoding = entry.utf8_name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
  zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, encoding);
  // A source the archive refused still belongs to the caller, so it is freed before check throws.
  if (index < 0) zip_source_free(source);
  check(index >= 0, archive, "add " + entry.name);
  auto i = static_cast<zip_uint64_t>(index);
  check(zip_set_file_compression(archive, i, entry.compression, 0) == 0, archive, "compression");
  check(zip_file_set_external_attributes(archive, i, 0, entry.host_system,
                                         entry.external_attributes) == 0,
        archive, "attributes");
  if (entry.encryption != ZIP_EM_NONE)
    check(zip_file_set_encryption(archive, i, entry.encryption, kPassword) == 0, archive,
          "encryption");
}

// Little-endian, as zip stores numbers: bytes 34 12 give 0x1234.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return u16(bytes, at) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

struct HeaderOffsets {
  std::size_t local;
  std::size_t central;
};

// Walks the central directory records for the one with that name.
HeaderOffsets find_entry(const std::string& bytes, const std::string& name) {
  // A central record is 46 fixed bytes followed by its name; offset 28 holds the name length and
  // 42 the local header's offset. The first exact match wins, so with duplicate names only the
  // first is ever found.
  constexpr std::string_view kCentral = "PK\x01\x02";
  for (std::size_t at = bytes.find(kCentral); at != std::string::npos;
       at = bytes.find(kCentral, at + 4)) {
    std::size_t name_length = u16(bytes, at + 28);
    if (bytes.compare(at + 46, name_length, name) == 0 && name_length == name.size())
      return {u32(bytes, at + 42), at};
  }
  throw std::runtime_error("no entry " + name);
}

// The writer flags every name that happens to be valid UTF-8, so the flag is taken off afterwards
// where the entry asks for an unflagged name.
void clear_utf8_flags(const std::filesystem::path& path,
                      const std::vector<ZipFixtureEntry>& entries) {
  constexpr std::uint8_t kUtf8Bit = 0x08;  // bit 11 of the flags, in their high byte
  std::string bytes = read_file(path);
  for (const auto& entry : entries) {
    if (entry.utf8_name) continue;
    HeaderOffsets at = find_entry(bytes, entry.name);
    // The flags sit at offset 6 of a local header and 8 of a central one, so their high bytes are
    // 7 and 9. Header bytes are outside the CRC, so the entry stays valid.
    bytes[at.local + 7] = static_cast<char>(bytes[at.local + 7] & ~kUtf8Bit);
    bytes[at.central + 9] = static_cast<char>(bytes[at.central + 9] & ~kUtf8Bit);
  }
  write_file(path, bytes);
}

void patch(const std::filesystem::path& path, const std::string& name,
           void (*change)(std::string& bytes, const HeaderOffsets& entry)) {
  std::string bytes = read_file(path);
  change(bytes, find_entry(bytes, name));
  write_file(path, bytes);
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (8 * k));
}

void append_le(std::string& bytes, std::uint64_t value, int size) {
  for (int k = 0; k < size; ++k) bytes.push_back(static_cast<char>(value >> (8 * k)));
}

// Bitwise CRC-32 as zip uses it: 0 - (crc & 1) is all ones only when the low bit is set, folding
// in the polynomial without a branch. An empty string gives 0.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::size_t end_record(const std::string& bytes) {
  std::size_t at = bytes.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos) throw std::runtime_error("no end record");
  return at;
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipFixtureEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed: " + std::to_string(error));
  try {
    for (const auto& entry : entries) add_entry(archive, entry);
  } catch (...) {
    zip_discard(archive);
    throw;
  }
  // The error text is taken before zip_discard releases the archive it belongs to.
  if (zip_close(archive) != 0) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close: " + message);
  }
  // Only after zip_close does the file exist to be patched.
  clear_utf8_flags(path, entries);
}

void write_empty_zip(const std::filesystem::path& path) {
  // Signature plus 18 zero bytes: no entries, an empty directory at offset 0, no comment.
  write_file(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

void corrupt_zip_crc(const std::filesystem::path& path, const std::string& name) {
  // The CRC sits at offset 14 of the local header and 16 of the central one; copies that matched
  // before still match after inversion, so only the check against the data fails.
  patch(path, name, [](std::string& bytes, const HeaderOffsets& entry) {
    for (std::size_t k = 0; k < 4; ++k) {
      bytes[entry.local + 14 + k] = static_cast<char>(~bytes[entry.local + 14 + k]);
      bytes[entry.central + 16 + k] = static_cast<char>(~bytes[entry.central + 16 + k]);
    }
  });
}

void corrupt_zip_data(const std::filesystem::path& path, const std::string& name) {
  patch(path, name, [](std::string& bytes, const HeaderOffsets& entry) {
    // The data begin after the 30-byte local header, its name (length at 26) and its extra field
    // (length at 28).
    std::size_t data =
        entry.local + 30 + u16(bytes, entry.local + 26) + u16(bytes, entry.local + 28);
    // Final block, block type 3: no inflater accepts it.
    bytes[data] = static_cast<char>(0xFF);
  });
}

void set_zip_sizes(const std::filesystem::path& path, const std::string& name,
                   const ZipSizes& sizes) {
  std::string bytes = read_file(path);
  HeaderOffsets at = find_entry(bytes, name);
  if (sizes.compressed) {
    put_u32(bytes, at.local + 18, *sizes.compressed);
    put_u32(bytes, at.central + 20, *sizes.compressed);
  }
  if (sizes.uncompressed) {
    put_u32(bytes, at.local + 22, *sizes.uncompressed);
    put_u32(bytes, at.central + 24, *sizes.uncompressed);
  }
  write_file(path, bytes);
}

void repeat_zip_record(const std::filesystem::path& path, const std::string& name, int times) {
  std::string bytes = read_file(path);
  HeaderOffsets at = find_entry(bytes, name);
  // 46 fixed bytes plus the name, extra and comment lengths at offsets 28, 30 and 32.
  const std::size_t length =
      46 + u16(bytes, at.central + 28) + u16(bytes, at.central + 30) + u16(bytes, at.central + 32);
  const std::string record = bytes.substr(at.central, length);
  for (int k = 1; k < times; ++k) bytes.insert(at.central + length, record);
  const std::size_t end = end_record(bytes);
  const auto added = static_cast<std::uint16_t>(times - 1);
  // The end record holds the entry count on this disk at 8 and the total at 10, and the directory
  // size at 12. For example, times 3 with a 60-byte record adds 2 to both counts and 120 to the
  // size. The offset at 16 stays right because the copies land after the directory's start.
  const auto count = static_cast<std::uint16_t>(u16(bytes, end + 10) + added);
  for (std::size_t field : {end + 8, end + 10}) {
    bytes[field] = static_cast<char>(count);
    bytes[field + 1] = static_cast<char>(count >> 8);
  }
  put_u32(bytes, end + 12, u32(bytes, end + 12) + static_cast<std::uint32_t>(length * added));
  write_file(path, bytes);
}

// Entries are stored uncompressed with the CRC computed here. Local headers go into out as the
// loop runs and central records into central, which is appended once every local offset is known.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries,
                   bool zip64) {
  constexpr std::uint32_t kMarked = 0xFFFFFFFF;
  std::string out, central;
  for (const auto& entry : entries) {
    const std::uint64_t offset = out.size();
    const std::uint32_t crc = crc32_of(entry.data);
    const std::uint64_t size = entry.data.size();
    out += "PK\x03\x04";
    append_le(out, 20, 2);
    append_le(out, entry.flags, 2);
    append_le(out, 0, 6);  // stored, no time or date
    append_le(out, crc, 4);
    append_le(out, size, 4);
    append_le(out, size, 4);
    append_le(out, entry.name.size(), 2);
    append_le(out, entry.extra.size(), 2);
    out += entry.name + entry.extra + entry.data;

    // Only the central record gets the ZIP64 field, ahead of the entry's own extra. Its 24 bytes
    // hold both sizes and the local offset, and the central fields below carry 0xFFFFFFFF to send
    // readers there; local headers keep their 32-bit sizes.
    std::string extra = entry.extra;
    if (zip64) {
      std::string field;
      append_le(field, 0x0001, 2);
      append_le(field, 24, 2);
      append_le(field, size, 8);
      append_le(field, size, 8);
      append_le(field, offset, 8);
      extra = field + extra;
    }
    central += "PK\x01\x02";
    append_le(central, ZIP_OPSYS_UNIX << 8 | 45, 2);
    append_le(central, zip64 ? 45 : 20, 2);
    append_le(central, entry.flags, 2);
    append_le(central, 0, 6);
    append_le(central, crc, 4);
    append_le(central, zip64 ? kMarked : size, 4);
    append_le(central, zip64 ? kMarked : size, 4);
    append_le(central, entry.name.size(), 2);
    append_le(central, extra.size(), 2);
    append_le(central, 0, 6);  // comment length, disk, internal attributes
    append_le(central, 0100644u << 16, 4);
    append_le(central, zip64 ? kMarked : offset, 4);
    central += entry.name + extra;
  }
  const std::uint64_t central_at = out.size();
  out += central;
  if (zip64) {
    // The ZIP64 end record, then a locator pointing back at it with one disk in total; 44 counts
    // the bytes after the size field.
    const std::uint64_t end64_at = out.size();
    out += "PK\x06\x06";
    append_le(out, 44, 8);  // the record's size after this field
    append_le(out, 45, 2);
    append_le(out, 45, 2);
    append_le(out, 0, 8);  // this disk, the directory's disk
    append_le(out, entries.size(), 8);
    append_le(out, entries.size(), 8);
    append_le(out, central.size(), 8);
    append_le(out, central_at, 8);
    out += "PK\x06\x07";
    append_le(out, 0, 4);
    append_le(out, end64_at, 8);
    append_le(out, 1, 4);
  }
  out += "PK\x05\x06";
  append_le(out, 0, 4);
  // With zip64 these fields hold all-ones markers so readers turn to the ZIP64 record.
  append_le(out, zip64 ? 0xFFFF : entries.size(), 2);
  append_le(out, zip64 ? 0xFFFF : entries.size(), 2);
  append_le(out, zip64 ? kMarked : central.size(), 4);
  append_le(out, zip64 ? kMarked : central_at, 4);
  append_le(out, 0, 2);
  write_file(path, out);
}

std::string unicode_path_extra(const std::string& raw_name, const std::string& unicode) {
  std::string field;
  // Field id, data length, version 1, the raw name's CRC-32, then the name; a 2-byte unicode name
  // gives length 7 and an 11-byte field.
  append_le(field, 0x7075, 2);
  append_le(field, 5 + unicode.size(), 2);
  field.push_back(1);
  append_le(field, crc32_of(raw_name), 4);
  return field + unicode;
}

}  // namespace vornhold::testing
