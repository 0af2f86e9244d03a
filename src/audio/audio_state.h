#pragma once
#include <memory>

namespace app_lib::platform::audio { class AudioHost; }

namespace app_lib::audio {

// Managed state holding at most one active recording. Default-constructible: start-up registers
// a fresh one.
class AudioState {
 public:
  AudioState();
  // Records on the given host instead of the process's default (tests).
  explicit AudioState(std::shared_ptr<platform::audio::AudioHost> host);
  ~AudioState();
  struct Impl;
  // Shared so that work started by a recording's stream can tell whether the state still exists.
  std::shared_ptr<Impl> impl;
};

}  // namespace app_lib::audio
