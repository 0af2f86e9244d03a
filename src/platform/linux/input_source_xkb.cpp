#include "platform/linux/input_source_xkb.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <sstream>

#include "platform/linux/ibus_bus.h"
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
  Result<std::optional<std::string>> current_id() override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    auto ids = group_ids(display);
    auto group = current_xkb_group(display);
    if (!ids || !group || *group >= static_cast<int>(ids->size())) return std::nullopt;
    return std::optional<std::string>((*ids)[static_cast<std::size_t>(*group)]);
  }

  std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) override {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    auto ids = group_ids(display);
    if (!ids) return std::nullopt;
    std::erase_if(*ids, [&](const std::string& id) { return std::find(wanted.begin(), wanted.end(), id) == wanted.end(); });
    return ids;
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

// IBus engines while an IBus daemon with a global engine answers, else the XKB groups. Engine
// names that are not "xkb:" layouts are input methods. A daemon that does not answer in time is
// not taken for an absent one: its engine is not known then, and nothing is selected.
class DesktopInputSources : public InputSources {
 public:
  Result<std::optional<std::string>> current_id() override {
    auto engine = ibus_.global_engine();
    if (engine.state == IbusBus::State::Engine) return std::optional<std::string>(engine.name);
    if (engine.state == IbusBus::State::Failed) return fail("IBus did not answer in time");
    return xkb_.current_id();
  }

  std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) override {
    auto engine = ibus_.global_engine();
    if (engine.state == IbusBus::State::Engine) return ibus_.engines_among(wanted);
    if (engine.state == IbusBus::State::Failed) return std::nullopt;
    return xkb_.enabled_among(wanted);
  }

  int select(const std::string& id) override {
    auto engine = ibus_.global_engine();
    if (engine.state == IbusBus::State::Engine) return ibus_.set_global_engine(id) ? 0 : 5;
    if (engine.state == IbusBus::State::Failed) return 6;
    return xkb_.select(id);
  }

  bool is_input_method(const std::string& id) const override { return !id.starts_with("xkb:"); }

 private:
  IbusBus ibus_;
  XkbInputSources xkb_;
};

}  // namespace

std::shared_ptr<InputSources> make_input_sources() { return std::make_shared<DesktopInputSources>(); }

}  // namespace app_lib::platform::linux
