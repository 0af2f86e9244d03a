/*
 * Runs the updater's commands: check asks the endpoints for an offer and stores it under a number,
 * download streams and verifies that offer's package, and install unpacks it into the program
 * folder. The number (`rid`) ties the steps together, so check has to come before download and
 * download before install. Work runs in spawned tasks, with one download or installation at a
 * time, while cancel is answered on the calling thread. One mutex guards the stored offers and the
 * choice between cancelling and finishing a download. Settings come from the configuration, with
 * environment overrides for test runs.
 */
#include "shell/plugins/updater/updater_plugin.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <map>
#include <system_error>
#include <mutex>
#include <span>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/logging.h"
#include "shell/plugins/updater/download.h"
#include "shell/plugins/updater/installer.h"
#include "shell/plugins/updater/minisign.h"
#include "shell/plugins/updater/offer.h"
#include "shell/plugins/updater/update_version.h"

namespace app_lib::shell::plugins {
namespace {

using namespace updater;

constexpr const char* kTarget = "app_lib::shell::updater";
#ifdef VUMO_PRODUCTION_BUILD
constexpr bool kDevelopmentBuild = false;
#else
constexpr bool kDevelopmentBuild = true;
#endif
// The limit handed to the package transfer, 536,870,912 bytes; check requests do not set it.
constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;
constexpr std::size_t kProgressStep = 64 * 1024;  // bytes gathered into one "Progress" event

// The result fills {{arch}} in the endpoints and goes into the install request, so the spelling
// "arm64" is folded into "aarch64". If uname fails, x86_64 is assumed.
std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "x86_64";
  std::string m = u.machine;
  return m == "arm64" ? "aarch64" : m;
}

constexpr const char* kPackageFileName = "package.tar.gz";

// A downloaded package mapped read-only: verified and unpacked without a copy in memory.
class MappedFile {
 public:
  static Result<MappedFile> open(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(fmt::format("could not read the download: {}", std::generic_category().message(errno)));
    struct stat st{};
    MappedFile file;
    // mmap refuses a length of zero, so an empty file skips it and yields an object with an empty
    // span. The mapping stays valid after the descriptor is closed.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      void* data = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (data != MAP_FAILED) {
        file.data_ = data;
        file.size_ = static_cast<std::size_t>(st.st_size);
      }
    }
    ::close(fd);
    if (!file.data_ && st.st_size > 0) return fail("could not read the download");
    return file;
  }
  // Moving empties the source, so exactly one object unmaps the region. A span from bytes() is
  // valid just as long as the object that holds the mapping.
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_) ::munmap(data_, size_);
  }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

 private:
  MappedFile() = default;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Best effort: errors are dropped, and an empty path, which stands for "nothing downloaded", is
// skipped.
void remove_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

// One offer found by check. An empty download_dir means there is no verified package yet, and
// install refuses on that.
struct Pending {
  UpdateOffer offer;
  std::filesystem::path download_dir;  // holds the verified package, once downloaded
};

// Tasks started by handle keep a plain pointer to this object and a reference to the app, so both
// must outlive them.
class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "updater"; }

  VoidResult init(AppHandle&) override {
    // An unusable key is logged and does not fail the start: checks still work, and download
    // refuses while key_ is empty.
    auto key = parse_minisign_public_key(settings_.pubkey);
    if (!key) logging::error(kTarget, "The configured update key is unusable: {}", key.error());
    else key_ = *key;
    clean_up_at_start();
    return {};
  }

  bool handle(AppHandle& app, const Invocation& call, Responder respond) override {
    const std::string& cmd = call.command;
    if (cmd != "check" && cmd != "download" && cmd != "install" && cmd != "download_and_install" && cmd != "cancel")
      return false;
    if (cmd == "cancel") {
      // Answered at once, on the caller's thread: the download itself runs on the task runtime.
      auto rid = rid_arg(call);
      if (!rid) respond(fail(rid.error()));
      else respond(Json(cancel(*rid)));
      return true;
    }
    // The task may run after this call has returned, so it works on its own copy of the
    // invocation.
    Invocation copy = call;
    app.spawn([this, &app, copy = std::move(copy), respond = std::move(respond)] {
      if (copy.command == "check") return respond(check());
      auto rid = rid_arg(copy);
      if (!rid) return respond(fail(rid.error()));
      // exchange returns the previous value, so of two tasks arriving together just one gets
      // through. check has already returned above and is not held back by a running download.
      if (busy_.exchange(true)) return respond(fail("An update is already being downloaded or installed"));
      // JSON null is the answer of a command that succeeds.
      Result<Json> result = nullptr;
      if (copy.command == "download" || copy.command == "download_and_install") {
        {
          // Both fields change under one lock: a cancel that sees this rid sets its flag after the
          // reset, so its request is not wiped out. The reset clears what an earlier cancelled
          // download left. Setting the rid before download() starts lets cancel work during its
          // first checks too.
          std::lock_guard lock(mutex_);
          downloading_rid_ = *rid;
          cancel_requested_ = false;
        }
        auto downloaded = download(app, copy, *rid);
        end_download();  // a download that failed early
        if (!downloaded) result = fail(downloaded.error());
      }
      // For download_and_install a failed or cancelled download leaves an error in `result`, which
      // skips this step.
      if (result && (copy.command == "install" || copy.command == "download_and_install")) {
        auto installed = install(*rid);
        if (!installed) result = fail(installed.error());
      }
      // Cleared before the answer goes out, so a command sent in reaction to the answer is not
      // refused as busy.
      busy_ = false;
      respond(std::move(result));
    });
    return true;
  }

 private:
  static Result<std::int64_t> rid_arg(const Invocation& call) {
    auto it = call.args.find("rid");
    // A fractional JSON number such as 1.0 is refused as well, since it is not stored as an
    // integer.
    if (it == call.args.end() || !it->is_number_integer())
      return fail(fmt::format("invalid args `rid` for command `{}`: expected a number", call.command));
    return it->get<std::int64_t>();
  }

  std::filesystem::path program_dir() const { return settings_.program.parent_path(); }

  // An install interrupted by a kill or a power loss: remove the staging folders it left beside an
  // installed copy of this program.
  void clean_up_at_start() {
    const auto dir = program_dir();
    // Without an install record for this identifier the folder is not known to be an installed
    // copy, so nothing in it is touched. The path is empty when the program's own location could
    // not be read.
    if (dir.empty() || !installed_record(dir, settings_.identifier)) return;
    clean_up_after_interrupted_install(dir);
  }

  // The version in the program folder's install record: newer than the running one after an
  // install that has not been restarted into yet.
  std::optional<std::string> installed_version() const {
    auto record = installed_record(program_dir(), settings_.identifier);
    return record ? std::optional<std::string>(record->version) : std::nullopt;
  }

  // Whether that offer's download was running and is now told to end. A download ends, and cancel
  // answers false, only once its package is verified and handed to the installation, so a yes
  // always means nothing is installed.
  bool cancel(std::int64_t rid) {
    // The lock is shared with end_download, so a cancel either sets the flag before the download
    // ends or finds no rid and answers false. Another offer's rid also gets false.
    std::lock_guard lock(mutex_);
    if (downloading_rid_ != rid) return false;
    cancel_requested_ = true;
    logging::info(kTarget, "Cancelling the download of the update");
    return true;
  }

  // The first endpoint with a usable answer decides, even when it says there is no update; later
  // ones are asked just after a failure. Null means no update, and an error means no endpoint gave
  // a usable answer, with the last reason quoted.
  Result<Json> check() {
    std::string last_error = "no update endpoint is configured";
    // One limit for the whole check: endpoints that hang share it instead of taking one each.
    const auto deadline = std::chrono::steady_clock::now() + settings_.check_time_limit;
    for (const auto& endpoint : settings_.endpoints) {
      // Tested before each endpoint, so no new request starts once the time is used up. The limit
      // is in milliseconds: 2500 is reported as 2.5 s.
      if (std::chrono::steady_clock::now() >= deadline) {
        last_error = fmt::format("the check did not finish within {} s", settings_.check_time_limit.count() / 1000.0);
        break;
      }
      std::string url = fill_endpoint(endpoint, settings_.target, settings_.arch, settings_.current_version);
      FetchOptions options;
      options.allow_loopback_http = settings_.allow_loopback_http;
      options.headers = {"Accept: application/json"};
      options.deadline = deadline;
      auto answer = http_get(url, options);
      if (!answer) {
        last_error = answer.error();
        logging::warn(kTarget, "Update check at {} failed: {}", url, last_error);
        continue;
      }
      auto offer = parse_check_answer(answer->status,
                                      std::string_view(reinterpret_cast<const char*>(answer->body.data()),
                                                       answer->body.size()));
      if (!offer) {
        last_error = offer.error();
        logging::warn(kTarget, "Update check at {} failed: {}", url, last_error);
        continue;
      }
      if (!*offer) return Json(nullptr);
      auto installed = installed_version();
      if (!is_update((*offer)->version, settings_.current_version, installed)) {
        // Logged just when the installed version is what holds the offer back: with 1.3.3 running
        // and 1.3.5 installed, an offer of 1.3.4 lands here, while one of 1.3.3 is dropped
        // silently.
        if (installed && is_newer_version((*offer)->version, settings_.current_version))
          logging::warn(kTarget, "Update {} is not newer than the installed {}; ignored", (*offer)->version, *installed);
        return Json(nullptr);
      }
      std::lock_guard lock(mutex_);
      // Each offer found gets a new number, even if an earlier check found the same version.
      std::int64_t rid = next_rid_++;
      // The answer is built before the offer is moved into pending_, because it reads the offer's
      // fields.
      Json out = {{"rid", rid},
                  {"version", (*offer)->version},
                  {"currentVersion", settings_.current_version},
                  {"date", (*offer)->date ? Json(*(*offer)->date) : Json(nullptr)},
                  {"body", (*offer)->notes ? Json(*(*offer)->notes) : Json(nullptr)}};
      logging::info(kTarget, "Update {} is available", (*offer)->version);
      pending_[rid] = Pending{std::move(**offer), {}};
      return out;
    }
    return fail(fmt::format("Update check failed: {}", last_error));
  }

  // From here on cancel answers false. Returns whether a cancel came before.
  bool end_download() {
    std::lock_guard lock(mutex_);
    downloading_rid_.reset();
    return cancel_requested_;
  }

  VoidResult cancelled(const UpdateOffer& offer) {
    logging::info(kTarget, "The download of update {} was cancelled", offer.version);
    return fail("Download cancelled");
  }

  // Calls the optional hook just before verification and before installation, on the task's thread
  // and without mutex_ held.
  void step(UpdateStep s) {
    if (settings_.before_step) settings_.before_step(s);
  }

  static Json on_event(const Invocation& call) {
    return call.args.contains("onEvent") ? call.args["onEvent"] : Json(nullptr);
  }

  // Hands the event to the main thread. Label and payload are copied into the closure because it
  // may run after this call returns. The result is ignored, so an event that cannot be posted does
  // not stop the download.
  void send_event(AppHandle& app, const std::string& label, const Json& on_event, const char* event, Json data) {
    Json payload = {{"onEvent", on_event}, {"event", event}, {"data", std::move(data)}};
    (void)app.post_to_main([&app, label, payload] { app.emit_to(label, kUpdaterDownloadEvent, payload); });
  }

  // Gets an offer to the state install needs: its package verified in a staging folder that its
  // entry in pending_ names. On failure or cancellation the staging folder is removed and the
  // offer stays stored, so the same rid can be tried again.
  VoidResult download(AppHandle& app, const Invocation& call, std::int64_t rid) {
    UpdateOffer offer;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return fail("No such update; check for updates first");
      // Copied so that the lock is not held during the transfer, which would block cancel and
      // check.
      offer = it->second.offer;
    }
    if (!key_) return fail("The update cannot be verified: no valid update key is configured");
    auto record = installed_record(program_dir(), settings_.identifier);
    if (!record) return fail(fmt::format("Could not install the update: {}", record.error()));
    // Repeats the test made by check, because another version may have been installed since the
    // offer was found.
    if (!is_update(offer.version, settings_.current_version, record->version))
      return fail(fmt::format("Version {} is not newer than the running {} and the installed {}", offer.version,
                              settings_.current_version, record->version));

    auto staging = make_staging_dir(program_dir());
    if (!staging) return fail(fmt::format("Download failed: {}", staging.error()));
    auto fetched = fetch_package(app, call, offer, *staging / kPackageFileName);
    // A cancel that came while the package was checked is honoured here, as one during the transfer.
    const bool was_cancelled = end_download();
    if (!fetched || was_cancelled) {
      remove_dir(*staging);
      return fetched ? cancelled(offer) : fetched;
    }
    send_event(app, call.window_label, on_event(call), "Finished", Json::object());
    std::lock_guard lock(mutex_);
    // The entry is still there: only install erases entries, and busy_ keeps it from running at
    // the same time.
    auto& pending = pending_[rid];
    remove_dir(pending.download_dir);  // an earlier download of the same offer
    pending.download_dir = *staging;
    return {};
  }

  // Streams the package into `file` (a new private file) and verifies its signature there.
  VoidResult fetch_package(AppHandle& app, const Invocation& call, const UpdateOffer& offer,
                           const std::filesystem::path& file) {
    // O_EXCL makes the call fail if the name already exists, so an existing file is not written
    // into; mode 0600 limits access to the owner.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(fmt::format("Download failed: {}", std::generic_category().message(errno)));
    const Json on_event = this->on_event(call);
    std::size_t pending_bytes = 0;
    FetchOptions options;
    options.allow_loopback_http = settings_.allow_loopback_http;
    options.max_bytes = kMaxPackageBytes;
    options.floor_rate = settings_.download_floor_rate;
    options.stall_time = settings_.download_stall_time;
    options.cancel = &cancel_requested_;
    options.body_fd = fd;
    options.on_start = [&](std::optional<std::uint64_t> length) {
      Json data = Json::object();
      // When the server gives no length the field is left out, so the receiver must cope without a
      // total.
      if (length) data["contentLength"] = *length;
      send_event(app, call.window_label, on_event, "Started", std::move(data));
    };
    options.on_chunk = [&](std::size_t n) {
      // Small chunks are added up to limit the number of events: with chunks of 16,384 bytes,
      // every fourth one reaches 65,536 and sends an event.
      pending_bytes += n;
      if (pending_bytes < kProgressStep) return;
      send_event(app, call.window_label, on_event, "Progress", {{"chunkLength", pending_bytes}});
      pending_bytes = 0;
    };
    logging::info(kTarget, "Downloading update {}", offer.version);
    auto answer = http_get(offer.url, options);
    // Closed before any of the returns below so that the descriptor does not leak. The result is
    // kept because a write error may first show up on closing.
    int closed = ::close(fd);
    // Also a transfer that ended well: its last bytes may have come after the cancel.
    if (cancel_requested_) return cancelled(offer);
    // Comes after the cancel test, so a transfer broken off by a cancel is reported as cancelled
    // and not as a network error.
    if (!answer) return fail(fmt::format("Download failed: {}", answer.error()));
    if (answer->status != 200) return fail(fmt::format("Download failed: the server answered HTTP {}", answer->status));
    if (closed != 0) return fail(fmt::format("Download failed: {}", std::generic_category().message(errno)));
    // Sends what is left below the step, so the chunk lengths add up to the bytes received: after
    // 100,000 bytes in chunks of 16,384, one event has carried 65,536 and this one carries 34,464.
    if (pending_bytes > 0) send_event(app, call.window_label, on_event, "Progress", {{"chunkLength", pending_bytes}});

    step(UpdateStep::Verify);
    auto package = MappedFile::open(file);
    if (!package) return fail(fmt::format("Download failed: {}", package.error()));
    // key_ is set here, as download() refuses to start without it. The file on disk is what gets
    // checked, after it has been closed.
    if (auto ok = verify_minisign(package->bytes(), offer.signature, *key_); !ok) {
      logging::error(kTarget, "Update {} rejected: {}", offer.version, ok.error());
      return fail(ok.error());
    }
    return {};
  }

  // Needs a completed download of the same offer. It takes the entry out of pending_, so after a
  // failed installation the rid is no longer valid and a new check is needed.
  VoidResult install(std::int64_t rid) {
    std::filesystem::path download_dir;
    std::string version;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return fail("No such update; check for updates first");
      if (it->second.download_dir.empty()) return fail("The update has not been downloaded");
      // Both values are copied out because the erase below destroys the entry.
      download_dir = it->second.download_dir;
      version = it->second.offer.version;
      pending_.erase(it);
    }
    step(UpdateStep::Install);
    auto package = MappedFile::open(download_dir / kPackageFileName);
    if (!package) {
      remove_dir(download_dir);
      return fail(fmt::format("Could not install the update: {}", package.error()));
    }
    InstallRequest request;
    request.program_dir = program_dir();
    request.executable_name = settings_.program.filename().string();
    request.identifier = settings_.identifier;
    request.version = version;
    request.target = settings_.target;
    request.arch = settings_.arch;
    request.reference_program = "/proc/self/exe";  // the running image, even once its file is replaced
    request.download_dir = download_dir;
    auto ok = install_package(package->bytes(), request);
    if (!ok) {
      logging::error(kTarget, "{}", ok.error());
      return ok;
    }
    logging::info(kTarget, "Update {} installed in {}", version, request.program_dir.string());
    return {};
  }

  UpdaterSettings settings_;
  // Written in init and afterwards just read by the tasks, so it is used without the lock.
  std::optional<MinisignPublicKey> key_;
  // Guards pending_, next_rid_ and downloading_rid_. It is released before transfers, verification
  // and installation.
  std::mutex mutex_;
  std::map<std::int64_t, Pending> pending_;
  std::int64_t next_rid_ = 1;
  std::atomic<bool> busy_{false};
  std::optional<std::int64_t> downloading_rid_;  // under mutex_
  // Atomic because the transfer is given its address and fetch_package reads it without the lock;
  // it is written under mutex_.
  std::atomic<bool> cancel_requested_{false};
};

}  // namespace

// Overrides are read just when `started_for_tests` is set, and through the `getenv` argument, so a
// caller can supply its own values. An unset or empty variable leaves the configured value.
UpdaterSettings updater_settings(const config::AppConfig& config, bool started_for_tests,
                                 const std::function<const char*(const char*)>& getenv) {
  UpdaterSettings s;
  s.endpoints = config.updater.endpoints;
  s.pubkey = config.updater.pubkey;
  s.current_version = config.version;
  s.identifier = config.identifier;
  s.arch = machine_arch();
  s.allow_loopback_http = kDevelopmentBuild;
  std::error_code ec;
  // On an error the path stays empty instead of throwing, and the cleanup at start then does
  // nothing.
  s.program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (started_for_tests) {
    if (const char* endpoints = getenv("VUMO_TEST_UPDATE_ENDPOINTS"); endpoints && *endpoints) {
      s.endpoints.clear();
      // Addresses are separated by white space and replace the configured list as a whole.
      std::istringstream in(endpoints);
      for (std::string e; in >> e;) s.endpoints.push_back(e);
    }
    if (const char* key = getenv("VUMO_TEST_UPDATE_PUBKEY"); key && *key) s.pubkey = key;
    auto millis = [&](const char* name, std::chrono::milliseconds& into) {
      const char* text = getenv(name);
      if (!text || !*text) return;
      char* end = nullptr;
      const long long value = std::strtoll(text, &end, 10);
      // The whole text must be a positive number: "500" is taken, while "500ms", "0" and "-5"
      // leave the existing limit in place.
      if (*end == '\0' && value > 0) into = std::chrono::milliseconds(value);
    };
    millis("VUMO_TEST_UPDATE_CHECK_MS", s.check_time_limit);
    millis("VUMO_TEST_UPDATE_STALL_MS", s.download_stall_time);
  }
  return s;
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterSettings settings) {
  return std::make_unique<UpdaterPlugin>(std::move(settings));
}

}  // namespace app_lib::shell::plugins
