/*
 * Helpers the tests share: converting between UTF-8 strings and paths, temporary folders that
 * remove themselves, running programs with their output captured, reading and writing files,
 * asking ImageMagick's compare and identify about pictures, and building firmware images.
 * RunProgram gives each run a TempDirectory for its output files and reads them back; PicturePsnr,
 * PictureSize and SmallSlotFirmware go through it. Fixture and sample paths are built from the
 * binary directory fixed at build time.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "platform/ByteOperations.h"
#include "platform/ByteOrder.h"
#include "platform/Crc32.h"
#include "tests/support/TestPlatform.h"

namespace bootlume::test {
namespace {

// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path) {
  // Read in binary mode so no line-ending translation changes the bytes; a file that cannot be
  // opened gives the empty string.
  std::ifstream in(FsPath(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The system's temporary folder, taken once: on Windows the work directory's
// tests move the temporary folder (TMP) into folders of their own.
const std::filesystem::path& SystemTemporaryFolder() {
  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  return folder;
}

}  // namespace

std::filesystem::path FsPath(std::string_view utf8) {
  // Built from a u8string so the bytes are taken as UTF-8 rather than in the platform's narrow
  // encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

TempDirectory::TempDirectory() : path_(MakeUniqueFolder(SystemTemporaryFolder(), "bootlume-test-")) {}

TempDirectory::~TempDirectory() {
  // Every error is ignored: a throwing destructor would end the program, and a folder that a test
  // already removed is not a failure.
  std::error_code ignored;
  // Restore permissions that a test took away, so that everything can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Only real directories get owner_all added, so no symlink leads the change outside the
    // folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
    }
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ProcessResult RunProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  TempDirectory scratch;
  const std::string outPath = scratch / "out";
  const std::string errPath = scratch / "err";
  ProcessResult result;
  const std::optional<int> status = RunWithOutputFiles(arguments, environment, outPath, errPath);
  // A program that cannot start leaves status as ProcessResult initialises it and puts the reason
  // in err, while out stays empty.
  if (!status) {
    result.err = "cannot start " + arguments[0];
    return result;
  }
  result.status = *status;
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

int RunShell(const std::string& command) { return ShellExitStatus(std::system(command.c_str())); }

bool HaveProgram(const std::string& name) { return IsProgramOnPath(name); }

// Both directories are fixed when this file is compiled, from the BOOTLUME_BINARY_DIR and
// BOOTLUME_SOURCE_DIR macros.
std::string BinaryDir() { return BOOTLUME_BINARY_DIR; }
std::string SourceDir() { return BOOTLUME_SOURCE_DIR; }
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be listed yields no names, since the error is only recorded.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string TemporariesOf(const std::filesystem::path& folder, const std::string& name) {
  std::string found;
  for (const std::string& entry : NamesIn(folder)) {
    if (entry.starts_with("." + name + ".")) found += entry + " ";
  }
  return found;
}

ByteBuffer ReadFileBytes(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ByteBuffer::FromString(bytes);
}

void WriteFileBytes(const std::string& path, ByteView bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void Touch(const std::filesystem::path& path) { WriteFileBytes(Utf8(path), ByteBuffer{1}); }

double PicturePsnr(const std::string& a, const std::string& b) {
  // compare writes the metric to standard error; exit 1 only means the pictures differ, so it
  // still counts as a result.
  const ProcessResult result = RunProgram({"compare", "-metric", "PSNR", a, b, "null:"});
  if (result.status != 0 && result.status != 1) return -1;
  // Identical pictures report inf, which becomes 999 so callers can compare numbers; anything
  // unparseable gives -1.
  if (result.err.rfind("inf", 0) == 0) return 999;
  try {
    return std::stod(result.err);
  } catch (const std::exception&) {
    return -1;
  }
}

std::pair<int, int> PictureSize(const std::string& path) {
  // [0] asks for the first frame only, so a file with several frames prints one size; any failure
  // gives {0, 0}.
  const ProcessResult result = RunProgram({"identify", "-format", "%w %h", path + "[0]"});
  int width = 0, height = 0;
  if (result.status != 0 || std::sscanf(result.out.c_str(), "%d %d", &width, &height) != 2) return {0, 0};
  return {width, height};
}

std::string FixtureStillPath(const std::string& name) { return BinaryDir() + "/../fixtures/" + name; }

std::vector<StillCase> HdStillCases() {
  std::vector<StillCase> cases = {{"Mpeg1Fixture1280x720", FixtureStillPath("mpeg1-1280x720.mpg")},
                                  {"Mpeg2Fixture1920x1080", FixtureStillPath("mpeg2-1920x1080.m2v")}};
  const char* folder = std::getenv("BOOTLUME_REAL_STILLS");
  if (folder == nullptr || *folder == '\0') return cases;
  // A function-local static, so the folder is announced once per process however often the cases
  // are built.
  static const bool named = std::printf("Real-world stills from %s (BOOTLUME_REAL_STILLS)\n", folder) > 0;
  (void)named;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) std::printf("BOOTLUME_REAL_STILLS: cannot list %s: %s\n", folder, error.message().c_str());
  // Sorted so the test names come in the same order on every run.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::string name = "Real_" + file.filename().string();
    for (char& c : name) {
      // Test names may hold only letters, digits and underscores; for example, still-1.jpg becomes
      // Real_still_1_jpg.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    }
    cases.push_back({name, Utf8(file)});
  }
  return cases;
}

ByteBuffer SmallSlotFirmware(const std::string& picture, int budget, const std::string& stream) {
  const ProcessResult encoded =
      RunProgram({BinaryDir() + "/bootlume-encode", "-p", "-f", picture, "-o", stream, "-s", std::to_string(budget)});
  EXPECT_EQ(encoded.status, 0) << encoded.err;
  ByteBuffer image;
  // 300000 bytes of 0x5A come before the stream, and 0xA5 fills up to 1048576 bytes; for example,
  // a 48576-byte stream leaves 700000 bytes of padding.
  image.AppendRepeated(0x5A, 300000);
  image.Append(ReadFileBytes(stream));
  image.AppendRepeated(0xA5, (1 << 20) - image.size());
  return image;
}

ByteBuffer WrapInUBootImage(ByteView image, std::int32_t dataStart, std::int32_t dataLength) {
  ByteBuffer header = ByteBuffer{0x27, 0x05, 0x19, 0x56};
  header.Resize(64);
  std::span<Byte> fields(header.data(), 64);
  PutBig32(fields, 12, static_cast<std::uint32_t>(dataLength));
  PutBig32(fields, 24, Crc32(MiddleBytes(image, dataStart, dataLength)));
  fields[28] = 5;  // Linux
  fields[29] = 2;  // ARM
  fields[30] = 5;  // firmware
  // The header's own CRC comes last, taken over all 64 bytes once the other fields are in place.
  PutBig32(fields, 4, Crc32(header));
  // The range at dataStart has length 0, so the header goes in just before the data whose CRC was
  // taken above.
  return ReplaceRange(image, dataStart, 0, header);
}

std::string DemoFirmwarePath() { return BinaryDir() + "/../samples/demo-firmware.bin"; }
std::string DemoPicturePath(const std::string& name) { return BinaryDir() + "/../samples/" + name; }

}  // namespace bootlume::test
