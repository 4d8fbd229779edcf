// The packet framing of program streams: where packs and packets end and
// where a packet's payload begins, in MPEG-1 and MPEG-2 syntax.
#include <gtest/gtest.h>

#include <vector>

#include "mpeg/ProgramStream.h"

namespace bootlume::mpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates the parts in order.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// A packet's start code and PES_packet_length.
Bytes Packet(std::uint8_t id, std::size_t length) {
  // The 16-bit length is written high byte first; lengths above 65535 are cut to their low 16
  // bits.
  return {0x00, 0x00, 0x01, id, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

// Byte 4 tells the syntaxes apart: 0x21 begins with 0010 (MPEG-1, a fixed 12 bytes) and 0x44 with
// 01 (MPEG-2, 14 bytes plus stuffing). The stuffing count is the low 3 bits of byte 13; for 0xFA
// that is 2.
TEST(PackHeaderLength, ReadsBothSyntaxesAndTheStuffing) {
  const Bytes mpeg1{0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91};
  const Bytes mpeg2{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xFA};
  Bytes stuffed = mpeg2;
  stuffed.insert(stuffed.end(), {0xFF, 0xFF});
  EXPECT_EQ(PackHeaderLength(mpeg1, 0), 12u);
  // The pack starts at offset 14, and its 14 bytes plus 2 stuffing bytes give 16.
  EXPECT_EQ(PackHeaderLength(Join({mpeg2, stuffed}), 14), 16u);  // 3 bits of stuffing length: 2
  EXPECT_EQ(PackHeaderLength(mpeg2, 0), std::nullopt);           // says 2 stuffing bytes that are missing
  Bytes none = mpeg2;
  // 0xF8 has low bits 000, so there are no stuffing bytes to need.
  none[13] = 0xF8;
  EXPECT_EQ(PackHeaderLength(none, 0), 14u);
  EXPECT_EQ(PackHeaderLength(Bytes(mpeg1.begin(), mpeg1.end() - 1), 0), std::nullopt);
  Bytes neither = mpeg1;
  neither[4] = 0x80;
  // 0x80 starts with neither the MPEG-1 pattern nor the MPEG-2 one.
  EXPECT_EQ(PackHeaderLength(neither, 0), std::nullopt);
}

// The payload offsets are worked from the header bytes. For the MPEG-2 case: 6 bytes, 3 flag bytes
// and 5 PTS bytes give 14, and the end is 6 + 13 = 19. For the MPEG-1 case: 6, then 2 stuffing
// bytes, 2 STD buffer bytes and 10 PTS/DTS bytes give 20. A zero length on video is unbounded and
// ends at the data's end; a length past the data ends at the data's end and is flagged as cut
// short.
TEST(ReadPesPacket, FindsThePayloadBehindEachKindOfHeader) {
  const struct {
    const char* what;
    Bytes bytes;
    std::optional<std::size_t> payload;
    std::size_t end;
    bool unbounded, cutShort;
  } cases[] = {
      {"MPEG-2 with a PTS", Join({Packet(0xE0, 13), {0x81, 0x80, 0x05, 0x21, 0, 1, 0, 1}, {1, 2, 3, 4, 5}}), 14, 19,
       false, false},
      {"MPEG-1 with stuffing, STD buffer, PTS and DTS",
       Join({Packet(0xE0, 20), {0xFF, 0xFF, 0x60, 0xE6, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6}}), 20,
       26, false, false},
      {"MPEG-1 without time stamps", Join({Packet(0xC0, 3), {0x0F, 9, 9}}), 7, 9, false, false},
      {"padding: no header fields", Join({Packet(0xBE, 4), {0xFF, 0xFF, 0xFF, 0xFF}}), 6, 10, false, false},
      {"video of open length", Join({Packet(0xE0, 0), {0x80, 0x00, 0x00}, {7, 7, 7, 7}}), 9, 13, true, false},
      {"cut short by the end of the bytes", Join({Packet(0xE0, 100), {0x80, 0x00, 0x00}, {7, 7}}), 9, 11, false, true},
      {"header fields longer than the packet", Join({Packet(0xE0, 3), {0x80, 0x80, 0x05}}), std::nullopt, 0, false,
       false},
      {"MPEG-1 header of neither kind", Join({Packet(0xE0, 3), {0x55, 0, 0}}), std::nullopt, 0, false, false},
      {"MPEG-1 stuffing beyond 16 bytes", Join({Packet(0xE0, 20), Bytes(17, 0xFF), {0x0F, 0, 0}}), std::nullopt, 0,
       false, false},
      {"length cut off", {0x00, 0x00, 0x01, 0xE0, 0x00}, std::nullopt, 0, false, false},
  };
  for (const auto& c : cases) {
    const std::optional<PesPacket> packet = ReadPesPacket(c.bytes, 0);
    ASSERT_EQ(packet.has_value(), c.payload.has_value()) << c.what;
    if (!packet) continue;
    // The stream id is the byte after the prefix, here byte 3.
    EXPECT_EQ(packet->streamId, c.bytes[3]) << c.what;
    EXPECT_EQ(packet->payload, *c.payload) << c.what;
    EXPECT_EQ(packet->end, c.end) << c.what;
    EXPECT_EQ(packet->unbounded, c.unbounded) << c.what;
    EXPECT_EQ(packet->cutShort, c.cutShort) << c.what;
  }
}

}  // namespace
}  // namespace bootlume::mpeg
