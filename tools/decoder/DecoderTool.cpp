/*
 * Turns one parsed command line into a JPEG of the stream's first picture. RunDecoderTool handles
 * help, version and parse failures itself, then builds a Messages filter from the requested log
 * level and hands over to Convert. Convert runs a fixed chain: read the input, guard the output
 * path, survey the stream, decode the first picture, scale it to R'G'B', encode it, and write the
 * file. Every step that fails prints one error line and returns 1 at once, so no later step runs.
 */
#include "tools/decoder/DecoderTool.h"

#include <cctype>
#include <cstdint>

#include "picture/JpegCodec.h"
#include "platform/FileFailure.h"
#include "platform/FileStates.h"
#include "platform/Files.h"
#include "platform/LargeBuffers.h"
#include "platform/Processes.h"
#include "platform/Version.h"
#include "tools/decoder/DecoderCommandLine.h"
#include "tools/decoder/PictureDecoder.h"
#include "tools/decoder/PictureScaler.h"
#include "tools/decoder/StreamSurvey.h"

namespace bootlume::decoder {
namespace {

// The exit status of every failure path, both in parsing and in conversion.
constexpr int kFailure = 1;

// The tool's own messages, one line each, shown from the chosen level up.
class Messages {
 public:
  // A line is printed when its level is at or below the chosen one. At the default 32 (info),
  // errors (16) and warnings (24) show but verbose lines (40) do not. At -8 (quiet) nothing shows.
  Messages(std::ostream& err, int level) : err_(err), level_(level) {}
  void Error(const std::string& line) const { Say(kLogError, line); }
  void Warning(const std::string& line) const { Say(kLogWarning, line); }
  void Verbose(const std::string& line) const { Say(kLogVerbose, line); }

 private:
  void Say(int level, const std::string& line) const {
    if (level <= level_) err_ << line << '\n' << std::flush;
  }
  std::ostream& err_;
  int level_;
};

// A stream larger than this is refused before it is read: a huge or endless
// file cannot exhaust memory.
constexpr std::int64_t kMaxInputBytes = 64 << 20;

// Why the last file operation failed, worded as FFmpeg words a system error
// after the file's name ("No such file or directory").
std::string FileFailure() {
  // Upper-cases only the first character, so a lower-case system reason reads as FFmpeg prints it.
  // An empty reason stays empty.
  std::string reason = FileFailureReason().String();
  if (!reason.empty()) reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  return reason;
}

// Any value other than 2 or 3, including 1, is named 4:2:0.
std::string ChromaName(int chromaFormat) {
  switch (chromaFormat) {
    case 2:
      return "4:2:2";
    case 3:
      return "4:4:4";
    default:
      return "4:2:0";
  }
}

int Convert(const DecoderRequest& request, const Messages& messages) {
  const std::string& input = request.inputPath;
  const std::string& output = request.outputPath;

  // The read is capped at kMaxInputBytes (64 << 20 = 67,108,864 bytes). Any empty result ends
  // here, worded with the last file failure's reason.
  const ByteBuffer bytes = ReadWholeFile(Text(input), kMaxInputBytes);
  if (bytes.empty()) {
    messages.Error(input + ": " + FileFailure());
    return kFailure;
  }
  // The output is compared with the input by file identity rather than by path, so another
  // spelling of the input's path is still caught before anything is written.
  if (const std::optional<FileIdentity> existing = IdentifyFile(Text(output))) {
    if (existing == IdentifyFile(Text(input))) {
      messages.Error("Output " + output + " same as Input #0 - exiting");
      return kFailure;
    }
    // FFmpeg would ask; there is no one to ask.
    if (!request.overwrite) {
      messages.Error("File '" + output + "' already exists. Exiting.");
      return kFailure;
    }
  }

  // A view over `bytes`, which stays alive until Convert returns, so the survey and the decoder
  // may keep pointers into it.
  const StreamBytes stream(bytes.data(), static_cast<std::size_t>(bytes.size()));
  const StreamSurvey survey = SurveyStream(stream);
  if (!survey.sequenceHeader) {
    messages.Error(input + ": no MPEG-1/2 video sequence header found");
    return kFailure;
  }
  if (!IsSupportedPictureSize(survey.width, survey.height)) {
    messages.Error(input + ": picture size " + std::to_string(survey.width) + "x" + std::to_string(survey.height) +
                   " is not supported (1x1 to " + std::to_string(kMaxPictureWidth) + "x" +
                   std::to_string(kMaxPictureHeight) + ")");
    return kFailure;
  }
  if (!survey.hasPicture) {
    messages.Error(input + ": no picture follows the sequence header");
    return kFailure;
  }

  // The picture and its R'G'B' form are megabytes written once: large pages.
  BufferMemory& memory = LargeBufferMemory();
  // Decoding only starts once the survey has found a sequence header, a supported size and a
  // picture. Otherwise the checks above have already returned.
  const DecodedPicture decoded = DecodeFirstPicture(stream, survey, memory);
  if (!decoded.picture) {
    messages.Error(input + ": " + decoded.failure);
    return kFailure;
  }
  if (decoded.concealed) messages.Warning(input + ": the first picture is damaged; the decoder filled in the gaps");
  if (decoded.dcBeyondRange) {
    messages.Warning(input + ": the first picture is damaged; some blocks' brightness or colour is out of range");
  }
  if (decoded.predictedSecondField) {
    messages.Warning(input + ": the first picture's second field is predicted from the first; it is interpolated");
  } else if (decoded.singleField) {
    messages.Warning(input + ": the first picture has only one field; the other one is interpolated");
  }

  const YCbCrPicture& frame = *decoded.picture;
  // Each side falls back to the decoded luma size on its own when the request leaves it at 0.
  const int width = request.outputWidth > 0 ? request.outputWidth : frame.y.width;
  const int height = request.outputHeight > 0 ? request.outputHeight : frame.y.height;
  // An empty result means the scale or colour conversion failed. Its size is reported as it was
  // asked for.
  const std::optional<RgbPicture> picture = ScaleToRgb(frame, width, height, memory);
  if (!picture) {
    messages.Error(input + ": the picture could not be converted to " + std::to_string(width) + "x" +
                   std::to_string(height) + " RGB");
    return kFailure;
  }
  const JpegEncoded jpeg = EncodeJpeg(*picture, kPreviewJpegQuality);
  if (jpeg.bytes.empty()) {
    messages.Error(output + ": " + jpeg.failure);
    return kFailure;
  }
  if (!WriteWholeFile(Text(output), jpeg.bytes)) {
    messages.Error(output + ": the output file could not be written");
    return kFailure;
  }
  // Printed only at verbose level, for example "in.m2v: MPEG-2 720x480 4:2:0 -> out.jpg: 360x240
  // JPEG, 41234 bytes".
  messages.Verbose(input + ": " + (decoded.mpeg2 ? "MPEG-2 " : "MPEG-1 ") + std::to_string(frame.y.width) + "x" +
                   std::to_string(frame.y.height) + " " + ChromaName(frame.chromaFormat) + " -> " + output + ": " +
                   std::to_string(width) + "x" + std::to_string(height) + " JPEG, " +
                   std::to_string(jpeg.bytes.size()) + " bytes");
  return 0;
}

}  // namespace

// Help and version go to `out` with status 0. A parse error goes to `err` whatever the log level,
// because no level applies yet.
int RunDecoderTool(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  const CommandLineResult parsed = ParseDecoderCommandLine(arguments);
  if (parsed.action == CommandAction::kShowHelp) {
    out << DecoderUsage() << std::flush;
    return 0;
  }
  if (parsed.action == CommandAction::kShowVersion) {
    out << "bootlume-decode " << BootlumeVersion() << '\n' << std::flush;
    return 0;
  }
  if (parsed.action == CommandAction::kFail) {
    err << parsed.error << '\n' << std::flush;
    return kFailure;
  }
  const DecoderRequest& request = parsed.request;
  const Messages messages(err, request.logLevel);
  // The parser's warnings come out at warning level before any file is touched.
  for (const std::string& warning : request.warnings) messages.Warning(warning);
  return Convert(request, messages);
}

}  // namespace bootlume::decoder
