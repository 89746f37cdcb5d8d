#include "install/extract_steps.hpp"

namespace vornhold::install {

namespace {

// Large enough that most files of a client go to disk in one write, and the inflater runs on
// long stretches of output.
constexpr std::size_t kBufferSize = 256 * 1024;
// Enough in flight for the writer never to wait on a lane while a run of small files goes by;
// the memory stays the same whatever the archive holds.
constexpr std::size_t kBuffersPerLane = 8;
constexpr std::size_t kMaxQueuedSteps = 4096;
// Each side wakes the other only once there is a good share of work for it (or before it waits
// itself): a wake-up for every small file would cost more than writing it.
constexpr std::size_t kWakeBuffers = kBuffersPerLane / 2;
constexpr std::size_t kWakeSteps = 256;

}  // namespace

ExtractSteps::ExtractSteps(Apply apply, std::size_t lanes, bool at_once)
    : apply_(std::move(apply)), at_once_(at_once) {
  if (at_once_ || lanes == 0) lanes = 1;
  for (std::size_t i = 0; i < lanes; ++i) {
    auto lane = std::make_unique<Lane>();
    const std::size_t count = at_once_ ? 1 : kBuffersPerLane;
    for (std::size_t k = 0; k < count; ++k) {
      lane->buffers.push_back(std::make_unique_for_overwrite<char[]>(kBufferSize));
      lane->free.push_back(lane->buffers.back().get());
    }
    lanes_.push_back(std::move(lane));
  }
}

std::span<char> ExtractSteps::buffer(std::size_t index) {
  Lane& lane = *lanes_[index];
  std::unique_lock lock(mutex_);
  while (lane.free.empty() && !stopped_) {
    if (writer_waiting_on_ == index) to_writer_.notify_one();
    lane.reader_waiting = true;
    lane.to_reader.wait(lock);
    lane.reader_waiting = false;
  }
  if (stopped_) return {};
  char* buffer = lane.free.back();
  lane.free.pop_back();
  return {buffer, kBufferSize};
}

void ExtractSteps::give_back(std::size_t index, std::span<char> buffer) {
  if (buffer.data() != nullptr) release(*lanes_[index], buffer.data());
}

void ExtractSteps::release(Lane& lane, char* buffer) {
  std::lock_guard lock(mutex_);
  lane.free.push_back(buffer);
  if (lane.reader_waiting && (lane.free.size() >= kWakeBuffers || lane.queue.empty()))
    lane.to_reader.notify_one();
}

Result<void> ExtractSteps::apply_at_once(const ExtractStep& step) {
  if (stopped_) return fail("stopped");
  auto applied = apply_(step);
  if (step.kind == ExtractStep::Kind::data) give_back(0, step.data);
  if (!applied) {
    stopped_ = true;
    outcome_ = applied;
  }
  return applied;
}

bool ExtractSteps::give(std::size_t index, ExtractStep step) {
  if (at_once_) return apply_at_once(step).has_value();
  Lane& lane = *lanes_[index];
  std::unique_lock lock(mutex_);
  while (lane.queue.size() >= kMaxQueuedSteps && !stopped_) {
    if (writer_waiting_on_ == index) to_writer_.notify_one();
    lane.reader_waiting = true;
    lane.to_reader.wait(lock);
    lane.reader_waiting = false;
  }
  if (stopped_) return false;
  if (step.kind == ExtractStep::Kind::data) ++lane.queued_data;
  lane.queue.push_back(std::move(step));
  if (writer_waiting_on_ == index &&
      (lane.queued_data >= kWakeBuffers || lane.queue.size() >= kWakeSteps))
    to_writer_.notify_one();
  return true;
}

void ExtractSteps::done(std::size_t index) {
  if (at_once_) return;
  std::lock_guard lock(mutex_);
  lanes_[index]->done = true;
  if (writer_waiting_on_ == index) to_writer_.notify_one();
}

void ExtractSteps::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  for (auto& lane : lanes_) lane->to_reader.notify_all();
  to_writer_.notify_all();
}

std::deque<ExtractStep> ExtractSteps::take(std::size_t index) {
  Lane& lane = *lanes_[index];
  std::unique_lock lock(mutex_);
  while (lane.queue.empty() && !lane.done && !stopped_) {
    // A reader waiting for buffers of its own must never be left waiting by a writer that waits.
    for (auto& other : lanes_)
      if (other->reader_waiting) other->to_reader.notify_one();
    writer_waiting_on_ = index;
    to_writer_.wait(lock);
    writer_waiting_on_ = kNoLane;
  }
  std::deque<ExtractStep> steps;
  if (stopped_) return steps;
  steps.swap(lane.queue);
  lane.queued_data = 0;
  if (lane.reader_waiting) lane.to_reader.notify_one();
  return steps;
}

Result<void> ExtractSteps::write() {
  if (at_once_) return outcome_;
  std::vector<std::deque<ExtractStep>> taken(lanes_.size());
  for (std::size_t index = 0;;) {
    std::deque<ExtractStep>& steps = taken[index];
    if (steps.empty()) steps = take(index);
    // The entry's lane has nothing more: every entry has been applied.
    if (steps.empty()) return {};
    ExtractStep step = std::move(steps.front());
    steps.pop_front();
    if (step.kind == ExtractStep::Kind::entry_end) {
      index = (index + 1) % lanes_.size();
      continue;
    }
    auto applied = apply_(step);
    if (step.kind == ExtractStep::Kind::data) release(*lanes_[index], step.data.data());
    if (!applied) {
      stop();
      return applied;
    }
  }
}

}  // namespace vornhold::install
