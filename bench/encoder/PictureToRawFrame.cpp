// bootlume-picture-to-yuv: what bootlume-encode hands its encoder core, as a
// raw planar Y'CbCr 4:2:0 frame, for measurements of the picture path alone.
//   bootlume-picture-to-yuv PICTURE WIDTH HEIGHT OUT.yuv [bt601|bt709] [mpeg2|centred]
// (the matrix and chroma siting: BT.601 and MPEG-2's unless given)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "picture/ReadPicture.h"
#include "picture/ResizeRgb.h"
#include "picture/ToPlanes420.h"

int main(int argc, char** argv) {
  using namespace bootlume::picture;
  const std::string matrix = argc > 5 ? argv[5] : "bt601", siting = argc > 6 ? argv[6] : "mpeg2";
  if (argc < 5 || argc > 7 || (matrix != "bt601" && matrix != "bt709") || (siting != "mpeg2" && siting != "centred")) {
    std::fprintf(stderr, "usage: %s PICTURE WIDTH HEIGHT OUT.yuv [bt601|bt709] [mpeg2|centred]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const ReadResult read = ReadPicture(argv[1], width, height);
  if (read.status != ReadStatus::kOk) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], read.detail.c_str());
    return 1;
  }
  const Planes420 planes =
      ToPlanes420(ResizeRgb(read.image, width, height), matrix == "bt709" ? ColourMatrix::kBt709 : ColourMatrix::kBt601,
                  siting == "centred" ? ChromaSiting::kCentred : ChromaSiting::kMpeg2);
  std::ofstream out(argv[4], std::ios::binary);
  for (const auto* plane : {&planes.y, &planes.cb, &planes.cr})
    out.write(reinterpret_cast<const char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
  return out ? 0 : 1;
}
