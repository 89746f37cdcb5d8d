// Whether the installed client tree must be extracted again. Older extractions kept archive names
// with backslashes as single file names, and a Windows client without its "assets" folder cannot
// start; both trees are repaired by installing the same version again.
#pragma once

#include <filesystem>

namespace vornhold::platform {

// True when some entry anywhere below `dir` has a backslash in its name. Directories reached
// through symbolic links are searched too when the link leads to a place inside `dir`, each at most
// once, so a link cycle ends the walk instead of looping; a link that leads out of the tree is not
// followed, and a directory that cannot be listed counts as holding no such name.
bool has_backslash_names(const std::filesystem::path& dir);

// True when the client tree holds a backslash name, or its executable ends in ".exe" (lower case)
// while "assets" in the client directory is not a directory. Every failure answers false.
bool client_tree_needs_repair();

}  // namespace vornhold::platform
