#include "platform/linux/accessibility.h"

// The AT-SPI protocol spoken directly over a private connection to the accessibility bus. libatspi
// shares one connection with this process's own accessibility bridge, which the GTK main thread
// dispatches, so calls from another thread through it deadlock; a connection of our own, used only
// by the worker thread, keeps all accessibility work on that one thread. The worker runs a main
// loop of its own, so the applications' focus events are taken in between the pieces of work.
// An application that has not yet answered a request that timed out is sent nothing more until
// it has (bounded_calls.h).
#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/logging.h"
#include "platform/linux/bounded_calls.h"

namespace app_lib::platform::linux {

namespace {

constexpr int kCallTimeoutMs = 100;
constexpr int kRegistryTimeoutMs = 1000;
// The application walks its whole tree for it, which takes longer than answering for one element.
constexpr int kCollectionTimeoutMs = 300;
// The notices of one application's latest focus events kept: enough for a window's activation,
// which can name several elements in a row.
constexpr std::size_t kFocusNoticesKept = 8;
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kFocusEvent = "object:state-changed:focused";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kDocument = "org.a11y.atspi.Document";
constexpr const char* kCollection = "org.a11y.atspi.Collection";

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

// The references of an "(a(so))" answer, at most `max`.
std::vector<AxElement> references_of(GVariant* answer, std::size_t max) {
  std::vector<AxElement> result;
  GVariantIter* iter = nullptr;
  g_variant_get(answer, "(a(so))", &iter);
  GVariant* child = nullptr;
  while (result.size() < max && (child = g_variant_iter_next_value(iter))) {
    if (auto r = reference_of(child)) result.push_back(std::move(*r));
    g_variant_unref(child);
  }
  g_variant_iter_free(iter);
  return result;
}

class AtspiBackend : public Accessibility {
 public:
  AtspiBackend() : context_(g_main_context_new()), worker_([this] { loop(); }) {}

  void run_serial(const std::function<void()>& work) override {
    if (std::this_thread::get_id() == worker_.get_id()) {
      work();
      return;
    }
    struct Job {
      const std::function<void()>& work;
      std::mutex mutex;
      std::condition_variable cv;
      bool done = false;
    } job{work};
    GSource* source = g_idle_source_new();
    // At the priority of the bus's own messages, so a burst of events cannot hold the work back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          auto* job = static_cast<Job*>(data);
          job->work();
          std::lock_guard lock(job->mutex);
          job->done = true;
          job->cv.notify_all();
          return G_SOURCE_REMOVE;
        },
        &job, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
    std::unique_lock lock(job.mutex);
    job.cv.wait(lock, [&] { return job.done; });
  }

  bool available() override { return connect(); }

  std::optional<AxElement> application(std::int32_t pid) override {
    if (!connect() || pid <= 0) return std::nullopt;
    auto desktop = element_of(kRegistry, kRootPath);
    for (const auto& app : children(desktop, kFocusSearchBudget)) {
      if (connection_pid(ref(app).bus) == pid) return app;
    }
    return std::nullopt;
  }

  bool bus_answers() override {
    if (!bus_answers_) check_later();
    return bus_answers_;
  }

  std::vector<AxElement> children(const AxElement& element, std::size_t max) override {
    Variant answer = call(ref(element).bus, ref(element).path, kAccessible, "GetChildren", nullptr, "(a(so))");
    return answer ? references_of(answer.get(), max) : std::vector<AxElement>{};
  }

  std::size_t child_count(const AxElement& element) override {
    Variant count = property(ref(element), kAccessible, "ChildCount");
    if (!count || !g_variant_is_of_type(count.get(), G_VARIANT_TYPE_INT32)) return 0;
    return static_cast<std::size_t>(std::max(0, g_variant_get_int32(count.get())));
  }

  std::optional<AxStates> states(const AxElement& element) override {
    auto bits = state_bits(element);
    if (!bits) return std::nullopt;
    return AxStates{has_state(bits, ATSPI_STATE_FOCUSED), has_state(bits, ATSPI_STATE_EDITABLE),
                    has_state(bits, ATSPI_STATE_SHOWING), has_state(bits, ATSPI_STATE_VISIBLE),
                    has_state(bits, ATSPI_STATE_ACTIVE),  has_state(bits, ATSPI_STATE_MANAGES_DESCENDANTS)};
  }

  AxElementInfo describe(const AxElement& element) override {
    AxElementInfo info;
    if (Variant role = call(ref(element).bus, ref(element).path, kAccessible, "GetRoleName", nullptr, "(s)")) {
      const gchar* name = nullptr;
      g_variant_get(role.get(), "(&s)", &name);
      info.role = name ? name : "";
    }
    auto bits = state_bits(element);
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
      current = parent(*current);
    }
    return std::nullopt;
  }

  std::optional<AxElement> parent(const AxElement& element) override {
    Variant answer = property(ref(element), kAccessible, "Parent");
    if (!answer || !g_variant_is_of_type(answer.get(), G_VARIANT_TYPE("(so)"))) return std::nullopt;
    return reference_of(answer.get());
  }

 protected:
  std::vector<AxFocusNotice> focus_notices(const AxElement& application) override {
    std::vector<AxFocusNotice> notices;
    auto it = focus_notices_.find(ref(application).bus);
    if (it == focus_notices_.end()) return notices;
    for (const auto& [path, gained] : it->second) notices.push_back({element_of(it->first, path), gained});
    return notices;
  }

  // The match rule's criteria are states, attributes, roles and interfaces, each with how it
  // matches; one left empty must still say "all", since the toolkit bridges match nothing for the
  // invalid kind. One match is asked for: the bridge stops at the first one, where for more it goes
  // on through everything after it.
  std::optional<AxElement> first_focused(const AxElement& root) override {
    const std::string& bus = ref(root).bus;
    if (no_collection_.count(bus) || !connect()) return std::nullopt;
    GVariantBuilder states;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&states, "i", 1 << ATSPI_STATE_FOCUSED);
    g_variant_builder_add(&states, "i", 0);
    GVariant* args = g_variant_new("((aiia{ss}iaiiasib)uib)", &states, ATSPI_Collection_MATCH_ALL, nullptr,
                                   ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                   ATSPI_Collection_MATCH_ALL, FALSE, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE);
    GError* error = nullptr;
    Variant answer(calls_->call(bus.c_str(), ref(root).path.c_str(), kCollection, "GetMatches", args,
                                G_VARIANT_TYPE("(a(so))"), kCollectionTimeoutMs, &error));
    if (answer) {
      auto found = references_of(answer.get(), 1);
      if (found.empty()) return std::nullopt;
      return found.front();
    }
    // An application without the interface is not asked again; nor is one that took too long, which
    // goes on walking its tree after the time-out, so that a second request would only queue behind
    // the first one and hold up every other request to it.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
      no_collection_.insert(bus);
    }
    g_clear_error(&error);
    return std::nullopt;
  }

 private:
  void loop() {
    g_main_context_push_thread_default(context_);
    // Connected at once, so the focus events of the applications are followed from the start.
    connect();
    GMainLoop* main_loop = g_main_loop_new(context_, FALSE);
    g_main_loop_run(main_loop);
  }

  // An application's focus moved: the element it names goes to the front of that application's
  // notices, with what was said of it.
  static void on_focus_event(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                             GVariant* parameters, gpointer self) {
    if (!sender || !path || g_variant_n_children(parameters) < 3) return;
    Variant detail(g_variant_get_child_value(parameters, 0));
    Variant gained(g_variant_get_child_value(parameters, 1));
    if (!g_variant_is_of_type(detail.get(), G_VARIANT_TYPE_STRING) ||
        !g_variant_is_of_type(gained.get(), G_VARIANT_TYPE_INT32) ||
        std::string_view(g_variant_get_string(detail.get(), nullptr)) != "focused") {
      return;
    }
    auto& notices = static_cast<AtspiBackend*>(self)->focus_notices_[sender];
    std::erase_if(notices, [&](const auto& notice) { return notice.first == path; });
    notices.emplace(notices.begin(), path, g_variant_get_int32(gained.get()) != 0);
    if (notices.size() > kFocusNoticesKept) notices.pop_back();
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer self) {
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    auto* backend = static_cast<AtspiBackend*>(self);
    if (!*new_owner) {
      backend->focus_notices_.erase(name);
      backend->no_collection_.erase(name);
    } else if (std::string_view(name) == kRegistry && backend->registered_with_ != new_owner) {
      backend->register_focus_listener();  // a registry that started again knows no listeners
    }
  }

  void follow_focus_events() {
    focus_notices_.clear();
    no_collection_.clear();
    registered_with_.clear();
    g_dbus_connection_signal_subscribe(bus_, nullptr, "org.a11y.atspi.Event.Object", "StateChanged", nullptr,
                                       "focused", G_DBUS_SIGNAL_FLAGS_NONE, on_focus_event, this, nullptr);
    g_dbus_connection_signal_subscribe(bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                       "/org/freedesktop/DBus", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_owner_changed,
                                       this, nullptr);
    register_focus_listener();
  }

  // Applications send focus events only while a listener is registered for them. The registry is
  // started on demand, so the first call may wait for it.
  void register_focus_listener() {
    const gchar* const no_properties[] = {nullptr};
    GError* error = nullptr;
    Variant answer(g_dbus_connection_call_sync(
        bus_, kRegistry, "/org/a11y/atspi/registry", kRegistry, "RegisterEvent",
        g_variant_new("(s^ass)", kFocusEvent, no_properties, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kRegistryTimeoutMs, nullptr, &error));
    if (!answer && g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
      // Registries before 2.34 take the event's name alone.
      g_clear_error(&error);
      answer.reset(g_dbus_connection_call_sync(bus_, kRegistry, "/org/a11y/atspi/registry", kRegistry,
                                               "RegisterEvent", g_variant_new("(s)", kFocusEvent), nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, kRegistryTimeoutMs, nullptr, &error));
    }
    if (!answer) {
      logging::warn("app_lib::surrounding_text::linux", "The accessibility registry took no focus listener: {}",
                    error ? error->message : "no answer");
      g_clear_error(&error);
      return;
    }
    if (Variant owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                             g_variant_new("(s)", kRegistry), "(s)")) {
      const gchar* name = nullptr;
      g_variant_get(owner.get(), "(&s)", &name);
      registered_with_ = name;
    }
  }

  // A read that found the bus silent has it tried again, once at a time, without waiting.
  void check_later() {
    if (check_pending_.exchange(true)) return;
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer self) -> gboolean {
          auto* backend = static_cast<AtspiBackend*>(self);
          backend->check_pending_ = false;
          backend->connect();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  static void on_closed(GDBusConnection*, gboolean, GError*, gpointer self) {
    static_cast<AtspiBackend*>(self)->bus_answers_ = false;
  }

  // Connects on first use and again after the bus went away; what it finds is kept for readers on
  // other threads.
  bool connect() {
    bus_answers_ = try_connect();
    return bus_answers_;
  }

  bool try_connect() {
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
    if (!bus_) {
      logging::warn("app_lib::surrounding_text::linux", "The accessibility bus does not answer");
      return false;
    }
    g_signal_connect(bus_, "closed", G_CALLBACK(on_closed), this);
    calls_ = std::make_unique<BoundedCalls>(bus_);
    // The bus answers now; the registry may take its second to start for the focus listener, and
    // a permission read meanwhile should not find the bus silent.
    bus_answers_ = true;
    follow_focus_events();
    return true;
  }

  Variant call(const std::string& bus, const std::string& path, const char* interface, const char* method,
               GVariant* args, const char* reply_type, int timeout_ms = kCallTimeoutMs) {
    if (!connect()) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    Variant answer(calls_->call(bus.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
                                timeout_ms, &error));
    g_clear_error(&error);
    return answer;
  }

  Variant property(const Ref& r, const char* interface, const char* name) {
    Variant answer = call(r.bus, r.path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, name), "(v)");
    if (!answer) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(answer.get(), "(v)", &value);
    return Variant(value);
  }

  std::optional<std::uint64_t> state_bits(const AxElement& element) {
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

  std::optional<std::int32_t> connection_pid(const std::string& bus) {
    Variant answer = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
    if (!answer) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(answer.get(), "(u)", &pid);
    return static_cast<std::int32_t>(pid);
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

  GMainContext* context_;
  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<BoundedCalls> calls_;  // every request to an application, on `bus_`
  std::atomic<bool> bus_answers_{false};    // the last connection attempt's outcome, or a close since
  std::atomic<bool> check_pending_{false};  // a retry is queued on the worker
  // application's bus name -> (path, gained) of the elements its latest focus events named, newest first
  std::map<std::string, std::vector<std::pair<std::string, bool>>> focus_notices_;
  std::set<std::string> no_collection_;            // applications not asked for their focused elements
  std::string registered_with_;                    // the registry that holds our focus listener
  std::thread worker_;
};

}  // namespace

std::shared_ptr<Accessibility> atspi_accessibility() {
  // Lives for the process; its worker thread is never joined.
  static auto* backend = new std::shared_ptr<AtspiBackend>(std::make_shared<AtspiBackend>());
  return *backend;
}

}  // namespace app_lib::platform::linux
