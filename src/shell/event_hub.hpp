// Events from backend tasks to the page. A download sends one event per received chunk, far more
// than a page can draw, so each event name keeps only its latest undelivered payload: the window
// gets the newest state and never a backlog. An event name is delivered again only after the page
// has taken the previous one, except before a reply: a command's reply must never overtake an
// event that its task sent earlier, so the shell delivers every pending event first.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_handle.hpp"

namespace vornhold::shell {

class EventHub : public lib::AppHandle, public std::enable_shared_from_this<EventHub> {
 public:
  // Hands one event to the page on the main thread; calls `taken` (on the main thread) once the
  // page has run its listeners, or the delivery failed.
  using Deliver = std::function<void(const std::string& event, const std::string& payload,
                                     std::function<void()> taken)>;

  // Safe from any thread. Dropped when no page is attached or nobody listens to `event`.
  void emit(std::string_view event, std::string payload_json) override;

  // The rest run on the main thread.
  void attach(Deliver deliver);
  void detach();  // the window is gone: pending events are dropped, later ones too
  void listen(const std::string& event);
  void unlisten(const std::string& event);
  void forget_listeners();  // a new document replaced the page and its listeners
  // Hands every pending event to the page now, also those whose previous delivery the page has not
  // yet taken. Deliveries reach the page in the order they are made, so whatever is delivered next
  // (a reply) finds these events already handled.
  void deliver_pending();

 private:
  struct Slot {
    int listeners = 0;
    std::optional<std::string> pending;
    int in_flight = 0;  // deliveries the page has not yet taken
  };
  void schedule_locked();
  void forget_locked();
  void flush();
  void deliver(bool also_in_flight);
  void taken(const std::string& event);

  std::mutex mutex_;
  std::map<std::string, Slot, std::less<>> slots_;
  Deliver deliver_;  // main thread only
  bool attached_ = false;
  bool scheduled_ = false;
};

}  // namespace vornhold::shell
