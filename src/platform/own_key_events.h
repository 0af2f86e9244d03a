#pragma once
// The key events this program types itself (the paste's keys). On X11 they come back to every
// reader of the session's keys looking like the user's, from the same device as any other
// program's synthetic keys, so the paste notes each one here before it goes out and each reader
// skips exactly those. Noted on the paste's thread, taken on the readers' own.
//
// The server hands the paste's keys to every reader in the order they went out, but not always at
// once: while any grab holds the keyboard frozen (this program's, from the moment its key is
// pressed, or another program's) they wait in the server, past the paste's own round trip. So a
// reader that reads every key (the key monitor) keeps a note until its key comes, and forgets the
// notes passed over then, whose keys the server dropped. A reader that reads only some of them
// (the shortcut service) asks to be told of each paste's end instead: the paste notes its keys
// inside a span and closes it once the server has taken them all, and the reader forgets a closed
// span's notes once it has read everything the server sent it before a round trip of its own begun
// after that close (or after its own grab let the keyboard go, when that grab held it frozen).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace app_lib::platform {

class OwnKeyEvents {
 public:
  // Called on the paste's thread after a span closes, with the reader and the mark of that close:
  // the reader then makes its round trip and, once it has read what came before the answer, calls
  // retire() with the mark. It must only hand that work on; it is not called once remove_reader()
  // has returned.
  using SpanClosed = std::function<void(std::size_t reader, std::uint64_t mark)>;
  std::size_t add_reader(SpanClosed span_closed = {});
  void remove_reader(std::size_t reader);

  // A reader is given every event noted after it was added, each once. `code`: the backend's own
  // key number (an X key code). A note belongs to the span that closes next.
  void note(unsigned int code, bool pressed);
  // The paste's keys have all been taken by the display server.
  void close_span();
  // A reader's grab holds the keyboard frozen, or has let it go (and the server has taken that):
  // meanwhile the paste's keys wait in the server for every reader, so none is told of a close
  // until the keyboard is let go.
  void keyboard_frozen(bool frozen);

  // Whether the reader's event is one this program typed: the oldest such note not yet taken by
  // this reader. It is taken then, and the reader's notes before it are forgotten.
  bool take(std::size_t reader, unsigned int code, bool pressed);

  // Forgets the reader's notes of the spans closed by the close that had `mark`.
  void retire(std::size_t reader, std::uint64_t mark);

 private:
  struct Note {
    unsigned int code;
    bool pressed;
    std::uint64_t span;  // the number its span's close will have
  };
  void tell_readers();  // under telling_

  struct Reader {
    std::deque<Note> notes;  // oldest first
    SpanClosed span_closed;
    bool present = false;  // false once removed: it collects nothing more
  };
  std::mutex telling_;  // held while the readers are told of a close, so none is told once removed
  std::mutex mutex_;
  std::vector<Reader> readers_;
  std::uint64_t closes_ = 0;
  bool frozen_ = false;
  bool close_untold_ = false;  // a close came while the keyboard was frozen
};

}  // namespace app_lib::platform
