#include "platform/TemporaryName.h"

#include <algorithm>

namespace bootlume {
namespace {

// Bytes of the target's name that a temporary's name keeps: UTF-8 takes at
// least as many bytes as UTF-16 takes units, so this fits either limit.
constexpr std::size_t kNameKept = 200;

}  // namespace

std::string TemporaryNamePrefix(std::string_view name) {
  std::size_t kept = std::min(name.size(), kNameKept);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  std::string prefix(1, '.');
  prefix.append(name.substr(0, kept));
  prefix.append(kTemporaryMarker);
  return prefix;
}

bool IsTemporaryName(std::string_view name) {
  const std::string_view marker = kTemporaryMarker;
  if (name.size() < 2 + marker.size() + kTemporarySuffixLength || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kTemporarySuffixLength);
  return name.substr(name.size() - kTemporarySuffixLength - marker.size(), marker.size()) == marker &&
         std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace bootlume
