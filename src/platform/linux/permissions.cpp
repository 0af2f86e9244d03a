#include "platform/linux/permissions.h"

#include "platform/linux/audio_pulse.h"

namespace app_lib::platform::linux {
namespace {

class DesktopPermissions : public Permissions {
 public:
  DesktopPermissions(std::shared_ptr<PasteKeys> paste_keys, std::shared_ptr<Accessibility> accessibility)
      : paste_keys_(std::move(paste_keys)), accessibility_(std::move(accessibility)) {}

  int microphone_authorization() override { return pulse_server_available() ? 3 : 2; }

  bool accessibility_trusted() override {
    if (!paste_keys_ || !accessibility_ || !paste_keys_->can_send_keys()) return false;
    bool answers = false;
    accessibility_->run_serial([&] { answers = accessibility_->available(); });
    return answers;
  }

 private:
  std::shared_ptr<PasteKeys> paste_keys_;
  std::shared_ptr<Accessibility> accessibility_;
};

}  // namespace

std::shared_ptr<Permissions> make_permissions(std::shared_ptr<PasteKeys> paste_keys,
                                              std::shared_ptr<Accessibility> accessibility) {
  return std::make_shared<DesktopPermissions>(std::move(paste_keys), std::move(accessibility));
}

}  // namespace app_lib::platform::linux
