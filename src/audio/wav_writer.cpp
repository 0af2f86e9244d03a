#include "audio/wav_writer.h"

namespace app_lib::audio {

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::filesystem::path& path, std::uint32_t sample_rate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return fail(sf_strerror(nullptr));
  // About 250 ms at 16 kHz per block.
  return std::unique_ptr<WavWriter>(new WavWriter(file, 4096));
}

WavWriter::~WavWriter() {
  if (!file_) return;
  (void)flush_buffer();
  sf_close(file_);
}

VoidResult WavWriter::flush_buffer() {
  std::size_t n = used_;
  used_ = 0;
  if (n == 0) return {};
  if (!forced_error_.empty()) return fail(forced_error_);
  sf_count_t written = sf_write_short(file_, buffer_.data(), static_cast<sf_count_t>(n));
  if (written != static_cast<sf_count_t>(n)) {
    const char* why = sf_strerror(file_);
    return fail(why && *why ? why : "short write");
  }
  return {};
}

VoidResult WavWriter::finalize() {
  auto flushed = flush_buffer();
  SNDFILE* file = file_;
  file_ = nullptr;
  int rc = sf_close(file);
  if (!flushed) return flushed;
  if (rc != 0) return fail(sf_error_number(rc));
  return {};
}

}  // namespace app_lib::audio
