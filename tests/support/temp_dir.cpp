/*
 * Scoped test helpers for the file system and the environment. TempDir makes a fresh directory and
 * deletes it in its destructor. write_file and read_file move whole files as raw bytes, and EnvVar
 * restores one variable when it goes out of scope.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vornhold::testing {

TempDir::TempDir() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern string becomes the created path.
  std::string pattern = (std::filesystem::temp_directory_path() / "vornhold-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Every step reports through ec rather than throwing, so a destructor never throws and a failed
  // step just leaves the tree behind.
  std::error_code ec;
  // Tests make parts read-only on purpose; give write access back so the tree can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so the symlink check keeps the loop from changing permissions on
    // a linked directory's target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  // The iterator never visits the root itself, so its write access is restored here before
  // remove_all.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

EnvVar::EnvVar(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Whether the variable was set, and its value, is kept apart from an empty value, so the
  // destructor can restore or unset it exactly.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

EnvVar::~EnvVar() {
  if (saved_)
    setenv(name_.c_str(), saved_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace vornhold::testing
