#pragma once
#include <memory>

#include "platform/audio.h"

namespace app_lib::platform::linux {

// PulseAudio (and PipeWire's PulseAudio server): sources by description, the server's default
// source, record streams on a threaded main loop of their own.
std::shared_ptr<audio::AudioHost> make_pulse_host();

// Whether a PulseAudio server answers at all (used for the microphone permission on Linux).
bool pulse_server_available();

}  // namespace app_lib::platform::linux
