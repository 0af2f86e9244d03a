#pragma once
// The log facade: levels error, warn, info (debug is filtered out), each record with the module
// path as its target, written to standard output and the rotating log file once `init` ran.
// Records emitted before `init` go nowhere.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace app_lib::logging {

enum class Level { Debug, Info, Warn, Error };

// What the logger takes from outside; tests replace the limit, the clock and standard output.
struct Options {
  // A non-empty file is moved aside before a line would take it past this size.
  std::uintmax_t max_file_bytes = 52'428'800;
  std::function<std::chrono::system_clock::time_point()> clock;  // empty: the system clock
  bool to_stdout = true;
};

// Starts the logger: standard output plus "<product>.log" in the directory (created when missing).
// Calling it again replaces the outputs.
void init(const std::filesystem::path& log_dir, const std::string& product_name);
void init(const std::filesystem::path& log_dir, const std::string& product_name, const Options& options);
// Flushes and closes the outputs; records then go nowhere until the next `init`.
void shutdown();

void write(Level level, std::string_view target, std::string_view message);

// Tests observe records here (called for every record that passes the level filter).
using Observer = std::function<void(Level, std::string_view target, std::string_view message)>;
void set_observer(Observer observer);

// The level filter is info: debug records are discarded here, before anything is formatted (the
// format string is still checked at compile time).
template <class... A>
void debug(std::string_view /*target*/, fmt::format_string<A...> /*f*/, A&&... /*args*/) {}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(args)...));
}

// Escapes outside input (device names, reasons) so a log line stays one line and readable.
std::string escape(std::string_view text);
// The escaped text in double quotes, for names in log lines.
std::string quoted(std::string_view text);

}  // namespace app_lib::logging
