// GIF through giflib: the first frame on its logical screen, transparent and
// uncovered pixels black. giflib reports errors by return codes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <gif_lib.h>

#include "picture/Decoders.h"

namespace bootlume::picture {
namespace {

// Handed to giflib as its user data; ReadFromMemory advances `offset` through `file`, and `ranOut`
// later lets Failure tell a cut-off file from other damage.
struct MemoryReader {
  ByteView file;
  std::size_t offset = 0;
  bool ranOut = false;  // giflib wanted more than the file holds
};

// Copies as many of the `count` requested bytes as remain, treating a negative count as zero; for
// example, with 100 bytes at offset 95 and 10 requested, it copies 5, sets ranOut and returns 5.
// `offset` never passes the file size, so the subtraction cannot wrap.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto& reader = *static_cast<MemoryReader*>(gif->UserData);
  const std::size_t available =
      std::min(static_cast<std::size_t>(std::max(count, 0)), reader.file.size() - reader.offset);
  std::memcpy(out, reader.file.data() + reader.offset, available);
  reader.offset += available;
  if (available < static_cast<std::size_t>(std::max(count, 0))) reader.ranOut = true;
  return static_cast<int>(available);
}

struct GifClose {
  // Runs on every return from DecodeGif, success or failure; the close error is discarded.
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifClose>;

// giflib names a cut-off file after the record it could not read whole.
ReadResult Failure(int error, const char* what, const MemoryReader& reader) {
  // Lack of memory becomes an exception rather than a message, and running out of data takes
  // precedence over whatever error giflib itself reported.
  if (error == D_GIF_ERR_NOT_ENOUGH_MEM) throw std::bad_alloc();
  if (reader.ranOut) return CannotOpen("damaged GIF: the file ends before the picture is complete");
  const char* reason = GifErrorString(error);
  return CannotOpen(std::string(what) + ": " + (reason != nullptr ? reason : "unknown error"));
}

// Rows in the order an interlaced frame stores them: every 8th from 0, every
// 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Example for height 10: rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, which is all ten rows
  // once each.
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace

ReadResult DecodeGif(ByteView file) {
  MemoryReader reader{file};
  int error = 0;
  GifFile gif(DGifOpen(&reader, ReadFromMemory, &error));
  if (!gif) return Failure(error, "not a readable GIF", reader);
  if (!IsAcceptablePictureSize(gif->SWidth, gif->SHeight)) return CannotOpen("GIF screen too large");

  // Stays at giflib's no-transparency value unless a graphics control extension appears; with
  // several, the last one before the image descriptor wins.
  int transparentIndex = NO_TRANSPARENT_COLOR;
  // Extensions and unknown records are read past, and the first image descriptor ends the loop; a
  // terminator reached first means there is no picture.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return Failure(gif->Error, "damaged GIF", reader);
    if (record == TERMINATE_RECORD_TYPE) return CannotOpen("GIF without a picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return Failure(gif->Error, "damaged GIF", reader);
      GraphicsControlBlock control;
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparentIndex = control.TransparentColor;
      }
      // The remaining sub-blocks must be consumed before the next record type can be read.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return Failure(gif->Error, "damaged GIF", reader);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Failure(gif->Error, "damaged GIF", reader);
    break;
  }

  const GifImageDesc& frame = gif->Image;
  // The frame's local colour table takes precedence over the screen's global one.
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) return CannotOpen("damaged GIF frame");
  if (colours == nullptr) return CannotOpen("GIF without a colour table");
  // A frame reaching beyond the logical screen widens the picture.
  const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
  const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
  if (!IsAcceptablePictureSize(width, height)) return CannotOpen("GIF picture too large");

  RgbPicture image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  // The buffer starts at zero, and any pixel skipped below keeps that value.
  image.pixels.assign(static_cast<std::size_t>(width * height * 3), 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // Each line giflib returns, in stored order, is placed at its row within the frame, offset by
  // Top and Left.
  for (const int y : RowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
      return Failure(gif->Error, "damaged GIF", reader);
    std::uint8_t* out = &image.pixels[(static_cast<std::size_t>(frame.Top + y) * image.width + frame.Left) * 3];
    for (int x = 0; x < frame.Width; ++x) {
      const int index = line[static_cast<std::size_t>(x)];
      // Indices beyond the table are skipped like transparent ones, so Colors is never read past
      // ColorCount.
      if (index == transparentIndex || index >= colours->ColorCount) continue;
      out[3 * x] = colours->Colors[index].Red;
      out[3 * x + 1] = colours->Colors[index].Green;
      out[3 * x + 2] = colours->Colors[index].Blue;
    }
  }
  return {ReadStatus::kOk, std::move(image), {}};
}

}  // namespace bootlume::picture
