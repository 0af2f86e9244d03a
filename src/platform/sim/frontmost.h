/*
 * Answers with the application a test put in place, and records each activation request both in
 * its own list and as a note on the shared timeline.
 */
#pragma once
// A scripted frontmost application.
#include <vector>

#include "platform/frontmost.h"
#include "platform/sim/paste_timeline.h"

namespace app_lib::platform::sim {

class Frontmost : public platform::Frontmost {
 public:
  explicit Frontmost(Timeline& timeline) : timeline_(timeline) {}
  std::optional<FrontmostApp> frontmost() override { return app; }
  // Leaves `app` as it was, so a request alone does not change what frontmost() answers.
  bool activate(std::int32_t pid, std::uint64_t window) override {
    timeline_.note("activate " + std::to_string(pid));
    activated.emplace_back(pid, window);
    return true;
  }
  std::int32_t own_pid() override { return own; }

  std::optional<FrontmostApp> app;
  std::int32_t own = 100;
  std::vector<std::pair<std::int32_t, std::uint64_t>> activated;

 private:
  // Held by reference: the timeline must outlive this object.
  Timeline& timeline_;
};

}  // namespace app_lib::platform::sim
