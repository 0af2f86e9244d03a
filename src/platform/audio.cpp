/*
 * Gives the name and byte size of each sample format, and keeps the one audio host the process
 * shares, created on first request unless another was set before.
 */
#include "platform/audio.h"

#include <mutex>

#include "platform/linux/audio_pulse.h"

namespace app_lib::platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "F32";
}

std::size_t sample_format_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8: return 1;
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32: return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64: return 8;
  }
  // Matches the "F32" fallback of sample_format_name.
  return 4;
}

namespace {
std::mutex g_host_mutex;
std::shared_ptr<AudioHost> g_host;
}  // namespace

std::shared_ptr<AudioHost> default_host() {
  // Held during creation, so simultaneous first callers get the same host.
  std::lock_guard lock(g_host_mutex);
  if (!g_host) g_host = linux_backend::make_pulse_host();
  return g_host;
}

// Earlier callers keep the old host alive through their own pointers. Setting null makes the next
// default_host call create a PulseAudio host.
void set_default_host(std::shared_ptr<AudioHost> host) {
  std::lock_guard lock(g_host_mutex);
  g_host = std::move(host);
}

}  // namespace app_lib::platform::audio
