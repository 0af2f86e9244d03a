#pragma once
// The program's own commands: the handler the shell calls for every request whose name is not a
// plugin command. It finds the name in a fixed table, decodes the arguments the command declares
// and answers through the request's responder (inline, or from a task on the task runtime).
#include <string_view>
#include <vector>

#include "shell/plugin.h"

namespace app_lib {

// Returns false, without answering, when the name is none of the table's names; the shell then
// answers "Command {name} not found". Otherwise the request is (or will be, for the asynchronous
// rows) answered exactly once.
bool handle_command(shell::AppHandle& app, shell::CommandRequest& request);

struct CommandInfo {
  std::string_view name;
  bool async;
};

// The table's rows in registration order.
const std::vector<CommandInfo>& command_list();

}  // namespace app_lib
