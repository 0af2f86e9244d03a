#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/logging.h"

namespace app_lib::platform::linux {

namespace {

constexpr const char* kTarget = "app_lib::clipboard::linux";

// Targets that describe the selection rather than hold contents; GTK answers them itself.
constexpr std::array<std::string_view, 7> kMetaTargets{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                                       "DELETE", "INCR", "INSERT_SELECTION"};

std::string atom_name(GdkAtom atom) {
  gchar* name = gdk_atom_name(atom);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

class GtkClipboardBackend;

// What this process offers on the clipboard: a text, or the entries of a restored snapshot.
struct Offer {
  GtkClipboardBackend* owner = nullptr;
  ClipboardOffer id = 0;
  std::string text;
  ClipboardSnapshot entries;
};

bool is_meta_target(const std::string& name) {
  for (auto m : kMetaTargets)
    if (name == m) return true;
  return name.empty();
}

// One snapshot in flight: every content target is asked for at once, and whatever has answered
// when the last answer or the deadline comes is the snapshot. Answers after that are dropped.
struct SnapshotRequest {
  GdkAtom selection = GDK_SELECTION_CLIPBOARD;
  SnapshotDone done;
  std::chrono::milliseconds deadline{0};
  std::vector<std::string> names;
  std::vector<GdkAtom> wanted;
  std::vector<std::optional<ClipboardEntry>> entries;
  std::vector<bool> answered;
  std::size_t pending = 0;
  bool listed = false;
  bool finished = false;
  guint timer = 0;

  void finish() {
    if (finished) return;
    finished = true;
    if (timer) {
      g_source_remove(timer);
      timer = 0;
    }
    ClipboardSnapshot snapshot;
    std::string missing;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i]) snapshot.push_back(std::move(*entries[i]));
      else if (!answered[i]) missing += (missing.empty() ? "" : ", ") + names[i];
    }
    if (!listed) {
      logging::warn(kTarget, "The clipboard owner did not list its targets within {}ms; nothing of it is saved",
                    deadline.count());
    } else if (!missing.empty()) {
      logging::warn(kTarget, "Clipboard targets not answered within {}ms are left out: {}", deadline.count(), missing);
    }
    auto callback = std::move(done);
    callback(std::move(snapshot));
  }
};

using RequestRef = std::shared_ptr<SnapshotRequest>;

struct ContentAnswer {
  RequestRef request;
  std::size_t index;
};

void content_received(GtkClipboard*, GtkSelectionData* data, gpointer user_data) {
  std::unique_ptr<ContentAnswer> answer(static_cast<ContentAnswer*>(user_data));
  auto& request = *answer->request;
  if (request.finished) return;
  request.answered[answer->index] = true;
  gint length = -1;
  const guchar* bytes = data ? gtk_selection_data_get_data_with_length(data, &length) : nullptr;
  // A target the owner refuses (no data) is skipped, as a missing one.
  if (bytes && length >= 0) {
    ClipboardEntry entry;
    entry.type = request.names[answer->index];
    entry.data.assign(bytes, bytes + length);
    entry.data_type = atom_name(gtk_selection_data_get_data_type(data));
    entry.format = gtk_selection_data_get_format(data);
    request.entries[answer->index] = std::move(entry);
  }
  if (--request.pending == 0) request.finish();
}

void targets_received(GtkClipboard*, GdkAtom* atoms, gint count, gpointer user_data) {
  std::unique_ptr<RequestRef> ref(static_cast<RequestRef*>(user_data));
  auto request = *ref;
  if (request->finished) return;
  request->listed = true;
  // An empty clipboard has no targets: an empty snapshot.
  std::vector<GdkAtom> wanted;
  for (gint i = 0; atoms && i < count; ++i) {
    std::string name = atom_name(atoms[i]);
    if (is_meta_target(name)) continue;
    wanted.push_back(atoms[i]);
    request->names.push_back(std::move(name));
  }
  request->entries.resize(wanted.size());
  request->answered.resize(wanted.size(), false);
  request->pending = wanted.size();
  if (wanted.empty()) return request->finish();
  request->wanted = std::move(wanted);
  // Asked once GTK has finished with the targets' answer: a request made from inside it reuses its
  // retrieval and gets no data.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto request = *static_cast<RequestRef*>(data);
        if (request->finished) return G_SOURCE_REMOVE;
        GtkClipboard* clipboard = gtk_clipboard_get(request->selection);
        // All at once: GTK answers each on its own, and an owner in this process answers at once.
        for (std::size_t i = 0; i < request->wanted.size(); ++i) {
          gtk_clipboard_request_contents(clipboard, request->wanted[i], content_received, new ContentAnswer{request, i});
        }
        return G_SOURCE_REMOVE;
      },
      new RequestRef(request), [](gpointer data) { delete static_cast<RequestRef*>(data); });
}

class GtkClipboardBackend : public Clipboard {
 public:
  GtkClipboardBackend(GdkAtom selection, const char* name) : selection_(selection), name_(name) {}

  void request_snapshot(std::chrono::milliseconds deadline, SnapshotDone done) override {
    watch_owner_changes();
    auto request = std::make_shared<SnapshotRequest>();
    request->selection = selection_;
    request->done = std::move(done);
    request->deadline = deadline;
    request->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(deadline.count()),
        [](gpointer data) -> gboolean {
          auto& request = **static_cast<RequestRef*>(data);
          request.timer = 0;
          request.finish();
          return G_SOURCE_REMOVE;
        },
        new RequestRef(request), [](gpointer data) { delete static_cast<RequestRef*>(data); });
    gtk_clipboard_request_targets(gtk_clipboard_get(selection_), targets_received,
                                  new RequestRef(request));
  }

  ClipboardMark mark() override {
    watch_owner_changes();
    return {owner_window(), foreign_copies_};
  }

  Result<ClipboardOffer> write_text(std::string_view text) override {
    auto* offer = new Offer{this, next_id(), std::string(text), {}};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    bool ok = take_ownership(offer, entries, static_cast<guint>(count));
    gtk_target_table_free(entries, count);
    if (!ok) return fail("Failed to write text to clipboard");
    // A copied text stays after this process quits, when a clipboard manager runs.
    gtk_clipboard_set_can_store(gtk_clipboard_get(selection_), nullptr, 0);
    return offer->id;
  }

  VoidResult restore(const ClipboardSnapshot& snapshot) override {
    GtkClipboard* clipboard = gtk_clipboard_get(selection_);
    if (snapshot.empty()) {
      gtk_clipboard_clear(clipboard);
      return {};
    }
    // X11 offers one value per target: a target saved twice keeps its later data.
    auto* offer = new Offer{this, next_id(), {}, {}};
    std::map<std::string, std::size_t> index;
    for (const auto& entry : snapshot) {
      auto [it, fresh] = index.emplace(entry.type, offer->entries.size());
      if (fresh) offer->entries.push_back(entry);
      else offer->entries[it->second] = entry;
    }
    std::vector<GtkTargetEntry> targets;
    for (std::size_t i = 0; i < offer->entries.size(); ++i) {
      targets.push_back({const_cast<gchar*>(offer->entries[i].type.c_str()), 0, static_cast<guint>(i)});
    }
    std::string first = offer->entries.front().type;
    if (!take_ownership(offer, targets.data(), static_cast<guint>(targets.size()))) {
      return fail("failed to restore clipboard type " + first);
    }
    // Lets a clipboard manager keep the contents once this process quits.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
  }

  bool holds(ClipboardOffer offer) override {
    watch_owner_changes();
    {
      std::lock_guard lock(mutex_);
      if (offer == 0 || current_ != offer) return false;
    }
    return foreign_copies_ == copies_at_offer_ && is_own_window(owner_window());
  }

  void hand_over_at_exit() override {
    ClipboardOffer offer = 0;
    {
      std::lock_guard lock(mutex_);
      offer = current_;
    }
    if (!holds(offer)) return;
    GtkClipboard* clipboard = gtk_clipboard_get(selection_);
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    // Returns at once when no clipboard manager runs; GTK bounds its wait for one that does.
    gtk_clipboard_store(clipboard);
  }

  std::vector<TextRead> text_reads(ClipboardOffer offer) override {
    std::lock_guard lock(mutex_);
    auto it = reads_.find(offer);
    return it == reads_.end() ? std::vector<TextRead>{} : it->second;
  }

  bool wait_for_text_read(ClipboardOffer offer, std::size_t seen,
                          std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    auto count = [&] {
      auto it = reads_.find(offer);
      return it == reads_.end() ? std::size_t{0} : it->second.size();
    };
    // Also ends when another owner took the clipboard: nothing will read this offer any more.
    read_cv_.wait_until(lock, deadline, [&] { return count() > seen || current_ != offer; });
    return current_ == offer;
  }

  bool observes_reads() const override { return true; }

 private:
  // Unique across the selections, so an offer never stands for two.
  static ClipboardOffer next_id() {
    static std::atomic<ClipboardOffer> last{0};
    return ++last;
  }

  static Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
  }

  // Asked of the server itself: it knows of a copy by another program before its notice arrives.
  std::uint64_t owner_window() const {
    Display* x = x_display();
    if (!x) return 0;
    return XGetSelectionOwner(x, gdk_x11_get_xatom_by_name_for_display(gdk_display_get_default(), name_));
  }

  static bool is_own_window(std::uint64_t xid) {
    if (xid == 0) return false;
    GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), static_cast<Window>(xid));
    // GDK also wraps other programs' windows it has heard of, as foreign ones.
    return window && gdk_window_get_window_type(window) != GDK_WINDOW_FOREIGN;
  }

  // Counts the copies other programs make, as the server reports them.
  void watch_owner_changes() {
    if (watching_) return;
    watching_ = true;
    g_signal_connect(gtk_clipboard_get(selection_), "owner-change",
                     G_CALLBACK(+[](GtkClipboard*, GdkEvent* event, gpointer self) {
                       GdkWindow* owner = event->owner_change.owner;
                       if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) return;
                       ++static_cast<GtkClipboardBackend*>(self)->foreign_copies_;
                     }),
                     this);
  }

  bool take_ownership(Offer* offer, const GtkTargetEntry* targets, guint count) {
    watch_owner_changes();
    GtkClipboard* clipboard = gtk_clipboard_get(selection_);
    // Setting new data clears the previous offer first (its clear callback runs now).
    if (!gtk_clipboard_set_with_data(clipboard, targets, count, &GtkClipboardBackend::get_data,
                                     &GtkClipboardBackend::clear_data, offer)) {
      delete offer;
      return false;
    }
    copies_at_offer_ = foreign_copies_;
    std::lock_guard lock(mutex_);
    current_ = offer->id;
    return true;
  }

  static void get_data(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user_data) {
    auto* offer = static_cast<Offer*>(user_data);
    if (offer->entries.empty()) {
      // GTK converts the text for the target asked for (UTF-8, Latin-1 or compound text) and sends
      // a large one in pieces (INCR) from its own copy, which outlives this offer. A conversion it
      // refuses is no read.
      if (gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()))) {
        offer->owner->note_read(offer->id, atom_name(gtk_selection_data_get_target(selection)));
      }
      return;
    }
    if (info >= offer->entries.size()) return;
    const auto& entry = offer->entries[info];
    GdkAtom type = gdk_atom_intern(entry.data_type.empty() ? entry.type.c_str() : entry.data_type.c_str(), FALSE);
    gtk_selection_data_set(selection, type, entry.format, entry.data.data(), static_cast<gint>(entry.data.size()));
  }

  static void clear_data(GtkClipboard*, gpointer user_data) {
    auto* offer = static_cast<Offer*>(user_data);
    offer->owner->note_cleared(offer->id);
    delete offer;
  }

  void note_read(ClipboardOffer offer, std::string target) {
    std::lock_guard lock(mutex_);
    reads_[offer].push_back({std::move(target), std::chrono::steady_clock::now()});
    read_cv_.notify_all();
  }

  void note_cleared(ClipboardOffer offer) {
    std::lock_guard lock(mutex_);
    if (current_ == offer) current_ = 0;
    // Only the newest text offer is ever waited on; older counts can go.
    std::erase_if(reads_, [&](const auto& item) { return item.first < offer; });
    read_cv_.notify_all();
  }

  const GdkAtom selection_;
  const char* const name_;
  std::mutex mutex_;
  std::condition_variable read_cv_;
  ClipboardOffer current_ = 0;
  std::map<ClipboardOffer, std::vector<TextRead>> reads_;
  // Main thread only.
  bool watching_ = false;
  std::uint64_t foreign_copies_ = 0;
  std::uint64_t copies_at_offer_ = 0;
};

}  // namespace

std::shared_ptr<Clipboard> gtk_clipboard() {
  static auto backend = std::make_shared<GtkClipboardBackend>(GDK_SELECTION_CLIPBOARD, "CLIPBOARD");
  return backend;
}

std::shared_ptr<Clipboard> gtk_primary_selection() {
  static auto backend = std::make_shared<GtkClipboardBackend>(GDK_SELECTION_PRIMARY, "PRIMARY");
  return backend;
}

}  // namespace app_lib::platform::linux
