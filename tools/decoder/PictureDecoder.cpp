#include "tools/decoder/PictureDecoder.h"

#include <algorithm>

#include "mpeg/CodingTables.h"
#include "tools/decoder/Concealment.h"
#include "tools/decoder/FieldFill.h"
#include "tools/decoder/SliceDecoder.h"

namespace bootlume::decoder {
namespace {

// The quantiser matrices in force: loaded ones replace the defaults, in
// stream order. A loaded intra matrix is the chroma intra matrix too, until
// one of its own comes.
struct Matrices {
  mpeg::QuantMatrix intra = mpeg::kDefaultIntraMatrix;
  mpeg::QuantMatrix chromaIntra = mpeg::kDefaultIntraMatrix;

  void Load(const std::optional<mpeg::QuantMatrixExtension>& extension) {
    if (!extension) return;
    if (extension->intra) intra = chromaIntra = *extension->intra;
    if (extension->chromaIntra) chromaIntra = *extension->chromaIntra;
  }
};

std::string CodingTypeReason(int codingType, bool mpeg2) {
  switch (mpeg2 && codingType == mpeg::kDcPicture ? 0 : codingType) {
    case mpeg::kPredictedPicture:
      return "no part of the first picture could be decoded: it is a P-picture, predicted from a picture the stream "
             "does not hold";
    case mpeg::kBidirectionalPicture:
      return "no part of the first picture could be decoded: it is a B-picture, predicted from pictures the stream "
             "does not hold";
    case mpeg::kDcPicture:
      return "the first picture is an MPEG-1 D-picture (DC coefficients only), which is not decoded";
    default:
      return "the first picture's picture_coding_type " + std::to_string(codingType) +
             " is no picture type this stream may have";
  }
}

class FirstPictureDecoder {
 public:
  FirstPictureDecoder(StreamBytes stream, const StreamSurvey& survey) : stream_(stream), survey_(survey) {}

  DecodedPicture Run() {
    const CodedPicture& first = *survey_.firstPicture;
    if (survey_.firstPictureTooLarge) {
      return Fail("a coded picture is larger than " + std::to_string(kMaxCodedPictureBytes >> 20) + " MiB");
    }
    if (first.header.codingType != mpeg::kIntraPicture) return Fail(CodingTypeReason(first.header.codingType, survey_.mpeg2));
    if (first.slices.empty()) return Fail("no decodable picture: the first picture has no slices");

    const int structure = first.Structure();
    const bool fields = structure != mpeg::kFramePicture;
    const bool progressive = !survey_.mpeg2 || (survey_.extension->progressiveSequence && !fields);
    mbWidth_ = (survey_.width + 15) / 16;
    mbHeight_ = progressive ? (survey_.height + 15) / 16 : 2 * ((survey_.height + 31) / 32);
    Allocate();

    matrices_.Load(survey_.sequence.intraMatrix ? mpeg::QuantMatrixExtension{survey_.sequence.intraMatrix, {}, {}, {}}
                                                : std::optional<mpeg::QuantMatrixExtension>());
    matrices_.Load(survey_.sequenceMatrices);
    int decoded = Decode(first);
    bool secondDecoded = false;
    if (fields && survey_.secondField) {
      if (survey_.secondField->header.codingType == mpeg::kIntraPicture) {
        const int second = Decode(*survey_.secondField);
        decoded += second;
        secondDecoded = second > 0;
      } else {
        predictedSecondField_ = true;
      }
    }
    // Fewer good macroblocks than one row holds is no picture.
    if (decoded < mbWidth_) return Fail("no part of the first picture could be decoded");
    if (fields && !secondDecoded) InterpolateMissingField(picture_, structure);
    picture_.matrixCoefficients =
        survey_.display && survey_.display->colourDescription ? survey_.display->matrixCoefficients : 0;
    DecodedPicture result;
    result.mpeg2 = survey_.mpeg2;
    result.concealed = concealed_;
    result.singleField = fields && !secondDecoded;
    result.predictedSecondField = predictedSecondField_;
    result.picture.emplace(std::move(picture_));
    return result;
  }

 private:
  void Allocate() {
    const int chroma = survey_.mpeg2 ? survey_.chromaFormat : kChroma420;
    const int shiftX = chroma == kChroma444 ? 0 : 1;
    const int shiftY = chroma == kChroma420 ? 1 : 0;
    const int lumaWidth = mbWidth_ * 16;
    const int lumaRows = mbHeight_ * 16;
    picture_.chromaFormat = chroma;
    picture_.y = Plane(survey_.width, survey_.height, lumaWidth, lumaRows);
    const int chromaWidth = (survey_.width + shiftX) >> shiftX;
    const int chromaHeight = (survey_.height + shiftY) >> shiftY;
    picture_.cb = Plane(chromaWidth, chromaHeight, lumaWidth >> shiftX, lumaRows >> shiftY);
    picture_.cr = Plane(chromaWidth, chromaHeight, lumaWidth >> shiftX, lumaRows >> shiftY);
    // MPEG-1 centres subsampled chroma between the luma samples; MPEG-2
    // sites it with the left one, and vertically midway.
    picture_.chromaX = shiftX != 0 && !survey_.mpeg2 ? 0.5 : 0.0;
    picture_.chromaY = shiftY != 0 ? 0.5 : 0.0;
  }

  // Decodes and conceals one coded picture; the macroblocks decoded.
  int Decode(const CodedPicture& coded) {
    matrices_.Load(coded.matrices);
    PictureSyntax syntax;
    syntax.mpeg2 = survey_.mpeg2;
    syntax.chromaFormat = picture_.chromaFormat;
    syntax.mbWidth = mbWidth_;
    const int structure = coded.Structure();
    syntax.fieldPicture = structure != mpeg::kFramePicture;
    syntax.mbHeight = syntax.fieldPicture ? mbHeight_ / 2 : mbHeight_;
    if (coded.coding) {
      const mpeg::PictureCodingExtension& coding = *coded.coding;
      syntax.framePredFrameDct = coding.framePredFrameDct;
      syntax.concealmentVectors = coding.concealmentMotionVectors;
      syntax.forwardFCode = coding.fCode[0];
      syntax.dcPrecision = coding.intraDcPrecision;
      syntax.qScaleType = coding.qScaleType;
      syntax.intraVlcFormat = coding.intraVlcFormat;
      syntax.alternateScan = coding.alternateScan;
    }
    syntax.intraMatrix = matrices_.intra;
    syntax.chromaIntraMatrix = matrices_.chromaIntra;

    const PictureTarget target = TargetOf(picture_, structure);
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(syntax.mbWidth * syntax.mbHeight), 0);
    SliceDecoder slices(syntax, target, decoded);
    for (const SliceBytes& slice : coded.slices) {
      slices.Decode(stream_.subspan(slice.offset + 4, slice.end - slice.offset - 4), slice.verticalPosition);
    }
    const int count = static_cast<int>(std::count(decoded.begin(), decoded.end(), 1));
    if (count < static_cast<int>(decoded.size())) {
      concealed_ = true;
      ConcealMissingMacroblocks(syntax, target, decoded);
    }
    return count;
  }

  DecodedPicture Fail(std::string why) const {
    DecodedPicture result;
    result.mpeg2 = survey_.mpeg2;
    result.failure = std::move(why);
    return result;
  }

  StreamBytes stream_;
  const StreamSurvey& survey_;
  YCbCrPicture picture_;
  bool concealed_ = false;
  bool predictedSecondField_ = false;
  Matrices matrices_;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
};

}  // namespace

DecodedPicture DecodeFirstPicture(StreamBytes stream, const StreamSurvey& survey) {
  if (!survey.firstPicture) {
    DecodedPicture result;
    result.failure = "no picture follows the sequence header";
    return result;
  }
  return FirstPictureDecoder(stream, survey).Run();
}

}  // namespace bootlume::decoder
