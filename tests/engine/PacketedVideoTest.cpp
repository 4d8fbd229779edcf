/*
 * Checks that ReadPacketedVideo takes the video bytes out of an MPEG program stream or system
 * stream just as FFmpeg's demultiplexer does, and that WithPacketedVideo puts a replacement of the
 * same length back into those packets. The first test builds real streams with FFmpeg, compares
 * the reading with FFmpeg's own demuxed video, and decodes the rewritten file with mpeg2dec. The
 * second builds packets by hand with Packet and kPack and checks the problem text
 * ReadPacketedVideo reports for each kind of damage. Any reported problem also makes
 * WithPacketedVideo refuse the file.
 */
#include <gtest/gtest.h>

#include "engine/PacketedVideo.h"
#include "engine/PictureSlot.h"
#include "platform/ByteOperations.h"
#include "tests/engine/StillBytes.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

using test::Join;

// An MPEG-2 pack header with no stuffing.
const ByteBuffer kPack{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};

// A packet of stream `id` carrying `payload`, with MPEG-2 header fields (a
// PTS) where the stream has them.
ByteBuffer Packet(Byte id, ByteView payload) {
  // Stream 0xBE gets no header fields, so its length counts the payload alone; every other id adds
  // the eight field bytes appended below.
  const bool fields = id != 0xBE;
  // The two length bytes count everything after them. For example, a 500-byte video payload gives
  // 508, written as 0x01 then 0xFC.
  const std::size_t length = payload.size() + (fields ? 8 : 0);
  ByteBuffer packet{0x00, 0x00, 0x01, id, static_cast<Byte>(length >> 8), static_cast<Byte>(length)};
  if (fields) packet.Append(ByteBuffer{0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01});
  packet.Append(payload);
  return packet;
}

// The video FFmpeg's demultiplexer reads from a program stream.
ByteBuffer FfmpegVideo(const std::string& file, const test::TempDirectory& dir) {
  // The demuxed copy goes into the same scratch folder and is overwritten on each call. EXPECT
  // rather than ASSERT lets the comparison that follows still run and show the difference.
  const std::string video = dir / "demuxed.m2v";
  EXPECT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -i " + file + " -map 0:v -c copy -f rawvideo " + video), 0);
  return test::ReadFileBytes(video);
}

TEST(PacketedVideo, ReadsTheVideoAsFfmpegDoesAndPutsAnotherOneBackIntoTheSamePackets) {
  // Both tools are run as external programs, so without them there is nothing to compare against.
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("mpeg2dec")) GTEST_SKIP() << "needs FFmpeg and mpeg2dec";
  test::TempDirectory dir;
  const struct {
    const char* what;
    const char* video;  // FFmpeg's codec options
    const char* muxer;
  } cases[] = {
      {"MPEG-2 PAL in an MPEG-1 system stream", "mpeg2video -s 720x576 -q:v 3", "mpeg"},
      {"MPEG-2 PAL in a DVD program stream", "mpeg2video -s 720x576 -q:v 3", "vob"},
      {"MPEG-1 HD in an MPEG-1 system stream", "mpeg1video -s 1280x720 -q:v 4", "mpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string program = dir / "still.mpg";
    // One 1280x720 test frame; each case's codec options rescale it and pick the codec, and the
    // case's muxer wraps it.
    const std::string source = "-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 1 -c:v ";
    ASSERT_EQ(test::RunShell(std::string("ffmpeg -v error -nostdin -y ") + source + c.video + " -f " + c.muxer + " " +
                             program),
              0);
    const ByteBuffer file = test::ReadFileBytes(program);
    const std::optional<PacketedVideo> packets = ReadPacketedVideo(file);
    ASSERT_TRUE(packets);
    EXPECT_EQ(packets->problem, "");
    // The muxers put the only video stream on the first video stream id, the same 0xE0 that Packet
    // uses for video.
    EXPECT_EQ(packets->streamId, 0xE0);
    EXPECT_EQ(packets->video, FfmpegVideo(program, dir));
    // FF padding after the last packet changes nothing; the file itself has
    // no slot of its own, its video has.
    const ByteBuffer padded = Join({file, ByteBuffer(std::vector<Byte>(3000, 0xFF))});
    EXPECT_EQ(ReadPacketedVideo(padded)->video, packets->video);
    // The pack and packet headers inside the file break up the still's syntax, so only the
    // extracted video yields a slot, and that slot runs to the end of the video.
    EXPECT_FALSE(FindPictureSlot(file).IsValid());
    EXPECT_TRUE(FindAllPictureSlots(file).empty());
    EXPECT_EQ(FindPictureSlot(packets->video).endsWith, SlotEnd::kFileEnd);

    // Another still, stuffed to the same length, goes back into the packets.
    const std::string coarse = dir / "coarse.m2v";
    // Quantiser 20 gives a coarser, smaller encoding of the same frame, so it can be padded up to
    // the original length.
    ASSERT_EQ(test::RunShell(std::string("ffmpeg -v error -nostdin -y ") + source + c.video + " -q:v 20 -f rawvideo " +
                             coarse),
              0);
    ByteBuffer other = test::ReadFileBytes(coarse);
    ASSERT_LT(other.size(), packets->video.size() - 4);
    // Zeros pad the coarse stream to four bytes short of the original video, and the end code
    // fills those four. For example, with a 10000-byte video and a 6000-byte coarse stream, 3996
    // zeros follow, then the 4-byte end code.
    other.AppendRepeated(0x00, packets->video.size() - 4 - other.size());
    other.Append(mpeg::kSequenceEndBytes);
    const std::optional<ByteBuffer> rewritten = WithPacketedVideo(file, *packets, other);
    ASSERT_TRUE(rewritten);
    ASSERT_EQ(rewritten->size(), file.size());
    // Marks every file byte that lies inside a payload run; OffsetOf turns each run's start into
    // an index into this vector.
    std::vector<bool> payload(static_cast<std::size_t>(file.size()), false);
    for (const PayloadRun& run : packets->payloads) {
      for (std::int32_t i = 0; i < run.length; ++i) payload[OffsetOf(run.start) + static_cast<std::size_t>(i)] = true;
    }
    std::int32_t changedOutside = 0;
    for (std::int32_t i = 0; i < file.size(); ++i) {
      // Counts the bytes outside every payload run that differ, so any change to a pack or packet
      // header shows up here.
      changedOutside += !payload[static_cast<std::size_t>(i)] && file[i] != (*rewritten)[i];
    }
    EXPECT_EQ(changedOutside, 0);
    const std::string result = dir / "rewritten.mpg";
    test::WriteFileBytes(result, *rewritten);
    EXPECT_EQ(FfmpegVideo(result, dir), other);
    // The -s option makes mpeg2dec read a system stream; a PGM picture on stdout begins with "P5".
    const test::ProcessResult decoded = test::RunProgram({"mpeg2dec", "-s", "-o", "pgmpipe", result});
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.out.substr(0, 2), "P5") << decoded.err;

    // A stream one byte shorter no longer fills the packets exactly, so the rewrite is refused.
    EXPECT_FALSE(WithPacketedVideo(file, *packets, MiddleBytes(other, 1, other.size() - 1)));
  }
}

// Reported problems end with an offset, so each case compares only the leading part of the text,
// and an empty expected problem means the video must come out whole.
TEST(PacketedVideo, SaysWhyPacketsCannotBeRead) {
  const ByteBuffer still = test::Still(1);
  // The still is split after its first 500 bytes across two packs, and a two-byte 0xBE packet
  // without header fields follows.
  const ByteBuffer video = Join({kPack, Packet(0xE0, MiddleBytes(still, 1, 500)), kPack,
                                 Packet(0xE0, MiddleBytes(still, 501, still.size())), Packet(0xBE, ByteBuffer{1, 2})});
  const struct {
    const char* what;
    ByteBuffer file;
    std::string problem;  // empty: read
  } cases[] = {
      {"packs and packets", video, ""},
      {"packets without packs, FF before and after, an end code",
       Join({ByteBuffer{0xFF, 0xFF}, Packet(0xE0, still), test::Code(0xB9), ByteBuffer{0xFF, 0xFF}}), ""},
      {"a second video stream is left alone",
       Join({kPack, Packet(0xE0, MiddleBytes(still, 1, 500)), Packet(0xE1, ByteBuffer{9, 9, 9}),
             Packet(0xE0, MiddleBytes(still, 501, still.size()))}),
       ""},
      {"bytes between packets", Join({kPack, Packet(0xE0, still), ByteBuffer{0x12}, kPack}),
       "bytes that are no packet at offset"},
      {"a damaged pack header", Join({kPack, Packet(0xE0, still), MiddleBytes(kPack, 1, 6)}),
       "a damaged pack header at offset"},
      {"a video start code between packets", Join({kPack, Packet(0xE0, still), test::Code(0xB3), kPack}),
       "a start code that begins no packet (00 00 01 B3) at offset"},
      {"no video", Join({kPack, Packet(0xC0, still)}), "its packets carry no video"},
      {"a damaged packet header", Join({kPack, ByteBuffer{0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0x55, 0, 0}}),
       "a damaged packet header at offset"},
  };
  for (const auto& c : cases) {
    const std::optional<PacketedVideo> packets = ReadPacketedVideo(c.file);
    ASSERT_TRUE(packets) << c.what;
    EXPECT_EQ(packets->problem.substr(0, c.problem.size()), c.problem) << c.what;
    if (c.problem.empty()) {
      EXPECT_EQ(packets->video, still) << c.what;
    } else {
      // Once a problem is reported, the rewrite is refused even with the very video that was read.
      EXPECT_FALSE(WithPacketedVideo(c.file, *packets, packets->video)) << c.what;
    }
  }
  // A plain still file, a video packet of open length (a still file too) and
  // a firmware image are their own video.
  for (const ByteBuffer& plain : {still, Join({ByteBuffer{0, 0, 1, 0xE0, 0, 0, 0x80, 0, 0}, still}),
                                  Join({test::Filler(100, 1), kPack, Packet(0xE0, still)})}) {
    // A file that does not begin with packets gets no reading at all, not a reading with a
    // problem.
    EXPECT_FALSE(ReadPacketedVideo(plain));
    EXPECT_FALSE(BeginsWithPackets(plain));
  }
  // A file cut inside its last packet gives what it holds.
  const ByteBuffer cut = MiddleBytes(video, 1, video.size() - 100);  // the padding packet and 92 bytes of video
  // The last packet is 8 bytes (6 header, 2 payload), so cutting 100 bytes takes all of it plus 92
  // bytes from the end of the second video payload.
  ASSERT_TRUE(ReadPacketedVideo(cut));
  EXPECT_EQ(ReadPacketedVideo(cut)->problem, "");
  EXPECT_EQ(ReadPacketedVideo(cut)->video, MiddleBytes(still, 1, still.size() - 92));
}

}  // namespace
}  // namespace bootlume
