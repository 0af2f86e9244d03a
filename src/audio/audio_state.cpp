#include "audio/audio_state.h"

namespace app_lib::audio {
struct AudioState::Impl {};
AudioState::AudioState() : impl(std::make_unique<Impl>()) {}
AudioState::~AudioState() = default;
}  // namespace app_lib::audio
