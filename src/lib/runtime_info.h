#pragma once
// What the web UI learns of the executable: its version and the platform it was built for. All
// values are constants of the build; nothing is read at run time.
#include <string_view>

#include "base/result.h"

namespace app_lib::lib {

inline constexpr std::string_view kAppVersion = "1.3.3";

#if defined(__linux__)
inline constexpr std::string_view kBuildTarget = "linux";
#elif defined(__APPLE__)
inline constexpr std::string_view kBuildTarget = "darwin";
#elif defined(_WIN32)
inline constexpr std::string_view kBuildTarget = "windows";
#else
#error "unsupported build target"
#endif

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kBuildArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view kBuildArch = "aarch64";
#else
#error "unsupported build architecture"
#endif

struct DesktopRuntimeInfo {
  std::string_view version = kAppVersion;
  std::string_view target = kBuildTarget;
  std::string_view arch = kBuildArch;
};

Json to_json(const DesktopRuntimeInfo& info);

// The compact JSON text with the keys in their documented order (version, target, arch); the
// shared Json type keeps its keys sorted, so this is what log lines and fixtures compare with.
std::string to_json_text(const DesktopRuntimeInfo& info);

}  // namespace app_lib::lib
