#include "shell/plugins/updater/updater_plugin.h"

#include <sys/utsname.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>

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
constexpr std::size_t kMaxPackageBytes = 512u * 1024 * 1024;
constexpr std::size_t kProgressStep = 64 * 1024;  // bytes gathered into one "Progress" event

std::string machine_arch() {
  utsname u{};
  if (::uname(&u) != 0) return "x86_64";
  std::string m = u.machine;
  return m == "arm64" ? "aarch64" : m;
}

struct Pending {
  UpdateOffer offer;
  std::optional<std::vector<std::uint8_t>> verified_package;
};

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterSettings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "updater"; }

  VoidResult init(AppHandle&) override {
    auto key = parse_minisign_public_key(settings_.pubkey);
    if (!key) logging::error(kTarget, "The configured update key is unusable: {}", key.error());
    else key_ = *key;
    return {};
  }

  bool handle(AppHandle& app, const Invocation& call, Responder respond) override {
    const std::string& cmd = call.command;
    if (cmd != "check" && cmd != "download" && cmd != "install" && cmd != "download_and_install") return false;
    Invocation copy = call;
    app.spawn([this, &app, copy = std::move(copy), respond = std::move(respond)] {
      if (copy.command == "check") return respond(check());
      auto rid = rid_arg(copy);
      if (!rid) return respond(fail(rid.error()));
      if (busy_.exchange(true)) return respond(fail("An update is already being downloaded or installed"));
      Result<Json> result = nullptr;
      if (copy.command == "download" || copy.command == "download_and_install") {
        auto downloaded = download(app, copy, *rid);
        if (!downloaded) result = fail(downloaded.error());
      }
      if (result && (copy.command == "install" || copy.command == "download_and_install")) {
        auto installed = install(*rid);
        if (!installed) result = fail(installed.error());
      }
      busy_ = false;
      respond(std::move(result));
    });
    return true;
  }

 private:
  static Result<std::int64_t> rid_arg(const Invocation& call) {
    auto it = call.args.find("rid");
    if (it == call.args.end() || !it->is_number_integer())
      return fail(fmt::format("invalid args `rid` for command `{}`: expected a number", call.command));
    return it->get<std::int64_t>();
  }

  Result<Json> check() {
    std::string last_error = "no update endpoint is configured";
    for (const auto& endpoint : settings_.endpoints) {
      std::string url = fill_endpoint(endpoint, settings_.target, settings_.arch, settings_.current_version);
      FetchOptions options;
      options.allow_loopback_http = settings_.allow_loopback_http;
      options.headers = {"Accept: application/json"};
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
      if (!*offer || !is_newer_version((*offer)->version, settings_.current_version)) return Json(nullptr);
      std::lock_guard lock(mutex_);
      std::int64_t rid = next_rid_++;
      Json out = {{"rid", rid},
                  {"version", (*offer)->version},
                  {"currentVersion", settings_.current_version},
                  {"date", (*offer)->date ? Json(*(*offer)->date) : Json(nullptr)},
                  {"body", (*offer)->notes ? Json(*(*offer)->notes) : Json(nullptr)}};
      logging::info(kTarget, "Update {} is available", (*offer)->version);
      pending_[rid] = Pending{std::move(**offer), std::nullopt};
      return out;
    }
    return fail(fmt::format("Update check failed: {}", last_error));
  }

  void send_event(AppHandle& app, const std::string& label, const Json& on_event, const char* event, Json data) {
    Json payload = {{"onEvent", on_event}, {"event", event}, {"data", std::move(data)}};
    (void)app.post_to_main([&app, label, payload] { app.emit_to(label, kUpdaterDownloadEvent, payload); });
  }

  VoidResult download(AppHandle& app, const Invocation& call, std::int64_t rid) {
    UpdateOffer offer;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return fail("No such update; check for updates first");
      offer = it->second.offer;
    }
    if (!key_) return fail("The update cannot be verified: no valid update key is configured");
    if (!is_newer_version(offer.version, settings_.current_version))
      return fail(fmt::format("Version {} is not newer than the running {}", offer.version, settings_.current_version));

    Json on_event = call.args.contains("onEvent") ? call.args["onEvent"] : Json(nullptr);
    std::size_t pending_bytes = 0;
    FetchOptions options;
    options.allow_loopback_http = settings_.allow_loopback_http;
    options.max_bytes = kMaxPackageBytes;
    options.on_start = [&](std::optional<std::uint64_t> length) {
      Json data = Json::object();
      if (length) data["contentLength"] = *length;
      send_event(app, call.window_label, on_event, "Started", std::move(data));
    };
    options.on_chunk = [&](std::size_t n) {
      pending_bytes += n;
      if (pending_bytes < kProgressStep) return;
      send_event(app, call.window_label, on_event, "Progress", {{"chunkLength", pending_bytes}});
      pending_bytes = 0;
    };
    logging::info(kTarget, "Downloading update {}", offer.version);
    auto answer = http_get(offer.url, options);
    if (!answer) return fail(fmt::format("Download failed: {}", answer.error()));
    if (answer->status != 200) return fail(fmt::format("Download failed: the server answered HTTP {}", answer->status));
    if (pending_bytes > 0) send_event(app, call.window_label, on_event, "Progress", {{"chunkLength", pending_bytes}});
    send_event(app, call.window_label, on_event, "Finished", Json::object());

    if (auto ok = verify_minisign(answer->body, offer.signature, *key_); !ok) {
      logging::error(kTarget, "Update {} rejected: {}", offer.version, ok.error());
      return fail(ok.error());
    }
    std::lock_guard lock(mutex_);
    pending_[rid].verified_package = std::move(answer->body);
    return {};
  }

  VoidResult install(std::int64_t rid) {
    std::vector<std::uint8_t> package;
    std::string version;
    {
      std::lock_guard lock(mutex_);
      auto it = pending_.find(rid);
      if (it == pending_.end()) return fail("No such update; check for updates first");
      if (!it->second.verified_package) return fail("The update has not been downloaded");
      package = std::move(*it->second.verified_package);
      version = it->second.offer.version;
      pending_.erase(it);
    }
    InstallRequest request;
    request.program_dir = settings_.program.parent_path();
    request.executable_name = settings_.program.filename().string();
    request.identifier = settings_.identifier;
    request.version = version;
    auto ok = install_package(package, request);
    if (!ok) {
      logging::error(kTarget, "{}", ok.error());
      return ok;
    }
    logging::info(kTarget, "Update {} installed in {}", version, request.program_dir.string());
    return {};
  }

  UpdaterSettings settings_;
  std::optional<MinisignPublicKey> key_;
  std::mutex mutex_;
  std::map<std::int64_t, Pending> pending_;
  std::int64_t next_rid_ = 1;
  std::atomic<bool> busy_{false};
};

}  // namespace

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
  s.program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (started_for_tests) {
    if (const char* endpoints = getenv("VUMO_TEST_UPDATE_ENDPOINTS"); endpoints && *endpoints) {
      s.endpoints.clear();
      std::istringstream in(endpoints);
      for (std::string e; in >> e;) s.endpoints.push_back(e);
    }
    if (const char* key = getenv("VUMO_TEST_UPDATE_PUBKEY"); key && *key) s.pubkey = key;
  }
  return s;
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterSettings settings) {
  return std::make_unique<UpdaterPlugin>(std::move(settings));
}

}  // namespace app_lib::shell::plugins
