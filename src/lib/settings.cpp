/*
 * Turns launch at login on and off by writing, reading and deleting one desktop entry in the
 * user's autostart folder. for_current_user joins that folder with the path of the running
 * program; enable writes the text built by autostart_entry_text, and is_enabled reads the file
 * back through entry_is_hidden. Objects hold only the paths and the name, so the file on disk
 * alone decides whether the entry is on.
 */
#include "lib/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace app_lib::lib {
namespace fs = std::filesystem;

namespace {

// Removing the carriage return lets a file with CRLF line ends parse like any other, since getline
// strips only the newline. Text of blanks alone gives an empty string.
std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

// Exec values are quoted arguments: inside the quotes `"`, `` ` ``, `$` and `\` take a backslash,
// and the key file's own string escaping doubles every backslash again; `%` starts a field code.
Result<std::string> quote_exec_argument(std::string_view argument) {
  // Two layers of escaping are written in one pass. A path /opt/a$b gets two backslashes before
  // the dollar: reading the key file's string turns them into one, and reading the quoted argument
  // then yields the plain dollar. A backslash in the path needs four for the same reason.
  std::string out = "\"";
  for (char c : argument) {
    switch (c) {
      case '"': out += "\\\\\""; break;
      case '`': out += "\\\\`"; break;
      case '$': out += "\\\\$"; break;
      case '\\': out += "\\\\\\\\"; break;
      case '%': out += "%%"; break;
      case '\n':
      case '\r':
      case '\0':
        return fail("The launch-at-login entry cannot start a program whose path contains a line break");
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// The first Hidden key inside the [Desktop Entry] group decides, and only the exact value "true"
// hides the entry. Keys of other groups are skipped, and a file without the key counts as not
// hidden.
bool entry_is_hidden(std::istream& in) {
  bool in_main_group = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = trim(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    if (trim(std::string_view(text).substr(0, eq)) == "Hidden") {
      return trim(std::string_view(text).substr(eq + 1)) == "true";
    }
  }
  return false;
}

}  // namespace

LaunchAtLogin::LaunchAtLogin(fs::path entry_path, fs::path executable, std::string app_name)
    : entry_path_(std::move(entry_path)), executable_(std::move(executable)), app_name_(std::move(app_name)) {}

Result<fs::path> user_autostart_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config && fs::path(config).is_absolute()) {
    return fs::path(config) / "autostart";
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    // An unset or empty HOME falls back to the user database.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  if (!home || !*home) return fail("Cannot find the home folder for the launch-at-login entry");
  return fs::path(home) / ".config" / "autostart";
}

Result<LaunchAtLogin> LaunchAtLogin::for_current_user(std::string app_name) {
  auto dir = user_autostart_dir();
  if (!dir) return fail(dir.error());
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("Cannot find the program for the launch-at-login entry: " + ec.message());
  return LaunchAtLogin(*dir / kAutostartFileName, std::move(executable), std::move(app_name));
}

Result<std::string> autostart_entry_text(const fs::path& executable, std::string_view app_name) {
  auto exec = quote_exec_argument(executable.string());
  if (!exec) return fail(exec.error());
  std::string name;
  // A line break would end the Name value and let the rest be read as another key, so each one
  // becomes a space.
  for (char c : app_name) name += (c == '\n' || c == '\r') ? ' ' : c;
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=" << name << "\n"
      << "Exec=" << *exec << "\n"
      << "Terminal=false\n"
      << "X-GNOME-Autostart-enabled=true\n";
  return out.str();
}

Result<bool> LaunchAtLogin::is_enabled() const {
  std::error_code ec;
  // A missing file leaves ec clear and simply means off; ec is set when the lookup itself fails.
  bool exists = fs::exists(entry_path_, ec);
  if (ec) return fail("Failed to read the launch-at-login entry " + entry_path_.string() + ": " + ec.message());
  if (!exists) return false;
  std::ifstream in(entry_path_);
  if (!in) {
    return fail("Failed to read the launch-at-login entry " + entry_path_.string() + ": " + std::strerror(errno));
  }
  return !entry_is_hidden(in);
}

VoidResult LaunchAtLogin::enable() const {
  auto text = autostart_entry_text(executable_, app_name_);
  if (!text) return fail(text.error());
  std::error_code ec;
  fs::create_directories(entry_path_.parent_path(), ec);
  if (ec) return fail("Failed to create the launch-at-login entry: " + ec.message());
  // Written beside the entry and renamed over it, so a reader never sees half a file.
  fs::path temporary = entry_path_;
  // The process id keeps two running instances off each other's temporary file.
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << *text;
    // Flushing brings a buffered write failure, such as a full disk, into the stream state before
    // the check; otherwise a truncated file could be renamed into place.
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return fail("Failed to create the launch-at-login entry: " + std::string(std::strerror(errno)));
    }
  }
  fs::rename(temporary, entry_path_, ec);
  if (ec) {
    // A separate error code keeps the rename's own reason in ec for the message below.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return fail("Failed to create the launch-at-login entry: " + ec.message());
  }
  return {};
}

VoidResult LaunchAtLogin::disable() const {
  std::error_code ec;
  // Removing a file that is not there is no error, so disabling twice succeeds.
  fs::remove(entry_path_, ec);
  if (ec) return fail("Failed to remove the launch-at-login entry: " + ec.message());
  return {};
}

VoidResult apply_launch_at_login(const LaunchAtLogin& entry, bool enabled) {
  auto current = entry.is_enabled();
  // A hidden entry reads as off, so asking for on rewrites it without the Hidden key, while asking
  // for off leaves the file in place.
  if ((current && *current) == enabled) return {};
  return enabled ? entry.enable() : entry.disable();
}

}  // namespace app_lib::lib
