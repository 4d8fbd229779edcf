// The packets of an MPEG-1 system stream or an MPEG-2 program stream
// (ISO/IEC 11172-1 and 13818-1): pack headers, system headers and PES
// packets, read for where each one ends and where a packet's payload lies.
// Offsets count from 0 in the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/StartCodes.h"

namespace bootlume::mpeg {

inline constexpr std::uint8_t kProgramEndCode = 0xB9;
inline constexpr std::uint8_t kPackStartCode = 0xBA;
inline constexpr std::uint8_t kSystemHeaderCode = 0xBB;
inline constexpr std::uint8_t kFirstStreamId = 0xBC;  // program_stream_map; every code from here on starts a packet
inline constexpr std::uint8_t kPaddingStreamId = 0xBE;

constexpr bool IsVideoStreamId(std::uint8_t id) { return id >= 0xE0 && id <= 0xEF; }
constexpr bool IsPacketStreamId(std::uint8_t id) { return id >= kFirstStreamId; }

// The length of the pack header whose start code is at `offset`, its
// stuffing included; none when the bytes end first or it is neither an
// MPEG-1 nor an MPEG-2 pack header.
std::optional<std::size_t> PackHeaderLength(Bytes stream, std::size_t offset);

// A PES packet (or a system header, which is framed alike): its stream id,
// where its payload begins and where the packet ends.
struct PesPacket {
  std::uint8_t streamId = 0;
  std::size_t offset = 0;   // of the start code
  std::size_t payload = 0;  // first payload byte
  std::size_t end = 0;      // one past the last byte; the end of the bytes when the length is 0 (unbounded)
  bool unbounded = false;   // PES_packet_length 0: the payload runs on (video only)
  bool cutShort = false;    // the bytes end before the packet does; `end` is their end
};

// The packet whose start code is at `offset`: its MPEG-2 or MPEG-1 header
// read for the payload's place. None when its header is damaged or the bytes
// end inside it.
std::optional<PesPacket> ReadPesPacket(Bytes stream, std::size_t offset);

}  // namespace bootlume::mpeg
