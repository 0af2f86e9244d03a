/*
 * Answers whether the lid is closed and whether the default input is built in, each as true, false
 * or unknown. The lid answer comes from state files passed through parse_lid_state, the other from
 * the audio host. Failures become an empty optional rather than an error.
 */
#include "lid_state/lid_state.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "base/logging.h"

namespace app_lib::lid_state {
namespace {
constexpr const char* kTarget = "app_lib::lid_state::platform";
}

std::optional<bool> parse_lid_state(std::string_view text) {
  // A substring search, so the label and spacing do not matter: "state:      open" gives false.
  if (text.find("closed") != std::string_view::npos) return true;
  if (text.find("open") != std::string_view::npos) return false;
  return std::nullopt;
}

std::optional<bool> clamshell_closed(const std::filesystem::path& acpi_lid_dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(acpi_lid_dir, ec);
  if (ec) {
    logging::debug(kTarget, "lid_state: no lid state in {} (machine has no lid)", acpi_lid_dir.string());
    return std::nullopt;
  }
  for (const auto& entry : it) {
    std::ifstream in(entry.path() / "state");
    // An entry whose state file cannot be opened is skipped. The first one that opens settles the
    // answer, even when its text is not understood.
    if (!in) continue;
    std::stringstream text;
    text << in.rdbuf();
    if (auto state = parse_lid_state(text.str())) return state;
    logging::warn(kTarget, "lid_state: unreadable lid state in {}", (entry.path() / "state").string());
    return std::nullopt;
  }
  logging::debug(kTarget, "lid_state: no lid state in {} (machine has no lid)", acpi_lid_dir.string());
  return std::nullopt;
}

std::optional<bool> default_input_is_built_in(platform::audio::AudioHost& host) {
  auto device = host.default_input_device();
  if (!device) {
    logging::warn(kTarget, "lid_state: no default input device");
    return std::nullopt;
  }
  return device->is_built_in();
}

}  // namespace app_lib::lid_state
