// The extraction reads its entries on threads of its own. A reader thread that cannot be started,
// whichever it is and however the start fails, must cost only the overlap: the archive is then
// read on the calling thread and the tree comes out whole.
#include "extraction_fixture.hpp"
#include "support/in_child.hpp"
#include "support/thread_start.hpp"

namespace vornhold::testing {
namespace {

using support::RefusedThreadStarts;
using support::ThreadStartFault;

using ZipThreadStart = ExtractionTest<>;

// Enough data that a lane goes through all of its buffers before the writer takes any.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string data;
  data.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245 + 12345;
    data.push_back(static_cast<char>(seed >> 16));
  }
  return data;
}

TEST_F(ZipThreadStart, ARefusedReaderStartStillExtractsTheWholeTree) {
  const std::string big = noise(3 << 20, 1);
  const std::string other = noise(700000, 2);
  write_zip(archive(), {{.name = "bin/"},
                        {.name = "bin/game.exe", .data = big},
                        {.name = "readme.txt", .data = "read me"},
                        {.name = "data/one.pak", .data = other},
                        {.name = "data/two.pak", .data = "two", .compression = ZIP_CM_STORE},
                        {.name = "z", .data = "last"}});
  const std::set<std::string> whole = {"bin/",  "bin/game.exe=" + big,   "readme.txt=read me",
                                       "data/", "data/one.pak=" + other, "data/two.pak=two",
                                       "z=last"};
  const struct {
    const char* name;
    std::size_t after;  // starts that go ahead first
    std::size_t count;  // starts refused then
  } cases[] = {
      {"the first reader", 0, 1},
      {"the second reader, with the first one running", 1, 1},
  };
  for (const auto fault : {ThreadStartFault::no_memory, ThreadStartFault::no_thread}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (fault == ThreadStartFault::no_memory ? ", no memory" : ", no thread"));
      std::filesystem::remove_all(destination());
      std::filesystem::create_directory(destination());
      EXPECT_EQ(in_child([&] {
                  RefusedThreadStarts refused(c.count, fault, c.after);
                  const std::string outcome = message_of(extract());
                  return refused.pending() == 0 ? outcome : "a start was never tried";
                }),
                "(success)");
      EXPECT_EQ(tree_summary(tree_below(destination())), tree_summary(whole));
    }
  }
}

}  // namespace
}  // namespace vornhold::testing
