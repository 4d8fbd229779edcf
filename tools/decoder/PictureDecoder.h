// Decodes the first coded picture of an MPEG-1/2 video elementary stream
// held in memory: an intra-coded frame, or both fields of an intra-coded
// field pair. A damaged picture is delivered with its gaps concealed, unless
// not even one macroblock row of it could be decoded; a first field without
// its second one is completed by interpolation.
#pragma once

#include <optional>
#include <string>

#include "tools/decoder/StreamSurvey.h"
#include "tools/decoder/YCbCrPicture.h"

namespace bootlume {
class WorkerPool;
}

namespace bootlume::decoder {

struct DecodedPicture {
  std::optional<YCbCrPicture> picture;  // at the stream's declared size; empty on failure
  bool mpeg2 = false;
  bool concealed = false;  // some macroblocks were concealed (some of it decoded)
  // Some DC levels lie beyond their precision: the stream is damaged there,
  // and decoders show such blocks each in their own way (here: saturated).
  bool dcBeyondRange = false;
  bool singleField = false;           // only the first field was decoded; the other one is interpolated
  bool predictedSecondField = false;  // ... because the second field is predicted from the first
  std::string failure;                // why there is no picture
};

// `survey` is SurveyStream(stream); its sequence header must be present and
// its size supported. The planes come from `memory`.
DecodedPicture DecodeFirstPicture(StreamBytes stream, const StreamSurvey& survey, BufferMemory& memory = HeapMemory());

// The same, with the slices shared out over `workers` (the picture is the
// same however many parts they run in).
DecodedPicture DecodeFirstPicture(StreamBytes stream, const StreamSurvey& survey, WorkerPool& workers,
                                  BufferMemory& memory = HeapMemory());

}  // namespace bootlume::decoder
