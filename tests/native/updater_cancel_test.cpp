// Cancelling an update through the self-update service's commands, against a loopback server that
// offers a signed package: a cancel the service answers yes to leaves the program as it was and
// nothing beside it; once the installation has begun, the answer is no and the update goes in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "loopback_server.h"
#include "minisign_test_key.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "test_app.h"
#include "update_package.h"

namespace app_lib {
namespace {

namespace fs = std::filesystem;
using shell::Invocation;
using shell::plugins::UpdateStep;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted, because a directory is listed in no fixed order and the result is compared with a fixed
// list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The moment the cancel is sent: the first while the transfer is still running, the other two from
// the `before_step` hook, just before the step begins.
enum class CancelAt { LastByte, BeforeTheSignatureCheck, InstallBegun };

TEST(UpdaterCancel, ACancelAnsweredYesLeavesNothingInstalled) {
  struct Case {
    const char* name;
    CancelAt at;
    bool answer;     // what cancel answers
    bool installed;  // whether the new program is in the folder afterwards
  } cases[] = {
      {"the last byte held by the server", CancelAt::LastByte, true, false},
      {"the package in, its signature not yet checked", CancelAt::BeforeTheSignatureCheck, true, false},
      {"the installation begun", CancelAt::InstallBegun, false, true},
  };
  // Each case gets its own app, program folder, key and servers, so nothing installed or cancelled
  // in one reaches the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    const fs::path program_dir = app.root_ / "app";
    fs::create_directories(program_dir);
    std::ofstream(program_dir / "vumo-voice-install.json") << test::install_record("1.3.3");
    std::ofstream(program_dir / "vumo_voice") << "#!/bin/sh\necho old\n";

    test::TestKey key;
    const auto archive = test::tar_gz(test::new_program("1.3.4"));
    const std::string package(archive.begin(), archive.end());
    // Declared before the server that is given a pointer to it, so it is destroyed after that
    // server.
    test::LastByteHold hold;
    test::Serve package_answer{200, package.size(), package, {}, 1};
    if (c.at == CancelAt::LastByte) package_answer.hold_last_byte = &hold;
    test::LoopbackServer server(std::map<std::string, test::Serve>{{"/package", package_answer}});
    // The signature is made over the very bytes that are served, so the package would pass its
    // check; only the cancel can be what stops the first two cases.
    Json offer = {{"version", "1.3.4"}, {"url", server.url("/package")}, {"signature", test::b64(key.sign(package))}};
    const std::string offer_text = offer.dump();
    // A second server, because the offer contains the package's URL, which is known only once the
    // first server is up.
    test::LoopbackServer check_server(std::map<std::string, test::Serve>{
        {"/check", test::Serve{200, offer_text.size(), offer_text, {}, 1}}});

    shell::Plugin* plugin = nullptr;
    std::optional<bool> answered;
    // Waits for the reply, so when the hook calls this the step cannot begin before the cancel is
    // answered. A failed assertion leaves only this lambda; `answered` then stays empty and
    // differs from either expected answer.
    auto cancel = [&](std::int64_t rid) {
      std::promise<Result<Json>> reply;
      plugin->handle(app, Invocation{"cancel", {{"rid", rid}}, "main"}, [&](Result<Json> r) { reply.set_value(r); });
      auto r = reply.get_future().get();
      ASSERT_TRUE(r) << r.error();
      answered = r->get<bool>();
    };
    // The hook holds this by reference. It is filled in after the check and before the download
    // starts, so the steps see the real id.
    std::int64_t rid = 0;

    shell::plugins::UpdaterSettings settings;
    settings.endpoints = {check_server.url("/check")};
    settings.pubkey = key.config_text();
    settings.current_version = "1.3.3";
    settings.identifier = "com.vumo.voice";
    settings.arch = "x86_64";
    settings.program = program_dir / "vumo_voice";
    settings.allow_loopback_http = true;
    settings.before_step = [&](UpdateStep step) {
      if ((step == UpdateStep::Verify && c.at == CancelAt::BeforeTheSignatureCheck) ||
          (step == UpdateStep::Install && c.at == CancelAt::InstallBegun))
        cancel(rid);
    };
    auto owned = shell::plugins::make_updater_plugin(settings);
    // `cancel` reaches the plugin through this pointer, which stays valid as long as `owned`
    // lives.
    plugin = owned.get();
    ASSERT_TRUE(plugin->init(app));

    // Returns at once with a future, so the reply may arrive after this call has ended; the
    // callback shares ownership of the promise to keep it alive until then.
    auto call = [&](const std::string& command, Json args) {
      auto reply = std::make_shared<std::promise<Result<Json>>>();
      plugin->handle(app, Invocation{command, std::move(args), "main"}, [reply](Result<Json> r) { reply->set_value(r); });
      return reply->get_future();
    };
    auto checked = call("check", Json::object()).get();
    ASSERT_TRUE(checked && checked->is_object()) << (checked ? checked->dump() : checked.error());
    rid = (*checked)["rid"].get<std::int64_t>();

    // Not waited for yet: the first case has to cancel while this is still running.
    auto running = call("download_and_install", {{"rid", rid}, {"onEvent", 7}});
    if (c.at == CancelAt::LastByte) {
      // The server now holds the last byte, so the transfer cannot complete by itself. The byte is
      // released only after the cancel has been answered, which fixes the order of the two.
      hold.held.get_future().wait();
      cancel(rid);
      hold.release.set_value();
    }
    auto outcome = running.get();

    EXPECT_EQ(answered, c.answer);
    EXPECT_EQ(bool(outcome), c.installed) << (outcome ? outcome->dump() : outcome.error());
    if (!c.installed) {
      EXPECT_EQ(outcome.error(), "Download cancelled");
    }
    // The old script prints "old", so finding "echo new" tells which program is in the folder.
    EXPECT_EQ(read_text(program_dir / "vumo_voice").find("echo new") != std::string::npos, c.installed);
    EXPECT_EQ(names_in(app.root_), std::vector<std::string>{"app"}) << "nothing left beside the program's folder";
    // The page hears that the package is in only when it goes on to the installation.
    app.stop_loop();
    app.run_loop();
    bool finished = false;
    // A payload without an "event" key reads as an empty string and is passed over.
    for (const auto& e : app.emitted()) finished = finished || e.payload.value("event", "") == "Finished";
    EXPECT_EQ(finished, c.installed);
  }
}

}  // namespace
}  // namespace app_lib
