// An extraction in two halves: reading the archive (inflating and checking its data) gives steps,
// and applying them to the disk (creating directories and files, writing data) takes them, in the
// archive's order. Readers work in lanes, reader k taking entries k, k + lanes, k + 2 × lanes and
// so on, each on a thread of its own, while the calling thread applies the steps entry by entry,
// from lane to lane in turn: inflating the next entries overlaps writing the last. The outcome is
// that of reading and writing one entry after the other: the first step that fails ends the
// extraction with its message, and no step after it is applied.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace vornhold::install {

struct ExtractStep {
  enum class Kind {
    directory,     // `text`: the directory's path, relative to the destination
    file,          // `text`: the file's path; the file then takes the data steps up to file_end
    data,          // `data`: the file's next bytes, in a buffer of the lane
    file_end,      // the file is complete; `mode`: the mode to give it, if any
    failure,       // `text`: the message the extraction ends with
    read_failure,  // `text`: why the open file's data could not be read
    entry_end,     // the entry's steps are all given: the next entry comes from the next lane
  };
  Kind kind = Kind::entry_end;
  std::string text;
  std::span<char> data;
  std::optional<mode_t> mode;

  static ExtractStep of(Kind kind, std::string text = {}) {
    ExtractStep step;
    step.kind = kind;
    step.text = std::move(text);
    return step;
  }
  static ExtractStep bytes(std::span<char> data) {
    ExtractStep step;
    step.kind = Kind::data;
    step.data = data;
    return step;
  }
  static ExtractStep end_of_file(std::optional<mode_t> mode) {
    ExtractStep step;
    step.kind = Kind::file_end;
    step.mode = mode;
    return step;
  }
};

class ExtractSteps {
 public:
  using Apply = std::function<Result<void>(const ExtractStep&)>;

  // Steps of `lanes` readers, applied by write(). With `at_once`, there is one lane and each
  // step is applied as it is given, on the reader's thread: for when no thread can be had.
  ExtractSteps(Apply apply, std::size_t lanes, bool at_once = false);
  ExtractSteps(const ExtractSteps&) = delete;
  ExtractSteps& operator=(const ExtractSteps&) = delete;

  // The readers' side, each lane from its own thread.
  //
  // A buffer to read data into, waiting for one of the lane's to come free; empty once the
  // extraction has stopped.
  std::span<char> buffer(std::size_t lane);
  // A buffer from buffer() that was not handed over with a data step.
  void give_back(std::size_t lane, std::span<char> buffer);
  // Hands the step over; false once the extraction has stopped, when nothing more is applied.
  bool give(std::size_t lane, ExtractStep step);
  // The lane gives no more steps.
  void done(std::size_t lane);

  // The writer's side. Applies the steps, entry by entry, until an entry's lane is done without
  // giving it (the archive has no more entries), a step fails, or stop() is called. Gives the
  // first failure. Each step given at once was applied already; then this gives the outcome.
  Result<void> write();
  // Ends the extraction: readers get no more buffers and hand over nothing more.
  void stop();

 private:
  struct Lane {
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<char*> free;
    std::deque<ExtractStep> queue;
    std::size_t queued_data = 0;  // data steps in the queue
    bool done = false;
    bool reader_waiting = false;
    std::condition_variable to_reader;
  };
  static constexpr std::size_t kNoLane = std::numeric_limits<std::size_t>::max();

  void release(Lane& lane, char* buffer);
  Result<void> apply_at_once(const ExtractStep& step);
  // The next steps of the lane for the writer; empty once the lane is done or stopped.
  std::deque<ExtractStep> take(std::size_t lane);

  Apply apply_;
  bool at_once_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::mutex mutex_;
  std::condition_variable to_writer_;
  std::size_t writer_waiting_on_ = kNoLane;
  bool stopped_ = false;
  Result<void> outcome_;  // of the steps applied at once
};

}  // namespace vornhold::install
