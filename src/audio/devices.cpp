/*
 * Lists the input devices, finds the one a user asked for by name, and chooses the stream
 * configuration to record with. Names are compared exactly first and then in a normalized form,
 * which the UTF-8 helpers build one character at a time without losing invalid bytes. A failed
 * search ends in a null device, which stands for the system default, so a missing microphone does
 * not by itself fail a recording.
 */
#include "audio/devices.h"

#include <thread>
#include <fmt/ranges.h>
#include <glib.h>

#include "base/logging.h"
#include "base/text.h"

namespace app_lib::audio {
namespace {

constexpr const char* kTarget = "app_lib::audio";
using platform::audio::SampleFormat;
using platform::audio::StreamConfig;

// Decodes one UTF-8 code point; invalid bytes come back one at a time as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // Needs i to be inside the string, and moves it forward by at least one byte, so a loop over a
  // name ends.
  auto c = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xC3 starts two bytes, 0xE2 three. A
  // continuation byte such as 0x80 cannot start a character and gives 0.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
  // A sequence cut off by the end of the string is treated like an invalid byte, which keeps the
  // reads below in bounds.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xDC00 + c;  // a lone byte, kept apart from real characters
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
  // Each further byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  i += len;
  return cp;
}

// Covers no-break and wide spaces too, so a name using them matches one typed with plain spaces.
// The range ends at 0x200a, so a zero-width space counts as a character.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

void append_utf8(std::string& out, char32_t cp) {
  // Undoes the marking of stray bytes: 0xDCFF is written as the single byte 0xFF. This has to be
  // tested first, as the three-byte branch would also accept the value.
  if (cp >= 0xDC80 && cp <= 0xDCFF) {
    out += static_cast<char>(cp - 0xDC00);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Full Unicode case folding (GLib's), one character at a time so that stray bytes pass through.
void append_folded(std::string& out, char32_t cp) {
  // Marked stray bytes lie in the surrogate range and fail this check; GLib's folding expects
  // valid UTF-8, so they go around it.
  if (!g_unichar_validate(gunichar(cp))) {
    append_utf8(out, cp);
    return;
  }
  std::string one;
  append_utf8(one, cp);
  // GLib returns a new string that has to be freed. It can be longer than one character, as "ß"
  // folds to "ss".
  gchar* folded = g_utf8_casefold(one.data(), gssize(one.size()));
  out += folded;
  g_free(folded);
}

}  // namespace

// Folds case, trims both ends and reduces each run of spaces to one: "  AirPods   Pro " becomes
// "airpods pro".
std::string normalize_device_name(std::string_view name) {
  std::string out;
  bool pending_space = false;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t cp = next_code_point(name, i);
    if (is_unicode_space(cp)) {
      // Spaces are only noted here and written when a character follows. Leading ones are not
      // noted because the output is still empty, and trailing ones are never written.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    append_folded(out, cp);
  }
  return out;
}

Result<std::vector<AudioInputDevice>> enumerate_input_devices(platform::audio::AudioHost& host) {
  std::optional<std::string> default_name;
  // A missing default device, or one without a readable name, is no error; no entry is then marked
  // as default.
  if (auto def = host.default_input_device())
    if (auto n = def->name()) default_name = *n;
  auto devices = host.input_devices();
  if (!devices) return fail("Failed to enumerate input devices: " + devices.error());
  std::vector<AudioInputDevice> out;
  for (auto& d : *devices) {
    auto n = d->name();
    if (!n) {
      logging::warn(kTarget, "enumerate_input_devices: skipping a device with no readable name: {}", n.error());
      continue;
    }
    // The default is recognised by name alone, so devices sharing its name are all marked.
    out.push_back({*n, default_name && *default_name == *n});
  }
  return out;
}

// Returns null when no name or a blank one is given, and after three failed tries. Each try
// enumerates again, so a device that appears a little late is still found.
std::shared_ptr<platform::audio::InputDevice> select_input_device(platform::audio::AudioHost& host,
                                                                  const std::optional<std::string>& requested,
                                                                  const Sleeper& sleep) {
  if (!requested) return nullptr;
  std::string wanted(text::trim(*requested));
  if (wanted.empty()) return nullptr;
  std::string wanted_norm = normalize_device_name(wanted);
  // Two waits separate three tries, the last about 450 ms after the first; the return at attempt 2
  // comes before a third entry would be read.
  const std::chrono::milliseconds delays[] = {std::chrono::milliseconds(150), std::chrono::milliseconds(300)};
  for (int attempt = 0;; ++attempt) {
    std::string reason;
    auto devices = host.input_devices();
    if (!devices) {
      reason = "enumeration failed: " + devices.error();
    } else {
      std::vector<std::string> names;
      // An unreadable name is kept as an empty string so that names and devices share their
      // indexes.
      for (auto& d : *devices) names.push_back(d->name().value_or(""));
      std::optional<std::string> found;
      for (auto& n : names)
        if (n == wanted) { found = n; break; }
      // Without the check for an empty name, a request that normalizes to nothing would match a
      // device whose name could not be read.
      if (!found && !wanted_norm.empty())
        for (auto& n : names)
          if (normalize_device_name(n) == wanted_norm) { found = n; break; }
      // A bare "AirPods" also accepts a longer name such as "AirPods Pro", but only when exactly
      // one device fits; with two, the choice would be a guess and counts as not found.
      if (!found && wanted_norm == "airpods") {
        int hits = 0;
        std::string hit;
        for (auto& n : names)
          if (normalize_device_name(n).find("airpods") != std::string::npos) { ++hits; hit = n; }
        if (hits == 1) found = hit;
      }
      if (found) {
        // Among devices with the same name the first one listed is taken.
        for (std::size_t i = 0; i < names.size(); ++i)
          if (names[i] == *found) return (*devices)[i];
      }
      std::vector<std::string> escaped;
      for (auto& n : names) escaped.push_back(logging::escape(n));
      reason = "not found among [" + fmt::format("{}", fmt::join(escaped, ", ")) + "]";
    }
    if (attempt == 2) {
      logging::warn(kTarget, "start_recording: requested mic '{}' unavailable after bounded retries ({}) — using system default",
                    logging::escape(wanted), reason);
      return nullptr;
    }
    logging::info(kTarget, "start_recording: requested mic '{}' unavailable; re-enumerating in {}ms",
                  logging::escape(wanted), delays[attempt].count());
    // A given sleeper replaces the real wait.
    if (sleep) sleep(delays[attempt]);
    else std::this_thread::sleep_for(delays[attempt]);
  }
}

// Prefers 16 kHz mono in the device's default sample format, then the device's default
// configuration, and fails only without either. A device that defaults to 48000 Hz stereo I16 but
// offers mono I16 from 8000 to 48000 Hz is opened as mono I16 at 16000 Hz.
Result<StreamConfig> get_recording_config(const platform::audio::InputDevice& device) {
  auto def = device.default_input_config();
  SampleFormat preferred = SampleFormat::F32;
  if (!def) {
    logging::warn(kTarget, "get_recording_config: default_input_config failed ({}); assuming f32", def.error());
  } else {
    preferred = def->format;
  }
  auto ranges = device.supported_input_configs();
  if (!ranges) {
    logging::warn(kTarget, "get_recording_config: supported_input_configs failed ({}); using device default config",
                  ranges.error());
  } else {
    for (auto& r : *ranges)
      if (r.channels == 1 && r.format == preferred && r.min_sample_rate <= 16000 && r.max_sample_rate >= 16000)
        return StreamConfig{1, 16000, preferred};
  }
  // Reached when the ranges could not be read as well as when none of them fits.
  if (def) return StreamConfig{def->channels, def->sample_rate, def->format};
  return fail("No supported input config: device reported neither a default config nor a 16kHz-capable range");
}

// Serves the log only: a failed enumeration is logged as a warning and the caller is not told.
void log_available_input_devices(platform::audio::AudioHost& host) {
  auto devices = enumerate_input_devices(host);
  if (!devices) {
    logging::warn(kTarget, "start_recording: could not enumerate input devices for diagnostics: {}", devices.error());
    return;
  }
  std::vector<std::string> names;
  std::optional<std::string> default_name;
  for (auto& d : *devices) {
    names.push_back(logging::quoted(d.name));
    // Several entries can be marked as default when names repeat; the first is reported.
    if (d.is_default && !default_name) default_name = d.name;
  }
  logging::info(kTarget, "start_recording: {} sees {} input device(s) [{}]; system default = {}", host.name(),
                devices->size(), fmt::format("{}", fmt::join(names, ", ")), default_name ? "Some(" + logging::quoted(*default_name) + ")" : "None");
}

}  // namespace app_lib::audio
