#pragma once
// One instance per user: the application id is claimed on the session bus. A second start finds
// it taken, asks the running instance to activate (it shows its main window) and exits; two
// instances would paste every dictation twice and write the same store files.
#include <functional>
#include <memory>
#include <string>

typedef struct _GApplication GApplication;

namespace app_lib::shell {

class SingleInstance {
 public:
  // Claims `app_id`. Without a session bus there is nothing to claim and the start goes on as
  // the only instance. A start made by a restart replaces the instance it was (whose name the bus
  // may not have released yet).
  static std::unique_ptr<SingleInstance> claim(const std::string& app_id);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Another instance holds the id.
  bool is_secondary() const { return secondary_; }
  // From a secondary start: asks the running instance to activate; answers once it was sent.
  void activate_primary();
  // In the running instance: what a later start's activation does (runs on the main thread).
  void on_activate(std::function<void()> handler);

  // Set by the restart path before it re-executes the program.
  static constexpr const char* kReplaceVariable = "VUMO_REPLACE_INSTANCE";

 private:
  SingleInstance() = default;
  GApplication* app_ = nullptr;
  bool secondary_ = false;
  std::function<void()> handler_;
};

}  // namespace app_lib::shell
