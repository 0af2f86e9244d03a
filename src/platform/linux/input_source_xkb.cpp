#include "platform/linux/input_source_xkb.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <sstream>
#include <type_traits>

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

// The XKB groups of the display, read and locked through X at once.
class XkbInputSources {
 public:
  std::optional<std::string> current_id() {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    auto ids = group_ids(display);
    auto group = current_xkb_group(display);
    if (!ids || !group || *group >= static_cast<int>(ids->size())) return std::nullopt;
    return (*ids)[static_cast<std::size_t>(*group)];
  }

  std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) {
    std::lock_guard lock(connection_.mutex);
    Display* display = connection_.get();
    if (!display) return std::nullopt;
    auto ids = group_ids(display);
    if (!ids) return std::nullopt;
    std::erase_if(*ids, [&](const std::string& id) { return std::find(wanted.begin(), wanted.end(), id) == wanted.end(); });
    return ids;
  }

  int select(const std::string& id) {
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

 private:
  X11Connection connection_;
};

// IBus engines while an IBus daemon with a global engine answers, else the XKB groups. Engine
// names that are not "xkb:" layouts are input methods. A daemon that does not answer in time is
// not taken for an absent one: its engine is not known then, and nothing is selected.
struct DesktopSources {
  IbusBus ibus;
  XkbInputSources xkb;
};

// One piece of work's calls: each IBus call gets what is left of the budget, and the time it took
// is taken off. The global engine is read once and then known (a select that went through sets
// it), so only the first call asks which framework is in use.
class DesktopSession : public InputSourceSession {
 public:
  DesktopSession(std::shared_ptr<DesktopSources> sources, std::chrono::milliseconds budget)
      : sources_(std::move(sources)), left_(budget) {}

  Result<std::optional<std::string>> current_id() override {
    auto engine = known_engine();
    if (engine.state == IbusBus::State::Engine) return std::optional<std::string>(engine.name);
    if (engine.state == IbusBus::State::Failed) return fail("IBus did not answer in time");
    return sources_->xkb.current_id();
  }

  std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) override {
    auto engine = known_engine();
    if (engine.state == IbusBus::State::Engine) {
      return spend([&](IbusBus::Deadline deadline) { return sources_->ibus.engines_among(wanted, deadline); });
    }
    if (engine.state == IbusBus::State::Failed) return std::nullopt;
    return sources_->xkb.enabled_among(wanted);
  }

  int select(const std::string& id) override {
    auto engine = known_engine();
    if (engine.state == IbusBus::State::Engine) {
      bool set = spend([&](IbusBus::Deadline deadline) { return sources_->ibus.set_global_engine(id, deadline); });
      // One that failed may still switch later: the engine is read again when next asked for.
      if (set) engine_ = IbusBus::GlobalEngine{IbusBus::State::Engine, id};
      else engine_.reset();
      return set ? 0 : 5;
    }
    if (engine.state == IbusBus::State::Failed) return 6;
    return sources_->xkb.select(id);
  }

  bool is_input_method(const std::string& id) const override { return !id.starts_with("xkb:"); }

 private:
  template <class Call>
  std::invoke_result_t<Call, IbusBus::Deadline> spend(Call call) {
    auto start = std::chrono::steady_clock::now();
    auto answer = call(start + left_);
    left_ -= std::min(left_, std::chrono::steady_clock::now() - start);
    return answer;
  }
  // A daemon that did not answer is asked again while time is left: it costs nothing until it has
  // been heard from.
  IbusBus::GlobalEngine known_engine() {
    if (!engine_ || engine_->state == IbusBus::State::Failed) {
      engine_ = spend([&](IbusBus::Deadline deadline) { return sources_->ibus.global_engine(deadline); });
    }
    return *engine_;
  }

  std::shared_ptr<DesktopSources> sources_;
  std::chrono::steady_clock::duration left_;
  std::optional<IbusBus::GlobalEngine> engine_;
};

class DesktopInputSources : public InputSources {
 public:
  std::shared_ptr<InputSourceSession> begin(std::chrono::milliseconds budget) override {
    return std::make_shared<DesktopSession>(sources_, budget);
  }

 private:
  std::shared_ptr<DesktopSources> sources_ = std::make_shared<DesktopSources>();
};

}  // namespace

std::shared_ptr<InputSources> make_input_sources() { return std::make_shared<DesktopInputSources>(); }

}  // namespace app_lib::platform::linux
