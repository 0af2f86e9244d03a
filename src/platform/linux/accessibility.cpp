#include "platform/linux/accessibility.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "lib/logging.h"

namespace app_lib::platform::linux {

namespace {

constexpr gint kCallTimeoutMs = 100;
constexpr std::size_t kFocusSearchBudget = 4096;
constexpr std::chrono::milliseconds kFocusSearchTime{750};

AtspiAccessible* raw(const AxElement& element) { return static_cast<AtspiAccessible*>(element.handle.get()); }

// Takes over one reference.
std::optional<AxElement> wrap(AtspiAccessible* accessible) {
  if (!accessible) return std::nullopt;
  auto* object = ATSPI_OBJECT(accessible);
  std::string identity = std::string(object->app && object->app->bus_name ? object->app->bus_name : "") + "|" +
                         (object->path ? object->path : "");
  return AxElement{std::shared_ptr<void>(accessible, [](void* p) { g_object_unref(p); }), identity};
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (!states) return false;
  bool result = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return result;
}

void drop_error(GError*& error) {
  if (error) g_error_free(error);
  error = nullptr;
}

class AtspiBackend : public Accessibility {
 public:
  AtspiBackend() : worker_([this] { loop(); }) {}

  void run_serial(const std::function<void()>& work) override {
    if (std::this_thread::get_id() == worker_.get_id()) {
      work();
      return;
    }
    auto done = std::make_shared<bool>(false);
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back([&work, done, this] {
        work();
        std::lock_guard inner(mutex_);
        *done = true;
        cv_.notify_all();
      });
      cv_.notify_all();
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return *done; });
  }

  bool available() override { return initialised_; }

  std::optional<AxElement> application(std::int32_t pid) override {
    if (!initialised_ || pid <= 0) return std::nullopt;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return std::nullopt;
    GError* error = nullptr;
    gint count = atspi_accessible_get_child_count(desktop, &error);
    drop_error(error);
    std::optional<AxElement> found;
    for (gint i = 0; i < count && !found; ++i) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
      drop_error(error);
      if (!app) continue;
      guint app_pid = atspi_accessible_get_process_id(app, &error);
      drop_error(error);
      if (static_cast<std::int32_t>(app_pid) == pid) {
        // Cached values would be updated from the bus on another thread; ask the application each time.
        atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
        found = wrap(app);
      } else {
        g_object_unref(app);
      }
    }
    g_object_unref(desktop);
    return found;
  }

  std::optional<AxElement> focused_element(const AxElement& application) override {
    // AT-SPI has no focused-element query: search the showing tree, active windows first.
    auto deadline = std::chrono::steady_clock::now() + kFocusSearchTime;
    std::size_t seen = 0;
    std::vector<AxElement> windows = children(application, kFocusSearchBudget);
    std::stable_partition(windows.begin(), windows.end(),
                          [](const AxElement& w) { return has_state(raw(w), ATSPI_STATE_ACTIVE); });
    std::vector<AxElement> stack(windows.rbegin(), windows.rend());
    while (!stack.empty() && seen < kFocusSearchBudget && std::chrono::steady_clock::now() < deadline) {
      AxElement element = std::move(stack.back());
      stack.pop_back();
      ++seen;
      AtspiStateSet* states = atspi_accessible_get_state_set(raw(element));
      if (!states) continue;
      bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      bool showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
      bool manages = atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
      g_object_unref(states);
      if (focused) return element;
      if (!showing || manages) continue;
      auto kids = children(element, kFocusSearchBudget - seen);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(std::move(*it));
    }
    return std::nullopt;
  }

  std::vector<AxElement> children(const AxElement& element, std::size_t max) override {
    std::vector<AxElement> result;
    GError* error = nullptr;
    gint count = atspi_accessible_get_child_count(raw(element), &error);
    drop_error(error);
    for (gint i = 0; i < count && result.size() < max; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(raw(element), i, &error);
      drop_error(error);
      if (auto wrapped = wrap(child)) result.push_back(std::move(*wrapped));
    }
    return result;
  }

  AxElementInfo describe(const AxElement& element) override {
    AxElementInfo info;
    GError* error = nullptr;
    gchar* role = atspi_accessible_get_role_name(raw(element), &error);
    drop_error(error);
    if (role) {
      info.role = role;
      g_free(role);
    }
    AtspiStateSet* states = atspi_accessible_get_state_set(raw(element));
    if (states) {
      info.editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
      info.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
      g_object_unref(states);
    }
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    info.has_text = text != nullptr;
    if (text) g_object_unref(text);
    return info;
  }

  std::optional<std::string> text_value(const AxElement& element) override {
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    gchar* value = atspi_text_get_text(text, 0, -1, &error);
    drop_error(error);
    g_object_unref(text);
    if (!value) return std::nullopt;
    std::string result = value;
    g_free(value);
    return result;
  }

  std::optional<AxTextRange> selected_range(const AxElement& element) override {
    AtspiText* text = atspi_accessible_get_text_iface(raw(element));
    if (!text) return std::nullopt;
    GError* error = nullptr;
    std::optional<std::pair<gint, gint>> chars;
    gint selections = atspi_text_get_n_selections(text, &error);
    drop_error(error);
    if (selections > 0) {
      AtspiRange* range = atspi_text_get_selection(text, 0, &error);
      drop_error(error);
      if (range) {
        chars.emplace(std::min(range->start_offset, range->end_offset),
                      std::abs(range->end_offset - range->start_offset));
        g_free(range);
      }
    }
    if (!chars) {
      gint caret = atspi_text_get_caret_offset(text, &error);
      bool failed = error != nullptr;
      drop_error(error);
      if (!failed && caret >= 0) chars.emplace(caret, 0);
    }
    if (!chars) {
      g_object_unref(text);
      return std::nullopt;
    }
    // AT-SPI counts characters; the caret arithmetic counts UTF-16 units.
    gchar* prefix = atspi_text_get_text(text, 0, chars->first + chars->second, &error);
    drop_error(error);
    g_object_unref(text);
    if (!prefix) return std::nullopt;
    std::int64_t location = 0, length = 0, index = 0;
    for (const gchar* p = prefix; *p; p = g_utf8_next_char(p), ++index) {
      gunichar c = g_utf8_get_char(p);
      std::int64_t units = c > 0xFFFF ? 2 : 1;
      if (index < chars->first) location += units;
      else length += units;
    }
    g_free(prefix);
    return AxTextRange{location, length};
  }

  std::optional<std::string> document_url(const AxElement& element) override {
    // Walk up to the web document that holds the element.
    std::optional<AxElement> current = element;
    for (int depth = 0; current && depth < 64; ++depth) {
      AtspiDocument* document = atspi_accessible_get_document_iface(raw(*current));
      if (document) {
        GError* error = nullptr;
        gchar* url = atspi_document_get_document_attribute_value(document, const_cast<gchar*>("DocURL"), &error);
        drop_error(error);
        if (!url || !*url) {
          g_free(url);
          url = atspi_document_get_document_attribute_value(document, const_cast<gchar*>("URI"), &error);
          drop_error(error);
        }
        g_object_unref(document);
        if (url && *url) {
          std::string result = url;
          g_free(url);
          return result;
        }
        g_free(url);
      }
      GError* error = nullptr;
      current = wrap(atspi_accessible_get_parent(raw(*current), &error));
      drop_error(error);
    }
    return std::nullopt;
  }

 private:
  void loop() {
    // 0: started now, 1: already running; anything else: no accessibility bus.
    int status = atspi_init();
    initialised_ = status == 0 || status == 1;
    if (initialised_) atspi_set_timeout(kCallTimeoutMs, 1000);
    else logging::warn("app_lib::surrounding_text::linux", "The accessibility bus is not available");
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool initialised_ = false;
  std::thread worker_;
};

}  // namespace

std::shared_ptr<Accessibility> atspi_accessibility() {
  // Lives for the process; its worker thread is never joined.
  static auto* backend = new std::shared_ptr<AtspiBackend>(std::make_shared<AtspiBackend>());
  return *backend;
}

}  // namespace app_lib::platform::linux
