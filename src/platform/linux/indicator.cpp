// The status icon as an AppIndicator. AppIndicator has no tooltip: the status goes into the
// indicator's title (and the icon's accessible description), and into the tooltip of the system
// tray icon that stands in where no panel shows indicators. Its images are our own PNG files,
// written to the user's runtime folder and found there by icon name. Every GTK call runs on the
// main thread.
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/lazy_library.h"
#include "base/logging.h"
#include "platform/linux/indicator.h"

namespace app_lib::platform::linux {
namespace {

constexpr const char* kTarget = "app_lib::tray";

// Opened when the status icon is made, not with the program (see lazy_library.h): with the
// menu and indicator libraries it brings it was the largest of them.
struct IndicatorApi {
  static constexpr const char* kName = "libayatana-appindicator3";
  static constexpr const char* kSoname = "libayatana-appindicator3.so.1";
  decltype(&app_indicator_get_type) get_type = nullptr;
  decltype(&app_indicator_get_icon_theme_path) get_icon_theme_path = nullptr;
  decltype(&app_indicator_get_status) get_status = nullptr;
  decltype(&app_indicator_get_attention_icon) get_attention_icon = nullptr;
  decltype(&app_indicator_get_icon) get_icon = nullptr;
  decltype(&app_indicator_get_title) get_title = nullptr;
  decltype(&app_indicator_get_menu) get_menu = nullptr;
  decltype(&app_indicator_set_menu) set_menu = nullptr;
  decltype(&app_indicator_set_title) set_title = nullptr;
  decltype(&app_indicator_set_icon_full) set_icon_full = nullptr;
  decltype(&app_indicator_set_status) set_status = nullptr;

  void bind(LibraryBinder& b) {
    b(get_type, "app_indicator_get_type");
    b(get_icon_theme_path, "app_indicator_get_icon_theme_path");
    b(get_status, "app_indicator_get_status");
    b(get_attention_icon, "app_indicator_get_attention_icon");
    b(get_icon, "app_indicator_get_icon");
    b(get_title, "app_indicator_get_title");
    b(get_menu, "app_indicator_get_menu");
    b(set_menu, "app_indicator_set_menu");
    b(set_title, "app_indicator_set_title");
    b(set_icon_full, "app_indicator_set_icon_full");
    b(set_status, "app_indicator_set_status");
  }
};

// Only once create() has opened it.
const IndicatorApi& indicator_api() { return **lazy_library<IndicatorApi>(); }

// APP_INDICATOR() without the link to the library.
AppIndicator* as_indicator(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, indicator_api().get_type(), AppIndicator);
}


const char* icon_name(TrayImage image) {
  switch (image) {
    case TrayImage::IdleDark: return "vumo-voice-tray-idle-dark";
    case TrayImage::IdleLight: return "vumo-voice-tray-idle-light";
    case TrayImage::Busy: return "vumo-voice-tray-busy";
  }
  return "vumo-voice-tray-idle-dark";
}

Result<std::filesystem::path> write_icon_files(const std::string& identifier) {
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / identifier / "tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Failed to create the tray icon folder: " + ec.message());
  for (auto image : {TrayImage::IdleDark, TrayImage::IdleLight, TrayImage::Busy}) {
    auto bytes = image_bytes(image);
    auto path = dir / (std::string(icon_name(image)) + ".png");
    auto partial = path;
    partial += ".part";
    {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out) return fail("Failed to write the tray icon " + path.string());
    }
    std::filesystem::rename(partial, path, ec);
    if (ec) return fail("Failed to write the tray icon " + path.string() + ": " + ec.message());
  }
  return dir;
}

// Where no panel shows indicators (no StatusNotifierWatcher on the bus) AppIndicator falls back to
// a GtkStatusIcon in the desktop's system tray. Its own fallback names that icon before showing it,
// and GTK names a tray icon by re-creating its window: the tray then maps a window that GDK never
// froze, and every start printed "gdk_window_thaw_toplevel_updates: assertion ... failed". This
// fallback builds the same icon without the name (the tray sorts it by the program's own class),
// and gives it the title as its tooltip too.
struct VumoIndicator {
  AppIndicator parent;
};
struct VumoIndicatorClass {
  AppIndicatorClass parent_class;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is what the system tray has

void sync_status_icon(AppIndicator* indicator, GtkStatusIcon* icon) {
  const char* theme_path = indicator_api().get_icon_theme_path(indicator);
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (theme_path) {
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool known = false;
    for (gint i = 0; i < count && !known; ++i) known = g_strcmp0(paths[i], theme_path) == 0;
    g_strfreev(paths);
    if (!known) gtk_icon_theme_append_search_path(theme, theme_path);
  }
  const bool attention = indicator_api().get_status(indicator) == APP_INDICATOR_STATUS_ATTENTION;
  const char* name = attention && indicator_api().get_attention_icon(indicator) ? indicator_api().get_attention_icon(indicator)
                                                                               : indicator_api().get_icon(indicator);
  if (name) gtk_status_icon_set_from_icon_name(icon, name);
  const char* title = indicator_api().get_title(indicator);
  gtk_status_icon_set_title(icon, title ? title : "");
  gtk_status_icon_set_tooltip_text(icon, title && *title ? title : nullptr);
  gtk_status_icon_set_visible(icon, indicator_api().get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

void on_indicator_changed(AppIndicator* indicator, gpointer icon) { sync_status_icon(indicator, GTK_STATUS_ICON(icon)); }
void on_indicator_status(AppIndicator* indicator, const gchar*, gpointer icon) {
  sync_status_icon(indicator, GTK_STATUS_ICON(icon));
}
void on_indicator_title(GObject* indicator, GParamSpec*, gpointer icon) {
  sync_status_icon(as_indicator(indicator), GTK_STATUS_ICON(icon));
}

void pop_up_menu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
  GtkMenu* menu = indicator_api().get_menu(as_indicator(indicator));
  if (menu) gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}
void on_icon_activate(GtkStatusIcon* icon, gpointer indicator) {
  pop_up_menu(icon, 1, gtk_get_current_event_time(), indicator);
}

GtkStatusIcon* status_icon_fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_indicator_changed), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ATTENTION_ICON, G_CALLBACK(on_indicator_changed), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_indicator_status), icon);
  g_signal_connect(indicator, "notify::title", G_CALLBACK(on_indicator_title), icon);
  g_signal_connect(icon, "activate", G_CALLBACK(on_icon_activate), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(pop_up_menu), indicator);
  sync_status_icon(indicator, icon);
  return icon;
}

// A panel that shows indicators came up: the tray icon goes.
void status_icon_unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

G_DEFINE_TYPE(VumoIndicator, vumo_indicator, indicator_api().get_type())

void vumo_indicator_class_init(VumoIndicatorClass* klass) {
  auto* indicator_class = reinterpret_cast<AppIndicatorClass*>(klass);
  indicator_class->fallback = status_icon_fallback;
  indicator_class->unfallback = status_icon_unfallback;
}
void vumo_indicator_init(VumoIndicator*) {}

struct Entry {
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_menu;
  std::vector<std::unique_ptr<std::string>> item_ids;
  std::map<std::string, GtkWidget*> items;  // owned by the menu, which lives as long as the icon
};

class LinuxIndicator final : public IndicatorBackend {
 public:
  LinuxIndicator(MainThreadRunner run_on_main, std::string identifier)
      : run_on_main_(std::move(run_on_main)), identifier_(std::move(identifier)) {}

  bool exists(const std::string& id) override {
    std::lock_guard lock(mutex_);
    return entries_.contains(id);
  }

  VoidResult create(const IconDescription& d) override {
    return on_main([&]() -> VoidResult {
      if (auto loaded = lazy_library<IndicatorApi>(); !loaded) return fail("Failed to create the status icon: " + loaded.error());
      auto dir = write_icon_files(identifier_);
      if (!dir) return std::unexpected(dir.error());
      auto entry = std::make_unique<Entry>();
      entry->on_menu = d.on_menu;
      std::string indicator_id = "vumo-voice-" + d.id;
      entry->indicator = as_indicator(g_object_new(vumo_indicator_get_type(), "id", indicator_id.c_str(), "category",
                                                    "ApplicationStatus", "icon-name", icon_name(d.image),
                                                    "icon-theme-path", dir->c_str(), nullptr));
      if (!entry->indicator) return fail("Failed to create the status icon");
      GtkWidget* menu = gtk_menu_new();
      for (const auto& item : d.menu) {
        if (item.id.empty()) {
          gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
          continue;
        }
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        entry->item_ids.push_back(std::make_unique<std::string>(item.id));
        g_object_set_data(G_OBJECT(widget), "vumo-entry", entry.get());
        g_signal_connect(widget, "activate", G_CALLBACK(on_activate), entry->item_ids.back().get());
        entry->items[item.id] = widget;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
      }
      gtk_widget_show_all(menu);
      // An indicator's menu opens on a left click as on a right one; nothing to switch on.
      indicator_api().set_menu(entry->indicator, GTK_MENU(menu));
      indicator_api().set_title(entry->indicator, d.title.c_str());
      indicator_api().set_icon_full(entry->indicator, icon_name(d.image), d.title.c_str());
      indicator_api().set_status(entry->indicator, APP_INDICATOR_STATUS_ACTIVE);
      std::lock_guard lock(mutex_);
      titles_[d.id] = d.title;
      entries_[d.id] = std::move(entry);
      return {};
    });
  }

  VoidResult set_image(const std::string& id, TrayImage image) override {
    return on_main([&]() -> VoidResult {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return fail("No status icon " + id);
      indicator_api().set_icon_full(it->second->indicator, icon_name(image), titles_[id].c_str());
      return {};
    });
  }

  VoidResult set_title(const std::string& id, const std::string& title) override {
    return on_main([&]() -> VoidResult {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return fail("No status icon " + id);
      titles_[id] = title;
      indicator_api().set_title(it->second->indicator, title.c_str());
      // Re-set the icon so its accessible description carries the status too.
      const char* current = indicator_api().get_icon(it->second->indicator);
      if (current) indicator_api().set_icon_full(it->second->indicator, current, title.c_str());
      return {};
    });
  }

  VoidResult set_menu_text(const std::string& id, const std::string& item_id, const std::string& text) override {
    return on_main([&]() -> VoidResult {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return fail("No status icon " + id);
      auto item = it->second->items.find(item_id);
      if (item == it->second->items.end()) return fail("No menu item " + item_id + " in the status icon " + id);
      // The exported menu follows the item's label.
      gtk_menu_item_set_label(GTK_MENU_ITEM(item->second), text.c_str());
      return {};
    });
  }

  bool panel_is_dark() override {
    bool dark = false;
    auto answer = run_on_main_([&dark]() -> VoidResult {
      GtkSettings* settings = gtk_settings_get_default();
      if (!settings) return {};
      gboolean prefer_dark = FALSE;
      gchar* theme = nullptr;
      g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
      std::string name = theme ? theme : "";
      g_free(theme);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      dark = prefer_dark || name.find("dark") != std::string::npos;
      return {};
    });
    return answer && dark;
  }

 private:
  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* entry = static_cast<Entry*>(g_object_get_data(G_OBJECT(item), "vumo-entry"));
    auto* id = static_cast<std::string*>(data);
    if (entry && entry->on_menu && id) {
      auto handler = entry->on_menu;
      std::string copy = *id;
      handler(copy);
    }
  }

  VoidResult on_main(std::function<VoidResult()> work) {
    return run_on_main_(std::move(work));
  }

  MainThreadRunner run_on_main_;
  std::string identifier_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
  std::map<std::string, std::string> titles_;
};

}  // namespace

std::shared_ptr<IndicatorBackend> make_indicator(MainThreadRunner run_on_main, std::string identifier) {
  logging::info(kTarget, "Using the AppIndicator status icon");
  return std::make_shared<LinuxIndicator>(std::move(run_on_main), std::move(identifier));
}

}  // namespace app_lib::platform::linux
