#include "lib/run.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

#include "audio/audio_state.h"
#include "clipboard/clipboard.h"
#include "config/app_context.h"
#include "hotkey/hotkey_state.h"
#include "lib/command_table.h"
#include "lib/link_opener.h"
#include "lib/setup.h"
#include "platform/linux/backends.h"
#include "shell/gtk_app.h"
#include "shell/main_thread.h"
#include "shell/plugins/core.h"
#include "shell/plugins/store.h"
#include "shell/plugins/updater/updater_plugin.h"
#include "shell/single_instance.h"
#include "shell/start_step.h"
#include "shell/test_control.h"

namespace app_lib {

namespace {

// Only the end-to-end tests start the program with a control socket; only then does the updater
// take a test's endpoints and key.
const char* test_control_socket() {
  const char* socket = std::getenv("VUMO_TEST_CONTROL_SOCKET");
  return socket && *socket ? socket : nullptr;
}

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
config::AppContext build_context_on_startup_thread() {
  struct Job {
    config::AppContext context;
    bool ok = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* job = static_cast<Job*>(p);
        try {
          job->context = config::build_context(config::embedded_assets());
          job->ok = true;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "the application context panicked during creation: %s\n", e.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.ok) std::exit(101);
  return std::move(job.context);
}

}  // namespace

void run() {
  // Everything the program creates (data, logs, the web engine's storage and cache) is the user's
  // alone: folders 0700, files 0600.
  lib::remember_user_umask(::umask(077));
  // The web process hands its frames over in shared memory, never as GPU buffers, which leave the
  // windows blank on some GPU drivers, and paints on the CPU; only the transparent windows'
  // compositor uses GL (see the windows' hardware acceleration policy in the shell). Turning the
  // DMA-BUF renderer off altogether would take that compositor too. The user's own choice wins.
  setenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1", 0);
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "VUMO Razuv needs a graphical display (set DISPLAY to an X11 server).\n");
    std::exit(1);
  }

  auto audio_state = std::make_shared<audio::AudioState>();
  auto hotkey_state = std::make_shared<hotkey::HotkeyState>();

  config::AppContext context = build_context_on_startup_thread();
  // A second start hands over to the running instance, which shows its main window.
  auto claim = shell::SingleInstance::claim(context.config.identifier, context.config.product_name);
  if (claim.outcome != shell::SingleInstance::Outcome::Primary) {
    const bool shown = claim.outcome == shell::SingleInstance::Outcome::ShownRunning;
    std::fprintf(shown ? stdout : stderr, "%s\n", claim.message.c_str());
    std::fflush(nullptr);
    std::_Exit(shown ? 0 : 1);
  }
  auto instance = std::move(claim.instance);
  shell::GtkApp app(std::move(context));
  // The main window's page and the four small windows' load the same assets at start.
  app.prepare_page_assets(5);
  instance->on_activate([&app] {
    if (auto main = app.get_window("main")) {
      (void)main->unminimize();
      (void)main->show();
      (void)main->set_focus();
    }
  });
  platform::install_backends(platform::linux::backends(
      [&app](std::function<VoidResult()> work) -> VoidResult {
        auto answer = shell::call_on_main<VoidResult>(app, std::move(work));
        if (!answer) return fail("The main thread is not available");
        return std::move(*answer);
      },
      app.identifier()));
  app.manage(audio_state);
  app.manage(hotkey_state);

  // The services in the order they are initialised; the shell's own (events, windows, paths)
  // have nothing to initialise and come after them.
  app.add_plugin(hotkey::plugin(hotkey_state));
  app.add_plugin(shell::plugins::make_ungranted_plugin("clipboard-manager"));
  app.add_plugin(shell::plugins::make_store_plugin());
  app.add_plugin(shell::plugins::make_sql_plugin());
  app.add_plugin(shell::plugins::make_ungranted_plugin("autostart"));
  app.add_plugin(shell::plugins::make_ungranted_plugin("notification"));
  app.add_plugin(shell::plugins::make_updater_plugin(shell::plugins::updater_settings(
      app.context().config, test_control_socket() != nullptr, [](const char* name) { return std::getenv(name); })));
  app.add_plugin(shell::plugins::make_process_plugin());
  app.add_plugin(shell::plugins::make_logger_plugin());
  for (auto& plugin : shell::plugins::make_core_plugins(app)) app.add_plugin(std::move(plugin));

  app.set_command_handler(handle_command);
  app.set_window_event_handler(handle_window_event);
  app.set_setup(setup_step);

  // Only the end-to-end tests start the program with a control socket.
  std::unique_ptr<shell::TestControl> control;
  if (const char* socket = test_control_socket())
    control = std::make_unique<shell::TestControl>(app, socket);

  auto result = app.run();
  // The retries of an owed input-source put-back use the application: they end with its loop.
  clipboard::system_paste_platform().owed_put_back->stop_retries();
  // What this program offers on the clipboard (a restored copy of the user's, or a copied text)
  // would go with it; a clipboard manager keeps it.
  if (auto clipboard = platform::backends().clipboard) clipboard->hand_over_at_exit();
  if (!result) {
    const std::string& error = result.error();
    if (error.starts_with(shell::kSetupHookFailure))
      std::fprintf(stderr, "%s\n", setup_failure_message(error.substr(shell::kSetupHookFailure.size())).c_str());
    else
      std::fprintf(stderr, "error while running the application: %s\n", error.c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  control.reset();
  std::fflush(nullptr);
  std::_Exit(*result);
}

}  // namespace app_lib
