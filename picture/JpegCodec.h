// JPEG pictures in memory: decoding, with the data handed over whole or in
// chunks, and encoding. The library behind it is the backend's business
// (libjpeg-turbo in picture/libjpeg/, stb_image and stb_image_write in
// picture/stb/, chosen by the build); its error handling never reaches the
// caller.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "picture/RgbPicture.h"
#include "platform/ByteBuffer.h"

namespace bootlume {

// What a decoding does when the picture data is damaged or ends early.
enum class JpegDamage {
  kRefuse,    // it fails: nothing partly grey or garbled comes out
  kComplete,  // the picture comes out, the missing part as the library fills it in
};

struct JpegReadSettings {
  JpegDamage damage = JpegDamage::kRefuse;
  // The data is handed to the decoder this many bytes at a time; 0: at once.
  // The picture is the same either way (stb reads the data whole).
  std::size_t chunkBytes = 0;
};

enum class JpegStatus {
  kOk,
  kUnreadable,   // not a JPEG, structurally broken, or damaged under kRefuse
  kTooLarge,     // beyond the picture size limit or the decoder's working memory
  kNoLibrary,    // the JPEG library cannot be used
  kOutOfMemory,  // memory ran out while decoding
};

// One JPEG file in memory, read in two steps: the header, then the picture.
// The file must outlive the reader.
class JpegReader {
 public:
  JpegReader(ByteView file, JpegReadSettings settings);
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  // Reads the markers up to the picture data; false when that fails.
  bool ReadHeader();
  // The stored size, once the header is read.
  int Width() const;
  int Height() const;
  // The EXIF block, the TIFF data after "Exif\0\0" in the first APP1 segment
  // that holds one; empty when there is none.
  ByteView Exif() const;

  // Decodes the picture (reading the header first if need be) into RGB:
  // grey repeated into R, G and B, CMYK converted (Adobe's inverted form
  // recognised). The picture may come back reduced, but never below the
  // minimum size in either direction (0: full size); libjpeg reduces at a
  // DCT scale of n/8, stb never does. A picture beyond the picture size
  // limit is refused before its pixels are allocated.
  std::optional<RgbPicture> Decode(int minimumWidth = 0, int minimumHeight = 0);

  // Why the last step failed: kOk while nothing has.
  JpegStatus Status() const;
  // The reason in words, for a message; empty while nothing has failed.
  const std::string& Detail() const;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

struct JpegEncoded {
  ByteBuffer bytes;     // a whole JFIF file; empty on failure
  std::string failure;  // why, for a failure
};

// Baseline (sequential) JPEG at the given quality (1..100) with the standard
// Huffman tables and chroma at full resolution (4:4:4), so that thin coloured
// lines keep their colour. stb_image_write, which cannot be told otherwise,
// halves chroma both ways (4:2:0) at qualities up to 90.
JpegEncoded EncodeJpeg(const RgbPicture& picture, int quality);

}  // namespace bootlume
