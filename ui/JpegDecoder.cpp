/*
 * Decodes in-memory JPEG bytes with libjpeg into an RGB picture. DecodeToRaw gives libjpeg a
 * source manager that serves the bytes from ChunkSource, and an error manager that longjmps back
 * into DecodeToRaw instead of exiting. It reads scanlines into one malloc'ed buffer of 1, 3 or 4
 * samples per pixel. DecodeJpeg then has ToRgb widen that buffer to three bytes per pixel and
 * frees it once the conversion is done.
 */
#include "ui/JpegDecoder.h"

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <cstdlib>

namespace bootlume {
namespace {

// ---------------------------------------------------------------------------
// The C side: libjpeg reports errors by longjmp, so everything between the
// setjmp and the end of DecodeToRaw is plain C data without destructors.

constexpr std::size_t kChunkSize = 4096;
// FillInputBuffer points libjpeg at these two bytes once the held data is used up, and again on
// every later call.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Hands the held bytes to libjpeg chunk by chunk, then end markers forever.
struct ChunkSource {
  // This member must come first: libjpeg keeps a pointer to it, and FillInputBuffer casts that
  // pointer back to the whole ChunkSource.
  jpeg_source_mgr manager;
  const JOCTET* data;
  std::size_t size;
  // Counts the bytes already handed out; it never exceeds size.
  std::size_t offset;
};

struct ErrorTrap {
  // Also first, because ErrorExit casts info->err back to the ErrorTrap to reach jump.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct RawPicture {
  int width;
  int height;
  int components;
  bool adobeInverted;
  unsigned char* pixels;  // malloc'ed, width * height * components
};

void InitSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  ChunkSource* source = reinterpret_cast<ChunkSource*>(info->src);
  if (source->offset < source->size) {
    const std::size_t left = source->size - source->offset;
    // For example, 10000 bytes go out as chunks of 4096, 4096 and 1808.
    const std::size_t chunk = left < kChunkSize ? left : kChunkSize;
    source->manager.next_input_byte = source->data + source->offset;
    source->manager.bytes_in_buffer = chunk;
    source->offset += chunk;
  } else {
    // The data ended before the picture did: supply the end marker so that
    // libjpeg completes what it has instead of failing.
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
  }
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  // A count of zero or less skips nothing.
  if (count <= 0) return;
  jpeg_source_mgr* source = info->src;
  // A skip longer than the buffered bytes throws away whole refills. Past the end of the data each
  // refill gives the two-byte marker, so the loop still ends.
  while (static_cast<std::size_t>(count) > source->bytes_in_buffer) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInputBuffer(info);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(info->err);
  // libjpeg's error_exit must not return. The jump lands at the setjmp in DecodeToRaw with 1,
  // which takes the failure branch there.
  std::longjmp(trap->jump, 1);
}

// Warnings about damaged data are expected (cut-off pictures); keep quiet.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

// Decodes into `out`; 1 on success. On failure nothing stays allocated.
int DecodeToRaw(const unsigned char* data, std::size_t size, RawPicture* out) {
  jpeg_decompress_struct info;
  ErrorTrap trap;
  ChunkSource source;
  // Set before the trap is armed, so the failure branch frees either null or the buffer.
  out->pixels = nullptr;

  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = ErrorExit;
  trap.manager.emit_message = EmitMessage;
  trap.manager.output_message = OutputMessage;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    std::free(out->pixels);
    out->pixels = nullptr;
    return 0;
  }
  jpeg_create_decompress(&info);

  source.manager.init_source = InitSource;
  source.manager.fill_input_buffer = FillInputBuffer;
  source.manager.skip_input_data = SkipInputData;
  source.manager.resync_to_restart = jpeg_resync_to_restart;
  source.manager.term_source = TermSource;
  source.manager.next_input_byte = nullptr;
  source.manager.bytes_in_buffer = 0;
  source.data = data;
  source.size = size;
  source.offset = 0;
  info.src = &source.manager;

  // TRUE makes a datastream that holds only tables an error instead of a result.
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  const int components = info.output_components;
  if (!IsAcceptablePictureSize(info.output_width, info.output_height) ||
      (components != 1 && components != 3 && components != 4)) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  // For example, a picture 720 pixels wide with three components has rows of 2160 bytes.
  const std::size_t rowBytes = static_cast<std::size_t>(info.output_width) * components;
  out->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * info.output_height));
  if (out->pixels == nullptr) {
    jpeg_destroy_decompress(&info);
    return 0;
  }
  // Each call writes the row at output_scanline and advances it, so rows fill the buffer in order.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->components = components;
  out->adobeInverted = info.saw_Adobe_marker != 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return 1;
}

// ---------------------------------------------------------------------------

std::uint8_t Scale255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

RgbPicture ToRgb(const RawPicture& raw) {
  RgbPicture picture;
  picture.width = raw.width;
  picture.height = raw.height;
  const std::size_t count = static_cast<std::size_t>(raw.width) * raw.height;
  picture.pixels.resize(count * 3);
  std::uint8_t* to = picture.pixels.data();
  const unsigned char* from = raw.pixels;
  // from steps by the source's component count and to always steps by 3.
  for (std::size_t i = 0; i < count; ++i, to += 3, from += raw.components) {
    if (raw.components == 1) {
      to[0] = to[1] = to[2] = from[0];
    } else if (raw.components == 3) {
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
    } else {
      // Adobe writes CMYK inverted (255 = no ink); others write it plain.
      const unsigned c = raw.adobeInverted ? from[0] : 255u - from[0];
      const unsigned m = raw.adobeInverted ? from[1] : 255u - from[1];
      const unsigned y = raw.adobeInverted ? from[2] : 255u - from[2];
      const unsigned k = raw.adobeInverted ? from[3] : 255u - from[3];
      // Scale255 rounds a*b/255. For example, c=200 with k=128 gives (25600+127)/255, which is
      // 100.
      to[0] = Scale255(c, k), to[1] = Scale255(m, k), to[2] = Scale255(y, k);
    }
  }
  return picture;
}

}  // namespace

std::optional<RgbPicture> DecodeJpeg(ByteView bytes) {
  // Empty input returns before libjpeg is touched.
  if (bytes.empty()) return std::nullopt;
  RawPicture raw{};
  if (!DecodeToRaw(bytes.data(), bytes.size(), &raw)) return std::nullopt;
  RgbPicture picture = ToRgb(raw);
  // Freed only after ToRgb has copied the pixels into the picture's own vector.
  std::free(raw.pixels);
  return picture;
}

}  // namespace bootlume
