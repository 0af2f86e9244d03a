#pragma once
#include <memory>

namespace app_lib::audio {

// Managed state holding at most one active recording. Default-constructible: start-up registers
// a fresh one.
class AudioState {
 public:
  AudioState();
  ~AudioState();
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace app_lib::audio
