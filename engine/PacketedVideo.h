// A still carried in MPEG packets: a program stream (pack headers and PES
// packets), as some receivers' still files are, or a run of PES packets. Its
// video is the payloads of its video packets read in order. A new video of
// the same length goes back into the same payloads: every packet keeps its
// place, header and length, and every byte outside the payloads stays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"

namespace bootlume {

// A video packet's payload in the file; positions count from 1.
struct PayloadRun {
  std::int32_t start = 0;
  std::int32_t length = 0;
};

struct PacketedVideo {
  ByteBuffer video;                  // the payloads joined
  std::vector<PayloadRun> payloads;  // where they lie in the file, in order
  Byte streamId = 0;                 // the video stream read, E0..EF: the first one met
  int packets = 0;                   // packets and pack headers, of every stream
  std::string problem;               // why the packets cannot be read; empty when they can
};

// Whether `file` begins, after any zero or FF padding, with a pack header or
// a packet other than a video packet of open length (which starts a plain
// still file).
bool BeginsWithPackets(ByteView file);

// The video of a file that begins with packets; none for any other file,
// which is its own video. Zero or FF padding may follow the last packet; a
// last packet that the file cuts short gives what it holds.
std::optional<PacketedVideo> ReadPacketedVideo(ByteView file);

// The bytes a file's slots are found in: the video its packets carry, or the
// file itself.
inline ByteView VideoOf(ByteView file, const std::optional<PacketedVideo>& packets) {
  return packets ? ByteView(packets->video) : file;
}

// The file with `video` laid into the payloads of its video packets; none
// unless the packets were read and `video` is exactly as long as their video.
std::optional<ByteBuffer> WithPacketedVideo(ByteView file, const PacketedVideo& packets, ByteView video);

}  // namespace bootlume
