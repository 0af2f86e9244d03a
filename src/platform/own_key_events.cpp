/*
 * Gives each present reader its own queue of typed keys, emptied by take() on a match or by
 * retire() once a closed span has been read past. mutex_ guards the data; telling_, taken before
 * it, is held across the callbacks, so a callback that calls remove_reader() or close_span() would
 * deadlock.
 */
#include "platform/own_key_events.h"

#include <algorithm>

namespace app_lib::platform {

std::size_t OwnKeyEvents::add_reader(SpanClosed span_closed) {
  std::lock_guard lock(mutex_);
  readers_.push_back({{}, std::move(span_closed), true});
  return readers_.size() - 1;
}

void OwnKeyEvents::remove_reader(std::size_t reader) {
  std::lock_guard telling(telling_);
  std::lock_guard lock(mutex_);
  if (reader >= readers_.size()) return;
  // Blanked, not erased: reader numbers are indexes, so erasing would shift those after it.
  readers_[reader] = {};
}

void OwnKeyEvents::note(unsigned int code, bool pressed) {
  std::lock_guard lock(mutex_);
  // With closes_ at 2 the note gets span 3, which the next close makes current.
  for (auto& reader : readers_)
    if (reader.present) reader.notes.push_back({code, pressed, closes_ + 1});
}

void OwnKeyEvents::close_span() {
  std::lock_guard telling(telling_);
  {
    std::lock_guard lock(mutex_);
    ++closes_;
    if (frozen_) {
      // Several closes while frozen need one flag: the later telling carries the newest mark, and
      // retire() drops every span up to it.
      close_untold_ = true;
      return;
    }
  }
  tell_readers();
}

void OwnKeyEvents::keyboard_frozen(bool frozen) {
  std::lock_guard telling(telling_);
  {
    std::lock_guard lock(mutex_);
    frozen_ = frozen;
    if (frozen || !close_untold_) return;
    close_untold_ = false;
  }
  tell_readers();
}

void OwnKeyEvents::tell_readers() {
  std::vector<std::pair<std::size_t, SpanClosed>> tell;
  std::uint64_t mark = 0;
  {
    std::lock_guard lock(mutex_);
    mark = closes_;
    for (std::size_t i = 0; i < readers_.size(); ++i)
      if (readers_[i].span_closed) tell.emplace_back(i, readers_[i].span_closed);
  }
  // Outside the list's lock: a reader may take its notes meanwhile.
  for (auto& [reader, told] : tell) told(reader, mark);
}

bool OwnKeyEvents::take(std::size_t reader, unsigned int code, bool pressed) {
  std::lock_guard lock(mutex_);
  if (reader >= readers_.size()) return false;
  auto& notes = readers_[reader].notes;
  // With A down, A up, B down queued, taking B down empties the queue; a key without a match
  // leaves it untouched.
  auto it = std::ranges::find_if(notes, [&](const Note& n) { return n.code == code && n.pressed == pressed; });
  if (it == notes.end()) return false;
  // The server hands the paste's keys on in the order they went out: the notes passed over are of
  // keys it dropped, which never come.
  notes.erase(notes.begin(), std::next(it));
  return true;
}

void OwnKeyEvents::retire(std::size_t reader, std::uint64_t mark) {
  std::lock_guard lock(mutex_);
  if (reader >= readers_.size()) return;
  std::erase_if(readers_[reader].notes, [&](const Note& n) { return n.span <= mark; });
}

}  // namespace app_lib::platform
