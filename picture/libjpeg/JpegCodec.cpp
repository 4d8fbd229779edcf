// The JPEG codec through libjpeg(-turbo). libjpeg reports errors by longjmp,
// so every call into it sits in a small function below that owns only C data
// (a session) and returns false when libjpeg gave up; the C++ side allocates
// and decides between those calls. This is the only place that may longjmp.
#include "picture/JpegCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace bootlume {
namespace {

// libjpeg's working memory (a progressive picture keeps all its coefficients:
// two bytes per sample) is capped; beyond it libjpeg fails cleanly for want of
// a backing store. 1 GiB holds a 300-megapixel 4:2:0 progressive picture.
constexpr long kMaxWorkingMemory = 1L << 30;
constexpr const char* kWorkingMemoryText = "JPEG too large: decoding it needs more than 1 GiB";

const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

// Where an error leaves to, and what it was: libjpeg's message code and text.
// Each session begins with its trap, and libjpeg's client_data points to the
// session, so that the error exit finds the trap whichever session it is.
struct Trap {
  std::jmp_buf escape;
  int code;
  char message[JMSG_LENGTH_MAX];
};

struct ReadSession {
  Trap trap;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  const JOCTET* data;
  std::size_t size;
  std::size_t handedOver;  // bytes of the data given to libjpeg so far
  std::size_t chunkBytes;
  bool refuseDamage;
  bool dataRanOut;  // libjpeg wanted more than the data holds
  bool multipleScans;
};

struct WriteSession {
  Trap trap;
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  unsigned char* output;  // malloc'ed by libjpeg's memory destination
  unsigned long outputSize;
};

[[noreturn]] void ExitOnError(j_common_ptr common) {
  Trap& trap = *static_cast<Trap*>(common->client_data);
  trap.code = common->err->msg_code;
  (*common->err->format_message)(common, trap.message);
  std::longjmp(trap.escape, 1);
}

// Before a compressor or decompressor is created: its errors leave through
// the session's trap, its warnings and traces go to `onMessage`. Creating
// keeps both fields.
void RouteErrors(j_common_ptr common, jpeg_error_mgr& errors, void* session, void (*onMessage)(j_common_ptr, int)) {
  common->err = jpeg_std_error(&errors);
  errors.error_exit = ExitOnError;
  errors.emit_message = onMessage;
  common->client_data = session;
}

// Warnings that mean picture data is missing or damaged: the picture would
// come out partly grey or garbled. Others (extra bytes between markers, an odd
// JFIF version, a bad ICC marker) leave the picture whole.
bool IsDamage(const jpeg_error_mgr& errors) {
  switch (errors.msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
      return true;
  }
  // The arithmetic decoder's code is not in the public header of this
  // libjpeg version; its message is.
  const int code = errors.msg_code;
  return code >= 0 && code <= errors.last_jpeg_message && errors.jpeg_message_table[code] != nullptr &&
         std::strcmp(errors.jpeg_message_table[code], "Corrupt JPEG data: bad arithmetic code") == 0;
}

ReadSession& SessionOf(j_decompress_ptr info) { return *static_cast<ReadSession*>(info->client_data); }

void OnReadMessage(j_common_ptr common, int level) {
  if (level >= 0) return;  // trace output
  if (static_cast<const ReadSession*>(common->client_data)->refuseDamage && IsDamage(*common->err)) {
    ExitOnError(common);
  }
  common->err->num_warnings++;
}

void KeepQuiet(j_common_ptr, int) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The next chunk of the data; once it is used up, an end marker, again and
// again, without a warning: whether the picture was whole is decided
// afterwards (a file may lack only its EOI).
boolean FillInput(j_decompress_ptr info) {
  ReadSession& s = SessionOf(info);
  if (s.handedOver < s.size) {
    const std::size_t chunk = std::min(s.size - s.handedOver, s.chunkBytes);
    s.source.next_input_byte = s.data + s.handedOver;
    s.source.bytes_in_buffer = chunk;
    s.handedOver += chunk;
  } else {
    s.dataRanOut = true;
    s.source.next_input_byte = kEndOfImage;
    s.source.bytes_in_buffer = sizeof kEndOfImage;
  }
  return TRUE;
}

// Skips across chunks; a skip past the end of the data stops at the end marker.
void SkipInput(j_decompress_ptr info, long count) {
  ReadSession& s = SessionOf(info);
  std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
  while (left > s.source.bytes_in_buffer) {
    left -= s.source.bytes_in_buffer;
    const bool dataLeft = s.handedOver < s.size;
    FillInput(info);
    if (!dataLeft) return;
  }
  s.source.next_input_byte += left;
  s.source.bytes_in_buffer -= left;
}

// Creates the decompressor and reads the header, keeping APP1 (EXIF).
bool StartReading(ReadSession& s) {
  if (setjmp(s.trap.escape)) return false;
  RouteErrors(reinterpret_cast<j_common_ptr>(&s.info), s.errors, &s, OnReadMessage);
  jpeg_create_decompress(&s.info);
  s.info.mem->max_memory_to_use = kMaxWorkingMemory;
  s.source.init_source = InitSource;
  s.source.fill_input_buffer = FillInput;
  s.source.skip_input_data = SkipInput;
  s.source.resync_to_restart = jpeg_resync_to_restart;
  s.source.term_source = TermSource;
  s.source.next_input_byte = nullptr;
  s.source.bytes_in_buffer = 0;
  s.info.src = &s.source;
  jpeg_save_markers(&s.info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&s.info, TRUE);
  return true;
}

bool CalculateOutputSize(ReadSession& s) {
  if (setjmp(s.trap.escape)) return false;
  jpeg_calc_output_dimensions(&s.info);
  return true;
}

// Starts decompressing; a progressive or multi-scan picture is read whole here.
bool StartDecompressing(ReadSession& s) {
  if (setjmp(s.trap.escape)) return false;
  s.multipleScans = jpeg_has_multiple_scans(&s.info);
  jpeg_start_decompress(&s.info);
  return true;
}

std::uint8_t Product(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Decodes every row into `rgb` (width * 3 bytes per row). CMYK and YCCK
// (delivered by libjpeg as CMYK) become RGB over a libjpeg-owned row; Adobe's
// files store CMYK inverted, so that their values are already 255 - ink.
bool ReadRows(ReadSession& s, std::uint8_t* rgb) {
  if (setjmp(s.trap.escape)) return false;
  const JDIMENSION width = s.info.output_width;
  const bool cmyk = s.info.out_color_space == JCS_CMYK;
  JSAMPARRAY cmykRow =
      cmyk ? (*s.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.info), JPOOL_IMAGE, width * 4, 1) : nullptr;
  const bool inverted = s.info.saw_Adobe_marker;
  while (s.info.output_scanline < s.info.output_height) {
    std::uint8_t* out = rgb + static_cast<std::size_t>(s.info.output_scanline) * width * 3;
    JSAMPROW row = cmyk ? cmykRow[0] : out;
    if (jpeg_read_scanlines(&s.info, &row, 1) != 1) continue;
    if (!cmyk) continue;
    for (JDIMENSION x = 0; x < width; ++x) {
      const JSAMPLE* ink = row + 4 * x;
      const unsigned k = inverted ? ink[3] : 255u - ink[3];
      for (int c = 0; c < 3; ++c) out[3 * x + c] = Product(inverted ? ink[c] : 255u - ink[c], k);
    }
  }
  return true;
}

// Reads the rest of the file up to its end marker, so that what follows the
// picture data is checked too. Frees the picture's working memory.
bool FinishReading(ReadSession& s) {
  if (setjmp(s.trap.escape)) return false;
  jpeg_finish_decompress(&s.info);
  return true;
}

// Codes `height` rows of `width` RGB pixels into s.output.
bool Compress(WriteSession& s, const std::uint8_t* pixels, int width, int height, int quality) {
  if (setjmp(s.trap.escape)) return false;
  RouteErrors(reinterpret_cast<j_common_ptr>(&s.info), s.errors, &s, KeepQuiet);
  jpeg_create_compress(&s.info);
  jpeg_mem_dest(&s.info, &s.output, &s.outputSize);
  s.info.image_width = static_cast<JDIMENSION>(width);
  s.info.image_height = static_cast<JDIMENSION>(height);
  s.info.input_components = 3;
  s.info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, quality, TRUE);
  // The standard tables, as stb_image_write codes: optimised ones save some
  // 7% of a picture for a second pass over all of its coefficients.
  s.info.optimize_coding = FALSE;
  s.info.dct_method = JDCT_ISLOW;
  for (int component = 0; component < s.info.num_components; ++component) {
    s.info.comp_info[component].h_samp_factor = 1;
    s.info.comp_info[component].v_samp_factor = 1;
  }
  jpeg_start_compress(&s.info, TRUE);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  while (s.info.next_scanline < s.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + s.info.next_scanline * stride);
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  return true;
}

// The smallest DCT scale n/8 that keeps both sides at least the minimum.
unsigned ScaleFor(std::int64_t width, std::int64_t height, std::int64_t minimumWidth, std::int64_t minimumHeight) {
  for (unsigned n = 1; n < 8; ++n) {
    if ((width * n + 7) / 8 >= minimumWidth && (height * n + 7) / 8 >= minimumHeight) return n;
  }
  return 8;
}

// Every block of every component costs at least one bit in a Huffman-coded
// file (its DC difference), so a file shorter than that cannot hold its
// picture: refused before anything is allocated. Arithmetic coding, which
// can go below a bit, is not bounded this way.
bool CanHoldItsBlocks(const jpeg_decompress_struct& info, std::size_t fileSize) {
  if (info.arith_code) return true;
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c) {
    blocks += std::uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  }
  return blocks / 8 <= fileSize;
}

// A picture whose data ended early is whole only when nothing is missing: a
// single scan when no data was lacking (libjpeg would have warned), a
// progressive one when every coefficient got all its bits. Asked before
// FinishReading, which frees what this reads.
bool AllPictureDataPresent(const ReadSession& s) {
  if (!s.dataRanOut || !s.multipleScans) return true;
  if (!s.info.progressive_mode) return false;
  for (int c = 0; c < s.info.num_components; ++c) {
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (s.info.coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

JpegStatus StatusOf(const Trap& trap) {
  switch (trap.code) {
    case JERR_OUT_OF_MEMORY:
      return JpegStatus::kOutOfMemory;
    case JERR_NO_BACKING_STORE:
      return JpegStatus::kTooLarge;
    case JERR_BAD_LIB_VERSION:
    case JERR_BAD_STRUCT_SIZE:
      return JpegStatus::kNoLibrary;
    default:
      return JpegStatus::kUnreadable;
  }
}

}  // namespace

struct JpegReader::Session {
  ReadSession read{};
  bool started = false;
  bool headerRead = false;
  JpegStatus status = JpegStatus::kOk;
  std::string detail;

  // libjpeg's memory goes whatever happened (destroying a zeroed or
  // half-created decompressor is harmless).
  ~Session() { jpeg_destroy_decompress(&read.info); }

  bool Fail(JpegStatus failure, std::string why) {
    status = failure;
    detail = std::move(why);
    return false;
  }
  // libjpeg gave up during `step`.
  bool FailInLibrary(const char* step) {
    const JpegStatus failure = StatusOf(read.trap);
    switch (failure) {
      case JpegStatus::kTooLarge:
        return Fail(failure, kWorkingMemoryText);
      case JpegStatus::kNoLibrary:
        return Fail(failure, std::string("JPEG library: ") + read.trap.message);
      case JpegStatus::kOutOfMemory:
        return Fail(failure, "out of memory decoding the JPEG");
      default:
        // A cut-off file makes libjpeg complain about what it finds in the
        // end marker handed over in place of the missing data.
        if (read.dataRanOut) {
          return Fail(failure, std::string(step) + (headerRead ? ": the file ends before the picture is complete"
                                                               : ": the file ends before the picture data"));
        }
        return Fail(failure, std::string(step) + ": " + read.trap.message);
    }
  }
};

JpegReader::JpegReader(ByteView file, JpegReadSettings settings) : session_(std::make_unique<Session>()) {
  ReadSession& s = session_->read;
  s.data = file.data();
  s.size = file.size();
  s.chunkBytes = settings.chunkBytes > 0 ? settings.chunkBytes : std::max<std::size_t>(file.size(), 1);
  s.refuseDamage = settings.damage == JpegDamage::kRefuse;
}

JpegReader::~JpegReader() = default;

bool JpegReader::ReadHeader() {
  Session& session = *session_;
  if (session.started) return session.headerRead;
  session.started = true;
  if (!StartReading(session.read)) return session.FailInLibrary("not a readable JPEG");
  session.headerRead = true;
  return true;
}

int JpegReader::Width() const { return static_cast<int>(session_->read.info.image_width); }
int JpegReader::Height() const { return static_cast<int>(session_->read.info.image_height); }

ByteView JpegReader::Exif() const {
  if (!session_->headerRead) return {};
  for (jpeg_saved_marker_ptr marker = session_->read.info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0) {
      return ByteView(marker->data + 6, marker->data_length - 6);
    }
  }
  return {};
}

std::optional<RgbPicture> JpegReader::Decode(int minimumWidth, int minimumHeight) {
  if (!ReadHeader()) return std::nullopt;
  Session& session = *session_;
  ReadSession& s = session.read;
  if (s.refuseDamage && !CanHoldItsBlocks(s.info, s.size)) {
    session.Fail(JpegStatus::kUnreadable, "damaged JPEG: the file is too short for its size");
    return std::nullopt;
  }
  if (minimumWidth > 0 || minimumHeight > 0) {
    s.info.scale_num = ScaleFor(s.info.image_width, s.info.image_height, minimumWidth, minimumHeight);
    s.info.scale_denom = 8;
  }
  const bool cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  s.info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (!CalculateOutputSize(s)) {
    session.FailInLibrary("unsupported JPEG");
    return std::nullopt;
  }
  if (!IsAcceptablePictureSize(s.info.output_width, s.info.output_height)) {
    session.Fail(JpegStatus::kTooLarge, "JPEG of " + std::to_string(s.info.output_width) + "x" +
                                            std::to_string(s.info.output_height) + " pixels is too large");
    return std::nullopt;
  }
  if (!StartDecompressing(s)) {
    session.FailInLibrary("damaged JPEG");
    return std::nullopt;
  }
  std::optional<RgbPicture> picture;
  try {
    picture = RgbPicture::Black(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height));
  } catch (const std::bad_alloc&) {
    session.Fail(JpegStatus::kOutOfMemory, "out of memory decoding the JPEG");
    return std::nullopt;
  }
  if (!ReadRows(s, picture->pixels.data())) {
    session.FailInLibrary("damaged JPEG");
    return std::nullopt;
  }
  if (s.refuseDamage && !AllPictureDataPresent(s)) {
    session.Fail(JpegStatus::kUnreadable, "damaged JPEG: the file ends before the picture is complete");
    return std::nullopt;
  }
  if (!FinishReading(s)) {
    session.FailInLibrary("damaged JPEG");
    return std::nullopt;
  }
  return picture;
}

JpegStatus JpegReader::Status() const { return session_->status; }
const std::string& JpegReader::Detail() const { return session_->detail; }

JpegEncoded EncodeJpeg(const RgbPicture& picture, int quality) {
  struct Owner {
    WriteSession session{};
    ~Owner() {
      jpeg_destroy_compress(&session.info);
      std::free(session.output);
    }
  } owner;
  WriteSession& s = owner.session;
  JpegEncoded result;
  if (!Compress(s, picture.pixels.data(), picture.width, picture.height, quality)) {
    result.failure = s.trap.message[0] != '\0' ? s.trap.message : "JPEG coding failed";
    return result;
  }
  result.bytes.Append(ByteView(s.output, s.outputSize));
  return result;
}

}  // namespace bootlume
