// vumo_devcloud: the local stand-in of the cloud service. REST API (default localhost:13388) and
// voice relay (default 127.0.0.1:13399), loopback only, state in one SQLite file.
#include <csignal>
#include <cstring>
#include <iostream>

#include "api.h"
#include "control.h"
#include "relay.h"
#include "speech_recognizer.h"
#include "updates.h"
#include "version.h"

namespace {

void usage() {
  std::cerr << "usage: vumo_devcloud [--api-port N] [--relay-port N] [--state FILE] [--seed] [--test-endpoints]\n"
               "                     [--minimum-version X.Y.Z] [--otp-ttl SECONDS] [--speech-models DIR | --no-speech]\n"
               "                     [--update-package FILE --update-version X.Y.Z [--update-notes TEXT]]\n"
               "                     [--version-policy allow|warn|block]\n";
}

}  // namespace

int main(int argc, char** argv) {
  devcloud::Options options;
  std::string speech_models = devcloud::kDefaultSpeechModelDir;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the argument after the current flag by advancing i, so the loop does not read it as a
    // flag: with --api-port 9000 at i = 1 it returns argv[2] and leaves i at 2. A flag with
    // nothing after it prints the usage and exits with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--api-port") options.api_port = static_cast<unsigned short>(std::stoi(value()));
    else if (arg == "--relay-port") options.relay_port = static_cast<unsigned short>(std::stoi(value()));
    else if (arg == "--state") options.state_file = value();
    else if (arg == "--seed") options.seed = true;
    else if (arg == "--test-endpoints") options.test_endpoints = true;
    else if (arg == "--minimum-version") {
      options.minimum_version = value();
      if (!devcloud::parse_version(options.minimum_version)) {
        std::cerr << "--minimum-version wants X.Y.Z\n";
        return 2;
      }
    }
    else if (arg == "--otp-ttl") options.otp_ttl_seconds = std::stoi(value());
    else if (arg == "--speech-models") speech_models = value();
    else if (arg == "--no-speech") speech_models.clear();
    else if (devcloud::parse_update_option(arg, value)) continue;
    else {
      usage();
      return 2;
    }
  }

  // Blocked before any thread starts, so only sigwait below sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it has to be set before anything below can start one.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed would otherwise end the process; now the write
  // returns an error.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    // Each stage is built from those above it, so the order matters. When a later one throws, they
    // are destroyed in reverse, servers before the control they refer to.
    devcloud::State state(options.state_file);
    if (options.seed) state.seed_demo();
    auto heard = std::make_unique<devcloud::FirstHeardRecognizer>();
    heard->add(std::make_unique<devcloud::DtmfRecognizer>());
    heard->add(devcloud::make_speech_recognizer(speech_models));
    // Ownership moves inwards: `heard` took both recognizers and is itself handed over here, so it
    // is empty afterwards.
    devcloud::ScriptedRecognizer recognizer(std::move(heard));
    devcloud::Control control(options, state, recognizer);
    // Rules in a state file written by an older stand-in may still name dictionaries deleted since.
    state.prune_rule_dictionaries(std::nullopt);
    // The port is bound here, so one already in use throws to the catch below before any request
    // is served.
    devcloud::HttpServer api(options.api_hosts, options.api_port,
                             [&control](const devcloud::HttpRequest& r) { return devcloud::handle_api(control, r); });
    devcloud::RelayServer relay(control);
    api.start();
    relay.start();
    // The ports are asked of the servers, not the options, so a port picked by the system is
    // logged as it is.
    devcloud::log_line("REST API on http://localhost:" + std::to_string(api.port()) + ", voice relay on ws://" +
                       options.relay_host + ":" + std::to_string(relay.port()) + ", state " + options.state_file +
                       (options.test_endpoints ? ", test endpoints on" : ""));
    if (options.seed) devcloud::log_line("demo account: demo@vumo.local (sign in with the code printed here)");
    int received = 0;
    // The main thread waits here for the rest of the run.
    sigwait(&signals, &received);
    devcloud::log_line("stopping");
    // Ends without running destructors, because detached threads may still be using the objects
    // above.
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::cerr << "[devcloud] " << e.what() << std::endl;
    return 1;
  }
}
