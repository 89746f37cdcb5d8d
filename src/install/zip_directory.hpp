// Reading a zip archive's central directory: the end records (ZIP64 ones included) and every
// central-directory record, checked against the archive's size before any entry is opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "install/zip_reader.hpp"
#include "support/result.hpp"

namespace vornhold::install {

// The reader's texts for a damaged or unusable archive.
std::string invalid_archive(const std::string& reason);
std::string unsupported_archive(const std::string& reason);
std::string inconsistent_archive();
std::string io_error();

// Little-endian fields at an offset of a byte run that the caller has bounds-checked.
std::uint16_t le16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint64_t le64(std::span<const std::uint8_t> bytes, std::size_t at);

// The records of the archive behind `fd` (`size` bytes), in central-directory order.
Result<std::vector<ZipRecord>> read_central_directory(int fd, std::uint64_t size);

}  // namespace vornhold::install
