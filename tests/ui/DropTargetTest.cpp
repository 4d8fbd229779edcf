/*
 * Tests of drag-and-drop handling: turning text/uri-list data into local paths, checked against
 * fixed cases and against Python's urllib on the same lines; joining dropped paths into one text;
 * picking a drop effect from the allowed effects and the Shift and Ctrl keys; and the
 * WindowDropTarget's register, revoke and drag sequence. The DropTargetTest fixture builds the
 * target with callbacks that record which windows were attached and detached and what text each
 * drop raised, plus a FakeDrag that counts how often files are fetched.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "ui/DropEffect.h"
#include "ui/DropText.h"
#include "ui/WindowDropTarget.h"

namespace bootlume {
namespace {

TEST(DropText, UriListsBecomeLocalPaths) {
  struct Case {
    const char* name;
    std::string list;
    std::vector<Text> paths;
  };
  const std::vector<Case> cases = {
      {"one file", "file:///home/u/fw.bin\r\n", {"/home/u/fw.bin"}},
      {"no final line break", "file:///a", {"/a"}},
      {"line end with a doubled CR", "file:///a\r\r\nfile:///b\r", {"/a", "/b"}},
      {"LF only and order kept", "file:///b\nfile:///a\nfile:///c\n", {"/b", "/a", "/c"}},
      {"percent-decoded UTF-8 and blanks", "file:///tmp/%E5%9B%BE%E7%89%87%20x.bin\r\n", {"/tmp/图片 x.bin"}},
      {"percent sign kept when not an escape", "file:///a%2x%%41", {"/a%2x%A"}},
      {"localhost and this host", "file://localhost/a\r\nfile://box/b\r\nfile://other/c\r\n", {"/a", "/b"}},
      {"short form", "file:/a/b", {"/a/b"}},
      {"scheme in capitals", "FILE:///a", {"/a"}},
      {"comments and other schemes skipped", "# comment\r\nhttp://x/y\r\nfile:///z\r\n\r\n", {"/z"}},
      {"encoded NUL refused", "file:///a%00b\r\nfile:///c", {"/c"}},
      {"no path", "file://host", {}},
      {"plain path is no URI", "/home/u/fw.bin", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalPathsFromUriList(c.list, "box"), c.paths) << c.name;
  }
}

// What Python's URL parser makes of each line: the file URI's path, its
// escapes decoded to bytes (as hex), when the URI names a local absolute path
// (no host, "localhost" or this host) without a NUL; otherwise "-".
constexpr const char* kPythonFileUriPaths = R"(
import sys, urllib.parse
host = sys.argv[2]
with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines.read().split("\n"):
        uri = urllib.parse.urlsplit(line)
        path = urllib.parse.unquote_to_bytes(uri.path)
        local = uri.netloc.lower() in ("", "localhost", host.lower())
        print(path.hex() if uri.scheme == "file" and local and path.startswith(b"/") and b"\0" not in path else "-")
)";

std::string Hex(std::string_view bytes) {
  std::ostringstream hex;
  // Masking with 15 keeps both indexes in range even when char is signed; for example, byte 0xE5
  // (-27) gives (-2 & 15) = 14 and 5, which is "e5".
  for (const char c : bytes) hex << "0123456789abcdef"[(c >> 4) & 15] << "0123456789abcdef"[c & 15];
  return hex.str();
}

// One URI a line, read by the drop target and by Python's urllib, which share
// no code. (Both would differ on an unescaped "?" or "#", which file managers
// always escape: the drop target keeps them in the path.)
TEST(DropText, EachFileUriMeansWhatPythonsUrlParserReadsInIt) {
  // Skipped rather than failed, since the comparison needs Python.
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::vector<std::string> uris = {
      "file:///home/u/fw.bin",
      "file:/short/form",
      "FILE:///capitals",
      "File://LocalHost/mixed/case",
      "file://localhost/a",
      "file://box/this/host",
      "file://BOX/this/host/in/capitals",
      "file://other/foreign/host",
      "file://user@box/with/user",
      "file://box:80/with/port",
      "file:////server/share/four/slashes",
      "file:///",
      "file://",
      "file:",
      "file:relative/path",
      "file:///%E5%9B%BE%E7%89%87%20x.bin",
      "file:///raw/图片.bin",
      "file:///a%2Fb%2fc",
      "file:///bad%2xescape%",
      "file:///a%%41",
      "file:///latin%FF%fe",
      "file:///nul%00byte",
      "file:///a%20b c",
      "http://box/not/a/file",
      "filex:///no/scheme",
      "/home/u/plain/path",
  };
  test::TempDirectory folder;
  std::string lines;
  for (const std::string& uri : uris) lines += uri + "\n";
  // The last "\n" is removed so that Python's split gives one line per URI with no empty line at
  // the end, matching the getline loop below.
  lines.pop_back();
  test::WriteFileBytes(folder / "uris", ByteBuffer::FromString(lines));
  // The script and the file path are separate arguments, and "box" becomes argv[2], the same host
  // that LocalPathsFromUriList is given.
  const test::ProcessResult python = test::RunProgram({"python3", "-c", kPythonFileUriPaths, folder / "uris", "box"});
  ASSERT_EQ(python.status, 0) << python.err;
  std::istringstream expected(python.out);
  for (const std::string& uri : uris) {
    std::string path;
    ASSERT_TRUE(std::getline(expected, path)) << uri;
    const std::vector<Text> ours = LocalPathsFromUriList(uri, "box");
    // Each URI is parsed on its own; no result maps to "-", otherwise the first path's bytes are
    // shown as hex, so raw UTF-8 and decoded escapes are compared byte for byte.
    EXPECT_EQ(ours.empty() ? "-" : Hex(ours.front().View()), path) << uri;
    // A single URI line must never yield more than one path.
    EXPECT_LE(ours.size(), 1u) << uri;
  }
}

TEST(DropText, OnePathAloneSeveralEachFollowedByCrLf) {
  EXPECT_EQ(DroppedFilesText({"/a/b.bin"}), Text("/a/b.bin"));
  // With several paths, each one ends with CRLF, including the last, while a single path has none;
  // an empty list gives a Text that tests false.
  EXPECT_EQ(DroppedFilesText({"/a", "/b", "/c"}), Text("/a\r\n/b\r\n/c\r\n"));
  EXPECT_FALSE(DroppedFilesText({}));
}

TEST(DropEffect, FromAllowedEffectsAndKeys) {
  const unsigned all = kDropCopy | kDropMove | kDropLink;
  struct Case {
    unsigned allowed;
    DropKeys keys;
    DropEffect effect;
  };
  // Keys are {shift, control}. With no keys, the first allowed of copy, move and link is chosen;
  // Shift asks for move and Ctrl for copy. An effect that is asked for but not allowed, or both
  // keys at once, gives none.
  const std::vector<Case> cases = {
      {all, {}, kDropCopy},
      {kDropMove | kDropLink, {}, kDropMove},
      {kDropLink, {}, kDropLink},
      {kDropNone, {}, kDropNone},
      {all, {true, false}, kDropMove},
      {kDropCopy, {true, false}, kDropNone},
      {all, {false, true}, kDropCopy},
      {kDropMove, {false, true}, kDropNone},
      {all, {true, true}, kDropNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseDropEffect(c.allowed, c.keys), c.effect)
        << c.allowed << " shift " << c.keys.shift << " ctrl " << c.keys.control;
  }
}

class FakeDrag : public DragData {
 public:
  std::set<DropFormat> offered;
  std::vector<Text> files;
  int fetches = 0;
  // Offers reports only the formats in `offered`; FetchText always gives the same text; FetchFiles
  // counts its calls so tests can check that files are fetched only for a drop that acts.
  bool Offers(DropFormat format) const override { return offered.count(format) != 0; }
  std::optional<Text> FetchText(DropFormat) override { return Text("text"); }
  std::optional<std::vector<Text>> FetchFiles() override {
    ++fetches;
    return files;
  }
};

class DropTargetTest : public ::testing::Test {
 protected:
  DropTargetTest()
      : target_(
            [this](WindowHandle window, WindowDropTarget&) {
              attached_.push_back(window);
              return attachResult_;
            },
            [this](WindowHandle window) { detached_.push_back(window); }) {
    target_.gotFile = [this](const Text& text) { got_.push_back(text); };
    files_.offered = {DropFormat::kFiles, DropFormat::kText};
    files_.files = {"/x/fw.bin"};
  }

  bool attachResult_ = true;
  std::vector<WindowHandle> attached_, detached_;
  std::vector<Text> got_;
  // Declared after the members its callbacks write, so those exist before target_ is built and are
  // destroyed only after it.
  WindowDropTarget target_;
  FakeDrag files_;
  // Used only for its address, which serves as a distinct WindowHandle.
  int window_ = 0;
};

TEST_F(DropTargetTest, OnlyTheFirstRegisterActs) {
  EXPECT_TRUE(target_.Register(&window_));
  // A second Register returns false without attaching again; of the two Revoke calls, only one
  // detaches.
  EXPECT_FALSE(target_.Register(&window_));
  EXPECT_EQ(attached_, std::vector<WindowHandle>{&window_});
  target_.Revoke();
  target_.Revoke();
  EXPECT_EQ(detached_, std::vector<WindowHandle>{&window_});
}

TEST_F(DropTargetTest, RefusedRegistrationStaysRefused) {
  attachResult_ = false;
  EXPECT_FALSE(target_.Register(&window_));
  attachResult_ = true;
  // After a refused attach, Register neither retries nor calls attach again, and Revoke then has
  // nothing to detach.
  EXPECT_FALSE(target_.Register(&window_));
  EXPECT_EQ(attached_.size(), 1u);
  target_.Revoke();
  EXPECT_TRUE(detached_.empty());
}

TEST_F(DropTargetTest, FileDropsRaiseOneEventPerDrop) {
  target_.acceptFiles = true;
  EXPECT_EQ(target_.DragEnter(files_, kDropCopy, {}), kDropCopy);
  EXPECT_EQ(target_.Drop(files_, kDropCopy, {}), kDropCopy);
  // Three paths in one drop raise a single event whose text is the CRLF-joined list; a Shift drop
  // with only move allowed still raises one.
  files_.files = {"/a", "/b c", "/d"};
  target_.Drop(files_, kDropCopy | kDropMove, {});
  files_.files = {"/some/folder"};
  target_.Drop(files_, kDropMove, {true, false});
  EXPECT_EQ(got_, (std::vector<Text>{"/x/fw.bin", "/a\r\n/b c\r\n/d\r\n", "/some/folder"}));
}

TEST_F(DropTargetTest, NothingIsRaisedWithoutFilesOrEffect) {
  // Files not switched on yet: nothing is accepted.
  EXPECT_EQ(target_.DragEnter(files_, kDropCopy, {}), kDropNone);
  EXPECT_EQ(target_.Drop(files_, kDropCopy, {}), kDropNone);
  target_.acceptFiles = true;

  FakeDrag text;
  text.offered = {DropFormat::kText};
  // A drag that offers only text is refused on entry, and DragOver keeps refusing it.
  EXPECT_EQ(target_.DragEnter(text, kDropCopy, {}), kDropNone);
  EXPECT_FALSE(target_.DragAccepted());
  EXPECT_EQ(target_.DragOver(kDropCopy, {}), kDropNone);
  // Dropping the text-only drag raises nothing.
  target_.Drop(text, kDropCopy, {});

  EXPECT_EQ(target_.Drop(files_, kDropCopy | kDropMove, {true, true}), kDropNone);  // Ctrl+Shift
  EXPECT_EQ(target_.Drop(files_, kDropCopy, {true, false}), kDropNone);             // Shift, move not allowed
  files_.files = {};
  target_.Drop(files_, kDropCopy, {});  // a list that names no local file
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(files_.fetches, 1);  // only the drop that had an effect fetched
}

TEST_F(DropTargetTest, DragFeedbackFollowsTheKeys) {
  target_.acceptFiles = true;
  // With no keys, DragEnter picks copy; DragOver works the effect out again from the keys each
  // time, and after DragLeave the drag is no longer accepted.
  EXPECT_EQ(target_.DragEnter(files_, kDropCopy | kDropMove, {}), kDropCopy);
  EXPECT_EQ(target_.DragOver(kDropCopy | kDropMove, {true, false}), kDropMove);
  EXPECT_EQ(target_.DragOver(kDropCopy | kDropMove, {false, true}), kDropCopy);
  EXPECT_EQ(target_.DragOver(kDropCopy | kDropMove, {true, true}), kDropNone);
  target_.DragLeave();
  EXPECT_FALSE(target_.DragAccepted());
  EXPECT_EQ(target_.DragOver(kDropCopy, {}), kDropNone);
}

}  // namespace
}  // namespace bootlume
