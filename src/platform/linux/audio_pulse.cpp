/*
 * Captures microphone audio from a PulseAudio server through libpulse, whose functions are looked
 * up at run time. PulseHost answers device questions with query(), which opens a connection,
 * copies the server's source list and default source name, and closes it again. PulseDevice keeps
 * those copied facts and opens a stream on a further connection of its own, which the PulseStream
 * then holds for its lifetime. Streams start corked, so samples reach the data callback after
 * play(), on the connection's loop thread with its lock held. Calls made from other threads take
 * that same lock first and sleep in the loop's wait until a callback signals.
 */
#include "platform/linux/audio_pulse.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <string>

#include "base/lazy_library.h"

namespace app_lib::platform::linux {
namespace {

using audio::SampleFormat;

// Opened with the first connection to the sound server, not with the program (see
// lazy_library.h): with the codec libraries its own brings, it was the largest of them.
struct PulseApi {
  static constexpr const char* kName = "libpulse";
  static constexpr const char* kSoname = "libpulse.so.0";
  // decltype takes each signature from the PulseAudio header without linking to the function. A
  // pointer stays null until bind() fills it, so a newly used function needs both a member here
  // and a line there.
  decltype(&pa_context_connect) context_connect = nullptr;
  decltype(&pa_context_disconnect) context_disconnect = nullptr;
  decltype(&pa_context_errno) context_errno = nullptr;
  decltype(&pa_context_get_server_info) context_get_server_info = nullptr;
  decltype(&pa_context_get_source_info_list) context_get_source_info_list = nullptr;
  decltype(&pa_context_get_state) context_get_state = nullptr;
  decltype(&pa_context_new_with_proplist) context_new_with_proplist = nullptr;
  decltype(&pa_context_set_state_callback) context_set_state_callback = nullptr;
  decltype(&pa_context_unref) context_unref = nullptr;
  decltype(&pa_operation_get_state) operation_get_state = nullptr;
  decltype(&pa_operation_unref) operation_unref = nullptr;
  decltype(&pa_proplist_free) proplist_free = nullptr;
  decltype(&pa_proplist_gets) proplist_gets = nullptr;
  decltype(&pa_proplist_new) proplist_new = nullptr;
  decltype(&pa_proplist_sets) proplist_sets = nullptr;
  decltype(&pa_sample_format_to_string) sample_format_to_string = nullptr;
  decltype(&pa_sample_size) sample_size = nullptr;
  decltype(&pa_sample_spec_valid) sample_spec_valid = nullptr;
  decltype(&pa_stream_connect_record) stream_connect_record = nullptr;
  decltype(&pa_stream_cork) stream_cork = nullptr;
  decltype(&pa_stream_disconnect) stream_disconnect = nullptr;
  decltype(&pa_stream_drop) stream_drop = nullptr;
  decltype(&pa_stream_get_state) stream_get_state = nullptr;
  decltype(&pa_stream_new) stream_new = nullptr;
  decltype(&pa_stream_peek) stream_peek = nullptr;
  decltype(&pa_stream_readable_size) stream_readable_size = nullptr;
  decltype(&pa_stream_set_read_callback) stream_set_read_callback = nullptr;
  decltype(&pa_stream_set_state_callback) stream_set_state_callback = nullptr;
  decltype(&pa_stream_unref) stream_unref = nullptr;
  decltype(&pa_strerror) strerror = nullptr;
  decltype(&pa_threaded_mainloop_free) threaded_mainloop_free = nullptr;
  decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api = nullptr;
  decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock = nullptr;
  decltype(&pa_threaded_mainloop_new) threaded_mainloop_new = nullptr;
  decltype(&pa_threaded_mainloop_signal) threaded_mainloop_signal = nullptr;
  decltype(&pa_threaded_mainloop_start) threaded_mainloop_start = nullptr;
  decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop = nullptr;
  decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock = nullptr;
  decltype(&pa_threaded_mainloop_wait) threaded_mainloop_wait = nullptr;
  decltype(&pa_usec_to_bytes) usec_to_bytes = nullptr;

  // Each string has to name the function its member was typed from; the compiler cannot notice a
  // mismatch between the two.
  void bind(LibraryBinder& b) {
    b(context_connect, "pa_context_connect");
    b(context_disconnect, "pa_context_disconnect");
    b(context_errno, "pa_context_errno");
    b(context_get_server_info, "pa_context_get_server_info");
    b(context_get_source_info_list, "pa_context_get_source_info_list");
    b(context_get_state, "pa_context_get_state");
    b(context_new_with_proplist, "pa_context_new_with_proplist");
    b(context_set_state_callback, "pa_context_set_state_callback");
    b(context_unref, "pa_context_unref");
    b(operation_get_state, "pa_operation_get_state");
    b(operation_unref, "pa_operation_unref");
    b(proplist_free, "pa_proplist_free");
    b(proplist_gets, "pa_proplist_gets");
    b(proplist_new, "pa_proplist_new");
    b(proplist_sets, "pa_proplist_sets");
    b(sample_format_to_string, "pa_sample_format_to_string");
    b(sample_size, "pa_sample_size");
    b(sample_spec_valid, "pa_sample_spec_valid");
    b(stream_connect_record, "pa_stream_connect_record");
    b(stream_cork, "pa_stream_cork");
    b(stream_disconnect, "pa_stream_disconnect");
    b(stream_drop, "pa_stream_drop");
    b(stream_get_state, "pa_stream_get_state");
    b(stream_new, "pa_stream_new");
    b(stream_peek, "pa_stream_peek");
    b(stream_readable_size, "pa_stream_readable_size");
    b(stream_set_read_callback, "pa_stream_set_read_callback");
    b(stream_set_state_callback, "pa_stream_set_state_callback");
    b(stream_unref, "pa_stream_unref");
    b(strerror, "pa_strerror");
    b(threaded_mainloop_free, "pa_threaded_mainloop_free");
    b(threaded_mainloop_get_api, "pa_threaded_mainloop_get_api");
    b(threaded_mainloop_lock, "pa_threaded_mainloop_lock");
    b(threaded_mainloop_new, "pa_threaded_mainloop_new");
    b(threaded_mainloop_signal, "pa_threaded_mainloop_signal");
    b(threaded_mainloop_start, "pa_threaded_mainloop_start");
    b(threaded_mainloop_stop, "pa_threaded_mainloop_stop");
    b(threaded_mainloop_unlock, "pa_threaded_mainloop_unlock");
    b(threaded_mainloop_wait, "pa_threaded_mainloop_wait");
    b(usec_to_bytes, "pa_usec_to_bytes");
  }
};

// Only once Connection::open has opened it: everything else here starts from a connection.
const PulseApi& pulse() { return **lazy_library<PulseApi>(); }


// One client connection with its own main-loop thread. Everything that touches the context or a
// stream runs with the loop's lock held, as the threaded main loop requires.
class Connection {
 public:
  // Returns a connection whose context has reached READY, or an error. The library is loaded first
  // because everything after that goes through pulse(). When connect() fails, the half-built
  // object is dropped and its destructor releases whatever had been created by then.
  static Result<std::shared_ptr<Connection>> open() {
    if (auto loaded = lazy_library<PulseApi>(); !loaded) return fail("PulseAudio server not reachable: " + loaded.error());
    auto c = std::shared_ptr<Connection>(new Connection());
    if (auto r = c->connect(); !r) return fail(r.error());
    return c;
  }
  // Must not run on the loop's own thread, which can neither take this lock nor wait for itself to
  // end. So the last shared_ptr may not be released from inside a stream or context callback.
  ~Connection() {
    if (!loop_) return;
    pulse().threaded_mainloop_lock(loop_);
    if (context_) {
      // Cleared first, because disconnecting changes the context's state and would otherwise call
      // back during teardown.
      pulse().context_set_state_callback(context_, nullptr, nullptr);
      pulse().context_disconnect(context_);
      pulse().context_unref(context_);
    }
    // The lock has to be released before the stop: stopping waits for the loop thread to end, and
    // that thread needs the lock to get there.
    pulse().threaded_mainloop_unlock(loop_);
    pulse().threaded_mainloop_stop(loop_);
    pulse().threaded_mainloop_free(loop_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // Reads the context's most recent error, so call it with the loop lock held and before another
  // operation can replace the code.
  std::string last_error() const { return pulse().strerror(pulse().context_errno(context_)); }
  bool alive() const { return PA_CONTEXT_IS_GOOD(pulse().context_get_state(context_)); }

  // Waits for an operation with the loop lock held; false when the connection died meanwhile.
  bool wait(pa_operation* op) {
    // libpulse returns a null operation when a request could not even be issued; this counts as a
    // failure, so callers can pass the result of a request straight in. Otherwise the reference is
    // consumed here and the caller must not touch the operation again.
    if (!op) return false;
    while (pulse().operation_get_state(op) == PA_OPERATION_RUNNING && alive()) pulse().threaded_mainloop_wait(loop_);
    // A cancelled operation is no longer running but is not done either, so it gives false as
    // well.
    bool done = pulse().operation_get_state(op) == PA_OPERATION_DONE;
    pulse().operation_unref(op);
    return done;
  }

 private:
  Connection() = default;

  // Blocks until the server accepts or refuses the client. Whatever was made before a failure
  // stays in loop_ and context_ for the destructor to free.
  VoidResult connect() {
    loop_ = pulse().threaded_mainloop_new();
    if (!loop_) return fail("could not create the PulseAudio main loop");
    pa_proplist* props = pulse().proplist_new();
    pulse().proplist_sets(props, PA_PROP_APPLICATION_NAME, "VUMO Razuv");
    pulse().proplist_sets(props, PA_PROP_APPLICATION_ID, "com.vumo.voice");
    pulse().proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    context_ = pulse().context_new_with_proplist(pulse().threaded_mainloop_get_api(loop_), "VUMO Razuv", props);
    // The context keeps its own copy of the properties, so the list is freed whether or not the
    // context was created.
    pulse().proplist_free(props);
    if (!context_) return fail("could not create the PulseAudio context");
    // Every change of the context's state wakes the thread sleeping in wait() or in the loop
    // below. Without it, a connection that dies during an operation would leave the caller asleep.
    pulse().context_set_state_callback(
        context_, [](pa_context*, void* loop) { pulse().threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop_);
    // Locked before the loop thread starts, so no state change can be handled before this thread
    // is ready to wait for it.
    pulse().threaded_mainloop_lock(loop_);
    if (pulse().threaded_mainloop_start(loop_) < 0) {
      pulse().threaded_mainloop_unlock(loop_);
      return fail("could not start the PulseAudio main loop");
    }
    std::string error;
    // A null server name selects the user's default server. NOAUTOSPAWN makes the attempt fail
    // when no server is running, rather than launching one just because devices were asked for.
    if (pulse().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      error = last_error();
    } else {
      // A wake-up only means that something changed: the context passes through connecting,
      // authorizing and naming states before READY. The state is therefore read again each time,
      // and the wait gives up the lock while it sleeps so that the loop can make progress.
      for (;;) {
        auto state = pulse().context_get_state(context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
          error = last_error();
          break;
        }
        pulse().threaded_mainloop_wait(loop_);
      }
    }
    pulse().threaded_mainloop_unlock(loop_);
    if (!error.empty()) return fail("PulseAudio server not reachable: " + error);
    return {};
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Holds the loop lock for a scope, so early returns release it too. Declare it after the
// shared_ptr that keeps the connection alive: locals are destroyed in reverse, and the unlock must
// come before the loop is freed. The lock is recursive, so one thread may nest these.
class Locked {
 public:
  explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pulse().threaded_mainloop_lock(loop_); }
  ~Locked() { pulse().threaded_mainloop_unlock(loop_); }

 private:
  pa_threaded_mainloop* loop_;
};

// Formats not listed, such as big-endian or A-law, give nullopt, which default_input_config()
// turns into an error naming the format.
std::optional<SampleFormat> from_pulse(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE: return SampleFormat::I16;
    case PA_SAMPLE_FLOAT32LE: return SampleFormat::F32;
    // 24-bit and 32-bit integer sources are read as 32-bit integers; the server converts.
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24_32LE: return SampleFormat::I32;
    default: return std::nullopt;
  }
}

// Not an exact inverse of from_pulse(): a source running at S24LE is offered as I32 and then
// recorded as S32LE.
std::optional<pa_sample_format_t> to_pulse(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8: return PA_SAMPLE_U8;
    case SampleFormat::I16: return PA_SAMPLE_S16LE;
    case SampleFormat::I32: return PA_SAMPLE_S32LE;
    case SampleFormat::F32: return PA_SAMPLE_FLOAT32LE;
    default: return std::nullopt;
  }
}

// An owned copy of what is needed from a pa_source_info, which libpulse keeps valid only during
// the callback that delivers it.
struct SourceFacts {
  std::string name;         // the server's identifier, used to open the stream
  std::string description;  // what users see
  pa_sample_spec sample_format{};
  std::string form_factor;
  std::string bus;
  bool monitor = false;
};

// Runs on the loop thread, inside the list callback of query(). Absent strings and properties
// become empty strings, which is_built_in() and name() treat as unknown.
SourceFacts facts_of(const pa_source_info* info) {
  SourceFacts f;
  f.name = info->name ? info->name : "";
  f.description = info->description ? info->description : "";
  f.sample_format = info->sample_spec;
  if (const char* v = pulse().proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR)) f.form_factor = v;
  if (const char* v = pulse().proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)) f.bus = v;
  // A source that monitors no output carries PA_INVALID_INDEX here; any other value is the index
  // of the sink it listens to.
  f.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  return f;
}

// Owns the stream reference and shares the connection. The callbacks receive this object's raw
// address, so it has to stay at one place in memory from attach() until the destructor clears
// them. Like play(), the destructor takes the loop lock, so neither may be called from the data or
// error callback.
class PulseStream : public audio::InputStream {
 public:
  PulseStream(std::shared_ptr<Connection> connection, pa_stream* stream, audio::DataCallback data,
              audio::ErrorCallback error, std::size_t sample_bytes)
      : connection_(std::move(connection)),
        stream_(stream),
        data_(std::move(data)),
        error_(std::move(error)),
        sample_bytes_(sample_bytes) {}

  // Installs the callbacks; with the loop lock held.
  void attach() {
    // These replace the temporary state callback of build_input_stream(). Until then a failure is
    // returned to the caller there; from here on it goes to the error callback.
    pulse().stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pulse().stream_set_state_callback(stream_, &PulseStream::on_state, this);
  }

  ~PulseStream() override {
    Locked lock(connection_->loop());
    // Detached before the disconnect, so closing the stream ourselves is not reported as the
    // server ending it. The lock guard ends with this body, before connection_ is released, which
    // may tear down the loop.
    pulse().stream_set_read_callback(stream_, nullptr, nullptr);
    pulse().stream_set_state_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pulse().stream_get_state(stream_))) pulse().stream_disconnect(stream_);
    pulse().stream_unref(stream_);
  }

  // Uncorks the stream and waits for the server's acknowledgement. The first samples may be
  // delivered before this returns, since the loop runs during the wait.
  VoidResult play() override {
    Locked lock(connection_->loop());
    if (pulse().stream_get_state(stream_) != PA_STREAM_READY) return fail("the stream is not ready");
    auto op = pulse().stream_cork(
        stream_, 0, [](pa_stream*, int, void* loop) { pulse().threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        connection_->loop());
    if (!connection_->wait(op)) return fail(connection_->last_error());
    return {};
  }

 private:
  // Drains all that is buffered, on the loop thread. The pointer from peek is valid only until the
  // matching drop, so the data callback must copy what it wants to keep, and a slow callback holds
  // up the whole connection.
  static void on_read(pa_stream* s, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pulse().stream_readable_size(s) > 0) {
      if (pulse().stream_peek(s, &data, &bytes) < 0) return;
      // Zero bytes means the buffer is empty, and then there is no fragment to drop. A hole has a
      // length but no data and does need the drop below, or the next peek would return it again.
      if (bytes == 0) return;
      // A hole (data null) carries no samples; skip it.
      if (data) self->data_(data, bytes / self->sample_bytes_);
      pulse().stream_drop(s);
    }
  }

  // Reports the end of a stream at most once, through reported_, whichever of the two final states
  // arrives. The signal lets a thread waiting in play() look at its operation again.
  static void on_state(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    auto state = pulse().stream_get_state(s);
    pulse().threaded_mainloop_signal(self->connection_->loop(), 0);
    // The stream was opened without moving, so the server ends it when its source goes away.
    if (state == PA_STREAM_FAILED && !self->reported_) {
      self->reported_ = true;
      self->error_("The requested device is no longer available (" + self->connection_->last_error() + ")");
    } else if (state == PA_STREAM_TERMINATED && !self->reported_) {
      self->reported_ = true;
      self->error_("The input stream was ended by the sound server");
    }
  }

  std::shared_ptr<Connection> connection_;
  pa_stream* stream_;
  audio::DataCallback data_;
  audio::ErrorCallback error_;
  // Size of one sample of one channel, not of a frame. 1920 bytes of stereo 16-bit audio are thus
  // passed on as 960 samples, not as 480 frames.
  std::size_t sample_bytes_;
  bool reported_ = false;
};

// Holds only copied facts and no connection, so it may outlive the source it describes; a source
// that has gone shows up as an error when a stream is built.
class PulseDevice : public audio::InputDevice {
 public:
  explicit PulseDevice(SourceFacts facts) : facts_(std::move(facts)) {}

  Result<std::string> name() const override { return facts_.description.empty() ? facts_.name : facts_.description; }

  Result<audio::StreamConfig> default_input_config() const override {
    auto format = from_pulse(facts_.sample_format.format);
    if (!format) return fail(std::string("unsupported source sample format ") + pulse().sample_format_to_string(facts_.sample_format.format));
    return audio::StreamConfig{static_cast<std::uint16_t>(facts_.sample_format.channels), facts_.sample_format.rate, *format};
  }

  // The server converts anything, but the source's own sample format is what the device runs at;
  // offering only that keeps the raw file at the microphone's real rate.
  Result<std::vector<audio::ConfigRange>> supported_input_configs() const override {
    auto config = default_input_config();
    if (!config) return fail(config.error());
    return std::vector<audio::ConfigRange>{{config->channels, config->sample_rate, config->sample_rate, config->format}};
  }

  // The form factor decides first and the bus only when that says nothing useful. "internal" is
  // built in and "headset" is not, even on a PCI card; with an empty form factor or "computer",
  // bus "pci" gives true and "usb" gives false.
  std::optional<bool> is_built_in() const override {
    if (facts_.form_factor == "internal") return true;
    if (!facts_.form_factor.empty() && facts_.form_factor != "computer") return false;
    if (facts_.bus == "pci" || facts_.bus == "platform" || facts_.bus == "isa") return true;
    return false;
  }

  // Connects a record stream and returns it ready but corked, so nothing is captured until play().
  // It blocks while the server answers, and each stream gets its own connection and loop thread.
  Result<std::unique_ptr<audio::InputStream>> build_input_stream(const audio::StreamConfig& config,
                                                                 audio::DataCallback data,
                                                                 audio::ErrorCallback error) override {
    auto format = to_pulse(config.format);
    if (!format) return fail(std::string("sample format ") + std::string(audio::sample_format_name(config.format)) +
                             " is not supported by the sound server");
    auto connection = Connection::open();
    if (!connection) return fail(connection.error());
    auto& c = *connection;
    pa_sample_spec sample_format{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // Rejects values such as zero channels or a zero rate before the stream and the fragment size
    // are derived from them.
    if (!pulse().sample_spec_valid(&sample_format)) return fail("invalid sample format");

    Locked lock(c->loop());
    pa_stream* stream = pulse().stream_new(c->context(), "Dictation", &sample_format, nullptr);
    if (!stream) return fail(c->last_error());
    // From here the object owns the stream, so each error return below disconnects and releases
    // it. That destructor locks again while this scope still holds the lock, which the recursive
    // lock allows.
    auto result = std::make_unique<PulseStream>(c, stream, std::move(data), std::move(error), pulse().sample_size(&sample_format));
    // Only wakes the wait loop below; the real callbacks are installed once the stream is ready.
    pulse().stream_set_state_callback(
        stream, [](pa_stream*, void* loop) { pulse().threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        c->loop());
    // About 10 ms per fragment: the default buffering of about two seconds would break the rhythm
    // of the level and PCM events and keep the end of speech from the stop.
    pa_buffer_attr attr;
    // All bits set is the value by which libpulse knows a field to be left to the server; fragsize
    // is the only one chosen here.
    std::memset(&attr, 0xff, sizeof attr);
    // For 48000 Hz mono 16-bit audio, 10 ms are 480 samples of 2 bytes, so 960 bytes.
    attr.fragsize = static_cast<std::uint32_t>(pulse().usec_to_bytes(10 * PA_USEC_PER_MSEC, &sample_format));
    // ADJUST_LATENCY lets the server tune the source's own latency towards the fragment size,
    // DONT_MOVE ties the stream to the chosen source, and START_CORKED holds back samples until
    // play().
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
    if (pulse().stream_connect_record(stream, facts_.name.c_str(), &attr, flags) < 0) return fail(c->last_error());
    for (;;) {
      auto state = pulse().stream_get_state(stream);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return fail(c->last_error());
      pulse().threaded_mainloop_wait(c->loop());
    }
    // Done under the same lock as the last state check, so no change of state can slip in between
    // the two callbacks.
    result->attach();
    return std::unique_ptr<audio::InputStream>(std::move(result));
  }

 private:
  SourceFacts facts_;
};

// The result of one query, detached from the server: later changes there do not appear in it.
struct Snapshot {
  std::vector<SourceFacts> sources;
  std::string default_source;
};

// Asks for the default source and then the source list, one after the other on a short-lived
// connection. The callbacks fill snap from the loop thread while this thread sleeps in wait(), so
// ctx and snap can live on the stack.
Result<Snapshot> query() {
  auto connection = Connection::open();
  if (!connection) return fail(connection.error());
  auto& c = *connection;
  Snapshot snap;
  Locked lock(c->loop());
  struct Ctx {
    Snapshot* snap;
    pa_threaded_mainloop* loop;
  } ctx{&snap, c->loop()};
  auto server_op = pulse().context_get_server_info(
      c->context(),
      [](pa_context*, const pa_server_info* info, void* p) {
        auto* ctx = static_cast<Ctx*>(p);
        // The info is null when the request failed; the name then stays empty, which
        // default_input_device() takes as having no default.
        if (info && info->default_source_name) ctx->snap->default_source = info->default_source_name;
        pulse().threaded_mainloop_signal(ctx->loop, 0);
      },
      &ctx);
  if (!c->wait(server_op)) return fail(c->last_error());
  auto list_op = pulse().context_get_source_info_list(
      c->context(),
      [](pa_context*, const pa_source_info* info, int eol, void* p) {
        auto* ctx = static_cast<Ctx*>(p);
        // Called once per source with eol at zero, then a last time with a nonzero eol and no
        // source. Only that last call has to wake the waiting thread.
        if (eol == 0 && info) ctx->snap->sources.push_back(facts_of(info));
        if (eol != 0) pulse().threaded_mainloop_signal(ctx->loop, 0);
      },
      &ctx);
  if (!c->wait(list_op)) return fail(c->last_error());
  return snap;
}

// Keeps no state: each device question runs a new query() and so blocks for a connection and
// reflects the sources of that moment.
class PulseHost : public audio::AudioHost {
 public:
  std::string name() const override { return "PulseAudio"; }

  // Monitors of output devices are sources too, but they are no microphones.
  Result<std::vector<std::shared_ptr<audio::InputDevice>>> input_devices() override {
    auto snap = query();
    if (!snap) return fail(snap.error());
    std::vector<std::shared_ptr<audio::InputDevice>> devices;
    for (auto& s : snap->sources)
      if (!s.monitor) devices.push_back(std::make_shared<PulseDevice>(s));
    return devices;
  }

  // Gives null both when the query fails and when there is no usable default, so a caller cannot
  // tell the two apart here.
  std::shared_ptr<audio::InputDevice> default_input_device() override {
    auto snap = query();
    if (!snap || snap->default_source.empty()) return nullptr;
    // With no microphone the server makes a speaker's monitor the default source; that is no
    // input device.
    for (auto& s : snap->sources)
      if (s.name == snap->default_source && !s.monitor) return std::make_shared<PulseDevice>(s);
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<audio::AudioHost> make_pulse_host() { return std::make_shared<PulseHost>(); }

// Makes a full connection and closes it at once, so it blocks as long as connecting takes. False
// covers a library that cannot be loaded as well as a server that does not answer.
bool pulse_server_available() { return Connection::open().has_value(); }

}  // namespace app_lib::platform::linux
