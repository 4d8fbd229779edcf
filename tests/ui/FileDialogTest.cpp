/*
 * Tests two layers of the file dialog: the filter helpers that turn "name|pattern|..." text into a
 * NUL-separated list, into name/pattern pairs and into a glob, and FileDialog, which sends a
 * request to a chooser and judges its answer. A ScriptedChooser stands in for the host's picker:
 * it records each request and hands back the queued answers in order, and with none queued the
 * dialog reports no choice. A confirmed answer sets FileName and moves the process's current
 * directory, so the fixture saves that directory and restores it around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"
#include "tests/ui/ScriptedChooser.h"
#include "ui/FileDialog.h"
#include "ui/FilterList.h"

namespace bootlume {
namespace {

using Entries = std::vector<FilterEntry>;

// A literal's bytes, embedded NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the terminating NUL the compiler adds, so N - 1 keeps every written byte but that
  // one: Bytes("a\0\0") has N = 4 and gives three bytes.
  return std::string(text, N - 1);
}

TEST(FilterList, ConvertsFilterTexts) {
  struct Case {
    std::string filter;
    std::string list;
    Entries entries;
  };
  // Each case gives the list BuildFilterList must produce (every part followed by a NUL, then one
  // NUL more to end it) and the pairs FilterEntries must produce; blank or empty text gives an
  // empty string, not a lone NUL.
  const std::vector<Case> cases = {
      {"jpg| *.jpg", Bytes("jpg\0 *.jpg\0\0"), {{"jpg", " *.jpg"}}},
      {"图片|.*jpg", Bytes("图片\0.*jpg\0\0"), {{"图片", ".*jpg"}}},
      {"数据|*.bin", Bytes("数据\0*.bin\0\0"), {{"数据", "*.bin"}}},
      {"*.jpg", Bytes("*.jpg\0\0"), {{"*.jpg", ""}}},
      {"a|b||", Bytes("a\0b\0\0"), {{"a", "b"}}},          // no second "||"
      {"a|b| \t\r\n", Bytes("a\0b\0\0\0"), {{"a", "b"}}},  // trailing blanks cut
      {"a|b|c|d", Bytes("a\0b\0c\0d\0\0"), {{"a", "b"}, {"c", "d"}}},
      {"a|b|c", Bytes("a\0b\0c\0\0"), {{"a", "b"}, {"c", ""}}},  // odd count
      {"a||b|c", Bytes("a\0\0b\0c\0\0"), {{"a", ""}}},           // ends at the first empty part
      {"  \t\r\n", "", {}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    // Streaming the filter text names the failing case in the report.
    EXPECT_EQ(BuildFilterList(c.filter), c.list) << c.filter;
    EXPECT_EQ(FilterEntries(c.filter), c.entries) << c.filter;
  }
}

// Surrounding blanks are cut, several ";"-separated patterns become one brace group, and blank
// input falls back to "*", which matches everything.
TEST(FilterList, PatternsForMatching) {
  EXPECT_EQ(MatchingPattern(" *.jpg"), "*.jpg");
  EXPECT_EQ(MatchingPattern(".*jpg"), ".*jpg");
  EXPECT_EQ(MatchingPattern("*.jpg; *.jpeg"), "{*.jpg,*.jpeg}");
  EXPECT_EQ(MatchingPattern(""), "*");
  EXPECT_EQ(MatchingPattern("  "), "*");
}

using test::FsPath;
using test::ScriptedChooser;
using test::Utf8;

// Each test gets a fresh temporary folder and a fresh chooser with no queued answers.
class FileDialogTest : public ::testing::Test {
 protected:
  // The current directory is process-wide; without restoring it, later tests would run inside a
  // temporary folder that has already been removed.
  void SetUp() override { start_ = std::filesystem::current_path(); }
  void TearDown() override { std::filesystem::current_path(start_); }

  std::filesystem::path start_;
  test::TempDirectory folder_;
  ScriptedChooser chooser_;
};

// With no queued answer, Open returns false but the request is still recorded, so the request's
// fields can be checked on a cancelled dialog.
TEST_F(FileDialogTest, FormValuesAndTheRequestItMakes) {
  FileDialog dialog(chooser_);
  EXPECT_EQ(dialog.Kind(), kOpenDialog);
  EXPECT_EQ(dialog.Filter(), Text("*.jpg"));
  EXPECT_TRUE(dialog.FileName().empty());
  dialog.SetKind(kSaveDialog);
  dialog.SetFilter("数据|*.bin");
  EXPECT_FALSE(dialog.Open());
  ASSERT_EQ(chooser_.requests.size(), 1u);
  EXPECT_TRUE(chooser_.requests[0].save);
  EXPECT_EQ(chooser_.requests[0].filters, (Entries{{"数据", "*.bin"}}));
  EXPECT_TRUE(chooser_.requests[0].initialPath.empty());
  dialog.SetKind(7);  // anything but 1 opens
  dialog.Open();
  // A second entry exists because every Open records its request, even when it is cancelled.
  EXPECT_FALSE(chooser_.requests[1].save);
}

// Names in Chinese: the paths stay UTF-8 on every host.
TEST_F(FileDialogTest, ConfirmingSetsTheFullPathAndMovesTheCurrentDirectory) {
  // The folder name holds a space and non-ASCII characters, and FsPath and Utf8 convert between
  // filesystem paths and UTF-8 text.
  const std::filesystem::path sub = folder_.Path() / FsPath("图片 folder");
  std::filesystem::create_directory(sub);
  const std::string picture = Utf8(sub / FsPath("开机.jpg"));
  test::WriteFileBytes(picture, ByteBuffer{1, 2, 3});
  FileDialog dialog(chooser_);
  // An absolute path to an existing file is accepted by an open dialog; FileName becomes that path
  // and the current directory becomes its folder.
  chooser_.answers.push_back(Text(picture));
  ASSERT_TRUE(dialog.Open());
  EXPECT_EQ(dialog.FileName(), Text(picture));
  EXPECT_EQ(std::filesystem::current_path(), sub);

  // The next dialog, of either kind, starts from that path; a save name need
  // not exist, and a relative answer resolves against the current directory.
  dialog.SetKind(kSaveDialog);
  chooser_.answers.push_back(Text("../new.bin"));
  ASSERT_TRUE(dialog.Open());
  // The save request starts from the name the previous confirmation left in FileName.
  EXPECT_EQ(chooser_.requests[1].initialPath, Text(picture));
  // "../new.bin" is resolved from the sub folder to folder_/new.bin, and the stored name keeps no
  // "..".
  EXPECT_EQ(dialog.FileName(), Text(folder_ / "new.bin"));
  EXPECT_EQ(std::filesystem::current_path(), folder_.Path());
}

TEST_F(FileDialogTest, CancelAndFailuresChangeNothing) {
  test::WriteFileBytes(folder_ / "p.jpg", ByteBuffer{1});
  // This constructor takes the kind, the filter and the starting name together; the starting name
  // is what every rejected answer must leave in place.
  FileDialog dialog(chooser_, kOpenDialog, "jpg| *.jpg", Text(folder_ / "p.jpg"));
  const std::filesystem::path before = std::filesystem::current_path();
  chooser_.answers = {std::nullopt,                          // cancel
                      Text(folder_ / "missing.jpg"),         // open: must exist
                      Text(Utf8(folder_.Path())),            // a folder is no file
                      Text(folder_ / "no-such-dir/x.jpg")};  // folder must exist
  // One answer is consumed per Open, so the four iterations use the four answers in order.
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(dialog.Open()) << i;
    EXPECT_EQ(dialog.FileName(), Text(folder_ / "p.jpg")) << i;
    EXPECT_EQ(std::filesystem::current_path(), before) << i;
  }
  dialog.SetKind(kSaveDialog);
  // A save name need not exist, but its folder must, so this answer is rejected too.
  chooser_.answers = {Text(folder_ / "no-such-dir/x.bin")};
  EXPECT_FALSE(dialog.Open());
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace bootlume
