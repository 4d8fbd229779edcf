// The handlers driven through the component interfaces, without a window: a
// scripted file dialog, a view that records what it is given, a message box
// that records what it shows, and the real pipelines and work area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <tuple>

#include "engine/PictureSlot.h"
#include "engine/UBootImage.h"
#include "platform/ByteOperations.h"
#include "platform/MessageBox.h"
#include "tests/support/JpegFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/ScriptedChooser.h"
#include "ui/Handlers.h"
#include "ui/WindowMessages.h"
#include "workarea/WorkArea.h"

namespace bootlume {
namespace {

namespace fs = std::filesystem;

// Keeps every picture it is given; Picture returns the last one, or an empty buffer before any
// write, and an empty last write shows the view was cleared.
class RecordingView : public PictureView {
 public:
  std::vector<ByteBuffer> writes;
  void SetPicture(ByteView bytes) override { writes.emplace_back(bytes); }
  ByteBuffer Picture() const override { return writes.empty() ? ByteBuffer() : writes.back(); }
};

using test::ScriptedChooser;

// The three arguments of one message box, with the texts converted to std::string so they can be
// compared with literals.
struct ShownBox {
  std::string message, title;
  std::int32_t style;
};

// Builds a buffer of count copies of value, used for filler around stills and for expected fill
// runs.
ByteBuffer Repeated(Byte value, std::int32_t count) {
  ByteBuffer bytes;
  bytes.AppendRepeated(value, count);
  return bytes;
}

// Checks for the JPEG start-of-image marker FF D8, and needs at least three bytes.
bool IsJpeg(const ByteBuffer& bytes) { return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// A firmware image: the build's demo image, or one made here from filler, an
// MPEG still with its end code, and more filler.
ByteBuffer MakeFirmware() {
  // A demo image next to the build is used if present; otherwise the fixture still sits after 3000
  // filler bytes of 0x5A and before 2000 of 0xA5.
  const std::string demo = test::BinaryDir() + "/../samples/demo-firmware.bin";
  if (fs::exists(demo)) return test::ReadFileBytes(demo);
  ByteBuffer still = test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg"));
  ByteBuffer image;
  image.AppendRepeated(0x5A, 3000);
  image.Append(still);
  image.AppendRepeated(0xA5, 2000);
  return image;
}

class HandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A work area of this test's own, out of the way of any other instance.
    ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    // Work starts in an empty program folder, so a test can check that nothing was written to the
    // current directory.
    start_ = fs::current_path();
    fs::current_path(programFolder_.Path());
    // LoadedImage is a global and outlives each test, so it is emptied before the window is
    // created.
    LoadedImage = ByteBuffer();
    // Each box is recorded and answered with the next queued button, or OK when the queue is
    // empty.
    SetMessageBoxPresenter([this](const Text& message, std::int32_t style, const Text& title) {
      boxes_.push_back({message.String(), title.String(), style});
      if (answers_.empty()) return std::int32_t{kButtonOk};
      const std::int32_t answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    firmwarePath_ = pictures_ / "fw.bin";
    firmware_ = MakeFirmware();
    // Every test here needs a firmware in which a picture slot is found.
    ASSERT_TRUE(FindPictureSlot(firmware_).IsValid());
    test::WriteFileBytes(firmwarePath_, firmware_);
    picturePath_ = pictures_ / "new picture.jpg";
    test::WriteFileBytes(picturePath_, test::EncodeJpeg(test::MakePicture(320, 240,
                                                                          [](int x, int y) {
                                                                            return std::tuple{x % 256, y % 256, 128};
                                                                          }),
                                                        3));
    // Called only after the runtime directory and the presenter are in place, so the work area
    // lands under runtime_ and any box is recorded.
    OnWindowCreated(form_);
  }

  // The window is destroyed first, since that removes the work directory; then the globals and the
  // presenter are reset and the starting directory is restored.
  void TearDown() override {
    OnWindowDestroying(form_);
    ReleaseGlobals();
    SetMessageBoxPresenter({});
    fs::current_path(start_);
  }

  // Sorting by bytes makes the comparison independent of directory order; for UTF-8 names this
  // puts ASCII names first.
  std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path start_;
  test::TempDirectory runtime_, programFolder_, pictures_, saves_;
  std::string firmwarePath_, picturePath_;
  ByteBuffer firmware_;
  std::vector<ShownBox> boxes_;
  std::deque<std::int32_t> answers_;  // the buttons pressed in the next boxes; OK when none are left
  // Windows the drop target was attached to; the callback returns true, reporting the attachment
  // as successful.
  std::vector<WindowHandle> attached_;
  // Only its address is used, as the window handle.
  int window_ = 0;
  RecordingView view_;
  ScriptedChooser chooser_;
  // Declared after chooser_ so the chooser it refers to is constructed first.
  FileDialog dialog_{chooser_};
  WindowDropTarget dropTarget_{[this](WindowHandle window, WindowDropTarget&) {
                                 attached_.push_back(window);
                                 return true;
                               },
                               nullptr};
  // Declared last so that every member it refers to is already constructed.
  MainForm form_{&window_, view_, dialog_, dropTarget_, nullptr};
};

// Creation attaches the drop target once, to this window, turns on file accepting and makes a work
// directory that destroying the window removes.
TEST_F(HandlersTest, CreationRegistersTheDropTargetAndPreparesTheWorkArea) {
  EXPECT_EQ(attached_, std::vector<WindowHandle>{&window_});
  EXPECT_TRUE(dropTarget_.acceptFiles);
  const std::string work = WorkDirectory().String();
  ASSERT_FALSE(work.empty());
  EXPECT_TRUE(fs::is_directory(work));
  OnWindowDestroying(form_);
  EXPECT_FALSE(fs::exists(work));
}

TEST_F(HandlersTest, SavesWithNothingToSaveSaySoAndWriteNothing) {
  // At start, and after a drop that loaded nothing: the files of the fixed
  // names already in the folder stay as they are.
  test::WriteFileBytes(saves_ / "已修改.BIN", ByteBuffer{1, 2, 3});
  test::WriteFileBytes(saves_ / "图片.jpg", ByteBuffer{4, 5, 6});
  // The same checks run at start and again after a drop of a missing file, which loads nothing.
  for (const bool afterAFailedDrop : {false, true}) {
    if (afterAFailedDrop) OnGotFile(form_, Text(saves_ / "missing.bin"));
    boxes_.clear();
    // These answers are never used: both handlers refuse before they open a dialog.
    chooser_.answers = {Text(saves_ / "typed.bin"), Text(saves_ / "x.jpg")};
    OnSaveImageClicked(form_);
    OnSavePictureClicked(form_);
    ASSERT_EQ(boxes_.size(), 2u) << afterAFailedDrop;
    EXPECT_EQ(boxes_[0].message, "没有可保存的文件：请先把固件文件拖入窗口。");
    EXPECT_EQ(boxes_[1].message, "没有可保存的图片：窗口中没有显示开机画面。");
    EXPECT_EQ(boxes_[1].title, "提示");
    EXPECT_TRUE(chooser_.requests.empty()) << "no folder to choose";
  }
  EXPECT_EQ(FilesIn(saves_.Path()), (std::vector<std::string>{"图片.jpg", "已修改.BIN"}));
  EXPECT_EQ(test::ReadFileBytes(saves_ / "已修改.BIN"), (ByteBuffer{1, 2, 3}));
  EXPECT_EQ(test::ReadFileBytes(saves_ / "图片.jpg"), (ByteBuffer{4, 5, 6}));
}

TEST_F(HandlersTest, SavesAskBeforeReplacingAFileOfTheirFixedName) {
  OnGotFile(form_, Text(firmwarePath_));
  const ByteBuffer shown = view_.Picture();
  ASSERT_TRUE(IsJpeg(shown));
  const ByteBuffer earlier = ByteBuffer::FromString("earlier");
  test::WriteFileBytes(saves_ / "已修改.BIN", earlier);
  test::WriteFileBytes(saves_ / "图片.jpg", earlier);
  test::WriteFileBytes(saves_ / "x.jpg", ByteBuffer{1, 2, 3});

  // "No" keeps the file, "Yes" replaces it; the typed names are never written.
  answers_ = {kButtonNo, kButtonNo, kButtonYes, kButtonYes};
  chooser_.answers = {Text(saves_ / "typed.bin"), Text(saves_ / "x.jpg"), Text(saves_ / "typed.bin"),
                      Text(saves_ / "x.jpg")};
  OnSaveImageClicked(form_);
  OnSavePictureClicked(form_);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "已修改.BIN"), earlier);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "图片.jpg"), earlier);
  OnSaveImageClicked(form_);
  OnSavePictureClicked(form_);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "已修改.BIN"), firmware_);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "图片.jpg"), shown);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "x.jpg"), (ByteBuffer{1, 2, 3}));
  EXPECT_EQ(FilesIn(saves_.Path()), (std::vector<std::string>{"x.jpg", "图片.jpg", "已修改.BIN"}));
  ASSERT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(boxes_[0].message, "“已修改.BIN”已存在。\n要替换它吗？");
  EXPECT_EQ(boxes_[1].message, "“图片.jpg”已存在。\n要替换它吗？");
  EXPECT_EQ(boxes_[0].title, "确认另存为");
  EXPECT_EQ(boxes_[0].style & kMessageButtonsMask, kMessageYesNo);
  // kMessageDefaultSecond makes the second button, No, the one a bare Enter presses.
  EXPECT_NE(boxes_[0].style & kMessageDefaultSecond, 0) << "No is the default";

  // The name chosen in the dialog is the fixed name itself: the dialog has
  // asked about it, and nobody asks twice.
  chooser_.answers = {Text(saves_ / "图片.jpg")};
  view_.SetPicture(ByteBuffer{0xFF, 0xD8, 9});
  OnSavePictureClicked(form_);
  EXPECT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "图片.jpg"), (ByteBuffer{0xFF, 0xD8, 9}));

  // Four saves above plus the one just made.
  ASSERT_EQ(chooser_.requests.size(), 5u);
  EXPECT_TRUE(chooser_.requests[0].save);
  EXPECT_EQ(chooser_.requests[0].filters, (std::vector<FilterEntry>{{"数据", "*.bin"}}));
  EXPECT_EQ(chooser_.requests[1].filters, (std::vector<FilterEntry>{{"图片", ".*jpg"}}));
  // Both saves share one dialog, so the picture save starts from the name the image save was
  // given.
  EXPECT_EQ(chooser_.requests[1].initialPath, Text(saves_ / "typed.bin"));
}

TEST_F(HandlersTest, AFailedSaveSaysWhy) {
  OnGotFile(form_, Text(firmwarePath_));
  // A folder of the fixed name, asked about and answered "Yes".
  std::filesystem::create_directory(saves_ / "已修改.BIN");
  answers_ = {kButtonYes};
  chooser_.answers = {Text(saves_ / "typed.bin")};
  // The one "Yes" answers the replace question about the folder; the second box is the write
  // failure.
  OnSaveImageClicked(form_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].message, "保存文件失败！\n无法写入“已修改.BIN”：这是一个文件夹。");
  EXPECT_EQ(boxes_[1].style & 0xFF, 0x30);
  EXPECT_TRUE(fs::is_directory(saves_ / "已修改.BIN"));

  // A read-only folder (which does not stop root).
  if (::geteuid() == 0) return;
  test::TempDirectory readOnly;
  // Removing write permission makes creating any file in the folder fail.
  fs::permissions(readOnly.Path(), fs::perms::owner_read | fs::perms::owner_exec);
  chooser_.answers = {Text(readOnly / "p.jpg")};
  OnSavePictureClicked(form_);
  // Permissions are restored before the assertions, so an ASSERT that returns early cannot leave a
  // folder that TempDirectory cannot remove.
  fs::permissions(readOnly.Path(), fs::perms::owner_all);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].message, "保存图片失败！\n无法写入“图片.jpg”：没有权限：文件或文件夹是只读的，或不允许你访问。");
  EXPECT_TRUE(FilesIn(readOnly.Path()).empty());
}

TEST_F(HandlersTest, ADropLoadsTheImageAndShowsItsBootPicture) {
  OnGotFile(form_, Text(firmwarePath_));
  EXPECT_EQ(LoadedImage, firmware_);
  ASSERT_EQ(view_.writes.size(), 1u);
  EXPECT_TRUE(IsJpeg(view_.writes[0]));
  EXPECT_EQ(test::ReadFileBytes(firmwarePath_), firmware_);  // only read

  // The typed name is ignored; the loaded bytes go to the fixed name in the chosen folder.
  chooser_.answers = {Text(saves_ / "anything.bin")};
  OnSaveImageClicked(form_);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "已修改.BIN"), firmware_);
}

TEST_F(HandlersTest, DropsThatLoadNothingSaySoAndClearTheView) {
  test::WriteFileBytes(saves_ / "empty.bin", ByteBuffer());
  std::ofstream(test::FsPath(saves_ / "huge.bin")).close();
  fs::resize_file(test::FsPath(saves_ / "huge.bin"), kLargestImage + 1);  // sparse: nothing to read
  test::WriteFileBytes(saves_ / "plain.bin", ByteBuffer::FromString("a file without a boot picture"));
  // The link points to gone.bin, which is never created, so the link dangles.
  fs::create_symlink(saves_ / "gone.bin", saves_ / "link.bin");
  const std::string notLoaded = "无法载入固件文件！\n";
  struct Case {
    const char* what;
    Text dropped;
    std::string message;
    bool loaded;
  };
  std::vector<Case> cases = {
      {"several files at once", Text(firmwarePath_ + "\r\n" + picturePath_ + "\r\n"),
       notLoaded + "一次只能拖入一个文件。", false},
      {"a folder", Text(saves_.Path().string()), notLoaded + "拖入的是文件夹，请拖入固件文件。", false},
      {"an empty file", Text(saves_ / "empty.bin"), notLoaded + "文件是空的（0 字节）。", false},
      {"a file too large", Text(saves_ / "huge.bin"), notLoaded + "文件大于 256 MiB，不是能编辑的固件。", false},
      {"a link to a missing file", Text(saves_ / "link.bin"), notLoaded + "无法读取文件：文件或文件夹不存在。", false},
      {"a file without a boot picture", Text(saves_ / "plain.bin"),
       "文件中没有找到开机画面！\n没有 MPEG 序列头（00 00 01 B3）和其后的结束码（00 00 01 B7）；压缩过的固件无法编辑。",
       true},
  };
  if (::geteuid() != 0) {  // root reads it all the same
    test::WriteFileBytes(saves_ / "locked.bin", firmware_);
    fs::permissions(test::FsPath(saves_ / "locked.bin"), fs::perms::none);
    cases.push_back({"an unreadable file", Text(saves_ / "locked.bin"),
                     notLoaded + "无法读取文件：没有权限：文件或文件夹是只读的，或不允许你访问。", false});
  }
  // Each case first reloads the good firmware, so both the emptied image and the cleared view are
  // observable; only plain.bin is read and kept, and even then the view is cleared because it has
  // no slot.
  for (const Case& c : cases) {
    OnGotFile(form_, Text(firmwarePath_));
    ASSERT_EQ(LoadedImage, firmware_);
    boxes_.clear();
    OnGotFile(form_, c.dropped);
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    EXPECT_EQ(boxes_[0].message, c.message) << c.what;
    EXPECT_EQ(boxes_[0].title, "提示") << c.what;
    EXPECT_EQ(LoadedImage.empty(), !c.loaded) << c.what;
    EXPECT_TRUE(view_.writes.back().empty()) << c.what;  // the view is cleared
  }
}

// With no queued answers all three dialogs are cancelled, yet each one is still requested.
TEST_F(HandlersTest, CancellingAnyDialogChangesNothing) {
  OnGotFile(form_, Text(firmwarePath_));
  const std::size_t writes = view_.writes.size();
  const fs::path folder = fs::current_path();
  OnOpenPictureClicked(form_);
  OnSavePictureClicked(form_);
  OnSaveImageClicked(form_);
  EXPECT_EQ(chooser_.requests.size(), 3u);
  EXPECT_EQ(LoadedImage, firmware_);
  EXPECT_EQ(view_.writes.size(), writes);
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(boxes_.empty());
}

// No firmware has been loaded, so the picture is chosen but nothing is encoded or written.
TEST_F(HandlersTest, OpeningAPictureBeforeAnyDropShowsTheFailureBox) {
  chooser_.answers = {Text(picturePath_)};
  OnOpenPictureClicked(form_);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].message, "修改开机画面失败，请重试！\n没有载入带开机画面的固件：请先把固件文件拖入窗口。");
  EXPECT_EQ(boxes_[0].title, "提示");
  EXPECT_EQ(boxes_[0].style & 0xFF, 0x30);  // exclamation, OK only
  EXPECT_TRUE(view_.writes.empty());
  EXPECT_FALSE(fs::exists(pictures_ / "已修改.BIN"));
  // The open-picture dialog uses the "jpg| *.jpg" filter and the open kind.
  EXPECT_EQ(chooser_.requests[0].filters, (std::vector<FilterEntry>{{"jpg", " *.jpg"}}));
  EXPECT_FALSE(chooser_.requests[0].save);
}

TEST_F(HandlersTest, AReplacementLandsBesideThePictureAndIsShownFromTheFile) {
  OnGotFile(form_, Text(firmwarePath_));
  // An earlier save dialog chose another folder; the open dialog moves on.
  chooser_.answers = {Text(saves_ / "first.bin"), Text(picturePath_), Text(saves_ / "second.bin")};
  OnSaveImageClicked(form_);
  OnOpenPictureClicked(form_);
  ASSERT_TRUE(boxes_.empty());
  const ByteBuffer written = test::ReadFileBytes(pictures_ / "已修改.BIN");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(LoadedImage, written);
  EXPECT_NE(written, firmware_);
  // The slot is replaced in place, so the image keeps its size.
  EXPECT_EQ(written.size(), firmware_.size());
  ASSERT_EQ(view_.writes.size(), 2u);
  // The second view write is a JPEG made from the written file.
  EXPECT_TRUE(IsJpeg(view_.writes[1]));
  EXPECT_EQ(test::ReadFileBytes(saves_ / "已修改.BIN"), firmware_);  // the earlier save stays as it was

  // The next dialog starts from the chosen picture's path.
  OnSaveImageClicked(form_);
  // requests[2] is the third request: save, open, then this save.
  EXPECT_EQ(chooser_.requests[2].initialPath, Text(picturePath_));
  // A new drop discards the modification from memory, not from disk.
  OnGotFile(form_, Text(firmwarePath_));
  EXPECT_EQ(LoadedImage, firmware_);
  EXPECT_EQ(test::ReadFileBytes(pictures_ / "已修改.BIN"), written);
}

TEST_F(HandlersTest, StillFilesWithoutAnEndCodeOrInAProgramStreamAreShownAndReplaced) {
  // Each still is dropped on its own, with no filler around it; its replacement keeps the file's
  // size.
  for (const std::string name : {"mpeg2-1920x1080.m2v", "mpeg2-720x576.vob"}) {
    const ByteBuffer still = test::ReadFileBytes(test::FixtureStillPath(name));
    const std::string path = pictures_ / name;
    test::WriteFileBytes(path, still);
    view_.writes.clear();
    OnGotFile(form_, Text(path));
    ASSERT_EQ(view_.writes.size(), 1u) << name;
    EXPECT_TRUE(IsJpeg(view_.writes[0])) << name;
    chooser_.answers = {Text(picturePath_)};
    OnOpenPictureClicked(form_);
    EXPECT_TRUE(boxes_.empty()) << name;
    const ByteBuffer written = test::ReadFileBytes(pictures_ / "已修改.BIN");
    EXPECT_EQ(written.size(), still.size()) << name;
    EXPECT_NE(written, still) << name;
    ASSERT_EQ(view_.writes.size(), 2u) << name;
    EXPECT_TRUE(IsJpeg(view_.writes[1])) << name;
  }
}

TEST_F(HandlersTest, AFailedReplacementKeepsTheView) {
  OnGotFile(form_, Text(firmwarePath_));
  const ByteBuffer shown = view_.Picture();
  // The image is swapped after the drop for bytes with no slot, so replacing fails while the view
  // still shows the earlier picture.
  LoadedImage = ByteBuffer::FromString("an image without a boot picture");
  chooser_.answers = {Text(picturePath_)};
  OnOpenPictureClicked(form_);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(view_.writes.size(), 1u);
  EXPECT_EQ(view_.Picture(), shown);
}

// A firmware whose still lost its end code (now FF FF FF FF): its slot runs
// on over what follows to the next end code in `after`.
ByteBuffer FirmwareWithALostEndCode(ByteView still, ByteView after) {
  // The same filler as in MakeFirmware surrounds the still and what follows it.
  ByteBuffer image;
  image.AppendRepeated(0x5A, 3000);
  image.Append(ReplaceRange(still, BufferLength(still) - 3, 4, ByteBuffer{0xFF, 0xFF, 0xFF, 0xFF}));
  image.Append(after);
  image.AppendRepeated(0xA5, 2000);
  return image;
}

TEST_F(HandlersTest, AFailedReplacementSaysWhyAndChangesNothing) {
  const ByteBuffer still = test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg"));
  ByteBuffer secondStill = Repeated(0x33, 4000);
  secondStill.Append(still);
  // Program code: runs of zeros between other bytes, and an end code by chance.
  ByteBuffer code;
  // Every 64 bytes begin with four zeros and the rest are (i * 7919) % 251 + 2, from 2 to 252,
  // never 0 or 1; for i = 4 that is 31676 % 251 + 2 = 52.
  for (int i = 0; i < 8000; ++i) code.AppendRepeated(i % 64 < 4 ? 0 : static_cast<Byte>((i * 7919) % 251 + 2), 1);
  code.Append(mpeg::kSequenceEndBytes);
  code.AppendRepeated(0x77, 500);
  // A slot that a smooth picture fits and a noisy one does not.
  ASSERT_EQ(test::RunShell("convert -size 64x48 gradient:red-blue '" + (saves_ / "slot.png") + "'"), 0);
  ASSERT_EQ(test::RunShell("convert -size 720x576 xc:gray +noise Random '" + (pictures_ / "noise.png") + "'"), 0);
  const ByteBuffer smallSlot = test::SmallSlotFirmware(saves_ / "slot.png", 8000, saves_ / "slot.m2v");
  test::WriteFileBytes(pictures_ / "garbage.jpg", ByteBuffer::FromString("not a picture at all"));
  const ByteBuffer demo = test::ReadFileBytes(test::DemoFirmwarePath());
  const PictureSlot demoSlot = FindPictureSlot(demo);
  // The m2v fixture is used as a still without an end code, and is followed by filler instead.
  ByteBuffer withoutEndCode = Repeated(0x5A, 4000);
  withoutEndCode.Append(test::ReadFileBytes(test::FixtureStillPath("mpeg2-1920x1080.m2v")));
  withoutEndCode.Append(Repeated(0xFF, 100));
  withoutEndCode.Append(Repeated(0xA5, 900));
  const std::string failed = "修改开机画面失败，请重试！\n";
  const struct {
    const char* what;
    ByteBuffer image;
    std::string picture;
    std::string message;
    // When set, a folder is made at the output path so the write fails.
    bool outputIsAFolder = false;
  } cases[] = {
      {"the slot runs on over a second still", FirmwareWithALostEndCode(still, secondStill), picturePath_,
       failed + "开机画面的位置不是一幅图片（其中有 2 幅图片），替换会覆盖其中的其他数据。"},
      {"the slot runs on over code", FirmwareWithALostEndCode(still, code), picturePath_,
       failed + "开机画面的位置不是一幅图片（图片数据之后还有 "},
      {"a picture the encoder cannot read", firmware_, pictures_ / "garbage.jpg",
       failed + "编码程序无法读取所选图片（能读的是 JPEG、PNG、BMP 和 GIF 图片）。"},
      {"a picture too large for the slot", smallSlot, pictures_ / "noise.png",
       failed + "图片太大，放不进开机画面的位置（" + std::to_string(FindPictureSlot(smallSlot).length) + " 字节）。"},
      {"a still without an end code inside an image", withoutEndCode, picturePath_,
       failed + "开机画面不能替换（它没有结束码，又在更大的文件里：图片数据在偏移 "},
      {"the slot runs over a container's end", test::WrapInUBootImage(demo, demoSlot.start - 1000, 1500), picturePath_,
       failed + "开机画面在固件的一个容器（如 U-Boot 映像）或压缩的部分里，或跨过了它的边界，不能就地替换。（the still "
                "runs past the end of the U-Boot image at 0x"},
      {"an output that cannot be written", firmware_, picturePath_, failed + "无法写入“已修改.BIN”：这是一个文件夹。",
       true},
  };
  for (const auto& c : cases) {
    // Every image must still have a slot, so each failure comes from replacing, not from loading.
    ASSERT_TRUE(FindPictureSlot(c.image).IsValid()) << c.what;
    test::WriteFileBytes(saves_ / "loaded.bin", c.image);
    OnGotFile(form_, Text(saves_ / "loaded.bin"));
    const std::size_t shown = view_.writes.size();
    if (c.outputIsAFolder) fs::create_directory(test::FsPath(pictures_ / "已修改.BIN"));
    boxes_.clear();
    chooser_.answers = {Text(c.picture)};
    OnOpenPictureClicked(form_);
    ASSERT_EQ(boxes_.size(), 1u) << c.what;
    // Expected messages are prefixes, since some go on with offsets or sizes.
    EXPECT_EQ(boxes_[0].message.substr(0, c.message.size()), c.message) << c.what;
    EXPECT_EQ(boxes_[0].title, "提示") << c.what;
    // Nothing changed, in memory or on disk: a later save writes the image as loaded.
    EXPECT_EQ(LoadedImage, c.image) << c.what;
    EXPECT_EQ(view_.writes.size(), shown) << c.what;
    // Either nothing was written or only the folder made for the last case is there.
    EXPECT_FALSE(fs::is_regular_file(test::FsPath(pictures_ / "已修改.BIN"))) << c.what;
    // Removes the folder of that case, so the next one starts with no output in place.
    fs::remove(test::FsPath(pictures_ / "已修改.BIN"));
  }
}

// The containers around the slot, as the command line judges them: the CRCs
// of a U-Boot image around the slot are rewritten, CRCs that were wrong
// before are left and named after the replacement, a still in a file system
// is refused naming it, and an image whose only pictures are packed says so.
TEST_F(HandlersTest, ContainersAroundTheSlotAreNamedAndTheirCrcsKeptRight) {
  for (const char* tool : {"mksquashfs", "convert"}) {
    // The test is skipped unless both programs are found.
    if (!test::HaveProgram(tool)) GTEST_SKIP() << "needs " << tool;
  }
  const PictureSlot slot = FindPictureSlot(firmware_);
  // The U-Boot image starts 100 bytes before the slot and its data runs 200 bytes past it.
  const ByteBuffer wrapped = test::WrapInUBootImage(firmware_, slot.start - 100, slot.length + 200);
  const std::size_t header = OffsetOf(slot.start - 100);
  ByteBuffer staleCrc = wrapped;
  staleCrc.data()[header + 64 + 10] ^= 0x40;  // a data byte before the slot: the data CRC no longer matches
  const fs::path root = test::FsPath(saves_ / "root");
  fs::create_directories(root);
  test::WriteFileBytes((saves_ / "root") + "/bootlogo.mvi",
                       test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")));
  // -noD and -noF store file data and fragments uncompressed, so the still stays findable; the
  // second image is built with default compression.
  ASSERT_EQ(test::RunShell("mksquashfs '" + (saves_ / "root") + "' '" + (saves_ / "raw.img") +
                           "' -noappend -quiet -noD -noF >/dev/null"),
            0);
  ASSERT_EQ(test::RunShell("mksquashfs '" + (saves_ / "root") + "' '" + (saves_ / "packed.img") +
                           "' -noappend -quiet >/dev/null"),
            0);
  // The 0x1000 filler puts each file system at the offset the expected message names.
  ByteBuffer rawFileSystem = Repeated(0x5A, 0x1000);
  rawFileSystem.Append(test::ReadFileBytes(saves_ / "raw.img"));
  ByteBuffer packedFileSystem = Repeated(0x5A, 0x1000);
  packedFileSystem.Append(test::ReadFileBytes(saves_ / "packed.img"));
  ASSERT_TRUE(FindPictureSlot(rawFileSystem).IsValid());
  ASSERT_FALSE(FindPictureSlot(packedFileSystem).IsValid());

  const std::string failed = "修改开机画面失败，请重试！\n";
  const std::string squashfs = "偏移 0x1000 处的SquashFS 文件系统（可用 unsquashfs 解包）";
  const struct {
    const char* what;
    ByteBuffer image;
    std::string dropMessage, replaceMessage;  // empty: none
    bool crcsRightAfter = false;
  } cases[] = {
      {"a U-Boot image with right CRCs", wrapped, "", "", true},
      {"a U-Boot image whose data CRC was wrong", staleCrc, "",
       "已写入“已修改.BIN”，但固件中这些 U-Boot 映像的校验和在替换前就是错的，没有更新：\n偏移 0x" +
           [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%zX", header);
             return std::string(hex);
           }() +
           " 处的 U-Boot 映像：头部 CRC 正确，数据 CRC 错误"},
      {"a still in an uncompressed SquashFS", rawFileSystem, "",
       failed + "开机画面在固件的一个容器（如 U-Boot 映像）或压缩的部分里，或跨过了它的边界，不能就地替换。它在" +
           squashfs + "里：其中的图片是压缩的或分块存放的。"},
      {"pictures only in a compressed SquashFS", packedFileSystem,
       "文件中没有找到开机画面！\n没有 MPEG 序列头（00 00 01 B3）和其后的结束码（00 00 01 "
       "B7）；压缩过的固件无法编辑。\n"
       "它含有" +
           squashfs + "：其中的图片是压缩的或分块存放的，不能就地编辑。",
       ""},
  };
  for (const auto& c : cases) {
    test::WriteFileBytes(saves_ / "loaded.bin", c.image);
    boxes_.clear();
    OnGotFile(form_, Text(saves_ / "loaded.bin"));
    // A drop either succeeds silently or shows exactly one box; a refused drop ends that case.
    ASSERT_EQ(boxes_.size(), c.dropMessage.empty() ? 0u : 1u) << c.what;
    if (!c.dropMessage.empty()) {
      EXPECT_EQ(boxes_[0].message, c.dropMessage) << c.what;
      continue;
    }
    chooser_.answers = {Text(picturePath_)};
    OnOpenPictureClicked(form_);
    ASSERT_EQ(boxes_.size(), c.replaceMessage.empty() ? 0u : 1u) << c.what;
    if (!c.replaceMessage.empty()) {
      EXPECT_EQ(boxes_[0].message, c.replaceMessage) << c.what;
    }
    const bool replaced = LoadedImage != c.image;
    // A success box that only warns still counts as replaced; a box beginning with the failure
    // text means nothing changed.
    EXPECT_EQ(replaced, c.replaceMessage.empty() || !c.replaceMessage.starts_with(failed)) << c.what;
    if (!replaced) continue;
    // Beside the CRCs the window rewrote, only the slot's bytes changed.
    const std::vector<UBootImage> images = FindUBootImages(LoadedImage);
    // Only the two U-Boot cases get this far, each with one image in the result.
    ASSERT_EQ(images.size(), 1u) << c.what;
    EXPECT_EQ(images[0].ChecksumsRight(), c.crcsRightAfter) << c.what;
    const ByteView before = c.image, after = LoadedImage;
    for (std::size_t i = 0; i < before.size(); ++i) {
      // In the U-Boot header the header CRC sits at bytes 4-7 and the data CRC at bytes 24-27.
      const bool crcField = (i >= header + 4 && i < header + 8) || (i >= header + 24 && i < header + 28);
      // The slot was found in firmware_; in the wrapped image it sits 64 bytes later, behind the
      // inserted header.
      const bool inSlot = PositionOf(i) >= slot.start + 64 && PositionOf(i) < slot.start + 64 + slot.length;
      if (!crcField && !inSlot) {
        ASSERT_EQ(after[i], before[i]) << c.what << " byte " << i;
      }
    }
  }
}

TEST_F(HandlersTest, ASecondReplacementInOneSessionHasTheWholeSlotAgain) {
  // The demo firmware with a U-Boot image around its boot picture, whose CRCs
  // each replacement rewrites.
  const ByteBuffer plain = test::ReadFileBytes(test::DemoFirmwarePath());
  const PictureSlot plainSlot = FindPictureSlot(plain);
  ASSERT_TRUE(plainSlot.IsValid());
  // The container starts 1000 bytes before the slot and its data runs 2000 bytes past it.
  const ByteBuffer demo = test::WrapInUBootImage(plain, plainSlot.start - 1000, plainSlot.length + 2000);
  const PictureSlot slot = FindPictureSlot(demo);
  const std::vector<UBootImage> container = FindUBootImages(demo);
  ASSERT_EQ(container.size(), 1u);
  test::WriteFileBytes(saves_ / "demo.bin", demo);
  // First a flat picture, which needs little room; then a detailed one.
  ASSERT_EQ(test::RunShell("convert -size 720x576 xc:gray50 '" + (pictures_ / "flat.png") + "'"), 0);
  fs::copy_file(test::DemoPicturePath("skyline.bmp"), test::FsPath(pictures_ / "skyline.bmp"));
  OnGotFile(form_, Text(saves_ / "demo.bin"));
  chooser_.answers = {Text(pictures_ / "flat.png"), Text(pictures_ / "skyline.bmp")};
  // A flat gray picture compresses to far less than the slot; the next replacement in this session
  // must get the whole original slot back, not only the first picture's length.
  OnOpenPictureClicked(form_);
  const PictureSlot first = FindPictureSlot(LoadedImage);
  OnOpenPictureClicked(form_);
  // The message is only evaluated when the assertion fails, so boxes_[0] is read only when a box
  // exists.
  ASSERT_TRUE(boxes_.empty()) << boxes_[0].message;

  const ByteBuffer written = test::ReadFileBytes(pictures_ / "已修改.BIN");
  EXPECT_EQ(LoadedImage, written);
  const PictureSlot second = FindPictureSlot(written);
  ASSERT_EQ(second.start, slot.start);
  // The new picture against the chosen one, as FFmpeg decodes it.
  test::WriteFileBytes(saves_ / "second.m2v", ExtractPictureStream(written, second));
  ASSERT_EQ(test::RunShell("ffmpeg -v error -y -i '" + (saves_ / "second.m2v") + "' -frames:v 1 '" +
                           (saves_ / "second.png") + "'"),
            0);
  ASSERT_EQ(test::RunShell("convert '" + test::DemoPicturePath("skyline.bmp") + "' -resize '720x576!' '" +
                           (saves_ / "chosen.png") + "'"),
            0);
  const double psnr = test::PicturePsnr(saves_ / "second.png", saves_ / "chosen.png");
  std::cout << "slot " << slot.length << " bytes; first picture " << first.length << " bytes; second picture "
            << second.length << " bytes, " << psnr << " dB against the chosen picture\n";
  // The flat picture takes under half the slot, and the detailed one over nine tenths of it.
  EXPECT_LT(first.length, slot.length / 2);
  EXPECT_GT(second.length, slot.length * 9 / 10) << "the second picture should have the whole slot";
  EXPECT_GT(psnr, 28);
  // The rest of the old slot is FF, the container's CRCs are right, and
  // nothing else outside the slot changed.
  EXPECT_EQ(MiddleBytes(written, second.end + 4, slot.end + 4 - (second.end + 4)),
            Repeated(kSlotFillByte, slot.end - second.end));
  const std::vector<UBootImage> after = FindUBootImages(written);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].ChecksumsRight());
  // Replaces the slot and both CRC fields in each buffer, so that comparing the two checks only
  // the bytes outside them.
  const auto outside = [&](const ByteBuffer& bytes) {
    return ReplaceRange(ReplaceRange(ReplaceRange(bytes, slot.start, slot.length), container[0].offset + 25, 4),
                        container[0].offset + 5, 4);
  };
  EXPECT_EQ(outside(written), outside(demo));
}

TEST_F(HandlersTest, SavePictureWritesTheViewsBytesEvenWhenTheyDoNotDecode) {
  const ByteBuffer bogus{0xFF, 0xD8, 1, 2, 3, 4, 5, 6, 7};
  // The view's bytes are written without being decoded, so even a broken JPEG is saved.
  view_.SetPicture(bogus);
  chooser_.answers = {Text(saves_ / "p.jpg")};
  OnSavePictureClicked(form_);
  EXPECT_EQ(test::ReadFileBytes(saves_ / "图片.jpg"), bogus);
  // The typed name is ignored; only the fixed name is written.
  EXPECT_FALSE(fs::exists(saves_ / "p.jpg"));
}

// After release, neither the image nor the work directory's path remains.
TEST_F(HandlersTest, ReleaseGlobalsEmptiesTheImageAndTheWorkDirectory) {
  OnGotFile(form_, Text(firmwarePath_));
  OnWindowDestroying(form_);
  ReleaseGlobals();
  EXPECT_TRUE(LoadedImage.empty());
  EXPECT_TRUE(WorkDirectory().empty());
}

}  // namespace
}  // namespace bootlume
