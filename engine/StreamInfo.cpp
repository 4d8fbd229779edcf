/*
 * Reads what a still is from the bytes at its start, and turns MPEG codes into the text that info
 * shows. ReadStreamInfo first fills in MPEG-1 facts from the sequence header. Only when a sequence
 * extension follows right behind does it turn them into MPEG-2 facts, and then it looks through
 * the extensions after that one for a display extension. DisplayAspect and AspectContradictsSize
 * work from the format text and codes stored there.
 */
#include "engine/StreamInfo.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "mpeg/AspectRatios.h"
#include "mpeg/BitReader.h"
#include "mpeg/Levels.h"
#include "mpeg/SequenceHeaders.h"
#include "mpeg/StartCodes.h"
#include "platform/ByteOperations.h"

namespace bootlume {
namespace {

// Indexed by MPEG-2's aspect code 1..4; slot 0, the forbidden code, is empty text.
constexpr std::array<const char*, 5> kDisplayAspects{"", "1:1", "4:3", "16:9", "2.21:1"};

std::string ProfileLevel(unsigned indication) {
  // With bit 0x80 set, only the listed whole values have names. Otherwise bits 4..6 pick the
  // profile and the low four bits the level, so 0x48 gives "Main@Main". A value with no name, such
  // as 0x8F or one with profile bits 0, falls through to hex text.
  if (indication & 0x80) {
    switch (indication) {
      case 0x82:
        return "4:2:2@High";
      case 0x85:
        return "4:2:2@Main";
      case 0x8A:
        return "Multi-view@High";
      case 0x8B:
        return "Multi-view@High-1440";
      case 0x8D:
        return "Multi-view@Main";
      case 0x8E:
        return "Multi-view@Low";
    }
  } else {
    static const char* const kProfiles[8] = {nullptr, "High", "Spatially scalable", "SNR scalable", "Main", "Simple",
                                             nullptr, nullptr};
    const char* profile = kProfiles[(indication >> 4) & 7];
    const char* level = nullptr;
    switch (indication & 15) {
      case 4:
        level = "High";
        break;
      case 6:
        level = "High-1440";
        break;
      case 8:
        level = "Main";
        break;
      case 10:
        level = "Low";
        break;
    }
    if (profile != nullptr && level != nullptr) return std::string(profile) + "@" + level;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%02X", indication);
  return text;
}

}  // namespace

// MPEG-2 codes other than 1..4 give empty text. So do MPEG-1 codes 0 and 15, for which
// PelAspectRatioOf gives 0. MPEG-1 code 8 gives "pixel 0.9157".
std::string AspectRatioText(bool mpeg1, int code) {
  const auto index = static_cast<std::size_t>(code);
  if (!mpeg1) return code >= 0 && index < kDisplayAspects.size() ? kDisplayAspects[index] : "";
  const double pel = mpeg::PelAspectRatioOf(code);
  if (pel == 0) return "";
  char text[24];
  std::snprintf(text, sizeof text, "pixel %.4f", pel);
  return text;
}

std::string FrameRateText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", rate);
  // Trailing zeros and then a bare point are cut: 25.0 prints as 25.000 and ends as 25, and
  // 29.97003 prints as 29.970 and ends as 29.97. The loop stops at the point, so zeros before it
  // stay.
  std::string trimmed = text;
  while (trimmed.back() == '0') trimmed.pop_back();
  if (trimmed.back() == '.') trimmed.pop_back();
  return trimmed;
}

double DisplayAspect(const StreamInfo& info) {
  if (!info.valid) return 0;
  return mpeg::DisplayAspectRatioOf(info.format == "MPEG-1", info.aspectRatioCode, info.width, info.height);
}

// True only when the picture has more than 576 lines, its size is within 2% of 16:9, and the
// header gives a known aspect more than 2% from 16:9. A 1280x720 MPEG-2 still with code 2 (4:3)
// gives 0.75 of 16:9 and counts; with code 3 it does not.
bool AspectContradictsSize(const StreamInfo& info) {
  constexpr double kWide = 16.0 / 9;
  constexpr double kTolerance = 0.02;
  constexpr int kStandardDefinitionLines = 576;
  const auto near = [&](double aspect) { return std::abs(aspect / kWide - 1) <= kTolerance; };
  const double shown = DisplayAspect(info);
  return info.valid && info.height > kStandardDefinitionLines && near(static_cast<double>(info.width) / info.height) &&
         shown > 0 && !near(shown);
}

StreamInfo ReadStreamInfo(ByteView stream) {
  StreamInfo info;
  const std::optional<mpeg::StartCode> first = mpeg::NextStartCode(stream, 0);
  // The header must start at offset 0; otherwise valid stays false and every other field keeps its
  // default.
  if (!first || first->offset != 0 || first->code != mpeg::kSequenceHeaderCode) return info;
  mpeg::BitReader in(stream.subspan(4));
  const std::optional<mpeg::SequenceHeader> header = mpeg::ReadSequenceHeader(in);
  if (!header) return info;

  info.valid = true;
  info.format = "MPEG-1";
  info.frameRateCode = header->frameRateCode;
  info.aspectRatioCode = header->aspectRatio;
  info.intraMatrix = header->intraMatrix;
  info.width = header->width;
  info.height = header->height;
  info.frameRate = mpeg::FrameRateOf(header->frameRateCode);
  info.chroma = "4:2:0";
  info.aspectRatio = AspectRatioText(true, header->aspectRatio);

  // MPEG-2 puts a sequence extension right behind the header.
  const std::optional<mpeg::StartCode> next = mpeg::NextStartCode(stream, 4 + in.Position() / 8);
  // The search starts at the byte that holds the header's next unread bit, counted past the 4-byte
  // start code. Anything other than an extension start code next, or an extension that does not
  // parse, leaves the result MPEG-1.
  if (!next || next->code != mpeg::kExtensionStartCode) return info;
  mpeg::BitReader extensionBits(stream.subspan(next->offset + 4));
  const std::optional<mpeg::SequenceExtension> extension = mpeg::ReadSequenceExtension(extensionBits);
  if (!extension) return info;

  info.format = "MPEG-2";
  // The extension gives bits 12 and up of each size: a header width of 256 with width extension 1
  // gives 4352.
  info.width = header->width | extension->widthExtension << 12;
  info.height = header->height | extension->heightExtension << 12;
  info.frameRate *= (extension->frameRateExtensionN + 1.0) / (extension->frameRateExtensionD + 1.0);
  info.aspectRatio = AspectRatioText(false, header->aspectRatio);
  info.profileLevel = ProfileLevel(static_cast<unsigned>(extension->profileAndLevel));
  info.chroma = extension->chromaFormat == 2 ? "4:2:2" : extension->chromaFormat == 3 ? "4:4:4" : "4:2:0";
  info.frameRateExtended = extension->frameRateExtensionN != 0 || extension->frameRateExtensionD != 0;
  info.progressive = extension->progressiveSequence;

  // Other extensions may come between it and the display extension.
  for (std::optional<mpeg::StartCode> at = mpeg::NextStartCode(stream, next->offset + 4);
       at && at->code == mpeg::kExtensionStartCode; at = mpeg::NextStartCode(stream, at->offset + 4)) {
    // Only extension start codes that follow one another are looked at. The first other start code
    // ends the search, and the first display extension found is the one kept.
    if (mpeg::ExtensionIdAt(stream, at->offset) != mpeg::kSequenceDisplayExtensionId) continue;
    mpeg::BitReader displayBits(stream.subspan(at->offset + 4));
    info.display = mpeg::ReadSequenceDisplayExtension(displayBits);
    break;
  }
  return info;
}

}  // namespace bootlume
