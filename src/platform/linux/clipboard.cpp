#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string_view>

namespace app_lib::platform::linux {

namespace {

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

class GtkClipboardBackend : public Clipboard {
 public:
  Result<ClipboardSnapshot> snapshot() override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    ClipboardSnapshot snapshot;
    GdkAtom* targets = nullptr;
    gint count = 0;
    // An empty clipboard has no targets: an empty snapshot.
    if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return snapshot;
    for (gint i = 0; i < count; ++i) {
      std::string name = atom_name(targets[i]);
      bool meta = false;
      for (auto m : kMetaTargets) meta = meta || name == m;
      if (meta || name.empty()) continue;
      GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, targets[i]);
      if (!data) continue;
      gint length = 0;
      const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
      if (bytes && length >= 0) {
        ClipboardEntry entry;
        entry.type = name;
        entry.data.assign(bytes, bytes + length);
        entry.data_type = atom_name(gtk_selection_data_get_data_type(data));
        entry.format = gtk_selection_data_get_format(data);
        snapshot.push_back(std::move(entry));
      }
      gtk_selection_data_free(data);
    }
    g_free(targets);
    return snapshot;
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
    return offer->id;
  }

  VoidResult restore(const ClipboardSnapshot& snapshot) override {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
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
    std::lock_guard lock(mutex_);
    return current_ == offer;
  }

  std::uint64_t text_reads(ClipboardOffer offer) override {
    std::lock_guard lock(mutex_);
    auto it = reads_.find(offer);
    return it == reads_.end() ? 0 : it->second;
  }

  bool wait_for_text_read(ClipboardOffer offer, std::uint64_t reads_before, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    auto read = [&] {
      auto it = reads_.find(offer);
      return it != reads_.end() && it->second > reads_before;
    };
    // Also ends when another owner took the clipboard: nothing will read this offer any more.
    read_cv_.wait_for(lock, timeout, [&] { return read() || current_ != offer; });
    return read();
  }

  bool observes_reads() const override { return true; }

 private:
  ClipboardOffer next_id() { return ++last_id_; }

  bool take_ownership(Offer* offer, const GtkTargetEntry* targets, guint count) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Setting new data clears the previous offer first (its clear callback runs now).
    if (!gtk_clipboard_set_with_data(clipboard, targets, count, &GtkClipboardBackend::get_data,
                                     &GtkClipboardBackend::clear_data, offer)) {
      delete offer;
      return false;
    }
    std::lock_guard lock(mutex_);
    current_ = offer->id;
    return true;
  }

  static void get_data(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer user_data) {
    auto* offer = static_cast<Offer*>(user_data);
    if (offer->entries.empty()) {
      gtk_selection_data_set_text(selection, offer->text.data(), static_cast<gint>(offer->text.size()));
      offer->owner->note_read(offer->id);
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

  void note_read(ClipboardOffer offer) {
    std::lock_guard lock(mutex_);
    ++reads_[offer];
    read_cv_.notify_all();
  }

  void note_cleared(ClipboardOffer offer) {
    std::lock_guard lock(mutex_);
    if (current_ == offer) current_ = 0;
    // Only the newest text offer is ever waited on; older counts can go.
    std::erase_if(reads_, [&](const auto& item) { return item.first < offer; });
    read_cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable read_cv_;
  ClipboardOffer last_id_ = 0;
  ClipboardOffer current_ = 0;
  std::map<ClipboardOffer, std::uint64_t> reads_;
};

}  // namespace

std::shared_ptr<Clipboard> gtk_clipboard() {
  static auto backend = std::make_shared<GtkClipboardBackend>();
  return backend;
}

}  // namespace app_lib::platform::linux
