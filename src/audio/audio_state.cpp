/*
 * Builds the recording state with or without a given audio host, and looks up the process's
 * default host only when one is first needed.
 */
#include "audio/audio_state.h"

#include "audio/recording.h"
#include "platform/backends.h"

namespace app_lib::audio {

AudioState::AudioState() : impl(std::make_shared<Impl>()) {}
AudioState::AudioState(std::shared_ptr<platform::audio::AudioHost> host) : impl(std::make_shared<Impl>()) {
  impl->host = std::move(host);
}
AudioState::~AudioState() = default;

platform::audio::AudioHost& AudioState::Impl::audio_host() {
  // A host given at construction is kept; a looked-up one is stored and reused.
  if (!host) host = platform::backends().audio_host;
  return *host;
}

}  // namespace app_lib::audio
