#pragma once
// The voice relay: a WebSocket server on loopback. One connection is one dictation:
//   client: {"type":"start", clientSessionId, capabilities, sampleRate, token, ...}
//   relay:  {"type":"ready","capabilities":["stop_ack_v1"]}
//   client: binary frames of 16-bit little-endian mono PCM at sampleRate, then {"type":"stop", ...}
//   relay:  {"type":"partial","text":...} after each second of audio; on stop {"type":"stop_ack"},
//           then {"type":"final","text":...} (never a final before stop)
// A bad token, a frame before ready, an odd-sized frame or anything out of order gets an
// {"type":"error"} and the connection closes. Switches in Control make it fail on purpose.
#include "control.h"

namespace devcloud {

class RelayServer {
 public:
  RelayServer(Control& control);  // binds now; throws on failure
  ~RelayServer();
  void start();
  unsigned short port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devcloud
