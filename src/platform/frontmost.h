#pragma once
// The frontmost application: on X11 the active window (_NET_ACTIVE_WINDOW) and its process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app_lib::platform {

struct FrontmostApp {
  std::int32_t pid = 0;          // 0 when the window names no process
  std::uint64_t window = 0;      // the X11 window id
  std::string app_id;            // _GTK_APPLICATION_ID, else the WM_CLASS class
  std::string wm_class;          // the WM_CLASS class alone ("" when missing)
  std::string name;              // the window's application name for people
  std::filesystem::path executable;  // the process's program file, when readable
};

class Frontmost {
 public:
  virtual ~Frontmost() = default;
  virtual std::optional<FrontmostApp> frontmost() = 0;
  // Brings the window back to the front when it still exists and still belongs to the process.
  virtual bool activate(std::int32_t pid, std::uint64_t window) = 0;
  // This process's id.
  virtual std::int32_t own_pid() = 0;
};

}  // namespace app_lib::platform
