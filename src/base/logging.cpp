// The logger: spdlog with standard output and a file sink of our own that moves a full file aside
// under a local-time name and never deletes what it moved.
#include "base/logging.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace app_lib::logging {
namespace {

using Clock = std::chrono::system_clock;

std::tm local_time(Clock::time_point t) {
  std::time_t seconds = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    default: return "INFO";
  }
}

spdlog::level::level_enum spdlog_level(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    default: return spdlog::level::debug;
  }
}

// Writes whole lines to "<product>.log"; before a line would take a non-empty file past the limit
// the file is renamed to "<product>_YYYY-MM-DD_HH-MM-SS.log" and a new one is started.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(std::filesystem::path dir, std::string product, std::uintmax_t limit,
                   std::function<Clock::time_point()> clock)
      : dir_(std::move(dir)), product_(std::move(product)), limit_(limit), clock_(std::move(clock)) {
    open();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (!file_) open();
    if (!file_) return;
    if (size_ > 0 && size_ + line.size() > limit_) rotate();
    file_.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (file_) size_ += line.size();
    file_.flush();
  }
  void flush_() override {
    if (file_) file_.flush();
  }

 private:
  std::filesystem::path current() const { return dir_ / (product_ + ".log"); }

  void open() {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    file_.close();
    file_.clear();
    file_.open(current(), std::ios::binary | std::ios::app);
    if (!file_) {
      report_once("cannot open the log file " + current().string());
      return;
    }
    auto size = std::filesystem::file_size(current(), ec);
    size_ = ec ? 0 : size;
  }

  // Two rotations within one second get distinct names, so no moved-aside file is overwritten.
  std::filesystem::path rotated_name() const {
    std::tm tm = local_time(clock_());
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    std::string base = product_ + "_" + stamp;
    std::filesystem::path name = dir_ / (base + ".log");
    for (int n = 1; std::filesystem::exists(name); ++n) name = dir_ / (base + "_" + std::to_string(n) + ".log");
    return name;
  }

  void rotate() {
    file_.close();
    std::error_code ec;
    std::filesystem::rename(current(), rotated_name(), ec);
    // When the move fails the lines keep going to the same file rather than being lost.
    if (ec) report_once("cannot move the log file aside: " + ec.message());
    open();
  }

  void report_once(const std::string& text) {
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "%s\n", text.c_str());
  }

  std::filesystem::path dir_;
  std::string product_;
  std::uintmax_t limit_;
  std::function<Clock::time_point()> clock_;
  std::ofstream file_;
  std::uintmax_t size_ = 0;
  bool reported_ = false;
};

std::mutex g_mutex;
Observer g_observer;
std::shared_ptr<spdlog::logger> g_logger;
std::function<Clock::time_point()> g_clock;

}  // namespace

void init(const std::filesystem::path& log_dir, const std::string& product_name) {
  init(log_dir, product_name, Options{});
}

void init(const std::filesystem::path& log_dir, const std::string& product_name, const Options& options) {
  auto clock = options.clock ? options.clock : [] { return Clock::now(); };
  std::vector<spdlog::sink_ptr> sinks;
  if (options.to_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  sinks.push_back(std::make_shared<RotatingFileSink>(log_dir, product_name, options.max_file_bytes, clock));
  auto logger = std::make_shared<spdlog::logger>("app", sinks.begin(), sinks.end());
  // Lines are composed by `write` with the injectable clock; the sinks only add the line end.
  logger->set_pattern("%v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  std::lock_guard lock(g_mutex);
  if (g_logger) g_logger->flush();
  g_logger = std::move(logger);
  g_clock = std::move(clock);
}

void shutdown() {
  std::lock_guard lock(g_mutex);
  if (g_logger) g_logger->flush();
  g_logger.reset();
  g_clock = nullptr;
}

void set_observer(Observer observer) {
  std::lock_guard lock(g_mutex);
  g_observer = std::move(observer);
}

void write(Level level, std::string_view target, std::string_view message) {
  // Debug records are dropped here, before anything is formatted.
  if (level == Level::Debug) return;
  Observer observer;
  std::shared_ptr<spdlog::logger> logger;
  std::function<Clock::time_point()> clock;
  {
    std::lock_guard lock(g_mutex);
    observer = g_observer;
    logger = g_logger;
    clock = g_clock;
  }
  if (observer) observer(level, target, message);
  if (!logger) return;
  std::tm tm = local_time(clock());
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  logger->log(spdlog_level(level), "{}[{}][{}] {}", stamp, level_name(level), target, message);
}

std::string escape(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
    else out += static_cast<char>(c);
  }
  return out;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : escape(text)) {
    if (c == '"') out += "\\\"";
    else out += c;
  }
  return out + "\"";
}

}  // namespace app_lib::logging
