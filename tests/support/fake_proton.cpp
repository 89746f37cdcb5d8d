#include "support/fake_proton.hpp"

#include <sys/stat.h>

#include <string_view>

#include "support/temp_dir.hpp"

namespace vornhold::testing {

namespace {

// A trailing NUL adds no empty last part, because the loop stops once start reaches the size.
// Adjacent NULs keep an empty argument: "a\0\0b\0" gives "a", "", "b". Empty input gives no parts.
std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    parts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// The script writes the env file before renaming the args file into place, and numbering keys on
// args files. A visible call-N.args therefore means both files are complete. The started file also
// appears by rename, so a reader never sees a partial pid. Exit 64 means a bad usage, 65 a missing
// STEAM_COMPAT_DATA_PATH, 66 a prefix that could not be made.
std::string fake_proton_script() {
  return R"SH(#!/bin/sh
# Stand-in for Proton: proton run PROGRAM ARGS...
if [ -n "${FAKE_PROTON_STARTED:-}" ]; then
  echo $$ > "$FAKE_PROTON_STARTED.tmp" && mv "$FAKE_PROTON_STARTED.tmp" "$FAKE_PROTON_STARTED"
fi
if [ -n "${FAKE_PROTON_RECORD:-}" ]; then
  mkdir -p "$FAKE_PROTON_RECORD"
  n=1
  while [ -e "$FAKE_PROTON_RECORD/call-$n.args" ]; do n=$((n + 1)); done
  env -0 > "$FAKE_PROTON_RECORD/call-$n.env"
  : > "$FAKE_PROTON_RECORD/call-$n.args.tmp"
  if [ $# -gt 0 ]; then printf '%s\0' "$@" > "$FAKE_PROTON_RECORD/call-$n.args.tmp"; fi
  mv "$FAKE_PROTON_RECORD/call-$n.args.tmp" "$FAKE_PROTON_RECORD/call-$n.args"
fi
printf 'fake proton: %s\n' "$*"
echo "fake proton: on standard error" >&2
if [ "${1:-}" != run ] || [ $# -lt 2 ]; then
  echo "usage: proton run PROGRAM [ARGS...]" >&2
  exit 64
fi
if [ -z "${STEAM_COMPAT_DATA_PATH:-}" ]; then
  echo "STEAM_COMPAT_DATA_PATH is not set" >&2
  exit 65
fi
if [ -n "${FAKE_PROTON_DELAY:-}" ]; then sleep "$FAKE_PROTON_DELAY"; fi
if [ "${FAKE_PROTON_HANG:-}" = 1 ]; then exec sleep 3600; fi
if [ "${FAKE_PROTON_HANG:-}" = prefix ]; then mkdir -p "$STEAM_COMPAT_DATA_PATH/pfx"; fi
if [ "${FAKE_PROTON_HANG:-}" = children ] || [ "${FAKE_PROTON_HANG:-}" = prefix ]; then
  sleep 3600 &
  echo $! > "$FAKE_PROTON_STARTED.child"
  wait
fi
if [ -n "${FAKE_PROTON_SIGNAL:-}" ]; then kill -s "$FAKE_PROTON_SIGNAL" $$; fi
if [ -n "${FAKE_PROTON_EXIT:-}" ] && [ "$FAKE_PROTON_EXIT" != 0 ]; then exit "$FAKE_PROTON_EXIT"; fi
mkdir -p "$STEAM_COMPAT_DATA_PATH/pfx" || exit 66
[ -f "$STEAM_COMPAT_DATA_PATH/version" ] || echo "fake-proton-1" > "$STEAM_COMPAT_DATA_PATH/version"
exit 0
)SH";
}

void write_fake_proton(const std::filesystem::path& runtime_dir) {
  const std::filesystem::path proton = runtime_dir / "proton";
  write_file(proton, fake_proton_script());
  ::chmod(proton.c_str(), 0755);
}

std::vector<ProtonCall> recorded_proton_calls(const std::filesystem::path& record_dir) {
  std::vector<ProtonCall> calls;
  for (int n = 1;; ++n) {
    const std::filesystem::path args = record_dir / ("call-" + std::to_string(n) + ".args");
    // Reading stops at the first number without an args file, so calls after a gap are not
    // returned.
    if (!std::filesystem::exists(args)) return calls;
    ProtonCall call;
    call.args = split_nul(read_file(args));
    for (const std::string& entry :
         split_nul(read_file(record_dir / ("call-" + std::to_string(n) + ".env")))) {
      const std::size_t eq = entry.find('=');
      // Entries without '=' are skipped. The split is at the first '=', so values may contain '='.
      // emplace keeps the first of duplicate names.
      if (eq != std::string::npos) call.env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    calls.push_back(std::move(call));
  }
}

}  // namespace vornhold::testing
