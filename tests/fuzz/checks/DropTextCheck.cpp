// The drop target's conversion of a dropped URI list to the got-file text.
// Input: a flags byte (1: this host is called "receiver-lab"), then the list.
// Properties: every path is absolute; each line is read on its own, whatever
// ends it (LF or CR LF); a line made a comment yields nothing; naming this
// host only adds paths; every path survives being written as a URI and read
// back; the got-file text is the path itself for one file, each path followed
// by CR LF for several, and nothing for none. (What each URI means is checked
// against Python's own URL parser in the drop target's tests.)
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/fuzz/checks/FuzzChecks.h"
#include "tests/fuzz/checks/InputReader.h"
#include "ui/DropText.h"

namespace bootlume::fuzz {
namespace {

// The list's lines without their ends (LF, and a CR before it).
std::vector<std::string_view> Lines(std::string_view list) {
  std::vector<std::string_view> lines;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    std::string_view line = list.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return lines;
}

std::string Joined(const std::vector<std::string_view>& lines, std::string_view prefix, std::string_view end) {
  std::string joined;
  for (std::string_view line : lines) {
    joined += prefix;
    joined += line;
    joined += end;
  }
  return joined;
}

// Whether `part` appears within `whole` in order, not necessarily together.
bool IsSubsequence(const std::vector<Text>& part, const std::vector<Text>& whole) {
  auto at = whole.begin();
  for (const Text& path : part) {
    at = std::find(at, whole.end(), path);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

// A file URI with every byte but the unreserved ones and "/" percent-encoded.
std::string AsUri(std::string_view path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
        std::string_view("/-._~").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

CheckResult CheckLineByLine(std::string_view list, std::string_view host, const std::vector<Text>& paths) {
  const std::vector<std::string_view> lines = Lines(list);
  std::vector<Text> oneByOne;
  for (std::string_view line : lines) {
    for (Text& path : LocalPathsFromUriList(line, host)) oneByOne.push_back(std::move(path));
  }
  if (oneByOne != paths) return CheckResult::Fail("reading the lines one by one gives other paths");
  if (LocalPathsFromUriList(Joined(lines, "", "\r\n"), host) != paths ||
      LocalPathsFromUriList(Joined(lines, "", "\n"), host) != paths) {
    return CheckResult::Fail("the line ends change the paths");
  }
  if (!LocalPathsFromUriList(Joined(lines, "#", "\n"), host).empty()) {
    return CheckResult::Fail("comment lines give paths");
  }
  return CheckResult::Pass();
}

}  // namespace

CheckResult CheckDropText(ByteView input) {
  InputReader reader(input);
  const std::string_view host = (reader.Byte() & 1) ? "receiver-lab" : "";
  const std::string_view list = reader.RestAsText();

  const std::vector<Text> paths = LocalPathsFromUriList(list, host);
  for (const Text& path : paths) {
    if (path.empty() || path.View().front() != '/') return CheckResult::Fail("a path that is not absolute");
  }
  if (CheckResult result = CheckLineByLine(list, host, paths); !result.Passed()) return result;
  if (!IsSubsequence(LocalPathsFromUriList(list, ""), LocalPathsFromUriList(list, "receiver-lab"))) {
    return CheckResult::Fail("naming this host loses paths");
  }
  std::string uris;
  for (const Text& path : paths) uris += AsUri(path.View()) + "\r\n";
  if (LocalPathsFromUriList(uris, "") != paths) {
    return CheckResult::Fail("the paths do not survive being written as URIs and read back");
  }

  const std::optional<Text> text = DroppedFilesText(paths);
  std::string joined;
  for (const Text& path : paths) joined += path.String() + "\r\n";
  if (paths.empty() ? text.has_value()
                    : (!text || text->View() != (paths.size() == 1 ? paths.front().String() : joined))) {
    return CheckResult::Fail("the got-file text is wrong for " + std::to_string(paths.size()) + " paths");
  }
  return CheckResult::Pass();
}

}  // namespace bootlume::fuzz
