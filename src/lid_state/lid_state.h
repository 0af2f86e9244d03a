#pragma once
// Whether the laptop lid is closed and whether the default microphone is the built-in one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/audio.h"

namespace app_lib::lid_state {

// Reads "/proc/acpi/button/lid/*/state" under the given root; none without a lid.
std::optional<bool> clamshell_closed(const std::filesystem::path& acpi_lid_dir = "/proc/acpi/button/lid");
// One lid state file's text ("state:      closed"); none when it says neither.
std::optional<bool> parse_lid_state(std::string_view text);
std::optional<bool> default_input_is_built_in(platform::audio::AudioHost& host);

}  // namespace app_lib::lid_state
