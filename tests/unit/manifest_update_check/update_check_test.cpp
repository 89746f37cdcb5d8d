/*
 * Tests rfc3339_utc, which formats a system_clock time as UTC text ending in +00:00, and
 * update_check_json, whose output is compared as text after json::write.
 */
#include "manifest/update_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "manifest/rfc3339.hpp"

namespace vornhold::manifest {
namespace {

using namespace std::chrono;

// The fraction is left out when it is zero; otherwise it is written in groups of three digits,
// using the shortest group that is exact. So 120ms gives .120, not .12, 120500us needs six digits
// (.120500), and 1ns needs all nine.
TEST(Rfc3339Utc, FractionHasTheFewestExactDigits) {
  const sys_seconds base = sys_days{2026y / December / 14} + 16h + 5min + 9s;
  const struct {
    nanoseconds sub_second;
    std::string text;
  } cases[] = {
      {0ns, "2026-12-14T16:05:09+00:00"},
      {120ms, "2026-12-14T16:05:09.120+00:00"},
      {1ms, "2026-12-14T16:05:09.001+00:00"},
      {120500us, "2026-12-14T16:05:09.120500+00:00"},
      {1us, "2026-12-14T16:05:09.000001+00:00"},
      {1ns, "2026-12-14T16:05:09.000000001+00:00"},
      {999999999ns, "2026-12-14T16:05:09.999999999+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(base + c.sub_second)), c.text);
}

// Single-digit fields are padded to two digits, and the epoch itself formats with no fraction.
TEST(Rfc3339Utc, DateAndTimeZeroPadded) {
  EXPECT_EQ(rfc3339_utc(system_clock::time_point(sys_days{2031y / January / 2} + 3h + 4min + 5s)),
            "2031-01-02T03:04:05+00:00");
  EXPECT_EQ(rfc3339_utc(system_clock::time_point(sys_days{1970y / January / 1})),
            "1970-01-01T00:00:00+00:00");
}

// The four members the log line is written from come first, in its order; what PLAY would
// download follows them.
TEST(UpdateCheckJson, MembersInOrderWithNullForAbsent) {
  using lib::ClientDownload;
  using lib::RuntimeDownload;
  // UpdateCheck is built positionally: the launcher update flag, the client update flag, the
  // target launcher and client versions, then the client and runtime download kinds. When those
  // kinds are left out, both downloads are written as null.
  const struct {
    lib::UpdateCheck check;
    std::string text;
  } cases[] = {
      {{true, false, "0.2.0", std::nullopt},
       R"({"launcher_update_available":true,"client_update_available":false,)"
       R"("target_launcher_version":"0.2.0","target_client_version":null,)"
       R"("client_download":null,"runtime_download":null})"},
      {{false, true, std::nullopt, "1.4.0", {ClientDownload::update, RuntimeDownload::missing}},
       R"({"launcher_update_available":false,"client_update_available":true,)"
       R"("target_launcher_version":null,"target_client_version":"1.4.0",)"
       R"("client_download":"update","runtime_download":"missing"})"},
      {{false, true, "0.1.9", "1.4.0", {ClientDownload::repair, RuntimeDownload::update}},
       R"({"launcher_update_available":false,"client_update_available":true,)"
       R"("target_launcher_version":"0.1.9","target_client_version":"1.4.0",)"
       R"("client_download":"repair","runtime_download":"update"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(update_check_json(c.check)), c.text);
}

}  // namespace
}  // namespace vornhold::manifest
