#include "speech_recognizer.h"

#include <filesystem>
#include <mutex>

#ifdef DEVCLOUD_HAVE_POCKETSPHINX
#include <pocketsphinx.h>
#endif

namespace devcloud {

#ifdef DEVCLOUD_HAVE_POCKETSPHINX
namespace {

// English speech with the CMU Sphinx models; 16 kHz input only (the rate the models were trained at).
class SphinxRecognizer : public Recognizer {
 public:
  explicit SphinxRecognizer(std::string model_dir) : model_dir_(std::move(model_dir)) {}
  ~SphinxRecognizer() override {
    if (decoder_) ps_free(decoder_);
  }

  std::string recognize(const std::vector<int16_t>& pcm, int sample_rate) override {
    if (sample_rate != 16000 || pcm.empty()) return {};
    std::lock_guard lock(mutex_);  // one decoder, one utterance at a time
    if (!started_) start();
    if (!decoder_) return {};
    // The decoder adapts to what it heard (the utterances before change how this one is heard: a
    // tone before "hello world" made it "lo where ill"); every upload is heard as if it came first.
    if (utterances_++ > 0 && ps_reinit(decoder_, nullptr) < 0) return {};
    if (ps_start_utt(decoder_) < 0) return {};
    ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(decoder_);
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    return hypothesis ? hypothesis : "";
  }

 private:
  void start() {
    started_ = true;
    std::string hmm = model_dir_ + "/en-us", lm = model_dir_ + "/en-us.lm.bin", dict = model_dir_ + "/cmudict-en-us.dict";
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (config) decoder_ = ps_init(config);
    log_line(decoder_ ? "speech recognition: pocketsphinx, models " + model_dir_
                      : "speech recognition: pocketsphinx failed to start with models " + model_dir_);
  }

  std::string model_dir_;
  std::mutex mutex_;
  bool started_ = false;
  int utterances_ = 0;
  ps_decoder_t* decoder_ = nullptr;
};

}  // namespace
#endif

std::unique_ptr<Recognizer> make_speech_recognizer(const std::string& model_dir) {
#ifdef DEVCLOUD_HAVE_POCKETSPHINX
  std::error_code ec;
  if (!model_dir.empty() && std::filesystem::exists(model_dir + "/en-us.lm.bin", ec))
    return std::make_unique<SphinxRecognizer>(model_dir);
#else
  (void)model_dir;
#endif
  return nullptr;
}

}  // namespace devcloud
