#include "audio/wav_writer.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "base/confined_dir.h"
#include "base/lazy_library.h"

namespace app_lib::audio {

namespace {

// Opened with the first recording, not with the program (see lazy_library.h).
struct SndfileApi {
  static constexpr const char* kName = "libsndfile";
  static constexpr const char* kSoname = "libsndfile.so.1";
  decltype(&sf_open_fd) open_fd = nullptr;
  decltype(&sf_write_short) write_short = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_error_number) error_number = nullptr;

  void bind(LibraryBinder& b) {
    b(open_fd, "sf_open_fd");
    b(write_short, "sf_write_short");
    b(close, "sf_close");
    b(strerror, "sf_strerror");
    b(error_number, "sf_error_number");
  }
};

// Only once a file was opened, so the library is there.
const SndfileApi& sndfile() { return **lazy_library<SndfileApi>(); }

}  // namespace

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::filesystem::path& root,
                                                     const std::filesystem::path& relative, std::uint32_t sample_rate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sample_rate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  auto text = [](int err) { return std::error_code(err, std::generic_category()).message(); };
  if (auto loaded = lazy_library<SndfileApi>(); !loaded) return fail(loaded.error());
  auto dir = ConfinedDir::open(root);
  if (!dir) return fail(text(dir.error()));
  // The user's alone (0600), and never through a link planted in its place or in a folder's.
  auto fd = dir->open_file(relative, O_WRONLY | O_CREAT | O_TRUNC);
  if (!fd) return fail(text(fd.error()));
  SNDFILE* file = sndfile().open_fd(*fd, SFM_WRITE, &info, SF_TRUE);
  if (!file) {
    std::string why = sndfile().strerror(nullptr);  // libsndfile has closed the descriptor
    // A file that never became a recording is not left behind.
    (void)dir->remove_file(relative);
    return fail(why);
  }
  // About 250 ms at 16 kHz per block.
  return std::unique_ptr<WavWriter>(new WavWriter(file, 4096));
}

WavWriter::~WavWriter() {
  if (!file_) return;
  (void)flush_buffer();
  sndfile().close(file_);
}

VoidResult WavWriter::flush_buffer() {
  std::size_t n = used_;
  used_ = 0;
  if (n == 0 || failure_ || !file_) return {};
  if (!forced_error_.empty()) {
    failure_ = forced_error_;
    return fail(*failure_);
  }
  sf_count_t written = sndfile().write_short(file_, buffer_.data(), static_cast<sf_count_t>(n));
  if (written != static_cast<sf_count_t>(n)) {
    const char* why = sndfile().strerror(file_);
    failure_ = why && *why ? why : "short write";
    return fail(*failure_);
  }
  return {};
}

VoidResult WavWriter::finalize() {
  auto flushed = flush_buffer();
  SNDFILE* file = file_;
  file_ = nullptr;
  int rc = sndfile().close(file);
  if (!flushed) return flushed;
  if (rc != 0) return fail(sndfile().error_number(rc));
  return {};
}

}  // namespace app_lib::audio
