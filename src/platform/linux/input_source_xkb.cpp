#include "platform/linux/input_source_xkb.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <glib.h>

#include <sstream>

#include "platform/linux/x11_connection.h"

namespace app_lib::platform::linux {

namespace {

std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, ',')) parts.push_back(part);
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  return parts;
}

// The layout ids of the XKB groups, in group order.
std::optional<std::vector<std::string>> group_ids(Display* display) {
  auto value = read_property(display, DefaultRootWindow(display), "_XKB_RULES_NAMES", XA_STRING, 1024);
  if (!value) return std::nullopt;
  // Five NUL-separated fields: rules, model, layouts, variants, options.
  std::vector<std::string> fields;
  std::string current;
  for (unsigned char byte : value->data) {
    if (byte == 0) {
      fields.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(byte));
    }
  }
  if (!current.empty()) fields.push_back(current);
  if (fields.size() < 3 || fields[2].empty()) return std::nullopt;
  auto layouts = split_commas(fields[2]);
  auto variants = fields.size() > 3 ? split_commas(fields[3]) : std::vector<std::string>{};
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    std::string id = "xkb:" + layouts[i];
    if (i < variants.size() && !variants[i].empty()) id += "(" + variants[i] + ")";
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::optional<int> current_xkb_group(Display* display) {
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  return static_cast<int>(state.group);
}

namespace {

class XkbInputSources : public InputSources {
 public:
  std::optional<std::string> current_id() override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    auto ids = group_ids(display);
    auto group = current_xkb_group(display);
    if (!ids || !group || *group >= static_cast<int>(ids->size())) return std::nullopt;
    return (*ids)[static_cast<std::size_t>(*group)];
  }

  std::optional<std::vector<std::string>> enabled_ids() override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    return group_ids(display);
  }

  int select(const std::string& id) override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return 1;
    auto ids = group_ids(display);
    if (!ids) return 2;
    for (std::size_t i = 0; i < ids->size(); ++i) {
      if ((*ids)[i] != id) continue;
      if (!XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned int>(i))) return 3;
      XSync(display, False);
      return 0;
    }
    return 4;
  }

  bool is_input_method(const std::string& id) const override { return !id.starts_with("xkb:"); }

 private:
  X11Connection connection_;
};

// Runs `ibus ARGS...` directly (no shell) and answers its standard output, none when it failed.
std::optional<std::string> run_ibus(std::vector<std::string> args) {
  args.insert(args.begin(), "ibus");
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  bool ran = g_spawn_sync(nullptr, argv.data(), nullptr,
                          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr,
                          &out, nullptr, &status, &error);
  if (error) g_error_free(error);
  std::optional<std::string> result;
  if (ran && g_spawn_check_wait_status(status, nullptr)) result = out ? out : "";
  g_free(out);
  return result;
}

std::string first_line(const std::string& text) {
  auto end = text.find_first_of("\r\n");
  std::string line = text.substr(0, end);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// IBus engines while an ibus-daemon answers, else the XKB groups. Engine names that are not
// "xkb:" layouts are input methods.
class DesktopInputSources : public InputSources {
 public:
  std::optional<std::string> current_id() override {
    if (auto engine = ibus_engine()) return engine;
    return xkb_.current_id();
  }

  std::optional<std::vector<std::string>> enabled_ids() override {
    if (!ibus_engine()) return xkb_.enabled_ids();
    auto listed = run_ibus({"list-engine", "--name-only"});
    if (!listed) return std::nullopt;
    std::vector<std::string> ids;
    std::string line;
    std::istringstream stream(*listed);
    while (std::getline(stream, line)) {
      line = first_line(line);
      if (!line.empty()) ids.push_back(line);
    }
    return ids;
  }

  int select(const std::string& id) override {
    if (!ibus_engine()) return xkb_.select(id);
    return run_ibus({"engine", id}) ? 0 : 5;
  }

  bool is_input_method(const std::string& id) const override { return !id.starts_with("xkb:"); }

 private:
  static std::optional<std::string> ibus_engine() {
    auto out = run_ibus({"engine"});
    if (!out) return std::nullopt;
    std::string name = first_line(*out);
    if (name.empty()) return std::nullopt;
    return name;
  }

  XkbInputSources xkb_;
};

}  // namespace

std::shared_ptr<InputSources> make_input_sources() { return std::make_shared<DesktopInputSources>(); }

}  // namespace app_lib::platform::linux
