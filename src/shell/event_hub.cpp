/*
 * Gathers events from any thread into at most one pending payload per event name and hands them to
 * the page on the main thread through the attached Deliver. emit stores the payload under the
 * mutex and posts one flush. flush sends every pending payload whose previous delivery has been
 * taken. The taken callback lowers in_flight and schedules again if a newer payload is waiting.
 * slots_, attached_ and scheduled_ are shared by all threads under mutex_.
 */
#include "shell/event_hub.hpp"

#include <utility>
#include <vector>

#include "shell/main_thread.hpp"

namespace vornhold::shell {

void EventHub::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (!attached_) return;
  auto slot = slots_.find(event);
  if (slot == slots_.end() || slot->second.listeners == 0) return;
  // An older payload still waiting is replaced: only the newest state matters to the page.
  slot->second.pending = std::move(payload_json);
  // While a delivery is in flight nothing is scheduled, because taken() schedules once the page
  // takes it. With 49% in flight, emitting 50%, 51% and 52% leaves only 52% to send.
  if (slot->second.in_flight == 0) schedule_locked();
}

void EventHub::schedule_locked() {
  // One posted flush serves every emit made before it runs, however many arrive.
  if (scheduled_) return;
  scheduled_ = true;
  post_to_main([self = shared_from_this()] { self->flush(); });
}

void EventHub::flush() { deliver(false); }

void EventHub::deliver_pending() { deliver(true); }

void EventHub::deliver(bool also_in_flight) {
  std::vector<std::pair<std::string, std::string>> ready;
  {
    std::lock_guard lock(mutex_);
    // Only the posted flush clears the flag. deliver_pending leaves it set because a flush may
    // still be queued.
    if (!also_in_flight) scheduled_ = false;
    if (!attached_) return;
    for (auto& [event, slot] : slots_) {
      if (!slot.pending || (slot.in_flight > 0 && !also_in_flight)) continue;
      ready.emplace_back(event, std::move(*slot.pending));
      slot.pending.reset();
      ++slot.in_flight;
    }
  }
  // Called outside the lock so that a Deliver which calls taken at once does not block on mutex_.
  // The callback's shared pointer keeps the hub alive until taken runs.
  for (auto& [event, payload] : ready)
    deliver_(event, payload, [self = shared_from_this(), event] { self->taken(event); });
}

void EventHub::taken(const std::string& event) {
  std::lock_guard lock(mutex_);
  auto slot = slots_.find(event);
  if (slot == slots_.end()) return;
  // The guard keeps in_flight from going below zero.
  if (slot->second.in_flight > 0) --slot->second.in_flight;
  if (attached_ && slot->second.in_flight == 0 && slot->second.pending) schedule_locked();
}

void EventHub::attach(Deliver deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
  attached_ = true;
}

void EventHub::detach() {
  std::lock_guard lock(mutex_);
  attached_ = false;
  deliver_ = nullptr;
  forget_locked();
}

void EventHub::listen(const std::string& event) {
  std::lock_guard lock(mutex_);
  // Listeners are counted, so two listen calls need two unlisten calls before events are dropped.
  ++slots_[event].listeners;
}

void EventHub::unlisten(const std::string& event) {
  std::lock_guard lock(mutex_);
  auto slot = slots_.find(event);
  if (slot == slots_.end() || slot->second.listeners == 0) return;
  if (--slot->second.listeners == 0) slot->second.pending.reset();
}

void EventHub::forget_listeners() {
  std::lock_guard lock(mutex_);
  forget_locked();
}

// A delivery still in flight keeps its mark: its completion clears it, whatever page it reached.
void EventHub::forget_locked() {
  for (auto& [event, slot] : slots_) {
    slot.listeners = 0;
    slot.pending.reset();
  }
}

}  // namespace vornhold::shell
