// libavcodec in process, as the test oracle of the decoder core (and the
// peer of its benchmark): the first picture of an MPEG-1/2 elementary stream
// in memory, decoded single-threaded. libavcodec is linked only into tests
// and benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "tools/decoder/YCbCrPicture.h"

namespace bootlume::decoder::test {

struct LibavcodecPicture {
  YCbCrPicture picture;  // planes at the picture's own size
  // No error, warning, concealment or damage was reported while decoding it.
  bool clean = true;
};

// The first picture that comes out; empty when none does.
std::optional<LibavcodecPicture> DecodeWithLibavcodec(std::span<const std::uint8_t> stream);

// A decoder opened once that decodes one still again and again: the
// benchmark's peer, whose decoding alone is measured.
class LibavcodecSession {
 public:
  explicit LibavcodecSession(bool mpeg2);
  ~LibavcodecSession();
  LibavcodecSession(const LibavcodecSession&) = delete;
  LibavcodecSession& operator=(const LibavcodecSession&) = delete;

  // Decodes `stream` (a whole still) to a picture; false when none came out.
  bool Decode(std::span<const std::uint8_t> stream);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bootlume::decoder::test
