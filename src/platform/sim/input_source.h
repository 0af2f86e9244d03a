#pragma once
// Scripted input sources. They answer at once, so a session is the sources themselves.
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

#include "platform/input_source.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

class InputSources : public platform::InputSources, public platform::InputSourceSession {
 public:
  explicit InputSources(Timeline& timeline) : timeline_(timeline) {}
  std::shared_ptr<platform::InputSourceSession> begin(std::chrono::milliseconds) override {
    // Not owning: the test keeps the sources.
    return std::shared_ptr<platform::InputSourceSession>(std::shared_ptr<void>(), this);
  }
  Result<std::optional<std::string>> current_id() override {
    if (!answering) return fail("the input method did not answer");
    return current;
  }
  std::optional<std::vector<std::string>> enabled_among(const std::vector<std::string>& wanted) override {
    if (!enabled || !answering) return std::nullopt;
    std::vector<std::string> found;
    for (const auto& id : *enabled) {
      if (!id.empty() && std::find(wanted.begin(), wanted.end(), id) != wanted.end()) found.push_back(id);
    }
    return found;
  }
  int select(const std::string& id) override {
    if (!answering) return 6;
    timeline_.note("select " + id);
    auto status = statuses.find(id);
    if (status != statuses.end() && status->second != 0) return status->second;
    current = id;
    return 0;
  }
  bool is_input_method(const std::string& id) const override { return id.starts_with(input_method_prefix); }

  std::optional<std::string> current;
  std::optional<std::vector<std::string>> enabled;
  std::map<std::string, int> statuses;  // non-zero select answers
  std::atomic<bool> answering = true;   // false: a framework that does not answer in time
  std::string input_method_prefix = "com.apple.inputmethod.";

 private:
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
