#include "hotkey/hotkey_state.h"

namespace app_lib::hotkey {
struct HotkeyState::Impl {};
HotkeyState::HotkeyState() : impl(std::make_unique<Impl>()) {}
HotkeyState::~HotkeyState() = default;

namespace {
class GlobalShortcutPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "global-shortcut"; }
  bool handle(shell::AppHandle&, const shell::Invocation&, shell::Responder) override { return false; }
};
}  // namespace

std::unique_ptr<shell::Plugin> plugin(std::shared_ptr<HotkeyState>) { return std::make_unique<GlobalShortcutPlugin>(); }
}  // namespace app_lib::hotkey
