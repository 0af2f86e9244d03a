#pragma once
// The self-update service: the page's "plugin:updater|…" commands.
//
//   check {}                          -> null, or {rid, version, currentVersion, date, body}
//   download {rid, onEvent}           downloads the offer's package and verifies its signature
//   install {rid}                     installs a downloaded, verified package
//   download_and_install {rid, onEvent}
//   cancel {rid}                      ends that offer's running download; its staging file goes.
//                                     true only while the package is not yet verified and handed
//                                     to the installation; then nothing is installed
//
// An offer is an update only when it is newer than both the running version and the version the
// program folder's install record names. The package is streamed to a private file beside the
// program folder and verified there before anything is unpacked; at start the service puts back
// or removes what an interrupted install left.
//
// While downloading, the calling window gets "updater://download-event" with
// {onEvent, event: "Started", data: {contentLength?}}, then "Progress" {chunkLength}, then
// "Finished" {} once the package is in and verified (a cancel is no longer taken from then on),
// always from the main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/plugin.h"

namespace app_lib::shell::plugins {

inline constexpr const char* kUpdaterDownloadEvent = "updater://download-event";

// The steps after the transfer, for tests that act between them.
enum class UpdateStep { Verify, Install };

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string identifier;
  std::string target = "linux";
  std::string arch;
  std::filesystem::path program;  // the running program's file, resolved at start
  bool allow_loopback_http = false;
  // The check's whole time, for all of its endpoints together.
  std::chrono::milliseconds check_time_limit{30'000};
  // A download that brings less than the floor rate over a whole stretch fails, whatever length
  // the server announced.
  std::uint64_t download_floor_rate = 1024;
  std::chrono::milliseconds download_stall_time{30'000};
  // Tests only: called on the download's thread before the signature check and before the install.
  std::function<void(UpdateStep)> before_step;
};

// From the configuration. Only a program started for tests takes the test overrides
// VUMO_TEST_UPDATE_ENDPOINTS (addresses separated by blanks), VUMO_TEST_UPDATE_PUBKEY,
// VUMO_TEST_UPDATE_CHECK_MS (the check's time) and VUMO_TEST_UPDATE_STALL_MS (the download's
// stretch).
UpdaterSettings updater_settings(const config::AppConfig& config, bool started_for_tests,
                                 const std::function<const char*(const char*)>& getenv);

std::unique_ptr<Plugin> make_updater_plugin(UpdaterSettings settings);

}  // namespace app_lib::shell::plugins
