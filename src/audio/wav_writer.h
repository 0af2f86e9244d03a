#pragma once
// Mono 16-bit PCM WAV files through libsndfile. Samples are gathered in a buffer made at creation
// and written in blocks, so the capture thread does no system call per sample. Dropping a writer
// without `finalize` still completes the header. A block that cannot be written (a full disk)
// fails once; the writer then keeps that failure and drops every later sample, so the caller can
// go on with the audio it streams elsewhere.
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace app_lib::audio {

class WavWriter {
 public:
  // The file at `relative` below `root`, reached without following any link.
  static Result<std::unique_ptr<WavWriter>> create(const std::filesystem::path& root,
                                                   const std::filesystem::path& relative, std::uint32_t sample_rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Fails only for the sample whose block write failed first.
  VoidResult write_sample(std::int16_t sample) {
    if (failure_) return {};
    buffer_[used_++] = sample;
    if (used_ == buffer_.size()) return flush_buffer();
    return {};
  }
  // Writes what is buffered and the final header; a failure met before is not repeated here.
  VoidResult finalize();
  // The text of the first failed block write, if any.
  const std::optional<std::string>& failure() const { return failure_; }

  // Tests: make every later block write fail with this text.
  void fail_writes_with(std::string text) { forced_error_ = std::move(text); }

 private:
  WavWriter(SNDFILE* file, std::size_t buffer_samples) : file_(file), buffer_(buffer_samples) {}
  VoidResult flush_buffer();

  SNDFILE* file_;
  std::vector<std::int16_t> buffer_;
  std::size_t used_ = 0;
  std::string forced_error_;
  std::optional<std::string> failure_;
};

}  // namespace app_lib::audio
