#include "platform/global_shortcut.h"

namespace app_lib::platform {

VoidResult GlobalShortcutService::register_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return register_hotkey(*hotkey);
}

VoidResult GlobalShortcutService::unregister_accelerator(std::string_view text) {
  auto hotkey = parse_accelerator(text);
  if (!hotkey) return fail(hotkey.error());
  return unregister_hotkey(*hotkey);
}

}  // namespace app_lib::platform
