/*
 * Reads a file of MPEG packets as one video and lays an edited video of the same length back into
 * it. ReadPacketedVideo walks the file's start codes from the front and steps over pack headers,
 * program end codes and packets by their own lengths. It joins the payloads of one video stream
 * and notes where each payload lies. WithPacketedVideo copies a new video back through those noted
 * runs, in the same order. BeginsWithPackets gates the reader and the slot search in
 * PictureSlot.cpp alike.
 */
#include "engine/PacketedVideo.h"

#include <algorithm>
#include <cstdio>

#include "engine/PictureSlot.h"
#include "mpeg/ProgramStream.h"

namespace bootlume {
namespace {

// "what at offset N (0xN)"
std::string FoundAt(const std::string& what, std::size_t offset) {
  // Offset 300 gives " at offset 300 (0x12C)".
  char where[48];
  std::snprintf(where, sizeof where, " at offset %zu (0x%zX)", offset, offset);
  return what + where;
}

}  // namespace

bool BeginsWithPackets(ByteView file) {
  const std::optional<mpeg::StartCode> first = mpeg::StartCodeAfterPadding(file, 0);
  if (!first) return false;
  // A pack header or a system header starts a program stream outright.
  if (first->code == mpeg::kPackStartCode || first->code == mpeg::kSystemHeaderCode) return true;
  if (!mpeg::IsPacketStreamId(first->code)) return false;
  // A video packet of open length begins a plain still file, not packets; a bounded packet, or one
  // whose header cannot be read, counts as packets, and the reader then reports the damage.
  const std::optional<mpeg::PesPacket> packet = mpeg::ReadPesPacket(file, first->offset);
  return !packet || !packet->unbounded;
}

std::optional<PacketedVideo> ReadPacketedVideo(ByteView file) {
  if (!BeginsWithPackets(file)) return std::nullopt;
  PacketedVideo read;
  // The first video stream met fixes streamId; later video packets of another id are skipped like
  // the other streams' packets.
  bool streamChosen = false;
  std::size_t at = 0;
  while (at < file.size()) {
    // Zero or FF padding may come between packets and after the last one.
    const std::optional<mpeg::StartCode> code = mpeg::StartCodeAfterPadding(file, at);
    if (!code) {
      // Only padding left ends the walk normally; any other byte is reported as no packet.
      if (std::all_of(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(),
                      [](Byte b) { return b == 0x00 || b == 0xFF; })) {
        break;
      }
      read.problem = FoundAt("bytes that are no packet", at);
      return read;
    }
    at = code->offset;
    if (code->code == mpeg::kPackStartCode) {
      const std::optional<std::size_t> length = mpeg::PackHeaderLength(file, at);
      if (!length) {
        read.problem = FoundAt("a damaged pack header", at);
        return read;
      }
      at += *length;
    } else if (code->code == mpeg::kProgramEndCode) {
      // A program end code is just its four bytes, with no length field.
      at += 4;
    } else if (code->code == mpeg::kSystemHeaderCode || mpeg::IsPacketStreamId(code->code)) {
      const std::optional<mpeg::PesPacket> packet = mpeg::ReadPesPacket(file, at);
      if (!packet) {
        read.problem = FoundAt("a damaged packet header", at);
        return read;
      }
      if (mpeg::IsVideoStreamId(packet->streamId) && (!streamChosen || packet->streamId == read.streamId)) {
        streamChosen = true;
        read.streamId = packet->streamId;
        // Empty payloads leave no run, so every run is at least one byte long.
        if (packet->end > packet->payload) {
          // Positions count from 1: a payload at offset 14 is stored as start 15.
          read.payloads.push_back(
              {PositionOf(packet->payload), static_cast<std::int32_t>(packet->end - packet->payload)});
          read.video.Append(file.subspan(packet->payload, packet->end - packet->payload));
        }
      }
      at = packet->end;
    } else {
      char what[64];
      std::snprintf(what, sizeof what, "a start code that begins no packet (00 00 01 %02X)", code->code);
      read.problem = FoundAt(what, at);
      return read;
    }
    // Counts pack headers, end codes, system headers and packets of every stream alike.
    ++read.packets;
  }
  // A value with a problem, not none: the file is packets, but holds nothing to edit.
  if (read.payloads.empty()) read.problem = "its packets carry no video";
  return read;
}

std::optional<ByteBuffer> WithPacketedVideo(ByteView file, const PacketedVideo& packets, ByteView video) {
  if (!packets.problem.empty() || video.size() != ByteView(packets.video).size()) return std::nullopt;
  ByteBuffer result(file);
  std::size_t from = 0;
  for (const PayloadRun& run : packets.payloads) {
    const auto length = static_cast<std::size_t>(run.length);
    // A run beyond the file means the packets were read from another file.
    if (OffsetOf(run.start) + length > file.size()) return std::nullopt;  // not this file's packets
    // `from` walks the video in the order it was joined: runs of 2000 and 48 bytes take video
    // bytes 0..1999 and then 2000..2047, so the equal lengths checked above keep it inside
    // `video`.
    std::copy_n(video.begin() + static_cast<std::ptrdiff_t>(from), length,
                result.data() + static_cast<std::ptrdiff_t>(OffsetOf(run.start)));
    from += length;
  }
  return result;
}

}  // namespace bootlume
