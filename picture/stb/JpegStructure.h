// A JPEG file's frame, segments and scans, read from its markers without
// decoding any picture data. stb_image keeps all of this to itself (and says
// nothing when data is missing), so the stb backend reads it here: the EXIF
// block, the kind of frame, where each scan's data ends and how many restart
// markers it holds, and whether the file ends before its end marker.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ByteBuffer.h"

namespace bootlume::jpeg {

struct FrameComponent {
  int id = 0;
  int horizontal = 1;  // sampling factors
  int vertical = 1;
  int table = 0;          // quantisation table
  std::size_t entry = 0;  // where its three bytes lie in the file
};

struct Frame {
  int marker = 0;  // SOF0 (0xC0) .. SOF15 (0xCF)
  int precision = 0;
  int width = 0;
  int height = 0;
  std::vector<FrameComponent> components;
  int maxHorizontal = 1;
  int maxVertical = 1;

  bool Progressive() const { return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE; }
  bool Arithmetic() const { return marker >= 0xC9; }
  bool Lossless() const { return marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF; }
  bool Hierarchical() const { return (marker >= 0xC5 && marker <= 0xC7) || marker >= 0xCD; }
};

struct Scan {
  std::size_t marker = 0;       // where its SOS marker lies
  std::size_t dataEnd = 0;      // where the marker after its data lies, or the file's size
  std::vector<int> components;  // indices into Frame::components, in the scan's order
  int spectralStart = 0;
  int spectralEnd = 63;
  int approximationHigh = 0;
  int approximationLow = 0;
  int restartInterval = 0;         // units (see ScanGrid) per interval; 0: no restart markers
  std::size_t restartMarkers = 0;  // RSTn markers in its data
};

struct Structure {
  Frame frame;
  int adobeTransform = -1;           // -1: no Adobe APP14 segment before the first scan
  std::size_t adobeTransformAt = 0;  // where its transform byte lies
  ByteView exif;                     // the TIFF data after "Exif\0\0" of the first APP1 that holds one
  std::vector<Scan> scans;
  bool ended = false;         // an end marker follows the last scan
  std::size_t usableEnd = 0;  // past the end marker, the last scan's data or the last whole segment
  bool lastScanCut = false;   // the file ends inside the last scan's data
  std::string failure;        // why this is no JPEG with picture data; empty when it is one
};

// Reads the whole file's structure. A failure is set when the file does not
// begin with SOI, a segment is malformed, the frame header is missing or
// repeated, or the file ends before the first scan.
Structure ReadStructure(ByteView file);

// The units a scan's data is coded in: MCUs of an interleaved scan, blocks of
// the one component of a non-interleaved scan, each covering `unitWidth` x
// `unitHeight` pixels of the picture, `across` x `down` of them.
struct ScanGrid {
  int across = 0;
  int down = 0;
  int unitWidth = 8;
  int unitHeight = 8;
};
ScanGrid GridOf(const Frame& frame, const Scan& scan);

// Blocks of each component, summed (as a decoder counts them, without the
// MCU padding of interleaved scans).
std::size_t BlockCount(const Frame& frame);

}  // namespace bootlume::jpeg
