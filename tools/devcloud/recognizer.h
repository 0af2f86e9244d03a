#pragma once
// Recognition behind one interface: a transcript a test scripted, else the DTMF digits heard in
// the audio (Goertzel), else nothing (noise).
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devcloud {

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // The text heard in 16-bit mono PCM at `sample_rate`; empty for noise.
  virtual std::string recognize(const std::vector<int16_t>& pcm, int sample_rate) = 0;
};

// The digits 0-9, *, #, A-D in the order they were played; a tone must last 40 ms or more.
std::string decode_dtmf(const std::vector<int16_t>& pcm, int sample_rate);

class DtmfRecognizer : public Recognizer {
 public:
  std::string recognize(const std::vector<int16_t>& pcm, int sample_rate) override {
    return decode_dtmf(pcm, sample_rate);
  }
};

// Answers the scripted transcripts first, one per recognition, then falls back to `next`.
class ScriptedRecognizer : public Recognizer {
 public:
  explicit ScriptedRecognizer(std::unique_ptr<Recognizer> next) : next_(std::move(next)) {}
  void script(std::string text) {
    std::lock_guard lock(mutex_);
    scripted_.push_back(std::move(text));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    scripted_.clear();
  }
  std::string recognize(const std::vector<int16_t>& pcm, int sample_rate) override {
    {
      std::lock_guard lock(mutex_);
      if (!scripted_.empty()) {
        std::string text = std::move(scripted_.front());
        scripted_.pop_front();
        return text;
      }
    }
    return next_ ? next_->recognize(pcm, sample_rate) : std::string();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> scripted_;
  std::unique_ptr<Recognizer> next_;
};

// 16-bit PCM WAV (mono, or the first channel of several) into samples; false when not such a file.
bool read_wav_pcm16(const std::string& bytes, std::vector<int16_t>& samples, int& sample_rate);

}  // namespace devcloud
