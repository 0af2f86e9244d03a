/*
 * Turns PCM samples into the telephone keys heard in them and reads such samples out of WAV bytes.
 * Decoding cuts the samples into 20 ms blocks, measures eight tone frequencies in each and accepts
 * a key once it has lasted two blocks. The functions keep no state between calls.
 */
#include "recognizer.h"

#include <cmath>
#include <cstring>

namespace devcloud {
namespace {

// Frequencies in Hz; the positions index kKeys, so 770 with 1336 gives '5'.
constexpr double kRows[4] = {697, 770, 852, 941};
constexpr double kCols[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][4] = {{'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};

// Goertzel's recurrence: the squared magnitude of the block's spectrum at one frequency, without a
// full transform.
double goertzel_power(const int16_t* x, size_t n, double freq, int rate) {
  double coeff = 2.0 * std::cos(2.0 * M_PI * freq / rate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    double s = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The key of one block, or 0 when no clean tone pair is there.
char block_key(const int16_t* x, size_t n, int rate) {
  double energy = 0;
  for (size_t i = 0; i < n; ++i) energy += double(x[i]) * x[i];
  if (energy / n < 100.0 * 100.0) return 0;  // quieter than about -50 dBFS: silence
  double rows[4], cols[4];
  for (int i = 0; i < 4; ++i) {
    rows[i] = goertzel_power(x, n, kRows[i], rate);
    cols[i] = goertzel_power(x, n, kCols[i], rate);
  }
  int r = 0, c = 0;
  for (int i = 1; i < 4; ++i) {
    if (rows[i] > rows[r]) r = i;
    if (cols[i] > cols[c]) c = i;
  }
  // The two tones must stand out from the other candidates and carry most of the energy.
  for (int i = 0; i < 4; ++i) {
    if (i != r && rows[i] * 6 > rows[r]) return 0;
    if (i != c && cols[i] * 6 > cols[c]) return 0;
  }
  // A sine of amplitude A has power (A * n / 2)^2; times 2 / n that is A^2 * n / 2, its sum of
  // squares.
  double tone_energy = (rows[r] + cols[c]) * 2.0 / n;  // Goertzel power to sum of squares
  if (tone_energy < 0.5 * energy) return 0;
  double twist = rows[r] / cols[c];
  if (twist > 16 || twist < 1.0 / 16) return 0;
  return kKeys[r][c];
}

}  // namespace

std::string decode_dtmf(const std::vector<int16_t>& pcm, int sample_rate) {
  if (sample_rate <= 0) return {};
  size_t block = static_cast<size_t>(sample_rate / 50);  // 20 ms
  std::string out;
  char current = 0;
  int run = 0;
  bool emitted = false;
  // A remainder shorter than a block is ignored.
  for (size_t start = 0; start + block <= pcm.size(); start += block) {
    char key = block_key(pcm.data() + start, block, sample_rate);
    if (key == current) {
      ++run;
    } else {
      current = key;
      run = 1;
      emitted = false;
    }
    // Two equal blocks are needed, and a held key is written once. Pressing 5 twice gives "55"
    // only if a different block, such as silence, lies between.
    if (current != 0 && run >= 2 && !emitted) {
      out += current;
      emitted = true;
    }
  }
  return out;
}

bool read_wav_pcm16(const std::string& bytes, std::vector<int16_t>& samples, int& sample_rate) {
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  size_t at = 12;
  int channels = 0, bits = 0, format = 0;
  sample_rate = 0;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    size_t size = u32(at + 4);
    size_t body = at + 8;
    // A size beyond the end is cut to the bytes present.
    if (body + size > bytes.size()) size = bytes.size() - body;
    if (id == "fmt " && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      sample_rate = int(u32(body + 4));
      bits = u16(body + 14);
    } else if (id == "data") {
      // Only 16-bit PCM passes, and "fmt " must precede "data".
      if (format != 1 || bits != 16 || channels < 1 || sample_rate <= 0) return false;
      size_t frame = size_t(channels) * 2;
      samples.clear();
      samples.reserve(size / frame);
      // Steps by whole frames but reads the first channel only.
      for (size_t i = 0; i + frame <= size; i += frame) samples.push_back(int16_t(u16(body + i)));
      return true;
    }
    // RIFF chunks are padded to an even length: size 5 takes 6 bytes.
    at = body + size + (size & 1);
  }
  return false;
}

}  // namespace devcloud
