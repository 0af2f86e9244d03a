#pragma once
// Real speech recognition where the build has pocketsphinx and its English models; null otherwise.
#include <memory>
#include <string>

#include "control.h"
#include "recognizer.h"

namespace devcloud {

constexpr const char* kDefaultSpeechModelDir = "/usr/share/pocketsphinx/model/en-us";

std::unique_ptr<Recognizer> make_speech_recognizer(const std::string& model_dir);

// The first recogniser that hears something wins: DTMF digits, then speech.
class FirstHeardRecognizer : public Recognizer {
 public:
  void add(std::unique_ptr<Recognizer> r) {
    if (r) chain_.push_back(std::move(r));
  }
  std::string recognize(const std::vector<int16_t>& pcm, int sample_rate) override {
    for (auto& r : chain_) {
      std::string text = r->recognize(pcm, sample_rate);
      if (text.find_first_not_of(" \t\r\n") != std::string::npos) return text;
    }
    return {};
  }

 private:
  std::vector<std::unique_ptr<Recognizer>> chain_;
};

}  // namespace devcloud
