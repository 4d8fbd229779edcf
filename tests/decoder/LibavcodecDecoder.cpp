/*
 * Decodes MPEG-1 or MPEG-2 video with libavcodec, single-threaded, so the tests can compare
 * against its output. DecodeWithLibavcodec builds a new decoder for each call and picks the codec
 * from SurveyStream's mpeg2 flag. While its ErrorWatch is alive, it counts libav's warnings, so
 * the returned planes carry a flag saying whether the picture came out clean. LibavcodecSession
 * instead keeps one decoder open and feeds it whole streams one after another, flushing after each
 * one so that every Decode starts from an empty decoder.
 */
#include "tests/decoder/LibavcodecDecoder.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "tools/decoder/StreamSurvey.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace bootlume::decoder::test {
namespace {

// While a picture is decoded, every message libav logs at warning level or
// above (damaged slices, concealment, headers it had to ignore) marks the
// picture as not clean.
class ErrorWatch {
 public:
  // The count is static and shared, so each new watch resets it. Setting the callback to Catch
  // sends every message there instead of to libav's printer.
  ErrorWatch() {
    errors_ = 0;
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(Catch);
  }
  ~ErrorWatch() { av_log_set_callback(av_log_default_callback); }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;
  bool Seen() const { return errors_ > 0; }

 private:
  // libav's levels grow less severe as the number rises, so this counts warnings, errors, fatal
  // messages and panics. A format mentioning concealment counts at any level, even as information.
  static void Catch(void*, int level, const char* format, va_list) {
    if (level <= AV_LOG_WARNING || (format != nullptr && std::strstr(format, "conceal") != nullptr)) ++errors_;
  }
  // Static because the C callback receives no pointer to the watch. Two watches alive together
  // would share one count.
  static inline int errors_ = 0;
};

// Each libav free function takes the address of the pointer and nulls it, so the deleter passes
// the address of its own copy.
struct Releaser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

}  // namespace

struct LibavcodecSession::State {
  std::unique_ptr<AVCodecContext, Releaser> context;
  std::unique_ptr<AVPacket, Releaser> packet;
  std::unique_ptr<AVFrame, Releaser> frame;
  // Reused across Decode calls: the stream is copied here with a zeroed tail.
  std::vector<std::uint8_t> padded;
};

LibavcodecSession::LibavcodecSession(bool mpeg2) : state_(std::make_unique<State>()) {
  const AVCodec* codec = avcodec_find_decoder(mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
  state_->context.reset(avcodec_alloc_context3(codec));
  state_->packet.reset(av_packet_alloc());
  state_->frame.reset(av_frame_alloc());
  // One thread and no threading type, so a decoded picture is not held back in frame threads and
  // is returned by the same call.
  state_->context->thread_count = 1;
  state_->context->thread_type = 0;
  avcodec_open2(state_->context.get(), codec, nullptr);
}

LibavcodecSession::~LibavcodecSession() = default;

bool LibavcodecSession::Decode(std::span<const std::uint8_t> stream) {
  // The decoder may read a little past its input: a zeroed tail.
  state_->padded.assign(stream.begin(), stream.end());
  // The packet keeps the stream's real size, and only the buffer grows. For example, a 1000-byte
  // stream sits in 1000 + AV_INPUT_BUFFER_PADDING_SIZE zeroed-tail bytes, and the packet size
  // stays 1000.
  state_->padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  AVPacket* packet = state_->packet.get();
  packet->data = state_->padded.data();
  packet->size = static_cast<int>(stream.size());
  AVCodecContext* context = state_->context.get();
  bool decoded = false;
  if (avcodec_send_packet(context, packet) >= 0) {
    // The last picture of a stream leaves the decoder when it is drained.
    decoded = avcodec_receive_frame(context, state_->frame.get()) == 0;
    // A null packet starts draining, which lets the decoder release the picture it was holding.
    if (!decoded && avcodec_send_packet(context, nullptr) >= 0) {
      decoded = avcodec_receive_frame(context, state_->frame.get()) == 0;
    }
  }
  // Clears the draining state and any buffered pictures, so the next Decode can send packets
  // again.
  avcodec_flush_buffers(context);
  return decoded;
}

std::optional<LibavcodecPicture> DecodeWithLibavcodec(std::span<const std::uint8_t> stream) {
  const ErrorWatch errors;
  const AVCodec* codec =
      avcodec_find_decoder(SurveyStream(stream).mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
  std::unique_ptr<AVCodecContext, Releaser> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVPacket, Releaser> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, Releaser> frame(av_frame_alloc());
  if (!context || !packet || !frame) return std::nullopt;
  context->thread_count = 1;
  context->thread_type = 0;
  // Pictures with more pixels are refused. 1920 × 1152 is the largest picture the differential
  // suite makes.
  context->max_pixels = 1920 * 1152;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return std::nullopt;
  std::vector<std::uint8_t> padded(stream.begin(), stream.end());
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  packet->data = padded.data();
  packet->size = static_cast<int>(stream.size());
  bool decoded = false;
  if (avcodec_send_packet(context.get(), packet.get()) >= 0)
    decoded = avcodec_receive_frame(context.get(), frame.get()) == 0;
  if (!decoded && avcodec_send_packet(context.get(), nullptr) >= 0) {
    decoded = avcodec_receive_frame(context.get(), frame.get()) == 0;
  }
  if (!decoded) return std::nullopt;

  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // The row copy below reads frame->data[0..2] as separate planes, so packed formats are rejected.
  if (format == nullptr || (format->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return std::nullopt;
  LibavcodecPicture result;
  YCbCrPicture& picture = result.picture;
  // For example, yuv420p has log2 widths of 1 and 1, giving 4:2:0. yuv422p has 1 and 0, giving
  // 4:2:2. A chroma width shift of 0 is read as 4:4:4.
  picture.chromaFormat = format->log2_chroma_w == 0 ? kChroma444 : format->log2_chroma_h == 0 ? kChroma422 : kChroma420;
  Plane* planes[3] = {&picture.y, &picture.cb, &picture.cr};
  for (int p = 0; p < 3; ++p) {
    // Rounds up: a 350 × 286 stream in 4:2:0 gives 175 × 143 chroma planes.
    const int width = p == 0 ? frame->width : AV_CEIL_RSHIFT(frame->width, format->log2_chroma_w);
    const int height = p == 0 ? frame->height : AV_CEIL_RSHIFT(frame->height, format->log2_chroma_h);
    *planes[p] = Plane(width, height, width, height);
    // Copied row by row because linesize may exceed the width with alignment padding, and the
    // plane's rows hold only the visible samples.
    for (int y = 0; y < height; ++y) {
      std::memcpy(planes[p]->Row(y), frame->data[p] + static_cast<std::ptrdiff_t>(y) * frame->linesize[p],
                  static_cast<std::size_t>(width));
    }
  }
  // Clean only if libav logged nothing at warning level or above, and flagged no decode error or
  // corruption on the frame.
  result.clean = !errors.Seen() && frame->decode_error_flags == 0 && (frame->flags & AV_FRAME_FLAG_CORRUPT) == 0;
  return result;
}

}  // namespace bootlume::decoder::test
