// The paste's clipboard owner on a real X server: Xvfb, started for this test process, with this
// process offering the text through GTK and a separate X client reading it the way programs do
// (their own connection, ConvertSelection, INCR for large texts).
#include <gtest/gtest.h>

#include <climits>
#include <thread>

// The program's headers before the X11 ones, whose macros (None) would rename their names.
#include "clipboard/frontmost_tracker.h"
#include "clipboard/main_thread_work.h"
#include "clipboard/paste.h"
#include "clipboard/system_paste.h"
#include "platform/linux/clipboard.h"
#include "test_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace app_lib;
using namespace app_lib::clipboard;
using namespace std::chrono_literals;

namespace {

// One Xvfb for the whole test process, gone with it.
class XServer {
 public:
  static bool start() {
    static XServer server;
    return server.display_ >= 0;
  }

 private:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    display_ = std::stoi(number);
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid_ = -1;
  int display_ = -1;
};

// Main-thread work goes to the GTK main loop, which the test runs while the paste runs.
class GtkLoopApp : public test::TestApp {
 public:
  VoidResult post_to_main(std::function<void()> task) override {
    if (is_main_thread()) {
      task();
      return {};
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    return {};
  }
};

// What one request of the reading client got.
struct Answer {
  std::string target;
  std::string type;  // the data's type, "" when the owner refused
  std::string data;  // TARGETS: the names, one per line
  Clock::time_point asked;
};

// Another program reading the CLIPBOARD selection over its own connection.
class Reader {
 public:
  Reader() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    XFlush(display_);
  }
  ~Reader() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // Asks for the selection in `target`; a large answer comes in pieces, each taken `piece_pause`
  // after it arrived.
  Answer read(const std::string& target, std::chrono::milliseconds piece_pause = 0ms) {
    Answer answer{target, "", "", Clock::now()};
    Atom property = atom("VUMO_READ");
    XConvertSelection(display_, atom("CLIPBOARD"), atom(target), property, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    do {
      if (!next_event(event)) return answer;
    } while (event.type != SelectionNotify);
    if (event.xselection.property == None) return answer;

    auto [type, data] = take(property);
    answer.type = type;
    if (type != "INCR") {
      answer.data = std::move(data);
      return answer;
    }
    // Taking the INCR marker asks for the first piece; an empty piece ends the text.
    for (;;) {
      if (!next_event(event)) return answer;
      if (event.type != PropertyNotify || event.xproperty.atom != property || event.xproperty.state != PropertyNewValue)
        continue;
      std::this_thread::sleep_for(piece_pause);
      auto piece = take(property);
      answer.type = piece.first;
      if (piece.second.empty()) return answer;
      answer.data += piece.second;
    }
  }

 private:
  Atom atom(const std::string& name) { return XInternAtom(display_, name.c_str(), False); }

  bool next_event(XEvent& event) {
    while (!XPending(display_)) {
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&p, 1, 5000) != 1) return false;
    }
    XNextEvent(display_, &event);
    return true;
  }

  // Reads and deletes the property: its type and its data (atoms as names, one per line).
  std::pair<std::string, std::string> take(Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* bytes = nullptr;
    XGetWindowProperty(display_, window_, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                       &left, &bytes);
    std::string data;
    if (type == XA_ATOM) {
      for (unsigned long i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, reinterpret_cast<Atom*>(bytes)[i]);
        data += std::string(name) + "\n";
        XFree(name);
      }
    } else if (bytes && format == 8) {
      data.assign(reinterpret_cast<char*>(bytes), count);
    }
    if (bytes) XFree(bytes);
    std::string type_name;
    if (type != None) {
      char* name = XGetAtomName(display_, type);
      type_name = name;
      XFree(name);
    }
    return {type_name, data};
  }

  Display* display_;
  Window window_;
};

// Types no keys: the reading client starts its requests when the keys would have gone out.
class ReaderKeys : public PasteShortcut {
 public:
  explicit ReaderKeys(std::function<void()> typed) : typed_(std::move(typed)) {}
  VoidResult paste(const std::function<VoidResult()>& before_keys, const std::function<void()>& keys_sent) override {
    if (auto ready = before_keys(); !ready) return ready;
    typed_();
    keys_sent();
    return {};
  }

 private:
  std::function<void()> typed_;
};

// One request of a read pattern: how long after the previous answer (or the keys) it is made.
struct Ask {
  std::chrono::milliseconds after;
  std::string target;
  std::chrono::milliseconds piece_pause{0};
};

const std::string kOldText = "what the user copied";

struct PasteRun {
  Result<void> result;
  PasteTrace trace;
  std::vector<Answer> answers;  // the pattern's, in order
  std::string afterwards;       // the clipboard once the paste has ended
};

class ClipboardOwnerX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(XServer::start()) << "Xvfb (package xvfb) could not be started";
    XInitThreads();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display for GTK";
  }

  PasteRun paste(const std::string& text, const std::vector<Ask>& pattern) {
    auto clipboard = platform::linux::gtk_clipboard();
    EXPECT_TRUE(clipboard->write_text(kOldText));
    PasteRun run;
    std::thread reader_thread;
    ReaderKeys keys([&] {
      reader_thread = std::thread([&] {
        Reader reader;
        for (const auto& ask : pattern) {
          std::this_thread::sleep_for(ask.after);
          run.answers.push_back(reader.read(ask.target, ask.piece_pause));
        }
      });
    });
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread paster([&] {
      SystemClipboard control(app_, clipboard);
      SystemDelay delay;
      run.result = paste_with_clipboard_restore(control, keys, delay, text, 250ms, nullptr, &run.trace);
      if (reader_thread.joinable()) reader_thread.join();
      run.afterwards = Reader().read("UTF8_STRING").data;
      g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    paster.join();
    g_main_loop_unref(loop);
    return run;
  }

  GtkLoopApp app_;
};

std::vector<std::string> targets_of(const std::vector<TextRead>& reads) {
  std::vector<std::string> out;
  for (const auto& r : reads) out.push_back(r.target);
  return out;
}

}  // namespace

TEST_F(ClipboardOwnerX11, TheOldClipboardComesBackOnlyOnceTheTargetHasFinishedReading) {
  const std::string text = "dictated words";
  std::string large;
  for (int i = 0; large.size() < 600000; ++i) large += std::to_string(i) + " ";
  struct Case {
    std::string name;
    std::string text;
    std::vector<Ask> pattern;
    std::vector<std::string> reads;  // the targets counted as reads
  };
  const std::vector<Case> cases{
      {"one read", text, {{0ms, "UTF8_STRING"}}, {"UTF8_STRING"}},
      {"two reads 30 ms apart", text, {{0ms, "TEXT"}, {30ms, "STRING"}}, {"TEXT", "STRING"}},
      // Listing the targets is not reading the text.
      {"TARGETS then text", text, {{0ms, "TARGETS"}, {20ms, "text/plain;charset=utf-8"}}, {"text/plain;charset=utf-8"}},
      // Past the restore delay: only the quiet time after the first read keeps the text offered.
      {"text, then text again after 150 ms", text, {{150ms, "UTF8_STRING"}, {150ms, "UTF8_STRING"}},
       {"UTF8_STRING", "UTF8_STRING"}},
      // A slow reader: the old clipboard comes back while the pieces are still on their way.
      {"INCR", large, {{0ms, "UTF8_STRING", 150ms}}, {"UTF8_STRING"}},
  };
  for (const auto& c : cases) {
    PasteRun run;
    // A stalled machine can stretch a 150 ms gap past the quiet time; such a run proves nothing.
    for (int attempt = 0; attempt < 3; ++attempt) {
      run = paste(c.text, c.pattern);
      const auto& reads = run.trace.reads;
      if (reads.size() < 2 || reads[1].at - reads[0].at < kReadQuietTime) break;
    }
    ASSERT_TRUE(run.result) << c.name << ": " << run.result.error();
    ASSERT_EQ(run.answers.size(), c.pattern.size()) << c.name;
    for (const auto& answer : run.answers) {
      if (answer.target == "TARGETS") {
        for (auto t : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"})
          EXPECT_NE(answer.data.find(std::string(t) + "\n"), std::string::npos) << c.name << ": " << t;
      } else {
        EXPECT_EQ(answer.data, c.text) << c.name << ": " << answer.target;
      }
    }
    EXPECT_EQ(targets_of(run.trace.reads), c.reads) << c.name;
    ASSERT_TRUE(run.trace.keys_at && run.trace.restored_at) << c.name;
    EXPECT_GE(*run.trace.restored_at - *run.trace.keys_at, 250ms) << c.name;
    EXPECT_GE(*run.trace.restored_at - run.trace.reads.back().at, kReadQuietTime) << c.name;
    EXPECT_EQ(run.afterwards, kOldText) << c.name;
  }
}

TEST_F(ClipboardOwnerX11, APasteNobodyReadsFailsAndTheOldClipboardComesBack) {
  // The target only looks at the targets on offer and never asks for the text.
  auto run = paste("dictated words", {{0ms, "TARGETS"}});
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error(), not_read_text(kTextReadCap));
  EXPECT_TRUE(run.trace.reads.empty());
  ASSERT_TRUE(run.trace.keys_at && run.trace.restored_at);
  EXPECT_GE(*run.trace.restored_at - *run.trace.keys_at, kTextReadCap);
  EXPECT_EQ(run.afterwards, kOldText);
}
