#include "platform/linux/accessibility.h"

// The AT-SPI protocol spoken directly over a private connection to the accessibility bus. libatspi
// shares one connection with this process's own accessibility bridge, which the GTK main thread
// dispatches, so calls from another thread through it deadlock; a connection of our own, used only
// by the worker thread, keeps all accessibility work on that one thread.
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "base/logging.h"

namespace app_lib::platform::linux {

namespace {

constexpr int kCallTimeoutMs = 100;
constexpr std::size_t kFocusSearchBudget = 4096;
constexpr std::chrono::milliseconds kFocusSearchTime{750};
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kDocument = "org.a11y.atspi.Document";

struct Ref {
  std::string bus;
  std::string path;
};

const Ref& ref(const AxElement& element) { return *static_cast<const Ref*>(element.handle.get()); }

AxElement element_of(std::string bus, std::string path) {
  auto r = std::make_shared<Ref>(Ref{std::move(bus), std::move(path)});
  std::string identity = r->bus + "|" + r->path;
  return {std::shared_ptr<void>(r, r.get()), identity};
}

struct VariantDeleter {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

// "(so)" of an accessible reference; none for the null object.
std::optional<AxElement> reference_of(GVariant* so) {
  const gchar* bus = nullptr;
  const gchar* path = nullptr;
  g_variant_get(so, "(&s&o)", &bus, &path);
  if (!bus || !path || !*bus || std::string_view(path) == "/org/a11y/atspi/null") return std::nullopt;
  return element_of(bus, path);
}

class AtspiBackend : public Accessibility {
 public:
  AtspiBackend() : worker_([this] { loop(); }) {}

  void run_serial(const std::function<void()>& work) override {
    if (std::this_thread::get_id() == worker_.get_id()) {
      work();
      return;
    }
    bool done = false;
    std::unique_lock lock(mutex_);
    tasks_.push_back([&] {
      work();
      std::lock_guard inner(mutex_);
      done = true;
      cv_.notify_all();
    });
    cv_.notify_all();
    cv_.wait(lock, [&] { return done; });
  }

  bool available() override { return connect(); }

  std::optional<AxElement> application(std::int32_t pid) override {
    if (!connect() || pid <= 0) return std::nullopt;
    auto root = element_of("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root");
    for (const auto& app : children(root, kFocusSearchBudget)) {
      Variant answer = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetConnectionUnixProcessID", g_variant_new("(s)", ref(app).bus.c_str()), "(u)");
      if (!answer) continue;
      guint32 app_pid = 0;
      g_variant_get(answer.get(), "(u)", &app_pid);
      if (static_cast<std::int32_t>(app_pid) == pid) return app;
    }
    return std::nullopt;
  }

  std::optional<AxElement> focused_element(const AxElement& application) override {
    // AT-SPI has no focused-element query: search the showing tree, active windows first.
    auto deadline = std::chrono::steady_clock::now() + kFocusSearchTime;
    std::size_t seen = 0;
    std::vector<AxElement> windows = children(application, kFocusSearchBudget);
    std::stable_partition(windows.begin(), windows.end(),
                          [&](const AxElement& w) { return has_state(states(w), ATSPI_STATE_ACTIVE); });
    std::vector<AxElement> stack(windows.rbegin(), windows.rend());
    while (!stack.empty() && seen < kFocusSearchBudget && std::chrono::steady_clock::now() < deadline) {
      AxElement element = std::move(stack.back());
      stack.pop_back();
      ++seen;
      auto bits = states(element);
      if (!bits) continue;
      if (has_state(bits, ATSPI_STATE_FOCUSED)) return element;
      if (!has_state(bits, ATSPI_STATE_SHOWING) || has_state(bits, ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
      auto kids = children(element, kFocusSearchBudget - seen);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return std::nullopt;
  }

  std::vector<AxElement> children(const AxElement& element, std::size_t max) override {
    std::vector<AxElement> result;
    Variant answer = call(ref(element).bus, ref(element).path, kAccessible, "GetChildren", nullptr, "(a(so))");
    if (!answer) return result;
    GVariantIter* iter = nullptr;
    g_variant_get(answer.get(), "(a(so))", &iter);
    GVariant* child = nullptr;
    while (result.size() < max && (child = g_variant_iter_next_value(iter))) {
      if (auto r = reference_of(child)) result.push_back(std::move(*r));
      g_variant_unref(child);
    }
    g_variant_iter_free(iter);
    return result;
  }

  AxElementInfo describe(const AxElement& element) override {
    AxElementInfo info;
    if (Variant role = call(ref(element).bus, ref(element).path, kAccessible, "GetRoleName", nullptr, "(s)")) {
      const gchar* name = nullptr;
      g_variant_get(role.get(), "(&s)", &name);
      info.role = name ? name : "";
    }
    auto bits = states(element);
    info.editable = has_state(bits, ATSPI_STATE_EDITABLE);
    info.focused = has_state(bits, ATSPI_STATE_FOCUSED);
    info.has_text = has_interface(element, kText);
    return info;
  }

  std::optional<std::string> text_value(const AxElement& element) override {
    Variant answer = call(ref(element).bus, ref(element).path, kText, "GetText", g_variant_new("(ii)", 0, -1), "(s)");
    if (!answer) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(answer.get(), "(&s)", &text);
    return std::string(text ? text : "");
  }

  std::optional<AxTextRange> selected_range(const AxElement& element) override {
    const auto& r = ref(element);
    std::optional<std::pair<gint, gint>> chars;  // start and length in characters
    if (Variant n = call(r.bus, r.path, kText, "GetNSelections", nullptr, "(i)")) {
      gint count = 0;
      g_variant_get(n.get(), "(i)", &count);
      if (count > 0) {
        if (Variant sel = call(r.bus, r.path, kText, "GetSelection", g_variant_new("(i)", 0), "(ii)")) {
          gint start = 0, end = 0;
          g_variant_get(sel.get(), "(ii)", &start, &end);
          chars.emplace(std::min(start, end), std::abs(end - start));
        }
      }
    }
    if (!chars) {
      Variant caret = property(r, kText, "CaretOffset");
      if (!caret || !g_variant_is_of_type(caret.get(), G_VARIANT_TYPE_INT32)) return std::nullopt;
      gint offset = g_variant_get_int32(caret.get());
      if (offset < 0) return std::nullopt;
      chars.emplace(offset, 0);
    }
    // AT-SPI counts characters; the caret arithmetic counts UTF-16 units.
    Variant prefix = call(r.bus, r.path, kText, "GetText", g_variant_new("(ii)", 0, chars->first + chars->second), "(s)");
    if (!prefix) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(prefix.get(), "(&s)", &text);
    std::int64_t location = 0, length = 0, index = 0;
    for (const gchar* p = text; p && *p; p = g_utf8_next_char(p), ++index) {
      std::int64_t units = g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
      if (index < chars->first) location += units;
      else length += units;
    }
    return AxTextRange{location, length};
  }

  std::optional<std::string> document_url(const AxElement& element) override {
    std::optional<AxElement> current = element;
    for (int depth = 0; current && depth < 64; ++depth) {
      const auto& r = ref(*current);
      if (has_interface(*current, kDocument)) {
        for (const char* name : {"DocURL", "URI"}) {
          Variant url = call(r.bus, r.path, kDocument, "GetAttributeValue", g_variant_new("(s)", name), "(s)");
          if (!url) continue;
          const gchar* text = nullptr;
          g_variant_get(url.get(), "(&s)", &text);
          if (text && *text) return std::string(text);
        }
      }
      Variant parent = property(r, kAccessible, "Parent");
      current = parent && g_variant_is_of_type(parent.get(), G_VARIANT_TYPE("(so)")) ? reference_of(parent.get())
                                                                                  : std::nullopt;
    }
    return std::nullopt;
  }

 private:
  void loop() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
      while (g_main_context_iteration(context_, FALSE)) {
      }
    }
  }

  // Connects on first use and again after the bus went away.
  bool connect() {
    if (bus_ && !g_dbus_connection_is_closed(bus_)) return true;
    if (bus_) g_object_unref(bus_);
    bus_ = nullptr;
    std::string address;
    if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env && *env) {
      address = env;
    } else {
      GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      if (!session) return false;
      GVariant* answer = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                     "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                     G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      g_object_unref(session);
      if (!answer) return false;
      const gchar* text = nullptr;
      g_variant_get(answer, "(&s)", &text);
      address = text ? text : "";
      g_variant_unref(answer);
    }
    if (address.empty()) return false;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus_) logging::warn("app_lib::surrounding_text::linux", "The accessibility bus does not answer");
    return bus_ != nullptr;
  }

  Variant call(const std::string& bus, const std::string& path, const char* interface, const char* method,
               GVariant* args, const char* reply_type) {
    if (!connect()) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    return Variant(g_dbus_connection_call_sync(bus_, bus.c_str(), path.c_str(), interface, method, args,
                                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                               kCallTimeoutMs, nullptr, nullptr));
  }

  Variant property(const Ref& r, const char* interface, const char* name) {
    Variant answer = call(r.bus, r.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, name), "(v)");
    if (!answer) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(answer.get(), "(v)", &value);
    return Variant(value);
  }

  std::optional<std::uint64_t> states(const AxElement& element) {
    Variant answer = call(ref(element).bus, ref(element).path, kAccessible, "GetState", nullptr, "(au)");
    if (!answer) return std::nullopt;
    GVariantIter* iter = nullptr;
    g_variant_get(answer.get(), "(au)", &iter);
    std::uint64_t bits = 0;
    guint32 word = 0;
    int index = 0;
    while (g_variant_iter_next(iter, "u", &word)) {
      if (index < 2) bits |= static_cast<std::uint64_t>(word) << (32 * index);
      ++index;
    }
    g_variant_iter_free(iter);
    return bits;
  }

  static bool has_state(const std::optional<std::uint64_t>& bits, AtspiStateType state) {
    return bits && ((*bits >> static_cast<int>(state)) & 1u);
  }

  bool has_interface(const AxElement& element, const char* interface) {
    Variant answer = call(ref(element).bus, ref(element).path, kAccessible, "GetInterfaces", nullptr, "(as)");
    if (!answer) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(answer.get(), "(as)", &iter);
    const gchar* name = nullptr;
    bool found = false;
    while (!found && g_variant_iter_next(iter, "&s", &name)) found = std::string_view(name) == interface;
    g_variant_iter_free(iter);
    return found;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread worker_;
};

}  // namespace

std::shared_ptr<Accessibility> atspi_accessibility() {
  // Lives for the process; its worker thread is never joined.
  static auto* backend = new std::shared_ptr<AtspiBackend>(std::make_shared<AtspiBackend>());
  return *backend;
}

}  // namespace app_lib::platform::linux
