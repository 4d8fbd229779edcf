// Helpers shared by the tests: scratch folders, running programs, fixtures.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteBuffer.h"

namespace bootlume::test {

// Paths in the tests are UTF-8 texts, as the system's own are; these convert
// them for std::filesystem, whose narrow forms use the ANSI code page on
// Windows.
std::filesystem::path FsPath(std::string_view utf8);
std::string Utf8(const std::filesystem::path& path);

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Path() / name as a UTF-8 string.
  std::string operator/(const std::string& name) const { return Utf8(path_ / FsPath(name)); }

 private:
  std::filesystem::path path_;
};

// What a finished program left: exit status (-1 when it did not exit
// normally, e.g. killed by a signal) and its output streams.
struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The names in a folder, sorted, as UTF-8; empty when it cannot be listed.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// Temporary files that an atomic write of `name` left in the folder
// (".name.XXXXXX"), separated by blanks; empty when there are none.
std::string TemporariesOf(const std::filesystem::path& folder, const std::string& name);

// Runs `arguments` (no shell) with the given extra environment entries
// ("NAME=value"), waits and captures stdout and stderr.
ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// Runs a shell command line; the exit status, -1 when killed.
int RunShell(const std::string& command);

// Whether a program is on PATH.
bool HaveProgram(const std::string& name);

std::string BinaryDir();  // where the project's programs are built
std::string SourceDir();  // the project's source tree

// The whole file; a file that cannot be read fails the test (and gives an
// empty buffer), so a missing fixture never passes unnoticed.
ByteBuffer ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, ByteView bytes);
// Writes a file of one byte.
void Touch(const std::filesystem::path& path);

// PSNR in dB between two pictures of the same size, as ImageMagick's
// `compare` measures it over R'G'B'; -1 when they cannot be compared.
// Identical pictures give a large finite value.
double PicturePsnr(const std::string& a, const std::string& b);

// Width and height of a picture file as ImageMagick reads it; {0, 0} when
// it cannot be read.
std::pair<int, int> PictureSize(const std::string& path);

// HD stills the build makes with FFmpeg in place of real-world ones (see
// tests/support/make-fixture-stills.sh): "mpeg1-1280x720.mpg" (MPEG-1, loaded
// intra matrix, end code) and "mpeg2-1920x1080.m2v" (Main@High, no end code);
// and "mpeg2-720x576.vob", a PAL still in a program stream.
std::string FixtureStillPath(const std::string& name);

// A still to run a test on: a name for the test and its file.
struct StillCase {
  std::string name;
  std::string path;
};

// The two fixture stills, then every file of the folder that
// $BOOTLUME_REAL_STILLS names, when set, as extra real-world cases (the
// folder is named on stdout, so the test log says which stills ran).
std::vector<StillCase> HdStillCases();

// A 1 MiB firmware whose boot picture is the stream bootlume-encode makes of
// `picture` within `budget` bytes, written to `stream` on the way.
ByteBuffer SmallSlotFirmware(const std::string& picture, int budget, const std::string& stream);

// `image` with a U-Boot firmware image header (64 bytes, right CRCs) put in
// front of its bytes from `dataStart` (from 1), which become the header's
// `dataLength` bytes of data.
ByteBuffer WrapInUBootImage(ByteView image, std::int32_t dataStart, std::int32_t dataLength);

// The demo firmware the build makes, with the pictures it was made of.
std::string DemoFirmwarePath();
std::string DemoPicturePath(const std::string& name);  // "testcard.bmp", "skyline.bmp"

}  // namespace bootlume::test
