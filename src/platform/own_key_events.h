#pragma once
// The key events this program types itself (the paste's keys). On X11 they come back to every
// reader of the session's keys looking like the user's, from the same device as any other
// program's synthetic keys, so the paste notes each one here before it goes out and each reader
// skips exactly those. Noted on the paste's thread, taken on the readers' own.
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace app_lib::platform {

class OwnKeyEvents {
 public:
  using Clock = std::chrono::steady_clock;
  // A noted event that has not reached a reader within this long never will (the display server
  // dropped it); it is forgotten then, so that it cannot hide a later key of the user's.
  static constexpr std::chrono::milliseconds kLifetime{2000};

  // A reader is given every event noted after it was added, each once.
  std::size_t add_reader();
  // `code`: the backend's own key number (an X key code).
  void note(unsigned int code, bool pressed, Clock::time_point at = Clock::now());
  // Whether the reader's event is one this program typed: the oldest such note not yet taken by
  // this reader. It is taken then.
  bool take(std::size_t reader, unsigned int code, bool pressed, Clock::time_point now = Clock::now());

 private:
  struct Note {
    unsigned int code;
    bool pressed;
    Clock::time_point at;
  };
  static void forget_expired(std::deque<Note>& notes, Clock::time_point now);
  std::mutex mutex_;
  std::vector<std::deque<Note>> pending_;  // per reader, oldest first
};

}  // namespace app_lib::platform
