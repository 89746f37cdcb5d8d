// Turns the verified client archive into the installed client tree. The old tree is never
// overwritten in place: the archive is extracted beside it, swapped in by renames, and the old
// tree comes back when the swap fails. Then the version file and the install record are written.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "lib/install_meta.hpp"
#include "manifest/manifest.hpp"
#include "support/result.hpp"

namespace vornhold::install {

// Installs the archive as the client directory, with the manifest's client version and the
// payload's declared executable recorded under `platform`. `archive` is the verified archive,
// open for reading: it is read through that descriptor (which stays the caller's), so what is
// installed is the file that was verified, whatever its name leads to by now. `checkpoint`, when
// given, is called with the name of each step just reached ("client staged", "client backed
// up"); tests stop the process there.
Result<void> install_client_archive(
    int archive, const manifest::Manifest& manifest, const manifest::ClientPayload& payload,
    std::string_view platform, const std::function<void(std::string_view step)>& checkpoint = {});

// When the staging directory holds exactly one folder and the executable lies inside it, moves
// that folder's children up into the staging directory and removes the emptied folder.
Result<void> hoist_single_root(const std::filesystem::path& staging, std::string_view executable);

// "version.txt" in the client directory, rewritten whole.
Result<void> write_version_file(std::string_view version);

// "install.json" in the client directory, rewritten whole.
Result<void> write_install_meta(const lib::InstallMeta& meta);

}  // namespace vornhold::install
