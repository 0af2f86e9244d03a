/*
 * Turns the runtime info into JSON twice, as a shared Json value and as compact text whose keys
 * keep insertion order.
 */
#include "lib/runtime_info.h"

namespace app_lib::lib {

Json to_json(const DesktopRuntimeInfo& info) {
  return Json{{"version", info.version}, {"target", info.target}, {"arch", info.arch}};
}

std::string to_json_text(const DesktopRuntimeInfo& info) {
  nlohmann::ordered_json value;
  value["version"] = info.version;
  value["target"] = info.target;
  value["arch"] = info.arch;
  return value.dump();
}

}  // namespace app_lib::lib
