// An extraction in two halves: reading the archive (inflating and checking its data) gives steps,
// and applying them to the disk (creating directories and files, writing data) takes them, always
// in the order they were given. The halves run on two threads when a second one can be had, so
// that inflating the next data overlaps writing the last; the outcome is the same either way:
// the first step that fails ends the extraction with its message, and no step after it is
// applied.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace vornhold::install {

struct ExtractStep {
  enum class Kind {
    directory,     // `text`: the directory's path, relative to the destination
    file,          // `text`: the file's path; the file then takes the data steps up to file_end
    data,          // `data`: the file's next bytes, in a buffer of the channel
    file_end,      // the file is complete; `mode`: the mode to give it, if any
    failure,       // `text`: the message the extraction ends with
    read_failure,  // `text`: why the open file's data could not be read
  };
  Kind kind = Kind::failure;
  std::string text;
  std::span<char> data;
  std::optional<mode_t> mode;

  static ExtractStep of(Kind kind, std::string text) {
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

  // Steps are applied by `apply`, on a thread of its own when one can be started.
  explicit ExtractSteps(Apply apply);
  ~ExtractSteps();
  ExtractSteps(const ExtractSteps&) = delete;
  ExtractSteps& operator=(const ExtractSteps&) = delete;

  // A buffer to read data into, waiting for one to come free; empty once a step has failed.
  std::span<char> buffer();
  // A buffer from buffer() that was not handed over with a data step.
  void give_back(std::span<char> buffer);
  // Hands the step over; false once a step has failed, when nothing more will be applied.
  bool give(ExtractStep step);
  // Waits until every step given has been applied (or one failed) and gives the outcome. A fault
  // thrown while a step was applied is thrown again here, on the caller's thread.
  Result<void> finish();

 private:
  void work();
  Result<void> apply_guarded(const ExtractStep& step);
  void release(char* buffer);

  Apply apply_;
  std::vector<std::unique_ptr<char[]>> buffers_;

  std::mutex mutex_;
  std::condition_variable to_writer_;
  std::condition_variable to_reader_;
  std::deque<ExtractStep> queue_;
  std::vector<char*> free_;
  std::size_t queued_data_ = 0;  // data steps in the queue
  bool writer_waiting_ = false;
  bool reader_waiting_ = false;
  bool given_all_ = false;
  bool failed_ = false;
  Result<void> outcome_;
  std::exception_ptr fault_;
  std::thread writer_;
};

}  // namespace vornhold::install
