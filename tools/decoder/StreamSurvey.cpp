#include "tools/decoder/StreamSurvey.h"

#include "mpeg/BitReader.h"
#include "mpeg/StartCodes.h"

namespace bootlume::decoder {
namespace {

using mpeg::BitReader;
using mpeg::StartCode;

// The bits after the start code at `offset`.
BitReader After(StreamBytes stream, std::size_t offset) { return BitReader(stream.subspan(offset + 4)); }

std::optional<StartCode> NextAfter(StreamBytes stream, const StartCode& code) {
  return mpeg::NextStartCode(stream, code.offset + 3);
}

// The picture whose start code is `start`: its header, its extensions (read
// when `mpeg2`) and its slices; `next` becomes the start code after them.
CodedPicture ReadPicture(StreamBytes stream, const StartCode& start, bool mpeg2, bool& tooLarge,
                         std::optional<StartCode>& next) {
  CodedPicture picture;
  picture.offset = start.offset;
  BitReader in = After(stream, start.offset);
  if (const auto header = mpeg::ReadPictureHeader(in)) picture.header = *header;
  next = NextAfter(stream, start);
  // Extensions and user data come before the first slice (and a group of
  // pictures header, out of place there, is passed over as others do).
  for (; next && !mpeg::IsSliceCode(next->code); next = NextAfter(stream, *next)) {
    if (next->code == mpeg::kUserDataCode || next->code == mpeg::kGroupStartCode) continue;
    if (next->code != mpeg::kExtensionStartCode) return picture;  // no slices
    if (!mpeg2) continue;
    BitReader extension = After(stream, next->offset);
    switch (mpeg::ExtensionIdAt(stream, next->offset)) {
      case mpeg::kPictureCodingExtensionId:
        if (!picture.coding) picture.coding = mpeg::ReadPictureCodingExtension(extension);
        break;
      case mpeg::kQuantMatrixExtensionId:
        picture.matrices = mpeg::ReadQuantMatrixExtension(extension);
        break;
      default:
        break;
    }
  }
  for (; next && mpeg::IsSliceCode(next->code);) {
    const std::optional<StartCode> after = NextAfter(stream, *next);
    const std::size_t end = after ? after->offset : stream.size();
    picture.slices.push_back({next->offset, end, next->code});
    picture.codedBytes = end - start.offset;
    next = after;
    if (picture.codedBytes > kMaxCodedPictureBytes) {
      tooLarge = true;
      break;
    }
  }
  return picture;
}

// Takes the whole sequence header at `header` as the one in force: its size,
// and MPEG-2's sequence extension after it; the sequence's other extensions
// come later. The start code after the header.
std::optional<StartCode> TakeSequence(StreamBytes stream, const StartCode& header, const mpeg::SequenceHeader& sequence,
                                      StreamSurvey& survey) {
  survey.sequenceHeader = survey.sequenceHeader.value_or(header.offset);
  survey.sequence = sequence;
  survey.extension.reset();
  survey.display.reset();
  survey.sequenceMatrices.reset();
  survey.width = sequence.width;
  survey.height = sequence.height;
  survey.mpeg2 = false;
  survey.chromaFormat = 1;
  const std::optional<StartCode> code = NextAfter(stream, header);
  // Where user data or another extension stands before the sequence
  // extension, decoders pass over them and take the extension all the same.
  for (auto at = code; at && (at->code == mpeg::kExtensionStartCode || at->code == mpeg::kUserDataCode);
       at = NextAfter(stream, *at)) {
    if (at->code == mpeg::kExtensionStartCode &&
        mpeg::ExtensionIdAt(stream, at->offset) == mpeg::kSequenceExtensionId) {
      BitReader in = After(stream, at->offset);
      survey.extension = mpeg::ReadSequenceExtension(in);
      break;
    }
  }
  if (survey.extension) {
    survey.mpeg2 = true;
    // chroma_format 0 is reserved: read as 4:2:0, as other decoders do.
    survey.chromaFormat = survey.extension->chromaFormat == 0 ? 1 : survey.extension->chromaFormat;
    survey.width |= survey.extension->widthExtension << 12;
    survey.height |= survey.extension->heightExtension << 12;
  }
  return code;
}

}  // namespace

int CodedPicture::Structure() const {
  if (!coding || coding->pictureStructure == 0) return mpeg::kFramePicture;  // 0 is reserved
  return coding->pictureStructure;
}

int StreamSurvey::FirstPictureStructure() const {
  return firstPicture ? firstPicture->Structure() : mpeg::kFramePicture;
}

StreamSurvey SurveyStream(StreamBytes stream) {
  StreamSurvey survey;
  // Up to the first picture, the last sequence header that is all there is
  // the one in force, with the extensions that follow it. A picture before
  // any sequence header cannot be decoded, and a picture without slices has
  // nothing to decode: both are passed over.
  std::optional<StartCode> code = mpeg::NextStartCode(stream, 0);
  std::optional<StartCode> next;
  while (code) {
    BitReader in = After(stream, code->offset);
    if (code->code == mpeg::kPictureStartCode && survey.sequenceHeader) {
      CodedPicture picture = ReadPicture(stream, *code, survey.mpeg2, survey.firstPictureTooLarge, next);
      const bool whole = !picture.slices.empty() || survey.firstPictureTooLarge;
      if (whole || !survey.firstPicture) survey.firstPicture = std::move(picture);
      if (whole) break;
      code = next;
      continue;
    }
    if (code->code == mpeg::kSequenceHeaderCode) {
      if (const auto header = mpeg::ReadSequenceHeader(in)) {
        code = TakeSequence(stream, *code, *header, survey);
        continue;
      }
    } else if (code->code == mpeg::kExtensionStartCode && survey.mpeg2) {
      const int id = mpeg::ExtensionIdAt(stream, code->offset);
      if (id == mpeg::kSequenceDisplayExtensionId && !survey.display) {
        survey.display = mpeg::ReadSequenceDisplayExtension(in);
      }
      if (id == mpeg::kQuantMatrixExtensionId) survey.sequenceMatrices = mpeg::ReadQuantMatrixExtension(in);
    }
    code = NextAfter(stream, *code);
  }
  survey.hasPicture = survey.firstPicture.has_value();
  if (!survey.firstPicture || survey.firstPicture->slices.empty()) return survey;

  // A field picture needs the other field's picture after it.
  const int first = survey.FirstPictureStructure();
  if (first == mpeg::kFramePicture || survey.firstPictureTooLarge) return survey;
  for (code = next; code; code = NextAfter(stream, *code)) {
    if (code->code == mpeg::kSequenceHeaderCode) break;
    if (code->code != mpeg::kPictureStartCode) continue;
    bool tooLarge = false;
    CodedPicture second = ReadPicture(stream, *code, survey.mpeg2, tooLarge, next);
    if (second.Structure() == mpeg::kFramePicture - first && !tooLarge) survey.secondField = std::move(second);
    break;
  }
  return survey;
}

bool IsSupportedPictureSize(int width, int height) {
  return width >= 1 && width <= kMaxPictureWidth && height >= 1 && height <= kMaxPictureHeight;
}

}  // namespace bootlume::decoder
