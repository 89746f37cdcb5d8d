#include "install/extract_steps.hpp"

#include <system_error>
#include <utility>

namespace vornhold::install {

namespace {

// Large enough that most files of a client go to disk in one write, and the inflater runs on
// long stretches of output.
constexpr std::size_t kBufferSize = 256 * 1024;
// Enough in flight for the writer never to wait on the reader while a run of small files goes
// by, and the memory stays the same whatever the archive holds.
constexpr std::size_t kBufferCount = 8;
constexpr std::size_t kMaxQueuedSteps = 4096;
// Each side wakes the other only once there is a good share of work for it (or before it waits
// itself): a wake-up for every small file would cost more than writing it.
constexpr std::size_t kWakeBuffers = kBufferCount / 2;
constexpr std::size_t kWakeSteps = 256;

}  // namespace

ExtractSteps::ExtractSteps(Apply apply) : apply_(std::move(apply)) {
  try {
    writer_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    // No thread to spare: each step is applied as it is given.
  }
  const std::size_t count = writer_.joinable() ? kBufferCount : 1;
  for (std::size_t i = 0; i < count; ++i) {
    buffers_.push_back(std::make_unique_for_overwrite<char[]>(kBufferSize));
    free_.push_back(buffers_.back().get());
  }
}

ExtractSteps::~ExtractSteps() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    given_all_ = true;
    failed_ = true;  // nothing still queued is applied once the extraction is abandoned
  }
  to_writer_.notify_one();
  writer_.join();
}

std::span<char> ExtractSteps::buffer() {
  std::unique_lock lock(mutex_);
  while (free_.empty() && !failed_) {
    if (writer_waiting_) to_writer_.notify_one();
    reader_waiting_ = true;
    to_reader_.wait(lock);
    reader_waiting_ = false;
  }
  if (failed_) return {};
  char* buffer = free_.back();
  free_.pop_back();
  return {buffer, kBufferSize};
}

void ExtractSteps::give_back(std::span<char> buffer) {
  if (buffer.data() != nullptr) release(buffer.data());
}

void ExtractSteps::release(char* buffer) {
  std::lock_guard lock(mutex_);
  free_.push_back(buffer);
  if (reader_waiting_ && free_.size() >= kWakeBuffers) to_reader_.notify_one();
}

Result<void> ExtractSteps::apply_guarded(const ExtractStep& step) {
  try {
    return apply_(step);
  } catch (...) {
    fault_ = std::current_exception();
    return fail("extraction fault");
  }
}

bool ExtractSteps::give(ExtractStep step) {
  if (!writer_.joinable()) {
    if (failed_) return false;
    auto applied = apply_guarded(step);
    if (step.kind == ExtractStep::Kind::data) give_back(step.data);
    if (!applied) {
      failed_ = true;
      outcome_ = std::move(applied);
    }
    return !failed_;
  }
  std::unique_lock lock(mutex_);
  while (queue_.size() >= kMaxQueuedSteps && !failed_) {
    if (writer_waiting_) to_writer_.notify_one();
    reader_waiting_ = true;
    to_reader_.wait(lock);
    reader_waiting_ = false;
  }
  if (failed_) return false;
  if (step.kind == ExtractStep::Kind::data) ++queued_data_;
  queue_.push_back(std::move(step));
  if (writer_waiting_ && (queued_data_ >= kWakeBuffers || queue_.size() >= kWakeSteps))
    to_writer_.notify_one();
  return true;
}

void ExtractSteps::work() {
  std::deque<ExtractStep> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      while (queue_.empty() && !given_all_) {
        if (reader_waiting_) to_reader_.notify_one();
        writer_waiting_ = true;
        to_writer_.wait(lock);
        writer_waiting_ = false;
      }
      if (queue_.empty() || failed_) return;
      batch.swap(queue_);
      queued_data_ = 0;
      if (reader_waiting_) to_reader_.notify_one();
    }
    for (ExtractStep& step : batch) {
      auto applied = apply_guarded(step);
      if (step.kind == ExtractStep::Kind::data) release(step.data.data());
      if (!applied) {
        std::lock_guard lock(mutex_);
        failed_ = true;
        outcome_ = std::move(applied);
        queue_.clear();
        to_reader_.notify_one();
        return;
      }
    }
    batch.clear();
  }
}

Result<void> ExtractSteps::finish() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      given_all_ = true;
    }
    to_writer_.notify_one();
    writer_.join();
  }
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  return outcome_;
}

}  // namespace vornhold::install
