#include "tools/decoder/PictureDecoder.h"

#include <algorithm>
#include <atomic>

#include "mpeg/CodingTables.h"
#include "platform/WorkerPool.h"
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

// Slices first .. last - 1 and the macroblock addresses they may write.
struct SliceShare {
  std::size_t firstSlice;
  std::size_t lastSlice;
  int firstAddress;
  int endAddress;
};

// Below this many macroblocks a picture is decoded on one thread.
constexpr int kParallelMacroblocks = 2048;

class FirstPictureDecoder {
 public:
  FirstPictureDecoder(StreamBytes stream, const StreamSurvey& survey, BufferMemory& memory, WorkerPool& workers)
      : stream_(stream), survey_(survey), memory_(memory), workers_(workers) {}

  DecodedPicture Run() {
    const CodedPicture& first = *survey_.firstPicture;
    if (survey_.firstPictureTooLarge) {
      return Fail("a coded picture is larger than " + std::to_string(kMaxCodedPictureBytes >> 20) + " MiB");
    }
    if (first.header.codingType != mpeg::kIntraPicture)
      return Fail(CodingTypeReason(first.header.codingType, survey_.mpeg2));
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
    result.dcBeyondRange = dcBeyondRange_;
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
    picture_.y = Plane(survey_.width, survey_.height, lumaWidth, lumaRows, memory_);
    const int chromaWidth = (survey_.width + shiftX) >> shiftX;
    const int chromaHeight = (survey_.height + shiftY) >> shiftY;
    picture_.cb = Plane(chromaWidth, chromaHeight, lumaWidth >> shiftX, lumaRows >> shiftY, memory_);
    picture_.cr = Plane(chromaWidth, chromaHeight, lumaWidth >> shiftX, lumaRows >> shiftY, memory_);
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
    const int macroblocks = syntax.mbWidth * syntax.mbHeight;
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(macroblocks), kNotDecoded);
    const std::vector<SliceShare> shares = ShareSlices(coded, syntax);
    std::atomic<bool> overlapping = false;
    workers_.For(shares.size(), [&](std::size_t first, std::size_t last) {
      for (std::size_t s = first; s < last; ++s) {
        if (!DecodeShare(coded, shares[s], syntax, target, decoded)) overlapping = true;
      }
    });
    if (overlapping) {
      // A slice reaches into another run's macroblocks: what the picture
      // shows there depends on the order of the slices, so they are decoded
      // again one after another, each over what the ones before it left.
      std::fill(decoded.begin(), decoded.end(), kNotDecoded);
      DecodeShare(coded, {0, coded.slices.size(), 0, macroblocks}, syntax, target, decoded);
    }
    const int count = static_cast<int>(decoded.size() - std::count(decoded.begin(), decoded.end(), kNotDecoded));
    dcBeyondRange_ = dcBeyondRange_ || std::count(decoded.begin(), decoded.end(), kDecodedBeyondRange) > 0;
    if (count < static_cast<int>(decoded.size())) {
      concealed_ = true;
      ConcealMissingMacroblocks(syntax, target, decoded);
    }
    return count;
  }

  // Decodes the slices of `share`; false when one of them reached beyond
  // its macroblocks.
  bool DecodeShare(const CodedPicture& coded, const SliceShare& share, const PictureSyntax& syntax,
                   const PictureTarget& target, std::vector<std::uint8_t>& decoded) const {
    SliceDecoder slices(syntax, target, decoded, share.firstAddress, share.endAddress);
    for (std::size_t i = share.firstSlice; i < share.lastSlice; ++i) {
      const SliceBytes& slice = coded.slices[i];
      slices.Decode(Payload(slice), slice.verticalPosition);
    }
    return !slices.LeftItsAddresses();
  }

  StreamBytes Payload(const SliceBytes& slice) const {
    return stream_.subspan(slice.offset + 4, slice.end - slice.offset - 4);
  }

  // The slices in runs for the cores, each run with the macroblocks it may
  // write. Slices of an intra picture do not depend on each other; a run
  // ends where the next one's first slice starts (where a damaged slice
  // reaches further, Decode sees it). A small picture, slices out of order
  // or a first macroblock that cannot be read keep one run.
  std::vector<SliceShare> ShareSlices(const CodedPicture& coded, const PictureSyntax& syntax) const {
    const int count = syntax.mbWidth * syntax.mbHeight;
    std::vector<SliceShare> shares{{0, coded.slices.size(), 0, count}};
    const std::size_t parts = workers_.Parts();
    const std::vector<SliceBytes>& slices = coded.slices;
    if (parts < 2 || count < kParallelMacroblocks || slices.size() < 2 * parts) return shares;
    for (std::size_t i = 1; i < slices.size(); ++i) {
      if (slices[i].verticalPosition < slices[i - 1].verticalPosition) return shares;
    }
    std::vector<SliceShare> runs;
    std::size_t first = 0;
    int firstAddress = 0;
    for (std::size_t part = 1; part < parts; ++part) {
      // The run ends at the first slice from its share of the list on that starts a row of its own.
      std::size_t next = std::max(first + 1, slices.size() * part / parts);
      while (next < slices.size() && slices[next].verticalPosition == slices[next - 1].verticalPosition) ++next;
      if (next >= slices.size()) break;
      const std::optional<int> address =
          SliceDecoder::FirstAddress(syntax, Payload(slices[next]), slices[next].verticalPosition);
      if (!address || *address <= firstAddress) return shares;
      runs.push_back({first, next, firstAddress, *address});
      first = next;
      firstAddress = *address;
    }
    runs.push_back({first, slices.size(), firstAddress, count});
    return runs;
  }

  DecodedPicture Fail(std::string why) const {
    DecodedPicture result;
    result.mpeg2 = survey_.mpeg2;
    result.failure = std::move(why);
    return result;
  }

  StreamBytes stream_;
  const StreamSurvey& survey_;
  BufferMemory& memory_;
  WorkerPool& workers_;
  YCbCrPicture picture_;
  bool concealed_ = false;
  bool dcBeyondRange_ = false;
  bool predictedSecondField_ = false;
  Matrices matrices_;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
};

}  // namespace

DecodedPicture DecodeFirstPicture(StreamBytes stream, const StreamSurvey& survey, BufferMemory& memory) {
  WorkerPool workers;  // both fields' slices, on threads started once
  return DecodeFirstPicture(stream, survey, workers, memory);
}

DecodedPicture DecodeFirstPicture(StreamBytes stream, const StreamSurvey& survey, WorkerPool& workers,
                                  BufferMemory& memory) {
  if (!survey.firstPicture) {
    DecodedPicture result;
    result.failure = "no picture follows the sequence header";
    return result;
  }
  return FirstPictureDecoder(stream, survey, memory, workers).Run();
}

}  // namespace bootlume::decoder
