#include "support/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace vornhold::support {
namespace {

struct Record {
  std::string first;
  std::string second;
};

// A writer that dies half-way through its update.
void half_write(Guarded<Record>& guarded) {
  try {
    auto record = guarded.lock();
    record->first = "new";
    throw std::runtime_error("failed mid-update");
  } catch (const std::runtime_error&) {
  }
}

TEST(Guarded, WriterLeavingByExceptionPoisonsForGood) {
  Guarded<Record> guarded(Record{"old", "old"});
  half_write(guarded);
  EXPECT_TRUE(guarded.poisoned());

  // The lock stays usable and the half-written value stays visible to whoever wants it.
  {
    auto record = guarded.lock();
    EXPECT_TRUE(record.poisoned());
    EXPECT_EQ(record->first, "new");
    EXPECT_EQ(record->second, "old");
    record->second = "new";
  }
  // A clean scope afterwards does not clear the mark, on this thread or another.
  bool seen_elsewhere = false;
  std::thread([&] { seen_elsewhere = guarded.lock().poisoned(); }).join();
  EXPECT_TRUE(seen_elsewhere);
  EXPECT_TRUE(guarded.poisoned());
}

TEST(Guarded, ExceptionHandledInsideTheScopeDoesNotPoison) {
  Guarded<Record> guarded;
  {
    auto record = guarded.lock();
    try {
      throw std::runtime_error("handled here");
    } catch (const std::runtime_error&) {
      record->first = "recovered";
    }
  }
  // An exception thrown after the scope ended is none of the lock's business.
  try {
    { auto record = guarded.lock(); }
    throw std::runtime_error("later");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.poisoned());
  EXPECT_EQ(guarded.lock()->first, "recovered");
}

}  // namespace
}  // namespace vornhold::support
