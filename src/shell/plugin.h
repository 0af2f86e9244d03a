#pragma once
// Services of the shell. A service is initialised once, in registration order, and answers the
// page's "plugin:NAME|CMD" requests that passed the command-permission check.
#include <functional>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace app_lib::shell {

// Answers one call exactly once; may be called from any thread.
using Responder = std::function<void(Result<Json>)>;

struct Invocation {
  std::string command;  // the part after "|"
  Json args;            // always an object ({} when the page sent none)
  std::string window_label;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual VoidResult init(AppHandle& /*app*/) { return {}; }
  // Returns false when the plugin has no such command.
  virtual bool handle(AppHandle& app, const Invocation& call, Responder respond) = 0;
};

// One request for the program's own command table.
struct CommandRequest {
  std::string name;
  Json args;             // the argument object as sent
  bool raw_body = false; // the page sent a raw byte body instead of an object
  std::string window_label;
  Responder respond;
};

// Returns false when the name is not a command of the table ("Command {name} not found").
using CommandHandler = std::function<bool(AppHandle&, CommandRequest&)>;
using WindowEventHandler = std::function<void(AppHandle&, Window&, WindowEvent&)>;
using SetupHook = std::function<VoidResult(AppHandle&)>;

}  // namespace app_lib::shell
