/*
 * Fetches one document with libcurl, into memory or to a file descriptor from the caller, within
 * limits on size, time and speed. http_get checks the address, loads the library, sets up a handle
 * and blocks while libcurl calls on_body for data and on_progress for the clock. Both callbacks
 * work on one shared Transfer: they note there why they stop and return a value that makes libcurl
 * abort, and http_get turns the note into an error text. An answer other than 200 still counts as
 * a result, with its status and the start of its body.
 */
#include "shell/plugins/updater/download.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/lazy_library.h"
#include "shell/plugins/updater/offer.h"

namespace app_lib::shell::plugins::updater {
namespace {

using Clock = std::chrono::steady_clock;

// What a non-200 answer's body may hold in memory: enough for an error text.
constexpr std::size_t kMaxErrorBody = 64 * 1024;

// libcurl is loaded when the first update request is made, not with the program: with the
// libraries it brings (TLS, LDAP, SSH and more) it held back every start by 20 to 35 ms.
struct CurlApi {
  static constexpr const char* kName = "libcurl";
  static constexpr const char* kSoname = "libcurl.so.4";
  CURLcode (*global_init)(long flags) = nullptr;
  CURL* (*easy_init)() = nullptr;
  // Variadic, so arguments are not converted to what libcurl reads: numeric options have to be
  // passed as long, hence 1L and not 1 below.
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;

  void bind(LibraryBinder& b) {
    b(global_init, "curl_global_init");
    b(easy_init, "curl_easy_init");
    b(easy_setopt, "curl_easy_setopt");
    b(easy_perform, "curl_easy_perform");
    b(easy_getinfo, "curl_easy_getinfo");
    b(easy_cleanup, "curl_easy_cleanup");
    b(easy_strerror, "curl_easy_strerror");
    b(slist_append, "curl_slist_append");
    b(slist_free_all, "curl_slist_free_all");
  }
};

const CurlApi* g_curl = nullptr;  // set once, by load_curl

// Must succeed before g_curl is used. call_once lets threads that arrive together wait for one
// global initialisation; its error text is kept, so a failure is reported to later calls and not
// tried again.
VoidResult load_curl() {
  auto api = lazy_library<CurlApi>();
  if (!api) return fail(api.error());
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [curl = *api] {
    g_curl = curl;
    if (CURLcode rc = curl->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) error = curl->easy_strerror(rc);
  });
  if (!error.empty()) return fail("could not load libcurl: " + error);
  return {};
}

struct Transfer {
  // The struct lives on http_get's stack and its address goes to the callbacks. They run inside
  // easy_perform on the same thread, so no lock is needed.
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  FetchAnswer answer;
  bool started = false;
  bool ok_status = false;
  bool too_large = false;
  // Stays empty when the server sends no length.
  std::optional<std::uint64_t> announced;
  // Counts the bytes of error bodies too, including those not kept.
  std::uint64_t received = 0;
  std::optional<StallWatch> stall;
  enum class Cut { None, Deadline, Stalled, Cancelled } cut = Cut::None;
  int write_error = 0;
};

bool write_all(int fd, const char* data, size_t n, int& error) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    // A signal interrupted the call before any byte was written, so the same piece is tried again.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno; EIO stands in, because an error of 0 would read as no
      // write error in http_get.
      error = w < 0 ? errno : EIO;
      return false;
    }
    // A write can be short: if 4096 of 16384 bytes were taken, the loop goes on with the other
    // 12288.
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Returning anything but n makes libcurl end the transfer, which is how the size limit and a
// failed write stop it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The headers are complete by the first piece of body, so status and length can be read here,
  // once.
  if (!t->started) {
    t->started = true;
    long status = 0;
    g_curl->easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    t->ok_status = status == 200;
    curl_off_t length = -1;
    g_curl->easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) t->announced = static_cast<std::uint64_t>(length);
    // An announced length over the limit is refused before a byte is stored.
    if (t->ok_status && t->announced && *t->announced > t->options->max_bytes) {
      t->too_large = true;
      return 0;
    }
    if (t->ok_status && t->options->on_start) t->options->on_start(t->announced);
  }
  t->received += n;
  // Only a 200 answer is the document asked for; another one's body is kept for its text alone.
  if (!t->ok_status) {
    // With 61440 bytes kept, 4096 of the 65536 are free, so a piece of 16384 adds 4096. The inner
    // min keeps the unsigned subtraction from going below zero.
    size_t keep = std::min(n, kMaxErrorBody - std::min(kMaxErrorBody, t->answer.body.size()));
    t->answer.body.insert(t->answer.body.end(), data, data + keep);
    // Claims the whole piece although less may have been kept; a smaller number would abort the
    // transfer and lose the status.
    return n;
  }
  // The announced length can be missing, so the real count is checked too, before the write: the
  // output does not grow past max_bytes.
  if (t->received > t->options->max_bytes) {
    t->too_large = true;
    return 0;
  }
  if (t->options->body_fd >= 0) {
    if (!write_all(t->options->body_fd, data, n, t->write_error)) return 0;
  } else {
    t->answer.body.insert(t->answer.body.end(), data, data + n);
  }
  if (t->options->on_chunk) t->options->on_chunk(n);
  return n;
}

Clock::time_point now_for(const FetchOptions& options) { return options.now ? options.now() : Clock::now(); }

// Called by libcurl while the transfer runs, also about once a second when nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const FetchOptions& o = *t->options;
  const auto now = now_for(o);
  // The first match wins, so a cancelled transfer is reported as cancelled even when its deadline
  // has passed as well.
  if (o.cancel && o.cancel->load()) t->cut = Transfer::Cut::Cancelled;
  else if (o.deadline && now >= *o.deadline) t->cut = Transfer::Cut::Deadline;
  else if (t->stall && t->stall->starved(now, t->received)) t->cut = Transfer::Cut::Stalled;
  return t->cut == Transfer::Cut::None ? 0 : 1;
}

struct SlistFree {
  void operator()(curl_slist* l) const { g_curl->slist_free_all(l); }
};
struct EasyFree {
  void operator()(CURL* c) const { g_curl->easy_cleanup(c); }
};

}  // namespace

// Judges the average rate over windows of at least stretch_. With a floor of 1000 bytes a second
// and 10500 ms elapsed, 10500 bytes are needed: 9000 is starved, 12000 opens a new window.
bool StallWatch::starved(Clock::time_point now, std::uint64_t received) {
  if (floor_rate_ == 0) return false;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - began_);
  if (elapsed < stretch_) return false;
  const std::uint64_t needed = floor_rate_ * static_cast<std::uint64_t>(elapsed.count()) / 1000;
  if (received - received_at_start_ < needed) return true;
  // A fresh window forgets the old surplus, so a fast start cannot hide a later stall.
  began_ = now;
  received_at_start_ = received;
  return false;
}

Result<FetchAnswer> http_get(const std::string& url, const FetchOptions& options) {
  if (auto ok = check_update_url(url, options.allow_loopback_http); !ok) return fail(ok.error());
  if (auto loaded = load_curl(); !loaded) return fail(loaded.error());

  std::unique_ptr<CURL, EasyFree> curl(g_curl->easy_init());
  if (!curl) return fail("could not start a download");
  std::unique_ptr<curl_slist, SlistFree> headers;
  for (const auto& h : options.headers) headers.reset(g_curl->slist_append(headers.release(), h.c_str()));

  Transfer t;
  t.curl = curl.get();
  t.options = &options;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  g_curl->easy_setopt(c, CURLOPT_URL, url.c_str());
  g_curl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, options.allow_loopback_http ? "http,https" : "https");
  g_curl->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  g_curl->easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Redirects must lead to https even when the first address may be plain http on loopback.
  g_curl->easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  g_curl->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  g_curl->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  g_curl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  g_curl->easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  // A stalled transfer ends after a minute below 1 byte a second.
  g_curl->easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  g_curl->easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  g_curl->easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  g_curl->easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  g_curl->easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // libcurl calls the progress function only when this is 0; without it, cancel, deadline and
  // stall would not be noticed.
  g_curl->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  g_curl->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  g_curl->easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  if (headers) g_curl->easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const auto start = now_for(options);
  // A deadline that has already passed fails here, before any connection is made.
  if (options.deadline && start >= *options.deadline) return fail("the time for the transfer was used up");
  // The first window starts before the connection does, so connecting counts towards the stall
  // time.
  if (options.floor_rate > 0) t.stall.emplace(options.floor_rate, options.stall_time, start);
  CURLcode rc = g_curl->easy_perform(c);
  // The noted reasons are tested before rc, because for these stops rc only says that a callback
  // aborted.
  if (t.too_large) return fail(fmt::format("the download is larger than {} bytes", options.max_bytes));
  switch (t.cut) {
    case Transfer::Cut::None: break;
    case Transfer::Cut::Cancelled: return fail("the transfer was cancelled");
    case Transfer::Cut::Deadline:
      return fail(fmt::format("the transfer did not finish in time ({} bytes received)", t.received));
    case Transfer::Cut::Stalled:
      return fail(fmt::format("the transfer stayed below {} bytes a second for {:.1f} s ({} bytes received)",
                              options.floor_rate, static_cast<double>(options.stall_time.count()) / 1000.0,
                              t.received));
  }
  if (t.write_error) return fail(fmt::format("could not store the download: {}", std::generic_category().message(t.write_error)));
  // The buffer has the more exact text but can be empty; the general text for the code is used
  // then.
  if (rc != CURLE_OK) return fail(error[0] ? std::string(error) : std::string(g_curl->easy_strerror(rc)));
  // Read again here because an answer without a body, such as a 204, gives on_body nothing to work
  // on.
  g_curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.answer.status);
  return std::move(t.answer);
}

}  // namespace app_lib::shell::plugins::updater
