#include "mpeg/ProgramStream.h"

namespace bootlume::mpeg {
namespace {

constexpr std::size_t kPacketHeaderBytes = 6;  // start code and PES_packet_length
constexpr std::size_t kMpeg1PackBytes = 12;
constexpr std::size_t kMpeg2PackBytes = 14;  // before its stuffing
constexpr int kMaxMpeg1Stuffing = 16;

// Streams whose packets carry no header fields between length and payload.
bool HasNoHeaderFields(std::uint8_t id) {
  return id == kSystemHeaderCode || id == 0xBC || id == kPaddingStreamId || id == 0xBF || id == 0xF0 || id == 0xF1 ||
         id == 0xF2 || id == 0xF8 || id == 0xFF;
}

// Where the payload of a packet with header fields begins, read from the byte
// after PES_packet_length; none when the header is damaged.
std::optional<std::size_t> PayloadStart(Bytes stream, std::size_t at) {
  if (at >= stream.size()) return std::nullopt;
  if ((stream[at] & 0xC0) == 0x80) {  // MPEG-2: flags, then PES_header_data_length
    if (at + 2 >= stream.size()) return std::nullopt;
    return at + 3 + stream[at + 2];
  }
  // MPEG-1: stuffing, an optional STD buffer size, then the time stamps.
  for (int stuffing = 0; at < stream.size() && stream[at] == 0xFF; ++at) {
    if (++stuffing > kMaxMpeg1Stuffing) return std::nullopt;
  }
  if (at < stream.size() && (stream[at] & 0xC0) == 0x40) at += 2;
  if (at >= stream.size()) return std::nullopt;
  switch (stream[at] & 0xF0) {
    case 0x20:
      return at + 5;  // PTS
    case 0x30:
      return at + 10;  // PTS and DTS
  }
  if (stream[at] == 0x0F) return at + 1;  // neither
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> PackHeaderLength(Bytes stream, std::size_t offset) {
  if (offset + 4 >= stream.size()) return std::nullopt;
  const std::uint8_t first = stream[offset + 4];
  std::size_t length = 0;
  if ((first & 0xC0) == 0x40) {
    if (offset + kMpeg2PackBytes > stream.size()) return std::nullopt;
    length = kMpeg2PackBytes + (stream[offset + kMpeg2PackBytes - 1] & 7);
  } else if ((first & 0xF0) == 0x20) {
    length = kMpeg1PackBytes;
  } else {
    return std::nullopt;
  }
  if (offset + length > stream.size()) return std::nullopt;
  return length;
}

std::optional<PesPacket> ReadPesPacket(Bytes stream, std::size_t offset) {
  if (offset + kPacketHeaderBytes > stream.size()) return std::nullopt;
  PesPacket packet;
  packet.offset = offset;
  packet.streamId = stream[offset + 3];
  const std::size_t length = static_cast<std::size_t>(stream[offset + 4]) << 8 | stream[offset + 5];
  const std::size_t after = offset + kPacketHeaderBytes;
  packet.unbounded = length == 0 && IsVideoStreamId(packet.streamId);
  packet.end = packet.unbounded ? stream.size() : after + length;
  if (packet.end > stream.size()) {
    packet.cutShort = true;
    packet.end = stream.size();
  }
  if (HasNoHeaderFields(packet.streamId)) {
    packet.payload = after;
  } else {
    const std::optional<std::size_t> payload = PayloadStart(stream.first(packet.end), after);
    if (!payload || *payload > packet.end) return std::nullopt;
    packet.payload = *payload;
  }
  return packet;
}

}  // namespace bootlume::mpeg
