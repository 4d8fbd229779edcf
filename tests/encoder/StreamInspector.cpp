/*
 * Lists every start code in a one-picture video stream with its offset, checks that the codes come
 * in the one allowed order, and only then decodes each header into the StreamHeaders fields with
 * the MPEG readers. A group start code right after the sequence header marks the stream as MPEG-1.
 * For MPEG-1 the three extensions are skipped and slices start at index 3, not 6. Headers are
 * found by fixed index into the start code list, so the order check must pass first. Fields that
 * are never read keep their defaults, and `problem` carries a fault message.
 */
#include "tests/encoder/StreamInspector.h"

#include "mpeg/BitReader.h"
#include "mpeg/PictureHeaders.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"

namespace bootlume::test {
namespace {

// A reader of the bits after the start code at `code`.
mpeg::BitReader After(const std::vector<std::uint8_t>& stream, const StartCode& code) {
  // Adding 4 skips the 00 00 01 prefix and the code byte, so reading starts at the header's first
  // field.
  return mpeg::BitReader(mpeg::Bytes(stream).subspan(code.offset + 4));
}

// The group of pictures header at start code `first`, the picture header after it.
void InspectGroupAndPicture(const std::vector<std::uint8_t>& stream, std::size_t first, StreamHeaders& h) {
  mpeg::BitReader in = After(stream, h.startCodes[first]);
  if (const auto g = mpeg::ReadGroupHeader(in)) {
    // Packs the time code into 25 bits: drop-frame at bit 24, hours from bit 19, minutes from 13,
    // seconds from 6 and pictures in the low six bits; bit 12 stays zero. For example, 1 h 2 min 3
    // s and 4 pictures without drop-frame give 524288 + 16384 + 192 + 4 = 540868.
    h.timeCode = (g->dropFrame ? 1 << 24 : 0) | g->hours << 19 | g->minutes << 13 | g->seconds << 6 | g->pictures;
    h.closedGop = g->closedGop;
    h.brokenLink = g->brokenLink;
    h.markersValid = h.markersValid && g->markerBit;
  }
  in = After(stream, h.startCodes[first + 1]);
  if (const auto p = mpeg::ReadPictureHeader(in)) {
    h.temporalReference = p->temporalReference;
    h.pictureCodingType = p->codingType;
    h.vbvDelay = p->vbvDelay;
    if (p->extraInformationBytes != 0) h.problem = "extra_bit_picture set";
  }
}

// The slice headers from start code `first` on, one per macroblock row.
void InspectSlices(const std::vector<std::uint8_t>& stream, std::size_t first, int macroblockRows, StreamHeaders& h) {
  for (int row = 0; row < macroblockRows; ++row) {
    mpeg::BitReader in = After(stream, h.startCodes[first + static_cast<std::size_t>(row)]);
    // The second argument is true for MPEG-2 streams.
    const auto slice = mpeg::ReadSliceHeader(in, !h.mpeg1);
    // A failed read still pushes 0, so the vector keeps one entry per row.
    h.sliceQuantiserCodes.push_back(slice ? slice->quantiserScaleCode : 0);
    // A slice that cannot be read, has the intra slice flag set or carries extra information all
    // yield the same message.
    if (!slice || slice->intraSliceFlag || slice->extraInformationBytes != 0) h.problem = "extra_bit_slice set";
  }
}

void InspectMpeg1(const std::vector<std::uint8_t>& stream, int macroblockRows, StreamHeaders& h) {
  InspectGroupAndPicture(stream, 1, h);
  InspectSlices(stream, 3, macroblockRows, h);
}

}  // namespace

StreamHeaders InspectStream(const std::vector<std::uint8_t>& stream, int macroblockRows) {
  StreamHeaders h;
  // Searching again from offset + 3 starts past this code's 00 00 prefix.
  for (auto code = mpeg::NextStartCode(stream, 0); code; code = mpeg::NextStartCode(stream, code->offset + 3)) {
    h.startCodes.push_back({code->offset, code->code});
  }
  // MPEG-1 has no extensions: its group of pictures follows the sequence header.
  h.mpeg1 = h.startCodes.size() > 1 && h.startCodes[1].code == mpeg::kGroupStartCode;
  std::vector<std::uint8_t> expected = {mpeg::kSequenceHeaderCode, mpeg::kExtensionStartCode,
                                        mpeg::kExtensionStartCode, mpeg::kGroupStartCode,
                                        mpeg::kPictureStartCode,   mpeg::kExtensionStartCode};
  if (h.mpeg1) expected = {mpeg::kSequenceHeaderCode, mpeg::kGroupStartCode, mpeg::kPictureStartCode};
  // Slice start codes are the row numbers. With 3 rows, MPEG-1 expects B3 B8 00 01 02 03 B7.
  for (int row = 1; row <= macroblockRows; ++row) expected.push_back(static_cast<std::uint8_t>(row));
  expected.push_back(mpeg::kSequenceEndCode);
  std::vector<std::uint8_t> found;
  for (const StartCode& code : h.startCodes) found.push_back(code.code);
  if (found != expected) h.problem = "unexpected start code sequence";
  if (stream.size() < 4 || h.startCodes.empty() || h.startCodes.front().offset != 0)
    h.problem = "does not begin with a start code";
  // The end code's four bytes must be the stream's last, so its offset is the size minus 4.
  if (!h.startCodes.empty() && h.startCodes.back().offset + 4 != stream.size())
    h.problem = "does not end with the end code";
  // The reads below index start codes by position, so they run only once the order has been
  // confirmed.
  if (!h.problem.empty()) return h;

  mpeg::BitReader in = After(stream, h.startCodes[0]);
  if (const auto s = mpeg::ReadSequenceHeader(in)) {
    h.width = s->width;
    h.height = s->height;
    h.aspectRatio = s->aspectRatio;
    h.frameRateCode = s->frameRateCode;
    h.bitRateValue = s->bitRateValue;
    h.vbvBufferSize = s->vbvBufferSize;
    h.constrainedParameters = s->constrainedParameters;
    h.loadIntraMatrix = s->intraMatrix.has_value();
    if (s->intraMatrix) h.intraMatrix.assign(s->intraMatrix->begin(), s->intraMatrix->end());
    h.loadNonIntraMatrix = s->nonIntraMatrix.has_value();
    // ANDed across every header, so one false marker bit leaves the flag false.
    h.markersValid = h.markersValid && s->markerBit;
  }
  if (h.mpeg1) {
    InspectMpeg1(stream, macroblockRows, h);
    return h;
  }
  in = After(stream, h.startCodes[1]);
  if (const auto e = mpeg::ReadSequenceExtension(in)) {
    h.profileAndLevel = e->profileAndLevel;
    h.progressiveSequence = e->progressiveSequence;
    h.chromaFormat = e->chromaFormat;
    // Two 2-bit fields, width above height. Width 1 and height 2 give 6.
    h.sizeExtensions = e->widthExtension << 2 | e->heightExtension;
    h.bitRateExtension = e->bitRateExtension;
    h.vbvBufferSizeExtension = e->vbvBufferSizeExtension;
    h.lowDelay = e->lowDelay;
    // N fills two bits above D's five. N = 1 and D = 1 give 33.
    h.frameRateExtensions = e->frameRateExtensionN << 5 | e->frameRateExtensionD;
    h.markersValid = h.markersValid && e->markerBit;
  } else {
    h.problem = "first extension is not a sequence extension";
  }
  in = After(stream, h.startCodes[2]);
  if (const auto d = mpeg::ReadSequenceDisplayExtension(in)) {
    h.videoFormat = d->videoFormat;
    h.colourDescription = d->colourDescription;
    // Without a colour description, the three colour fields stay -1.
    if (d->colourDescription) {
      h.colourPrimaries = d->colourPrimaries;
      h.transferCharacteristics = d->transferCharacteristics;
      h.matrixCoefficients = d->matrixCoefficients;
    }
    h.displayWidth = d->displayWidth;
    h.displayHeight = d->displayHeight;
    h.markersValid = h.markersValid && d->markerBit;
  } else {
    h.problem = "second extension is not a sequence display extension";
  }
  InspectGroupAndPicture(stream, 3, h);
  in = After(stream, h.startCodes[5]);
  if (const auto e = mpeg::ReadPictureCodingExtension(in)) {
    // Four 4-bit codes with fCode[0][0] in the top nibble. All four at 15 give 0xFFFF.
    h.fCodes = e->fCode[0][0] << 12 | e->fCode[0][1] << 8 | e->fCode[1][0] << 4 | e->fCode[1][1];
    h.intraDcPrecision = e->intraDcPrecision;
    h.pictureStructure = e->pictureStructure;
    h.topFieldFirst = e->topFieldFirst;
    h.framePredFrameDct = e->framePredFrameDct;
    h.concealmentVectors = e->concealmentMotionVectors;
    h.qScaleType = e->qScaleType;
    h.intraVlcFormat = e->intraVlcFormat;
    h.alternateScan = e->alternateScan;
    h.repeatFirstField = e->repeatFirstField;
    h.chroma420Type = e->chroma420Type;
    h.progressiveFrame = e->progressiveFrame;
    h.compositeDisplay = e->compositeDisplay;
  } else {
    h.problem = "third extension is not a picture coding extension";
  }
  InspectSlices(stream, 6, macroblockRows, h);
  return h;
}

}  // namespace bootlume::test
