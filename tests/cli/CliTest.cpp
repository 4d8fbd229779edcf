#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "engine/PictureSlot.h"
#include "engine/StreamInfo.h"
#include "mpeg/StartCodes.h"
#include "platform/ByteOperations.h"
#include "tests/encoder/EncoderTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tools/decoder/PictureDecoder.h"

extern char** environ;

namespace bootlume {
namespace {

namespace fs = std::filesystem;

// What a file of the process in /proc says; empty once it is gone (which
// may come half-way, where a C++ stream would throw).
std::string ProcessFile(pid_t pid, const char* name) {
  const int file = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  std::string text;
  char chunk[4096];
  for (ssize_t got; file >= 0 && (got = ::read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(got));
  if (file >= 0) ::close(file);
  return text;
}

// The fields of /proc/PID/stat after the command name; empty when the
// process is gone.
std::vector<std::string> ProcessStat(pid_t pid) {
  const std::string text = ProcessFile(pid, "stat");
  std::vector<std::string> fields;
  const auto close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// Gone: no such process, or a zombie that nobody reaps.
bool Gone(pid_t pid) {
  const std::vector<std::string> fields = ProcessStat(pid);
  return fields.empty() || fields[0] == "Z";
}

// CPU time used so far, in clock ticks.
long CpuTicks(pid_t pid) {
  const std::vector<std::string> fields = ProcessStat(pid);
  return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : 0;
}

// The program a process runs, as the system names it.
std::string CommandOf(pid_t pid) {
  const std::string command = ProcessFile(pid, "comm");
  return command.substr(0, command.find('\n'));
}

// The first live child of `parent` that runs the encoder tool (not a copy of
// the parent on its way there), waited for up to 20 s; 0 when none came.
pid_t EncoderOf(pid_t parent) {
  for (int i = 0; i < 4000; ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      const std::vector<std::string> fields = ProcessStat(pid);
      if (fields.size() > 1 && fields[1] == std::to_string(parent) && !Gone(pid) && CommandOf(pid) == "eempge.exe") {
        return pid;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 0;
}

// Waits for a child process; its exit status, or 128 + the signal that ended it.
int WaitFor(pid_t child) {
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Cli : public testing::Test {
 protected:
  // Runs bootlume-cli with its work area in this test's scratch folder.
  test::ProcessResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), test::BinaryDir() + "/bootlume-cli");
    return test::RunProgram(arguments, {"XDG_RUNTIME_DIR=" + runtime_.Path().string()});
  }
  // Starts bootlume-cli in the background, its stderr going to `errFile`
  // (and its stdout to `outFile`, when given), its work area in `runtime`
  // when given.
  pid_t Start(std::vector<std::string> arguments, const std::string& errFile, const std::string& outFile = "/dev/null",
              const std::string& runtime = "") {
    arguments.insert(arguments.begin(), test::BinaryDir() + "/bootlume-cli");
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.push_back("XDG_RUNTIME_DIR=" + (runtime.empty() ? runtime_.Path().string() : runtime));
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return started == 0 ? child : 0;
  }
  // A 1 MiB firmware whose boot picture is the stream the encoder makes of
  // `picture` within `budget` bytes.
  std::string FirmwareOf(const std::string& picture, int budget) {
    const std::string firmware = out_ / "small-slot.bin";
    test::WriteFileBytes(firmware, test::SmallSlotFirmware(picture, budget, out_ / "slot.m2v"));
    return firmware;
  }
  // "large.bin", the demo firmware and 96 MiB more, so that writing an image
  // of it takes a while, and an empty folder "written" for the outputs; its
  // size.
  std::uintmax_t WriteLargeFirmware() {
    ByteBuffer large = test::ReadFileBytes(demo_);
    large.AppendRepeated(0xA5, 96 << 20);
    test::WriteFileBytes(out_ / "large.bin", large);
    fs::create_directory(out_.Path() / "written");
    return static_cast<std::uintmax_t>(large.size());
  }
  bool WorkAreaLeftBehind() const { return fs::exists(runtime_.Path() / "bootlume"); }

  const std::string demo_ = test::DemoFirmwarePath();
  test::TempDirectory runtime_;
  test::TempDirectory out_;
};

TEST_F(Cli, InfoTellsWhereTheBootPictureLiesAndWhatItIs) {
  const ByteBuffer image = test::ReadFileBytes(demo_);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(image);
  ASSERT_EQ(slots.size(), 2u);
  const test::ProcessResult json = Run({"info", demo_, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::string expectedSlot = "\"slot\": {\"offset\": " + std::to_string(slots[0].start - 1) +
                                   ", \"length\": " + std::to_string(slots[0].length) +
                                   ", \"end_code_offset\": " + std::to_string(slots[0].end - 1) + "}";
  EXPECT_NE(json.out.find(expectedSlot), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"stream\": {\"format\": \"MPEG-2\", \"width\": 720, \"height\": 576, \"frame_rate\": 25, "
                          "\"frame_rate_code\": 3, \"aspect_ratio\": \"4:3\", \"aspect_ratio_code\": 2, "
                          "\"profile_level\": \"Main@Main\", \"chroma\": \"4:2:0\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"slots\": [{\"offset\": " + std::to_string(slots[0].start - 1) + ", \"length\": " +
                          std::to_string(slots[0].length) + "}, {\"offset\": " + std::to_string(slots[1].start - 1) +
                          ", \"length\": " + std::to_string(slots[1].length) + "}]"),
            std::string::npos);
  EXPECT_NE(json.out.find("\"valid\": true"), std::string::npos);
  EXPECT_NE(json.out.find("\"like_original\": {\"possible\": true, \"format\": \"MPEG-2 720x576, 25 frames/s, "
                          "aspect 4:3, interlaced\"}"),
            std::string::npos)
      << json.out;
  // Well-formed JSON, by an independent parser.
  test::WriteFileBytes(out_ / "info.json", ByteBuffer::FromString(json.out));
  EXPECT_EQ(test::RunShell("python3 -m json.tool " + (out_ / "info.json") + " >/dev/null"), 0);

  const test::ProcessResult text = Run({"info", demo_});
  EXPECT_NE(text.out.find("boot picture: offset 1048576 (0x100000)"), std::string::npos) << text.out;
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, InfoNamesReservedFrameRateAndAspectCodes) {
  const ByteBuffer demo = test::ReadFileBytes(demo_);
  const PictureSlot slot = FindPictureSlot(demo);
  for (const Byte codes : {0x59, 0x00, 0xFF}) {
    // The byte after width and height holds the aspect ratio and frame rate codes.
    const std::string firmware = out_ / "reserved.bin";
    test::WriteFileBytes(firmware, ReplaceRange(demo, slot.start + 7, 1, ByteBuffer{codes}));
    const std::string aspect = "reserved (code " + std::to_string(codes >> 4) + ")";
    const std::string rate = "reserved (code " + std::to_string(codes & 15) + ")";
    const test::ProcessResult text = Run({"info", firmware});
    EXPECT_NE(text.out.find("  MPEG-2, 720x576, frame rate " + rate + ", aspect " + aspect + ", Main@Main, "),
              std::string::npos)
        << text.out;
    const test::ProcessResult json = Run({"info", firmware, "--json"});
    EXPECT_NE(json.out.find("\"frame_rate\": null, \"frame_rate_code\": " + std::to_string(codes & 15) +
                            ", \"aspect_ratio\": null, \"aspect_ratio_code\": " + std::to_string(codes >> 4) + ","),
              std::string::npos)
        << json.out;
    test::WriteFileBytes(out_ / "info.json", ByteBuffer::FromString(json.out));
    EXPECT_EQ(test::RunShell("python3 -m json.tool " + (out_ / "info.json") + " >/dev/null"), 0);
  }
}

TEST_F(Cli, InfoOnAnImageWithoutAPictureSaysSo) {
  test::WriteFileBytes(out_ / "plain.bin", ByteBuffer{0, 0, 1, 0xB7, 0, 0, 1, 0xB3});
  const test::ProcessResult json = Run({"info", out_ / "plain.bin", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"valid\": false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"slots\": []"), std::string::npos);
}

TEST_F(Cli, ExtractWritesThePreviewOrTheRawStreamOfAnyStill) {
  const ByteBuffer image = test::ReadFileBytes(demo_);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(image);
  ASSERT_EQ(Run({"extract", demo_, "-o", out_ / "boot.jpg"}).status, 0);
  EXPECT_EQ(test::PictureSize(out_ / "boot.jpg"), std::make_pair(720, 480));
  ASSERT_EQ(Run({"extract", demo_, "--raw", "-o", out_ / "boot.m2v"}).status, 0);
  EXPECT_EQ(test::ReadFileBytes(out_ / "boot.m2v"), ExtractPictureStream(image, slots[0]));
  ASSERT_EQ(Run({"extract", demo_, "--raw", "--slot", "2", "-o", out_ / "second.m2v"}).status, 0);
  EXPECT_EQ(test::ReadFileBytes(out_ / "second.m2v"), ExtractPictureStream(image, slots[1]));
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, ReplaceWritesTheModifiedImageWhereAsked) {
  const ByteBuffer image = test::ReadFileBytes(demo_);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(image);
  const test::ProcessResult result =
      Run({"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", out_ / "new.bin", "--ntsc"});
  ASSERT_EQ(result.status, 0) << result.err;
  const ByteBuffer written = test::ReadFileBytes(out_ / "new.bin");
  ASSERT_EQ(written.size(), image.size());
  EXPECT_EQ(MiddleBytes(written, slots[0].end + 4, image.size()), MiddleBytes(image, slots[0].end + 4, image.size()));
  const StreamInfo info = ReadStreamInfo(ExtractPictureStream(written, FindPictureSlot(written)));
  EXPECT_EQ(std::make_pair(info.width, info.height), std::make_pair(720, 480));

  // The second still, PAL, to the default name in the current directory.
  ASSERT_EQ(test::RunShell("cd " + out_.Path().string() + " && XDG_RUNTIME_DIR=" + runtime_.Path().string() + " " +
                           test::BinaryDir() + "/bootlume-cli replace " + demo_ + " " +
                           test::DemoPicturePath("testcard.bmp") + " --slot 2 >/dev/null"),
            0);
  const ByteBuffer second = test::ReadFileBytes(out_ / "已修改.BIN");
  EXPECT_EQ(MiddleBytes(second, 1, slots[1].start - 1), MiddleBytes(image, 1, slots[1].start - 1));
  EXPECT_EQ(FindAllPictureSlots(second)[1].start, slots[1].start);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, InstancesRunningTogetherEachGetTheirOwnPicture) {
  test::WriteFileBytes(out_ / "hd.bin", test::ReadFileBytes(test::FixtureStillPath("mpeg1-1280x720.mpg")));
  const std::string firmwares[] = {demo_, out_ / "hd.bin"};
  std::string alone[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run({"extract", firmwares[i], "-o", out_ / "alone.jpg"}).status, 0);
    alone[i] = test::ReadFileBytes(out_ / "alone.jpg").AsString();
  }
  const std::string cli = test::BinaryDir() + "/bootlume-cli";
  std::string line = "export XDG_RUNTIME_DIR=" + runtime_.Path().string() + "; for i in 1 2 3 4; do ";
  for (int i = 0; i < 2; ++i) {
    line += cli + " extract " + firmwares[i] + " -o " + (out_ / "together") + std::to_string(i) + "-$i.jpg & ";
  }
  line += "done; wait";
  ASSERT_EQ(test::RunShell(line + " >/dev/null"), 0);
  for (int i = 0; i < 2; ++i) {
    for (int run = 1; run <= 4; ++run) {
      EXPECT_EQ(
          test::ReadFileBytes(out_ / ("together" + std::to_string(i) + "-" + std::to_string(run) + ".jpg")).AsString(),
          alone[i])
          << i << " " << run;
    }
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, ErrorsGetOneLineAndAStatusAndWriteNothing) {
  test::WriteFileBytes(out_ / "plain.bin", ByteBuffer{1, 2, 3});
  test::WriteFileBytes(out_ / "empty.bin", ByteBuffer());
  // A JPEG by its first bytes, nothing after them.
  test::WriteFileBytes(out_ / "damaged.jpg", ByteBuffer{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1});
  // A PNG whose header claims 20000x20000 pixels: the picture reader knows
  // it is too large.
  ASSERT_EQ(test::RunShell("python3 -c \"import zlib, struct; c = lambda t, d: struct.pack('>I', len(d)) + t + d + "
                           "struct.pack('>I', zlib.crc32(t + d)); open('" +
                           (out_ / "huge.png") +
                           "', 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + c(b'IHDR', struct.pack('>IIBBBBB', 20000, "
                           "20000, 8, 2, 0, 0, 0)) + c(b'IDAT', zlib.compress(bytes(60001))) + c(b'IEND', b''))\""),
            0);
  const std::string notAPicture = " is not a picture Bootlume can read (JPEG, PNG, BMP or GIF)";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } cases[] = {
      {{"info", out_ / "missing.bin"}, 1, "cannot read " + (out_ / "missing.bin") + ": no such file or directory"},
      {{"info", out_.Path().string()}, 1, "cannot read " + out_.Path().string() + ": is a directory"},
      {{"extract", out_ / "empty.bin", "-o", out_ / "x.jpg"}, 1, "cannot read " + (out_ / "empty.bin") + ": is empty"},
      {{"extract", out_ / "plain.bin", "-o", out_ / "x.jpg"}, 1, "holds no boot picture"},
      {{"extract", demo_, "--slot", "3", "-o", out_ / "x.jpg"}, 1, "holds 2 still(s), not 3"},
      {{"replace", demo_, out_ / "missing.jpg", "-o", out_ / "x.bin"},
       1,
       std::string("cannot read the picture ") + (out_ / "missing.jpg") + ": no such file or directory"},
      {{"replace", demo_, out_ / "plain.bin", "-o", out_ / "x.bin"}, 1, (out_ / "plain.bin") + notAPicture},
      {{"replace", demo_, out_ / "damaged.jpg", "-o", out_ / "x.bin"},
       1,
       "cannot read the picture " + (out_ / "damaged.jpg") + ": "},
      {{"replace", demo_, out_ / "huge.png", "-o", out_ / "x.bin"},
       1,
       "cannot read the picture " + (out_ / "huge.png") + ": PNG of 20000x20000 pixels is too large"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", out_ / "nodir/"},
       1,
       "cannot write " + (out_ / "nodir/") + ": names a folder, not a file"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", ""}, 2, "-o needs a file name"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", out_ / "no/dir/x.bin"},
       1,
       "cannot write " + (out_ / "no/dir/x.bin") + ": no such file or directory"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "no command"},
      {{"extract", demo_}, 2, "needs -o"},
      {{"extract", demo_, "--slot", "0", "-o", "x"}, 2, "--slot takes a number"},
      {{"replace", demo_}, 2, "takes FIRMWARE and PICTURE"},
      {{"info", demo_, "--bogus"}, 2, "unknown option"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "--format", "secam"}, 2, "--format takes pal, ntsc"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "--format"}, 2, "--format needs a value"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "--ntsc", "--like-original"}, 2, "one format"},
      {{"replace", demo_, test::DemoPicturePath("skyline.bmp"), "--format", "pal", "--ntsc"}, 2, "one format"},
      {{"info", demo_, "--like-original"}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.status == 2) {
      EXPECT_NE(result.err.find("usage:"), std::string::npos);
    } else {
      // One line of ours: no tool's words about its work files.
      EXPECT_TRUE(result.err.starts_with("bootlume-cli: ")) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  EXPECT_FALSE(fs::exists(out_ / "x.jpg"));
  EXPECT_FALSE(fs::exists(out_ / "x.bin"));
  EXPECT_FALSE(fs::exists(out_ / "nodir"));
  EXPECT_FALSE(fs::exists("已修改.BIN")) << "-o \"\" wrote the default output";
  EXPECT_FALSE(WorkAreaLeftBehind());
  EXPECT_EQ(Run({"--help"}).status, 0);
  EXPECT_NE(Run({"--version"}).out.find("bootlume-cli "), std::string::npos);
}

TEST_F(Cli, AnInterruptRemovesTheWorkAreaAndWritesNoOutput) {
  // A large picture keeps the encoder busy long enough to be interrupted.
  const std::string picture = out_ / "large.png";
  ASSERT_EQ(test::RunShell("convert -size 3000x2000 xc:gray +noise Random " + picture), 0);
  const std::string cli = test::BinaryDir() + "/bootlume-cli";
  const std::string output = out_ / "x.bin";
  const std::string runtime = "XDG_RUNTIME_DIR=" + runtime_.Path().string();
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  env.push_back(runtime);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {cli, "replace", demo_, picture, "-o", output};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Its own process group, so that the interrupt reaches it and its tool as
  // Ctrl+C in a terminal would.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, cli.c_str(), nullptr, &attributes, argv.data(), envp.data()), 0);
  posix_spawnattr_destroy(&attributes);
  const fs::path copied = runtime_.Path() / "bootlume/2.JPG";
  // The picture is copied just before the encoder starts.
  for (int i = 0; i < 6000 && !fs::exists(copied); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(fs::exists(copied));
  ::kill(-child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_FALSE(WorkAreaLeftBehind());
  EXPECT_FALSE(fs::exists(output));
}

TEST_F(Cli, PipesAndDevicesAreWrittenThroughAndLinksLeadToTheirFile) {
  ASSERT_EQ(Run({"extract", demo_, "-o", out_ / "ref.jpg"}).status, 0);
  const ByteBuffer jpeg = test::ReadFileBytes(out_ / "ref.jpg");
  ASSERT_FALSE(jpeg.empty());

  // "-" and a link to standard output, as /dev/stdout is: the picture alone
  // goes there, the report to stderr.
  fs::create_symlink("/proc/self/fd/1", out_ / "stdout");
  for (const std::string& output : {std::string("-"), out_ / "stdout"}) {
    const test::ProcessResult captured = Run({"extract", demo_, "-o", output});
    EXPECT_EQ(captured.status, 0) << output << ": " << captured.err;
    EXPECT_EQ(ByteBuffer::FromString(captured.out), jpeg) << output;
    EXPECT_NE(captured.err.find("wrote the picture"), std::string::npos) << output;
    const std::string piped = out_ / "piped.jpg";
    EXPECT_EQ(test::RunShell("XDG_RUNTIME_DIR=" + runtime_.Path().string() + " " + test::BinaryDir() +
                             "/bootlume-cli extract " + demo_ + " -o " + output + " 2>/dev/null | cat >" + piped),
              0);
    EXPECT_EQ(test::ReadFileBytes(piped), jpeg) << output;
  }
  EXPECT_TRUE(fs::is_symlink(out_ / "stdout"));

  // A named pipe with its reader.
  const std::string fifo = out_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reading = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int holding = ::open(fifo.c_str(), O_WRONLY);  // no end of file before the program writes
  ::fcntl(reading, F_SETFL, 0);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    for (ssize_t got; (got = ::read(reading, chunk, sizeof chunk)) > 0;) received.append(chunk, std::size_t(got));
  });
  const test::ProcessResult piped = Run({"extract", demo_, "-o", fifo});
  ::close(holding);
  reader.join();
  ::close(reading);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(ByteBuffer::FromString(received), jpeg);
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A link to a firmware: the firmware is edited in place, the link stays.
  fs::copy_file(demo_, out_ / "target.bin");
  fs::create_symlink("target.bin", out_ / "link.bin");
  const test::ProcessResult linked =
      Run({"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", out_ / "link.bin"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(out_ / "link.bin"));
  EXPECT_NE(test::ReadFileBytes(out_ / "target.bin"), test::ReadFileBytes(demo_));

  // Device nodes of our own (root only), never the system's.
  if (::mknod((out_ / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 &&
      ::mknod((out_ / "full").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
    EXPECT_EQ(Run({"extract", demo_, "--raw", "-o", out_ / "null"}).status, 0);
    const test::ProcessResult full = Run({"extract", demo_, "--raw", "-o", out_ / "full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write " + (out_ / "full") + ": no space left on device"), std::string::npos)
        << full.err;
    EXPECT_TRUE(fs::is_character_file(out_ / "null"));
    EXPECT_TRUE(fs::is_character_file(out_ / "full"));
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, OutputsThatCannotBeReplacedWholeAreRefusedAndKeptAsTheyWere) {
  fs::create_symlink("missing.bin", out_ / "dangling.bin");
  test::WriteFileBytes(out_ / "one.bin", ByteBuffer{1});
  fs::create_hard_link(out_ / "one.bin", out_ / "two.bin");
  fs::create_directory(out_ / "folder");
  const struct {
    std::string output;
    std::string message;
  } cases[] = {
      {out_ / "dangling.bin", "is a symbolic link to a missing file"},
      {out_ / "two.bin", "has other names (hard links)"},
      {out_ / "folder", "is a directory"},
      {out_ / "no/such/out.bin", "no such file or directory"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult result = Run({"extract", demo_, "--raw", "-o", c.output});
    EXPECT_EQ(result.status, 1) << c.output;
    EXPECT_NE(result.err.find("cannot write " + c.output + ": " + c.message), std::string::npos) << result.err;
  }
  EXPECT_TRUE(fs::is_symlink(out_ / "dangling.bin"));
  EXPECT_FALSE(fs::exists(out_ / "missing.bin"));
  EXPECT_EQ(test::ReadFileBytes(out_ / "two.bin"), ByteBuffer{1});
  EXPECT_EQ(fs::hard_link_count(out_ / "one.bin"), 2u);
  EXPECT_TRUE(fs::is_empty(out_ / "folder"));
}

TEST_F(Cli, AnOutputThatIsAnInputIsRefusedUnlessItEditsTheFirmwareInPlace) {
  const std::string firmware = out_ / "fw.bin";
  const std::string picture = out_ / "pic.bmp";
  fs::copy_file(demo_, firmware);
  fs::copy_file(test::DemoPicturePath("skyline.bmp"), picture);
  fs::create_symlink("fw.bin", out_ / "fw-link");
  const ByteBuffer firmwareBytes = test::ReadFileBytes(firmware);
  const ByteBuffer pictureBytes = test::ReadFileBytes(picture);
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } refused[] = {
      {{"extract", firmware, "-o", firmware}, "is the firmware"},
      {{"extract", firmware, "--raw", "-o", out_ / "./fw.bin"}, "is the firmware"},
      {{"extract", firmware, "-o", out_ / "fw-link"}, "is the firmware"},
      {{"replace", firmware, picture, "-o", picture}, "is the picture"},
  };
  for (const auto& c : refused) {
    const test::ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 1) << c.arguments.back();
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(test::ReadFileBytes(firmware), firmwareBytes) << c.arguments.back();
    EXPECT_EQ(test::ReadFileBytes(picture), pictureBytes) << c.arguments.back();
  }
  // The explicit in-place edit.
  const test::ProcessResult inPlace = Run({"replace", firmware, picture, "-o", firmware});
  EXPECT_EQ(inPlace.status, 0) << inPlace.err;
  const ByteBuffer edited = test::ReadFileBytes(firmware);
  EXPECT_EQ(edited.size(), firmwareBytes.size());
  EXPECT_NE(edited, firmwareBytes);
  EXPECT_EQ(FindPictureSlot(edited).start, FindPictureSlot(firmwareBytes).start);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, InfoShowsWhatTheSlotHoldsAndReplaceRefusesOneThatIsNotOnePictureUnlessForced) {
  // The demo's boot picture without its end code: its slot runs through the
  // code behind it and the second still.
  const ByteBuffer demo = test::ReadFileBytes(demo_);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(demo);
  ASSERT_EQ(slots.size(), 2u);
  const std::string firmware = out_ / "lost-end.bin";
  test::WriteFileBytes(firmware, ReplaceRange(demo, slots[0].end, 4, ByteBuffer{0x5A, 0x5A, 0x5A, 0x5A}));

  const test::ProcessResult good = Run({"info", demo_});
  EXPECT_NE(good.out.find("  holds 1 picture and 1 sequence header, nothing after the picture's data\n"),
            std::string::npos)
      << good.out;
  const test::ProcessResult text = Run({"info", firmware});
  EXPECT_NE(text.out.find("  holds 2 pictures and 2 sequence headers, nothing after the last picture's data\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  not one picture: replace refuses it unless given --force\n"), std::string::npos)
      << text.out;
  const test::ProcessResult json = Run({"info", firmware, "--json"});
  EXPECT_NE(json.out.find("\"contents\": {\"pictures\": 2, \"sequence_headers\": 2, "), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"one_picture\": false}"), std::string::npos) << json.out;
  test::WriteFileBytes(out_ / "info.json", ByteBuffer::FromString(json.out));
  EXPECT_EQ(test::RunShell("python3 -m json.tool " + (out_ / "info.json") + " >/dev/null"), 0);

  const std::string picture = test::DemoPicturePath("skyline.bmp");
  const test::ProcessResult refused = Run({"replace", firmware, picture, "-o", out_ / "out.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not one picture: it holds 2 pictures"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(out_ / "out.bin"));

  const test::ProcessResult forced = Run({"replace", firmware, picture, "-o", out_ / "out.bin", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  const ByteBuffer written = test::ReadFileBytes(out_ / "out.bin");
  ASSERT_EQ(written.size(), demo.size());
  EXPECT_EQ(MiddleBytes(written, 1, slots[0].start - 1), MiddleBytes(demo, 1, slots[0].start - 1));
  EXPECT_EQ(MiddleBytes(written, slots[1].end + 4, demo.size()), MiddleBytes(demo, slots[1].end + 4, demo.size()));
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, ReplaceSaysWhenTheSlotShrinksAndKeepSlotLengthKeepsItWhole) {
  const ByteBuffer demo = test::ReadFileBytes(demo_);
  const PictureSlot slot = FindPictureSlot(demo);
  const std::string flat = out_ / "flat.png";
  ASSERT_EQ(test::RunShell("convert -size 64x48 xc:gray50 " + flat), 0);

  const test::ProcessResult shrunk = Run({"replace", demo_, flat, "-o", out_ / "shrunk.bin"});
  ASSERT_EQ(shrunk.status, 0) << shrunk.err;
  const PictureSlot shrunkSlot = FindPictureSlot(test::ReadFileBytes(out_ / "shrunk.bin"));
  ASSERT_LT(shrunkSlot.length, slot.length / 2);
  EXPECT_NE(shrunk.err.find("the slot is now " + std::to_string(shrunkSlot.length) + " bytes"), std::string::npos)
      << shrunk.err;
  EXPECT_NE(shrunk.err.find("--keep-slot-length"), std::string::npos) << shrunk.err;

  const test::ProcessResult kept = Run({"replace", demo_, flat, "-o", out_ / "kept.bin", "--keep-slot-length"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "");
  const ByteBuffer keptImage = test::ReadFileBytes(out_ / "kept.bin");
  EXPECT_EQ(FindPictureSlot(keptImage), slot);
  EXPECT_NE(Run({"info", out_ / "kept.bin"}).out.find("holds 1 picture and 1 sequence header, nothing after"),
            std::string::npos);

  // Both decoders read the stuffed stream as the same stream without its
  // stuffing, and see the flat grey.
  const ByteBuffer stuffed = ExtractPictureStream(keptImage, slot);
  std::int32_t body = stuffed.size() - 4;
  while (body > 0 && stuffed[body - 1] == 0) --body;
  ASSERT_LT(body, slot.length / 2);
  ByteBuffer bare = MiddleBytes(stuffed, 1, body);
  bare.Append(mpeg::kSequenceEndBytes);
  test::WriteFileBytes(out_ / "stuffed.m2v", stuffed);
  test::WriteFileBytes(out_ / "bare.m2v", bare);
  for (const auto decode : {&test::DecodeWithFfmpeg, &test::DecodeWithLibmpeg2}) {
    const test::Decoded withStuffing = decode(out_ / "stuffed.m2v", 720, 576);
    const test::Decoded without = decode(out_ / "bare.m2v", 720, 576);
    ASSERT_TRUE(withStuffing.ok) << withStuffing.messages;
    ASSERT_TRUE(without.ok) << without.messages;
    EXPECT_EQ(test::WorstPlanePsnr(withStuffing.planes, without.planes), std::numeric_limits<double>::infinity());
    double sum = 0;
    for (const std::uint8_t y : withStuffing.planes.y) sum += y;
    EXPECT_NEAR(sum / static_cast<double>(withStuffing.planes.y.size()), 16 + 219 * 128 / 255.0, 3);
  }

  // A later edit of the kept image gets the whole slot again.
  const test::ProcessResult again =
      Run({"replace", out_ / "kept.bin", test::DemoPicturePath("skyline.bmp"), "-o", out_ / "again.bin"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("in the slot of " + std::to_string(slot.length) + " bytes"), std::string::npos) << again.out;
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, DoubleDashEndsTheOptionsAndOutputsNameWhatIsWritten) {
  fs::copy_file(demo_, out_ / "-fw.bin");
  const std::string cli = "cd " + out_.Path().string() + " && XDG_RUNTIME_DIR=" + runtime_.Path().string() + " " +
                          test::BinaryDir() + "/bootlume-cli ";
  EXPECT_EQ(test::RunShell(cli + "info -- -fw.bin >/dev/null"), 0);
  EXPECT_EQ(test::RunShell(cli + "extract --raw -o out.m2v -- -fw.bin >/dev/null"), 0);
  EXPECT_EQ(test::ReadFileBytes(out_ / "out.m2v"),
            ExtractPictureStream(test::ReadFileBytes(demo_), FindPictureSlot(test::ReadFileBytes(demo_))));
  EXPECT_EQ(test::RunShell(cli + "info -- -fw.bin --json 2>/dev/null"), 2);  // a second firmware, not an option

  // The JPEG goes by a JPEG's name, the stream by none of a picture's.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"extract", demo_, "-o", out_ / "x.png"}, "writes a JPEG picture"},
      {{"extract", demo_, "-o", out_ / "x.GIF"}, "writes a JPEG picture"},
      {{"extract", demo_, "--raw", "-o", out_ / "x.jpg"}, "writes the MPEG stream"},
  };
  for (const auto& c : cases) {
    const test::ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments.back();
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(out_ / "x.png"));
  EXPECT_FALSE(fs::exists(out_ / "x.GIF"));
  for (const char* name : {"x.jpeg", "x.JPG", "x"}) {
    EXPECT_EQ(Run({"extract", demo_, "-o", out_ / name}).status, 0) << name;
    EXPECT_EQ(test::PictureSize(out_ / name), std::make_pair(720, 480)) << name;
  }
}

TEST_F(Cli, AnInterruptDuringTheOutputsWriteStillReportsTheWrittenOutput) {
  // The output is a pipe that the test reads only after the interrupt, so the
  // program is held inside its write when the signal comes.
  const std::string fifo = out_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reading = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reading, 0);
  const pid_t cli = Start({"replace", demo_, test::DemoPicturePath("skyline.bmp"), "-o", fifo}, out_ / "err");
  ASSERT_GT(cli, 0);
  int queued = 0;
  for (int i = 0; i < 6000 && queued < 65536; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::ioctl(reading, FIONREAD, &queued);
  }
  ASSERT_GE(queued, 65536) << "the program never filled the pipe";
  ::kill(cli, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::fcntl(reading, F_SETFL, 0);
  std::string received;
  char chunk[65536];
  for (ssize_t got; (got = ::read(reading, chunk, sizeof chunk)) > 0;) received.append(chunk, std::size_t(got));
  ::close(reading);
  EXPECT_EQ(WaitFor(cli), 0) << test::ReadFileBytes(out_ / "err").AsString();
  EXPECT_EQ(received.size(), test::ReadFileBytes(demo_).size());
  EXPECT_EQ(test::ReadFileBytes(out_ / "err").AsString(), "");

  // A file, written under a temporary name and renamed: the interrupt comes
  // as soon as the temporary file appears (a large image takes a while).
  const std::uintmax_t large = WriteLargeFirmware();
  const fs::path folder = out_.Path() / "written";
  const pid_t writer =
      Start({"replace", out_ / "large.bin", test::DemoPicturePath("skyline.bmp"), "-o", (folder / "out.bin").string()},
            out_ / "err");
  ASSERT_GT(writer, 0);
  bool writing = false;
  while (!writing && !Gone(writer)) {
    for (const auto& entry : fs::directory_iterator(folder)) writing = writing || entry.path().filename() != "out.bin";
  }
  ::kill(writer, SIGINT);
  EXPECT_TRUE(writing) << "the program ended before it was interrupted";
  EXPECT_EQ(WaitFor(writer), 0) << test::ReadFileBytes(out_ / "err").AsString();
  EXPECT_EQ(fs::file_size(folder / "out.bin"), large);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// Two interrupts while the output is written under its temporary name: the
// write is finished all the same, and once the file has taken its place the
// run has succeeded and says so.
TEST_F(Cli, ASecondInterruptDuringTheFinalWriteStillReportsTheWrittenOutput) {
  const std::uintmax_t large = WriteLargeFirmware();
  const fs::path folder = out_.Path() / "written";
  const std::string output = (folder / "out.bin").string();
  const pid_t writer = Start({"replace", out_ / "large.bin", test::DemoPicturePath("skyline.bmp"), "-o", output},
                             out_ / "err", out_ / "out");
  ASSERT_GT(writer, 0);
  bool writing = false;
  while (!writing && !Gone(writer)) writing = !test::NamesIn(folder).empty();
  ::kill(writer, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool stillWriting = test::NamesIn(folder) != std::vector<std::string>{"out.bin"};
  ::kill(writer, SIGINT);
  EXPECT_TRUE(writing && stillWriting) << "the program wrote its output before the second interrupt";
  EXPECT_EQ(WaitFor(writer), 0);
  EXPECT_EQ(test::ReadFileBytes(out_ / "err").AsString(), "");
  EXPECT_TRUE(test::ReadFileBytes(out_ / "out").AsString().starts_with("wrote " + output + ": "))
      << test::ReadFileBytes(out_ / "out").AsString();
  EXPECT_EQ(fs::file_size(output), large);
  EXPECT_EQ(test::NamesIn(folder), std::vector<std::string>{"out.bin"});
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, AnUnusableRuntimeFolderFallsBackToTmp) {
  test::WriteFileBytes(out_ / "file", ByteBuffer{1});
  for (const std::string& runtime : {out_ / "missing", out_ / "file"}) {
    const test::ProcessResult result = test::RunProgram(
        {test::BinaryDir() + "/bootlume-cli", "extract", demo_, "-o", out_ / "x.jpg"}, {"XDG_RUNTIME_DIR=" + runtime});
    EXPECT_EQ(result.status, 0) << runtime << ": " << result.err;
    EXPECT_EQ(test::PictureSize(out_ / "x.jpg"), std::make_pair(720, 480)) << runtime;
    fs::remove(out_ / "x.jpg");
  }
  EXPECT_FALSE(fs::exists(out_ / "missing"));
}

TEST_F(Cli, AnInterruptToTheCliAloneEndsItsEncoderAndTheNextRunFailsOnItsOwn) {
  // A slot that a smooth picture fits and a noisy one does not.
  ASSERT_EQ(test::RunShell("convert -size 64x48 gradient:red-blue " + (out_ / "slot.png")), 0);
  ASSERT_EQ(test::RunShell("convert -size 2400x1800 gradient:navy-orange " + (out_ / "fits.png")), 0);
  ASSERT_EQ(test::RunShell("convert -size 720x576 xc:gray +noise Random " + (out_ / "noise.png")), 0);
  const std::string firmware = FirmwareOf(out_ / "slot.png", 7000);

  // Run A: interrupted while its encoder works (held there, once it has its
  // picture), with SIGINT to the CLI process alone.
  const pid_t a = Start({"replace", firmware, out_ / "fits.png", "-o", out_ / "a.bin"}, out_ / "a.err");
  ASSERT_GT(a, 0);
  const pid_t encoderA = EncoderOf(a);
  ASSERT_GT(encoderA, 0);
  while (!Gone(encoderA) && CpuTicks(encoderA) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(encoderA, SIGSTOP);
  ::kill(a, SIGINT);
  EXPECT_EQ(WaitFor(a), 128 + SIGINT);
  EXPECT_TRUE(Gone(encoderA)) << "the encoder outlived the interrupted run";
  EXPECT_FALSE(fs::exists(out_ / "a.bin"));

  // Run B on the same slot with a picture that does not fit: its encoder
  // fails, and A's encoder (if it still runs) finishes meanwhile.
  const pid_t b = Start({"replace", firmware, out_ / "noise.png", "-o", out_ / "b.bin"}, out_ / "b.err");
  ASSERT_GT(b, 0);
  const pid_t encoderB = EncoderOf(b);
  ASSERT_GT(encoderB, 0);
  ::kill(encoderB, SIGSTOP);
  if (!Gone(encoderA)) {
    ::kill(encoderA, SIGCONT);
    while (!Gone(encoderA)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(encoderB, SIGCONT);
  EXPECT_EQ(WaitFor(b), 1);
  EXPECT_FALSE(fs::exists(out_ / "b.bin")) << "run B wrote a picture it did not make";
  EXPECT_NE(test::ReadFileBytes(out_ / "b.err").AsString().find("within"), std::string::npos)
      << test::ReadFileBytes(out_ / "b.err").AsString();
  EXPECT_FALSE(WorkAreaLeftBehind());
}

TEST_F(Cli, AToolOfAKilledRunEndsWithItAndTheNextRunGoesAhead) {
  const std::string picture = out_ / "large.png";
  ASSERT_EQ(test::RunShell("convert -size 2400x1800 gradient:navy-orange " + picture), 0);
  // This process takes in the killed run's orphans, so that the encoder's
  // process group stays in the session: the system does not hang up on it,
  // and a stopped encoder ends only if something ends it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const pid_t a = Start({"replace", demo_, picture, "-o", out_ / "a.bin"}, out_ / "a.err");
  ASSERT_GT(a, 0);
  const pid_t encoderA = EncoderOf(a);
  ASSERT_GT(encoderA, 0);
  ::kill(encoderA, SIGSTOP);  // held, or it might finish on its own
  ::kill(a, SIGKILL);         // nothing can be done about that one
  EXPECT_EQ(WaitFor(a), 128 + SIGKILL);
  for (int i = 0; i < 1000 && !Gone(encoderA); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Gone(encoderA)) << "the encoder outlived the killed run";
  ::kill(encoderA, SIGKILL);
  ::waitpid(encoderA, nullptr, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);

  // The next run finds nobody in the work area and goes ahead.
  const test::ProcessResult b = Run({"extract", demo_, "-o", out_ / "b.jpg"});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(fs::exists(out_ / "b.jpg"));
  EXPECT_FALSE(fs::exists(out_ / "a.bin"));
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// The names in the folder that are not `name` (a write's temporaries).
std::vector<std::string> OthersIn(const fs::path& folder, const std::string& name) {
  std::vector<std::string> others = test::NamesIn(folder);
  others.erase(std::remove(others.begin(), others.end(), name), others.end());
  return others;
}

// A run killed while it writes its output leaves the output's temporary; a
// later run that writes into that folder removes it, but not the temporary
// of a run that is still writing, nor a file that only looks alike.
TEST_F(Cli, ARunInTheFolderRemovesTheTemporaryOfAKilledRunButNotOfALiveOne) {
  const std::uintmax_t large = WriteLargeFirmware();
  const fs::path folder = out_.Path() / "written";
  const std::string output = (folder / "out.bin").string();
  test::WriteFileBytes((folder / ".out.bin.a1B2c3").string(), ByteBuffer{1});  // not ours
  const std::vector<std::string> before = test::NamesIn(folder);
  // Starts a run that writes `output`, and returns once its temporary has
  // bytes in it (a write puts them there once it holds the temporary).
  const auto startWriting = [&]() -> pid_t {
    const pid_t run =
        Start({"replace", out_ / "large.bin", test::DemoPicturePath("skyline.bmp"), "-o", output}, out_ / "err");
    const auto writing = [&] {
      std::error_code error;
      for (const std::string& name : OthersIn(folder, "out.bin")) {
        if (fs::file_size(folder / name, error) > 1) return true;
      }
      return false;
    };
    while (run > 0 && !writing() && !Gone(run)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return run;
  };

  // A live run, stopped in its write: its temporary stays.
  const pid_t live = startWriting();
  ASSERT_GT(live, 0);
  ::kill(live, SIGSTOP);
  const std::vector<std::string> writing = OthersIn(folder, "out.bin");
  ASSERT_EQ(writing.size(), before.size() + 1) << "the run ended before it was stopped";
  EXPECT_EQ(Run({"extract", demo_, "--raw", "-o", (folder / "boot.m2v").string()}).status, 0);
  EXPECT_EQ(OthersIn(folder, "boot.m2v"), writing) << "a live run's temporary was removed";
  ::kill(live, SIGCONT);
  EXPECT_EQ(WaitFor(live), 0) << test::ReadFileBytes(out_ / "err").AsString();
  EXPECT_EQ(fs::file_size(output), large);

  // A killed run: its temporary stays until the next run in the folder.
  fs::remove(output);
  fs::remove(folder / "boot.m2v");
  const pid_t killed = startWriting();
  ASSERT_GT(killed, 0);
  ::kill(killed, SIGKILL);
  EXPECT_EQ(WaitFor(killed), 128 + SIGKILL);
  ASSERT_EQ(test::NamesIn(folder).size(), before.size() + 1) << "the run ended before it was killed";
  EXPECT_EQ(Run({"extract", demo_, "--raw", "-o", (folder / "boot.m2v").string()}).status, 0);
  EXPECT_EQ(OthersIn(folder, "boot.m2v"), before);
}

// Appends `source` from byte `from` (counting from 0) to the file in a
// process of its own, `chunk` bytes every 30 ms; its id.
pid_t StartAppending(const ByteBuffer& source, const std::string& path, std::int32_t from, std::int32_t chunk) {
  const pid_t writer = ::fork();
  if (writer == 0) {
    const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    for (std::int32_t at = from; file >= 0 && at < source.size(); at += chunk) {
      const std::size_t length = static_cast<std::size_t>(std::min(chunk, source.size() - at));
      if (::write(file, source.data() + at, length) != static_cast<ssize_t>(length)) ::_exit(1);
      ::usleep(30000);
    }
    ::_exit(file >= 0 ? 0 : 1);
  }
  return writer;
}

// Another program still writing the firmware (appending to it) while it is
// edited, in place or into another file: the edit is refused, nothing is
// written, and the firmware is what that program wrote, every byte of it.
TEST_F(Cli, AnEditOfAFirmwareThatIsStillBeingWrittenIsRefusedAndLosesNothing) {
  const ByteBuffer whole = test::ReadFileBytes(demo_);
  const PictureSlot slot = FindPictureSlot(whole);
  const std::string firmware = out_ / "growing.bin";
  const struct {
    std::string output;
    std::string message;
  } cases[] = {
      {firmware, "cannot write " + firmware + ": changed since it was read (is another program writing it?)"},
      {out_ / "edited.bin", firmware + " changed since it was read (is another program writing it?): nothing written"},
  };
  for (const auto& c : cases) {
    const std::int32_t written = slot.end + 3 + 65536;  // the boot picture and a little more
    test::WriteFileBytes(firmware, MiddleBytes(whole, 1, written));
    const pid_t writer = StartAppending(whole, firmware, written, 32768);
    ASSERT_GT(writer, 0);
    ::kill(writer, SIGSTOP);  // held while the edit reads the firmware
    const pid_t cli = Start({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", c.output}, out_ / "err");
    ASSERT_GT(cli, 0);
    // Its encoder runs once it has read the firmware: held there until the
    // writer has written more.
    const pid_t encoder = EncoderOf(cli);
    ASSERT_GT(encoder, 0);
    ::kill(encoder, SIGSTOP);
    const std::uintmax_t read = fs::file_size(firmware);
    ::kill(writer, SIGCONT);
    while (fs::file_size(firmware) == read && !Gone(writer)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(encoder, SIGCONT);
    EXPECT_EQ(WaitFor(cli), 1) << c.output;
    EXPECT_EQ(test::ReadFileBytes(out_ / "err").AsString(), "bootlume-cli: " + c.message + "\n");
    EXPECT_EQ(WaitFor(writer), 0);
    EXPECT_EQ(test::ReadFileBytes(firmware), whole) << c.output;
    EXPECT_FALSE(fs::exists(out_ / "edited.bin"));
    EXPECT_EQ(test::TemporariesOf(out_.Path(), "growing.bin"), "") << c.output;
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// Two in-place edits of one firmware, each of another still: the second waits
// for the first and starts from what it wrote, so both edits survive. (Each
// has a work area of its own, as two users' runs have: runs that share one
// take turns in it anyway, though not from reading to writing.)
TEST_F(Cli, TwoInPlaceEditsOfOneFirmwareTakeTurnsAndBothSurvive) {
  const std::string firmware = out_ / "fw.bin";
  fs::copy_file(demo_, firmware);
  const ByteBuffer before = test::ReadFileBytes(firmware);
  const std::vector<PictureSlot> slots = FindAllPictureSlots(before);
  ASSERT_EQ(slots.size(), 2u);
  const pid_t a = Start(
      {"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", firmware, "--slot", "1", "--keep-slot-length"},
      out_ / "a.err");
  ASSERT_GT(a, 0);
  const pid_t encoderA = EncoderOf(a);
  ASSERT_GT(encoderA, 0);
  ::kill(encoderA, SIGSTOP);  // the first edit holds the firmware from here on
  const test::TempDirectory otherRuntime;
  const pid_t b = Start(
      {"replace", firmware, test::DemoPicturePath("testcard.bmp"), "-o", firmware, "--slot", "2", "--keep-slot-length"},
      out_ / "b.err", "/dev/null", otherRuntime.Path().string());
  ASSERT_GT(b, 0);
  bool waiting = false;
  for (int i = 0; i < 2000 && !waiting && !Gone(b); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waiting = fs::exists(out_ / "b.err") && test::ReadFileBytes(out_ / "b.err").AsString() ==
                                                "bootlume-cli: waiting for another run that edits " + firmware + "\n";
  }
  EXPECT_TRUE(waiting) << test::ReadFileBytes(out_ / "b.err").AsString();
  ::kill(encoderA, SIGCONT);
  EXPECT_EQ(WaitFor(a), 0) << test::ReadFileBytes(out_ / "a.err").AsString();
  EXPECT_EQ(WaitFor(b), 0) << test::ReadFileBytes(out_ / "b.err").AsString();

  const ByteBuffer after = test::ReadFileBytes(firmware);
  ASSERT_EQ(FindAllPictureSlots(after), slots);  // kept whole, each
  for (const PictureSlot& slot : slots) {
    EXPECT_NE(ExtractPictureStream(after, slot), ExtractPictureStream(before, slot)) << "an edit was lost";
  }
  EXPECT_EQ(MiddleBytes(after, 1, slots[0].start - 1), MiddleBytes(before, 1, slots[0].start - 1));
  EXPECT_EQ(MiddleBytes(after, slots[0].end + 4, slots[1].start - slots[0].end - 4),
            MiddleBytes(before, slots[0].end + 4, slots[1].start - slots[0].end - 4));
  EXPECT_EQ(MiddleBytes(after, slots[1].end + 4, before.size()), MiddleBytes(before, slots[1].end + 4, before.size()));
  EXPECT_EQ(test::TemporariesOf(out_.Path(), "fw.bin"), "");
  EXPECT_FALSE(WorkAreaLeftBehind());
  EXPECT_FALSE(fs::exists(otherRuntime.Path() / "bootlume"));
}

constexpr uid_t kNobody = 65534;

// A normal user's in-place edit of a firmware they may not write is refused
// unless forced, though the folder would allow it; forced, the firmware
// stays read-only. As root the user is nobody, with a folder of its own.
TEST_F(Cli, AnInPlaceEditOfAReadOnlyFirmwareNeedsForce) {
  const bool root = ::geteuid() == 0;
  if (root && !test::HaveProgram("setpriv")) GTEST_SKIP() << "needs setpriv to run as a normal user";
  const fs::path home = out_.Path() / "home";
  fs::create_directories(home / "runtime");
  const std::string firmware = (home / "fw.bin").string(), picture = (home / "pic.bmp").string();
  fs::copy_file(demo_, firmware);
  fs::copy_file(test::DemoPicturePath("skyline.bmp"), picture);
  fs::permissions(home / "runtime", fs::perms::owner_all);
  std::vector<std::string> asUser;
  if (root) {
    for (const fs::path& path : {home, home / "runtime", fs::path(firmware), fs::path(picture)}) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(out_.Path(), fs::perms::owner_all | fs::perms::others_exec);
    asUser = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  fs::permissions(firmware, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const auto replace = [&](std::vector<std::string> extra) {
    std::vector<std::string> line = asUser;
    for (const std::string& argument : {test::BinaryDir() + "/bootlume-cli", std::string("replace"), firmware, picture,
                                        std::string("-o"), firmware}) {
      line.push_back(argument);
    }
    line.insert(line.end(), extra.begin(), extra.end());
    return test::RunProgram(line, {"XDG_RUNTIME_DIR=" + (home / "runtime").string()});
  };
  const ByteBuffer original = test::ReadFileBytes(firmware);

  const test::ProcessResult refused = replace({});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "bootlume-cli: " + firmware + " is read-only: give --force to replace it anyway\n");
  EXPECT_EQ(test::ReadFileBytes(firmware), original);

  const test::ProcessResult forced = replace({"--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  const ByteBuffer edited = test::ReadFileBytes(firmware);
  EXPECT_EQ(edited.size(), original.size());
  EXPECT_NE(edited, original);
  EXPECT_EQ(fs::status(firmware).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(test::NamesIn(home), (std::vector<std::string>{"fw.bin", "pic.bmp", "runtime"}));
}

TEST_F(Cli, RootsInPlaceEditOfAnotherUsersFirmwareKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root edits another user's file";
  const std::string firmware = out_ / "fw.bin";
  fs::copy_file(demo_, firmware);
  ASSERT_EQ(::chown(firmware.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(firmware.c_str(), 0640), 0);
  const test::ProcessResult result = Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", firmware});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(test::ReadFileBytes(firmware), test::ReadFileBytes(demo_));
  struct stat info {};
  ASSERT_EQ(::stat(firmware.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A work directory on a full disk: the tools cannot be written there, and
// the message names the folder and says why.
TEST_F(Cli, AFullWorkDirectoryIsNamedWithItsReason) {
  if (test::RunShell("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
  }
  constexpr std::uintmax_t kDisk = 256 << 10;  // holds a small picture, neither tool
  ASSERT_GT(fs::file_size(test::BinaryDir() + "/bootlume-encode"), kDisk);
  ASSERT_GT(fs::file_size(test::BinaryDir() + "/bootlume-decode"), kDisk);
  const std::string picture = out_ / "small.png";
  ASSERT_EQ(test::RunShell("convert -size 64x48 gradient:red-blue " + picture), 0);
  const std::string runtime = out_ / "full";
  fs::create_directory(runtime);
  const std::string folder = runtime + "/bootlume/";
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"replace " + demo_ + " " + picture + " -o " + (out_ / "x.bin"),
       "the encoder tool could not be written into the work directory " + folder + ": no space left on device"},
      {"extract " + demo_ + " -o " + (out_ / "x.jpg"),
       "the decoder tool could not be written into the work directory " + folder + ": no space left on device"},
  };
  for (const auto& c : cases) {
    const std::string line = "unshare -m sh -c 'mount -t tmpfs -o size=" + std::to_string(kDisk) + ",mode=0700 tmpfs " +
                             runtime + " && XDG_RUNTIME_DIR=" + runtime + " " + test::BinaryDir() + "/bootlume-cli " +
                             c.arguments + "' 2>" + (out_ / "err");
    EXPECT_EQ(test::RunShell(line), 1) << c.arguments;
    EXPECT_EQ(test::ReadFileBytes(out_ / "err").AsString(), "bootlume-cli: " + c.message + "\n") << c.arguments;
  }
  EXPECT_FALSE(fs::exists(out_ / "x.bin"));
  EXPECT_FALSE(fs::exists(out_ / "x.jpg"));
}

ByteBuffer Joined(std::initializer_list<ByteView> parts) {
  ByteBuffer joined;
  for (const ByteView part : parts) joined.Append(part);
  return joined;
}

// Picture planes the project's own decoder makes of a stream.
picture::Planes420 DecodeWithOurDecoder(const ByteBuffer& stream) {
  const decoder::DecodedPicture decoded = decoder::DecodeFirstPicture(stream, decoder::SurveyStream(stream));
  picture::Planes420 planes;
  if (!decoded.picture) return planes;
  auto copy = [](const decoder::Plane& plane, std::vector<std::uint8_t>& out) {
    for (int y = 0; y < plane.height; ++y) out.insert(out.end(), plane.Row(y), plane.Row(y) + plane.width);
  };
  planes.width = decoded.picture->y.width;
  planes.height = decoded.picture->y.height;
  copy(decoded.picture->y, planes.y);
  copy(decoded.picture->cb, planes.cb);
  copy(decoded.picture->cr, planes.cr);
  return planes;
}

// The stream facts that ffprobe reads, one "key=value" a line.
std::string Ffprobe(const std::string& stream) {
  return test::RunProgram({"ffprobe", "-v", "error", "-f", "mpegvideo", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,width,height,r_frame_rate,sample_aspect_ratio,display_aspect_ratio,"
                           "pix_fmt",
                           "-of", "default=noprint_wrappers=1", stream})
      .out;
}

// Stills that FFmpeg makes in the formats boot pictures come in, each inside
// an image with other bytes before and after it, replaced in their own
// format: the new still has the original's standard, size, frame rate,
// aspect, interlace and intra matrix (by ffprobe and by StreamInfo), decodes
// alike in both oracles and our decoder, fills its slot without spilling.
TEST_F(Cli, ReplaceLikeOriginalKeepsTheFormatOfEachStill) {
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe") || !test::HaveProgram("mpeg2dec")) {
    GTEST_SKIP() << "needs FFmpeg and mpeg2dec";
  }
  std::string matrix;
  for (int i = 0; i < 64; ++i) {
    if (i > 0) matrix += ',';
    matrix += std::to_string(8 + 2 * (i % 8) + 3 * (i / 8));
  }
  const struct {
    const char* name;
    std::string source;  // lavfi
    std::string codec;
  } cases[] = {
      {"mpeg2-1080i", "testsrc2=size=1920x1080:rate=25", "mpeg2video -flags +ilme+ildct -aspect 16:9 -q:v 4"},
      {"mpeg2-1080p30", "mandelbrot=size=1920x1080:rate=30", "mpeg2video -aspect 16:9 -q:v 6"},
      {"mpeg2-720p", "testsrc2=size=1280x720:rate=60000/1001", "mpeg2video -aspect 16:9 -q:v 4"},
      {"mpeg1-720p-matrix", "mandelbrot=size=1280x720:rate=25",
       "mpeg1video -aspect 16:9 -q:v 5 -intra_matrix " + matrix},
      {"mpeg2-ntsc", "testsrc2=size=720x480:rate=30000/1001", "mpeg2video -flags +ilme+ildct -aspect 4:3 -q:v 3"},
      {"mpeg1-sif", "testsrc2=size=352x288:rate=25", "mpeg1video -aspect 4:3 -q:v 3"},
  };
  // Firmware bytes around the still: none is zero, so no start code can form.
  auto firmwareBytes = [](int count, int seed) {
    ByteBuffer bytes;
    for (int i = 0; i < count; ++i) bytes.Append(ByteBuffer{static_cast<std::uint8_t>(1 + (i * 37 + seed) % 255)});
    return bytes;
  };
  const ByteBuffer before = firmwareBytes(4096, 11), after = firmwareBytes(3000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = out_ / (std::string(c.name) + ".m2v");
    ASSERT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -f lavfi -i " + c.source + " -frames:v 1 -c:v " + c.codec +
                             " -f rawvideo " + original),
              0);
    // FFmpeg ends its stills without an end code, as HD receivers' stills
    // come; the image has one right behind, as a slot needs.
    ByteBuffer stream = test::ReadFileBytes(original);
    if (FindBytes(stream, ByteBuffer{0, 0, 1, 0xB7}) != BufferLength(stream) - 3) {
      stream = Joined({stream, ByteBuffer{0, 0, 1, 0xB7}});
    }
    const ByteBuffer image = Joined({before, stream, after});
    const std::string firmware = out_ / (std::string(c.name) + ".bin");
    test::WriteFileBytes(firmware, image);
    const PictureSlot slot = FindPictureSlot(image);
    const StreamInfo old = ReadStreamInfo(stream);

    const test::ProcessResult info = Run({"info", firmware});
    const auto said = info.out.find("replace --like-original makes: ");
    ASSERT_NE(said, std::string::npos) << info.out;
    const std::string promised = info.out.substr(said, info.out.find('\n', said) - said);

    const std::string output = out_ / (std::string(c.name) + ".new");
    const test::ProcessResult run =
        Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "--like-original", "-o", output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("new picture " + std::to_string(old.width) + "x" + std::to_string(old.height) + ", "),
              std::string::npos)
        << run.out;
    double reported = 0;
    const auto db = run.out.find(" dB against your picture");
    ASSERT_NE(db, std::string::npos) << run.out;
    reported = std::stod(run.out.substr(run.out.rfind(' ', db - 1) + 1));
    EXPECT_GT(reported, 25.0);

    const ByteBuffer written = test::ReadFileBytes(output);
    ASSERT_EQ(written.size(), image.size());
    EXPECT_EQ(MiddleBytes(written, 1, slot.start - 1), before);
    EXPECT_EQ(MiddleBytes(written, slot.end + 4, image.size()), after);
    const PictureSlot newSlot = FindPictureSlot(written);
    ASSERT_EQ(newSlot.start, slot.start);
    ASSERT_LE(newSlot.length, slot.length);
    const ByteBuffer newStream = ExtractPictureStream(written, newSlot);
    test::WriteFileBytes(out_ / "new.m2v", newStream);

    const StreamInfo made = ReadStreamInfo(newStream);
    EXPECT_EQ(made.format, old.format);
    EXPECT_EQ(made.width, old.width);
    EXPECT_EQ(made.height, old.height);
    EXPECT_EQ(made.frameRateCode, old.frameRateCode);
    EXPECT_EQ(made.aspectRatioCode, old.aspectRatioCode);
    EXPECT_EQ(made.progressive, old.progressive);
    EXPECT_EQ(made.intraMatrix, old.intraMatrix);
    const std::string probed = Ffprobe(original);
    EXPECT_NE(probed.find("width=" + std::to_string(old.width)), std::string::npos) << probed;
    EXPECT_EQ(Ffprobe(out_ / "new.m2v"), probed);
    // What info promised is what a replacement of the new still would keep.
    const test::ProcessResult again = Run({"info", output});
    EXPECT_NE(again.out.find(promised), std::string::npos) << again.out;

    const picture::Planes420 ours = DecodeWithOurDecoder(newStream);
    ASSERT_EQ(ours.width, old.width);
    const test::Decoded ffmpeg = test::DecodeWithFfmpeg(out_ / "new.m2v", old.width, old.height);
    const test::Decoded libmpeg2 = test::DecodeWithLibmpeg2(out_ / "new.m2v", old.width, old.height);
    ASSERT_TRUE(ffmpeg.ok) << ffmpeg.messages;
    ASSERT_TRUE(libmpeg2.ok) << libmpeg2.messages;
    EXPECT_GE(test::WorstPlanePsnr(ffmpeg.planes, ours), 50.0);
    EXPECT_GE(test::WorstPlanePsnr(libmpeg2.planes, ours), 50.0);
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// A still whose format the encoder cannot make is refused by name, and
// nothing is written; the window's format still works there.
TEST_F(Cli, ReplaceLikeOriginalRefusesAFormatItCannotMake) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "needs FFmpeg";
  const std::string original = out_ / "422.m2v";
  ASSERT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 1 "
                           "-c:v mpeg2video -pix_fmt yuv422p -f rawvideo " +
                           original),
            0);
  const std::string firmware = out_ / "422.bin";
  test::WriteFileBytes(firmware, Joined({test::ReadFileBytes(original), ByteBuffer{0, 0, 1, 0xB7}}));
  EXPECT_NE(Run({"info", firmware}).out.find("replace --like-original cannot be used: the boot picture is 4:2:2"),
            std::string::npos);
  const test::ProcessResult refused =
      Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "--like-original", "-o", out_ / "x.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot make the new picture like the original: the boot picture is 4:2:2"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(out_ / "x.bin"));
  EXPECT_EQ(Run({"replace", firmware, test::DemoPicturePath("skyline.bmp"), "-o", out_ / "x.bin"}).status, 0);
}

ByteBuffer Repeated(Byte value, std::int32_t count) {
  ByteBuffer bytes;
  bytes.AppendRepeated(value, count);
  return bytes;
}

// Stills as receivers ship them, made here: by FFmpeg (no end code) and by
// our encoder (its end code cut off), bare or padded, in a video packet of
// open length, in a program stream; and the checks of what bootlume-cli
// does with them.
class Stills : public Cli {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("mpeg2dec")) GTEST_SKIP() << "needs FFmpeg and mpeg2dec";
  }
  // The elementary stream FFmpeg makes of a test source with `codec`.
  ByteBuffer Ffmpeg(const std::string& size, const std::string& codec, const std::string& format = "rawvideo") {
    const std::string file = out_ / "ffmpeg.out";
    EXPECT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -f lavfi -i mandelbrot=size=" + size +
                             ":rate=25 -frames:v 1 -c:v " + codec + " -f " + format + " " + file),
              0);
    return test::ReadFileBytes(file);
  }
  // Our encoder's still of the test card, its end code cut off.
  ByteBuffer Ours(const std::vector<std::string>& options, int budget) {
    std::vector<std::string> arguments = {test::BinaryDir() + "/bootlume-encode",
                                          "-p",
                                          "-f",
                                          test::DemoPicturePath("testcard.bmp"),
                                          "-o",
                                          out_ / "ours.m2v",
                                          "-s",
                                          std::to_string(budget)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    EXPECT_EQ(test::RunProgram(arguments).status, 0);
    const ByteBuffer stream = test::ReadFileBytes(out_ / "ours.m2v");
    return MiddleBytes(stream, 1, stream.size() - 4);
  }
  // The video FFmpeg's demultiplexer reads from `file`.
  ByteBuffer Demultiplexed(const std::string& file) {
    EXPECT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -i " + file + " -map 0:v -c copy -f rawvideo " +
                             (out_ / "demuxed.m2v")),
              0);
    return test::ReadFileBytes(out_ / "demuxed.m2v");
  }
  // `stream` decoded cleanly by FFmpeg and libmpeg2, alike; FFmpeg's planes.
  picture::Planes420 DecodedCleanly(ByteView stream) {
    const std::string file = out_ / "decoded.m2v";
    test::WriteFileBytes(file, stream);
    const StreamInfo info = ReadStreamInfo(stream);
    const test::Decoded ffmpeg = test::DecodeWithFfmpeg(file, info.width, info.height);
    const test::Decoded libmpeg2 = test::DecodeWithLibmpeg2(file, info.width, info.height);
    EXPECT_TRUE(ffmpeg.ok && libmpeg2.ok) << ffmpeg.messages << libmpeg2.messages;
    // What the decoder said; the demultiplexer's guess at a duration is no complaint.
    std::istringstream lines(ffmpeg.messages);
    std::string complaints;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("[mpegvideo @") == std::string::npos) complaints += line + "\n";
    }
    EXPECT_EQ(complaints, "");
    EXPECT_GE(test::WorstPlanePsnr(ffmpeg.planes, libmpeg2.planes), 50.0);
    return ffmpeg.planes;
  }
  // PSNR of `stream`'s picture (by FFmpeg) against the chosen picture at its size.
  double PsnrAgainstChosen(ByteView stream) {
    test::WriteFileBytes(out_ / "new.m2v", stream);
    const StreamInfo info = ReadStreamInfo(stream);
    const std::string size = std::to_string(info.width) + "x" + std::to_string(info.height);
    EXPECT_EQ(test::RunShell("convert " + test::DemoPicturePath("skyline.bmp") + " -resize '" + size + "!' " +
                             (out_ / "chosen.png") + " && ffmpeg -v error -nostdin -y -f mpegvideo -i " +
                             (out_ / "new.m2v") + " -frames:v 1 " + (out_ / "new.png")),
              0);
    return test::PicturePsnr(out_ / "new.png", out_ / "chosen.png");
  }
};

TEST_F(Stills, EveryKindOfStillOpensPreviewsAndIsReplacedLikeTheOriginal) {
  const ByteBuffer pes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
  const struct {
    const char* name;
    ByteBuffer stream;         // the still itself
    ByteBuffer before, after;  // in the file around it
    ByteBuffer program;        // or the file: a program stream that carries it
    const char* said;          // by info
  } cases[] = {
      {"FFmpeg MPEG-2 HD",
       Ffmpeg("1280x720", "mpeg2video -q:v 4 -aspect 16:9"),
       {},
       {},
       {},
       "no end code: a still file"},
      {"FFmpeg MPEG-1 SD after zero padding",
       Ffmpeg("352x288", "mpeg1video -q:v 3"),
       Repeated(0x00, 32),
       {},
       {},
       "no end code: a still file"},
      {"ours MPEG-2 SD without its end code, FF before and after",
       Ours({}, 40000),
       Repeated(0xFF, 100),
       Repeated(0xFF, 2000),
       {},
       "no end code: a still file"},
      {"ours MPEG-1 HD without its end code, zeros after",
       Ours({"--mpeg1", "--size", "1280x720"}, 60000),
       {},
       Repeated(0x00, 500),
       {},
       "no end code: a still file"},
      {"FFmpeg MPEG-2 SD in a video packet of open length",
       Ffmpeg("720x576", "mpeg2video -q:v 3 -aspect 4:3"),
       pes,
       {},
       {},
       "no end code: a still file"},
      {"FFmpeg MPEG-2 SD in an MPEG-1 system stream",
       {},
       {},
       {},
       Ffmpeg("720x576", "mpeg2video -q:v 3", "mpeg"),
       "video packets (stream E0) of"},
      {"FFmpeg MPEG-2 SD in a DVD program stream",
       {},
       {},
       {},
       test::ReadFileBytes(test::FixtureStillPath("mpeg2-720x576.vob")),
       "video packets (stream E0) of"},
  };
  for (const auto& original : cases) {
    SCOPED_TRACE(original.name);
    const bool inPackets = !original.program.empty();
    const ByteBuffer file = inPackets ? original.program : Joined({original.before, original.stream, original.after});
    const std::string path = out_ / "still.mpg";  // as .mvi FFmpeg would take it for another format
    test::WriteFileBytes(path, file);
    const ByteBuffer stream = inPackets ? Demultiplexed(path) : original.stream;
    // Zeros after the still are stuffing, FF is fill.
    const bool zerosAfter = std::all_of(original.after.begin(), original.after.end(), [](Byte b) { return b == 0; });

    const test::ProcessResult info = Run({"info", path});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find(original.said), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("holds 1 picture and 1 sequence header"), std::string::npos) << info.out;

    // The preview: the picture FFmpeg sees in the still.
    test::WriteFileBytes(out_ / "stream.m2v", stream);
    ASSERT_EQ(test::RunShell("ffmpeg -v error -nostdin -y -f mpegvideo -i " + (out_ / "stream.m2v") +
                             " -frames:v 1 -s 720x480 -sws_flags bicubic " + (out_ / "reference.png")),
              0);
    ASSERT_EQ(Run({"extract", path, "-o", out_ / "preview.jpg"}).status, 0);
    EXPECT_GT(test::PicturePsnr(out_ / "preview.jpg", out_ / "reference.png"), 30);
    // The raw stream: the still and an end code.
    ASSERT_EQ(Run({"extract", path, "--raw", "-o", out_ / "raw.m2v"}).status, 0);
    EXPECT_EQ(test::ReadFileBytes(out_ / "raw.m2v"), Joined({stream, zerosAfter ? ByteView(original.after) : ByteView(),
                                                             ByteBuffer(mpeg::kSequenceEndBytes)}));
    DecodedCleanly(test::ReadFileBytes(out_ / "raw.m2v"));

    // Replaced in its own format, within the file's length.
    const test::ProcessResult replaced =
        Run({"replace", path, test::DemoPicturePath("skyline.bmp"), "--like-original", "-o", out_ / "new.mpg"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    const ByteBuffer written = test::ReadFileBytes(out_ / "new.mpg");
    EXPECT_EQ(written.size(), file.size());
    ASSERT_EQ(Run({"extract", out_ / "new.mpg", "--raw", "-o", out_ / "new-raw.m2v"}).status, 0);
    const ByteBuffer made = test::ReadFileBytes(out_ / "new-raw.m2v");
    const StreamInfo old = ReadStreamInfo(stream), now = ReadStreamInfo(made);
    EXPECT_EQ(std::tie(now.format, now.width, now.height, now.aspectRatioCode),
              std::tie(old.format, old.width, old.height, old.aspectRatioCode));
    DecodedCleanly(made);
    EXPECT_GT(PsnrAgainstChosen(made), 28);
    if (inPackets) {
      // In the same packets: FFmpeg reads the new video from the new file.
      EXPECT_EQ(Demultiplexed(out_ / "new.mpg"), made);
    } else {
      // Every byte before the still stays; FF fills the rest of the file.
      const PictureSlot slot = FindPictureSlot(file);
      EXPECT_EQ(MiddleBytes(written, 1, slot.start - 1), MiddleBytes(file, 1, slot.start - 1));
      EXPECT_EQ(MiddleBytes(written, slot.start, made.size()), made);
      EXPECT_EQ(MiddleBytes(written, slot.start + made.size(), file.size()),
                Repeated(0xFF, file.size() - slot.start + 1 - made.size()));
    }
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// Inside an image, what follows a still without an end code belongs to the
// image: info and extract work, replace needs --force and then keeps every
// byte outside the picture.
TEST_F(Stills, AStillWithoutAnEndCodeInsideAnImageIsReplacedOnlyWhenForced) {
  const ByteBuffer still = Ffmpeg("720x576", "mpeg2video -q:v 3");
  ByteBuffer filler;
  for (int i = 0; i < 5000; ++i) filler.AppendRepeated(static_cast<Byte>(1 + (i * 37) % 255), 1);
  const ByteBuffer image = Joined({filler, still, Repeated(0xFF, 40), filler});
  const std::string firmware = out_ / "fw.bin";
  test::WriteFileBytes(firmware, image);

  const test::ProcessResult info = Run({"info", firmware});
  EXPECT_NE(info.out.find("boot picture: offset 5000 (0x1388), " + std::to_string(still.size()) +
                          " bytes, no end code: inside a larger image"),
            std::string::npos)
      << info.out;
  const test::ProcessResult json = Run({"info", firmware, "--json"});
  EXPECT_NE(json.out.find("\"slot\": {\"offset\": 5000, \"length\": " + std::to_string(still.size()) +
                          ", \"end_code_offset\": null},\n  \"slot_ends_with\": \"picture data\""),
            std::string::npos)
      << json.out;
  ASSERT_EQ(Run({"extract", firmware, "--raw", "-o", out_ / "raw.m2v"}).status, 0);
  EXPECT_EQ(test::ReadFileBytes(out_ / "raw.m2v"), Joined({still, ByteBuffer(mpeg::kSequenceEndBytes)}));

  const std::string picture = test::DemoPicturePath("skyline.bmp");
  const test::ProcessResult refused = Run({"replace", firmware, picture, "-o", out_ / "out.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("has no end code and lies inside a larger image: its picture's data ends at offset " +
                             std::to_string(5000 + still.size()) + ", and the bytes after it belong to the image"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_FALSE(fs::exists(out_ / "out.bin"));

  const test::ProcessResult forced = Run({"replace", firmware, picture, "-o", out_ / "out.bin", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  const ByteBuffer written = test::ReadFileBytes(out_ / "out.bin");
  ASSERT_EQ(written.size(), image.size());
  EXPECT_EQ(MiddleBytes(written, 1, 5000), filler);
  EXPECT_EQ(MiddleBytes(written, 5001 + still.size(), image.size()),
            MiddleBytes(image, 5001 + still.size(), image.size()));
  const PictureSlot slot = FindPictureSlot(written);
  EXPECT_TRUE(slot.HasEndCode());
  EXPECT_LE(slot.length, still.size());
  DecodedCleanly(ExtractPictureStream(written, slot));
}

// --budget: a still file becomes the new still at any length, nothing after
// its end code; a firmware image's slot gives at most its own length.
TEST_F(Stills, ABudgetRewritesAStillFileAndStaysWithinAFirmwaresSlot) {
  const ByteBuffer small = Ours({}, 12000);  // without its end code
  const std::string stillFile = out_ / "small.mvi";
  test::WriteFileBytes(stillFile, Joined({Repeated(0x00, 8), small, Repeated(0xFF, 64)}));
  const std::string firmware = out_ / "small.bin";
  test::WriteFileBytes(firmware, test::SmallSlotFirmware(test::DemoPicturePath("testcard.bmp"), 12000, out_ / "s.m2v"));
  const ByteBuffer firmwareBytes = test::ReadFileBytes(firmware);
  const PictureSlot firmwareSlot = FindPictureSlot(firmwareBytes);
  const std::string picture = test::DemoPicturePath("skyline.bmp");
  const struct {
    const char* what;
    std::string input;
    std::string budget;
    bool stillFile;
    std::int32_t limit;  // of the new picture
    bool note;           // that the slot holds fewer bytes
  } cases[] = {
      {"still file, above its slot", stillFile, "40000", true, 40000, false},
      {"still file, below its slot", stillFile, "9000", true, 9000, false},
      {"still file, 100 MB", stillFile, "100000000", true, 100000000, false},
      {"firmware, above its slot", firmware, "40000", false, firmwareSlot.length, true},
      {"firmware, 100 MB", firmware, "100000000", false, firmwareSlot.length, true},
      {"firmware, below its slot", firmware, "9000", false, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteBuffer input = test::ReadFileBytes(c.input);
    const test::ProcessResult run = Run({"replace", c.input, picture, "--budget", c.budget, "-o", out_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string note = "note: the slot holds " + std::to_string(firmwareSlot.length) + " bytes";
    EXPECT_EQ(run.err.find(note) != std::string::npos, c.note) << run.err;
    const ByteBuffer written = test::ReadFileBytes(out_ / "out");
    const PictureSlot slot = FindPictureSlot(written);
    ASSERT_TRUE(slot.HasEndCode());
    EXPECT_LE(slot.length, c.limit);
    if (c.stillFile) {
      // The padding before stays; nothing follows the new end code.
      EXPECT_EQ(written, Joined({Repeated(0x00, 8), ExtractPictureStream(written, slot)}));
      EXPECT_NE(run.out.find("the still file is now " + std::to_string(written.size()) + " bytes"), std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(written.size(), input.size());
      EXPECT_EQ(MiddleBytes(written, 1, slot.start - 1), MiddleBytes(input, 1, slot.start - 1));
      EXPECT_EQ(MiddleBytes(written, firmwareSlot.start + firmwareSlot.length, input.size()),
                MiddleBytes(input, firmwareSlot.start + firmwareSlot.length, input.size()));
    }
    DecodedCleanly(ExtractPictureStream(written, slot));
  }
  // Above its old slot, the still file grew.
  ASSERT_EQ(Run({"replace", stillFile, picture, "--budget", "40000", "-o", out_ / "out"}).status, 0);
  EXPECT_GT(FindPictureSlot(test::ReadFileBytes(out_ / "out")).length, small.size());

  // Edited in place.
  const test::ProcessResult inPlace = Run({"replace", stillFile, picture, "--budget", "30000", "-o", stillFile});
  ASSERT_EQ(inPlace.status, 0) << inPlace.err;
  const ByteBuffer edited = test::ReadFileBytes(stillFile);
  EXPECT_EQ(MiddleBytes(edited, edited.size() - 3, 4), ByteBuffer(mpeg::kSequenceEndBytes));
  EXPECT_LE(edited.size(), 8 + 30000);

  // What cannot be.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } refused[] = {
      {{"replace", stillFile, picture, "--budget", "0"}, 2, "--budget takes a number of bytes from 1 to 2147483647"},
      {{"replace", stillFile, picture, "--budget", "-5"}, 2, "--budget takes a number of bytes"},
      {{"replace", stillFile, picture, "--budget", "12kB"}, 2, "--budget takes a number of bytes"},
      {{"replace", stillFile, picture, "--budget", "3000000000"}, 2, "--budget takes a number of bytes"},
      {{"replace", stillFile, picture, "--budget"}, 2, "--budget needs a value"},
      {{"info", stillFile, "--budget", "5"}, 2, "unknown option"},
      {{"replace", stillFile, picture, "--budget", "1", "-o", out_ / "x"},
       1,
       "no picture stream of " + picture + " within 1 bytes"},
      {{"replace", stillFile, picture, "--budget", "9000", "--keep-slot-length", "-o", out_ / "x"},
       1,
       "give one of them"},
  };
  for (const auto& c : refused) {
    const test::ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(out_ / "x"));
  EXPECT_EQ(test::ReadFileBytes(stillFile), edited);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// Files that lie about being one still.
TEST_F(Stills, StillFilesOfTwoStillsOrOnlyAHeaderAreToldApart) {
  const ByteBuffer still = Ffmpeg("352x288", "mpeg2video -q:v 3");
  const std::string picture = test::DemoPicturePath("skyline.bmp");
  // Two stills without end codes: one slot of two pictures.
  test::WriteFileBytes(out_ / "two.mvi", Joined({still, still}));
  const test::ProcessResult twoInfo = Run({"info", out_ / "two.mvi"});
  EXPECT_NE(twoInfo.out.find("holds 2 pictures and 2 sequence headers"), std::string::npos) << twoInfo.out;
  const test::ProcessResult twoRefused = Run({"replace", out_ / "two.mvi", picture, "-o", out_ / "x"});
  EXPECT_EQ(twoRefused.status, 1);
  EXPECT_NE(twoRefused.err.find("is not one picture: it holds 2 pictures"), std::string::npos) << twoRefused.err;
  EXPECT_FALSE(fs::exists(out_ / "x"));
  // The first closed by an end code: two stills, the first replaced alone.
  const ByteBuffer closed = Joined({still, ByteBuffer(mpeg::kSequenceEndBytes), still});
  test::WriteFileBytes(out_ / "closed.mvi", closed);
  const test::ProcessResult closedInfo = Run({"info", out_ / "closed.mvi"});
  EXPECT_NE(closedInfo.out.find("still 2: offset " + std::to_string(still.size() + 4)), std::string::npos)
      << closedInfo.out;
  ASSERT_EQ(Run({"replace", out_ / "closed.mvi", picture, "--like-original", "-o", out_ / "x"}).status, 0);
  const ByteBuffer written = test::ReadFileBytes(out_ / "x");
  EXPECT_EQ(MiddleBytes(written, still.size() + 5, still.size()), still);
  DecodedCleanly(ExtractPictureStream(written, FindPictureSlot(written)));
  // Only a sequence header: no picture to show or replace.
  test::WriteFileBytes(out_ / "header.mvi", MiddleBytes(still, 1, 12));
  EXPECT_NE(Run({"info", out_ / "header.mvi"}).out.find("no boot picture"), std::string::npos);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"extract", out_ / "header.mvi", "-o", out_ / "y.jpg"},
        std::vector<std::string>{"replace", out_ / "header.mvi", picture, "-o", out_ / "y.bin", "--force"}}) {
    const test::ProcessResult result = Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("holds no boot picture"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(out_ / "y.jpg"));
  EXPECT_FALSE(fs::exists(out_ / "y.bin"));
}

// What info says of a still's stuffing, of an aspect code that contradicts
// the size, and of a still file larger than some receivers show.
TEST_F(Stills, InfoReportsStuffingAndWarnsOfWhatReceiversMayNotShow) {
  const ByteBuffer still = Ours({}, 20000);
  test::WriteFileBytes(out_ / "stuffed.mvi",
                       Joined({still, Repeated(0x00, 7000), ByteBuffer(mpeg::kSequenceEndBytes)}));
  const std::int32_t length = still.size() + 7004;
  const test::ProcessResult stuffed = Run({"info", out_ / "stuffed.mvi"});
  EXPECT_NE(stuffed.out.find("  7000 bytes (" + std::to_string(static_cast<int>(700000.0 / length + 0.5)) +
                             "% of the slot) of zero stuffing before the end code, part of the budget\n"),
            std::string::npos)
      << stuffed.out;
  EXPECT_EQ(stuffed.out.find("warning:"), std::string::npos) << stuffed.out;
  const test::ProcessResult stuffedJson = Run({"info", out_ / "stuffed.mvi", "--json"});
  EXPECT_NE(stuffedJson.out.find("\"end_stuffing\": 7000,"), std::string::npos) << stuffedJson.out;
  EXPECT_NE(stuffedJson.out.find("\"still_file\": true,\n  \"warnings\": [],"), std::string::npos) << stuffedJson.out;

  // 1920x1080 flagged 4:3, and larger than 192 KiB.
  test::WriteFileBytes(out_ / "wrong.mvi", Ffmpeg("1920x1080", "mpeg2video -q:v 1 -qmin 1 -aspect 4:3"));
  ASSERT_GT(test::ReadFileBytes(out_ / "wrong.mvi").size(), 192 * 1024);
  const test::ProcessResult wrong = Run({"info", out_ / "wrong.mvi"});
  EXPECT_NE(wrong.out.find("  warning: the aspect code says 4:3, but a 1920x1080 picture has square pels and is 16:9"),
            std::string::npos)
      << wrong.out;
  EXPECT_NE(
      wrong.out.find("  warning: the still file is " + std::to_string(test::ReadFileBytes(out_ / "wrong.mvi").size()) +
                     " bytes, more than 192 KiB (196608 bytes): some receivers show no larger still (replace "
                     "--budget makes it smaller)"),
      std::string::npos)
      << wrong.out;
  const test::ProcessResult wrongJson = Run({"info", out_ / "wrong.mvi", "--json"});
  EXPECT_NE(wrongJson.out.find("\"warnings\": [\"the aspect code says 4:3"), std::string::npos) << wrongJson.out;
  for (const test::ProcessResult* json : {&stuffedJson, &wrongJson}) {
    test::WriteFileBytes(out_ / "info.json", ByteBuffer::FromString(json->out));
    EXPECT_EQ(test::RunShell("python3 -m json.tool " + (out_ / "info.json") + " >/dev/null"), 0);
  }
  // A firmware image of that size is no still file.
  test::WriteFileBytes(out_ / "fw.bin", Joined({Repeated(0x5A, 100), test::ReadFileBytes(out_ / "wrong.mvi"),
                                                ByteBuffer(mpeg::kSequenceEndBytes)}));
  EXPECT_EQ(Run({"info", out_ / "fw.bin"}).out.find("192 KiB"), std::string::npos);
}

// The fixtures and every still of $BOOTLUME_REAL_STILLS open, show their
// picture and are replaced in their own format.
// New stills: a still file made of a picture.
class NewStills : public Stills {
 protected:
  // ffprobe's "key=value" lines of the stream's facts.
  std::string Probe(const std::string& file) {
    return test::RunProgram({"ffprobe", "-v", "error", "-f", "mpegvideo", "-show_entries",
                             "stream=codec_name,profile,level,width,height,r_frame_rate,display_aspect_ratio,"
                             "field_order",
                             "-of", "default=nw=1", file})
        .out;
  }
  // RGB PSNR of the stream's picture (by FFmpeg) against a reference made by
  // ImageMagick's `operators` on `picture`.
  double PsnrAgainst(const std::string& stream, const std::string& picture, const std::string& operators) {
    EXPECT_EQ(test::RunShell("convert " + picture + " " + operators + " -depth 8 PNG24:" + (out_ / "reference.png") +
                             " && ffmpeg -v error -nostdin -y -f mpegvideo -i " + stream + " -frames:v 1 " +
                             (out_ / "decoded.png")),
              0);
    return test::PicturePsnr(out_ / "decoded.png", out_ / "reference.png");
  }
};

// Each format a new still comes in: what ffprobe reads, a clean picture in
// FFmpeg and libmpeg2 alike, within the budget, with the end code last.
TEST_F(NewStills, EachFormatIsACleanStillWithinItsBudget) {
  const std::string picture = test::DemoPicturePath("skyline.bmp");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::int32_t budget;  // the default's when not given
    int width, height;
    std::vector<std::string> probed;
  } cases[] = {
      {"default: 720p MPEG-2",
       {},
       150000,
       1280,
       720,
       {"codec_name=mpeg2video", "profile=Main", "level=6", "r_frame_rate=25/1", "display_aspect_ratio=16:9",
        "field_order=progressive"}},
      {"PAL as the window makes it",
       {"--size", "720x576", "--budget", "60000"},
       60000,
       720,
       576,
       {"codec_name=mpeg2video", "profile=Main", "level=8", "r_frame_rate=25/1", "display_aspect_ratio=4:3",
        "field_order=progressive"}},
      {"MPEG-1",
       {"--mpeg1"},
       150000,
       1280,
       720,
       {"codec_name=mpeg1video", "r_frame_rate=25/1", "display_aspect_ratio=16:9"}},
      {"interlaced 1080",
       {"--size", "1920x1080", "--interlaced", "--budget", "180000"},
       180000,
       1920,
       1080,
       {"codec_name=mpeg2video", "profile=Main", "level=4", "r_frame_rate=25/1", "display_aspect_ratio=16:9",
        "field_order=tt"}},
      {"NTSC at 29.97",
       {"--size", "720x480", "--frame-rate", "30000/1001", "--budget", "50000"},
       50000,
       720,
       480,
       {"codec_name=mpeg2video", "level=8", "r_frame_rate=30000/1001", "display_aspect_ratio=4:3"}},
      {"720p at 59.94", {"--frame-rate", "59.94"}, 150000, 1280, 720, {"level=4", "r_frame_rate=60000/1001"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = out_ / "开机 画面.m2v";  // a name with blanks and Chinese, as users give
    std::vector<std::string> arguments = {"new", picture, "-o", output};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const test::ProcessResult run = Run(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("wrote " + output + ": new still " + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + ", "),
              std::string::npos)
        << run.out;
    const ByteBuffer stream = test::ReadFileBytes(output);
    EXPECT_LE(stream.size(), c.budget);
    EXPECT_GE(stream.size(), c.budget * 9 / 10) << "the budget should be used";
    EXPECT_EQ(FindBytes(stream, mpeg::kSequenceHeaderBytes), 1);
    EXPECT_EQ(FindBytes(stream, mpeg::kSequenceEndBytes), stream.size() - 3);
    const std::string probed = Probe(output);
    for (const std::string& line : c.probed) EXPECT_NE(probed.find(line + "\n"), std::string::npos) << line << probed;
    EXPECT_NE(probed.find(std::string("width=") + std::to_string(c.width) + "\n"), std::string::npos) << probed;
    EXPECT_NE(probed.find(std::string("height=") + std::to_string(c.height) + "\n"), std::string::npos) << probed;
    DecodedCleanly(stream);
    EXPECT_GT(PsnrAgainstChosen(stream), 30.0);
  }
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// Older set-top boxes and loaders that decode only MPEG-1 expect nothing but
// a group-of-pictures header between the sequence header and the picture.
TEST_F(NewStills, AnMpeg1StillHasOnlyAGroupHeaderBeforeItsPicture) {
  const std::string output = out_ / "mpeg1.mpg";
  ASSERT_EQ(Run({"new", test::DemoPicturePath("testcard.bmp"), "-o", output, "--mpeg1", "--size", "352x288", "--budget",
                 "20000"})
                .status,
            0);
  const ByteBuffer stream = test::ReadFileBytes(output);
  std::vector<Byte> codes;  // of every start code, in order
  for (std::int32_t i = 0; i + 3 < stream.size(); ++i) {
    const Byte* at = stream.data() + i;
    if (at[0] == 0 && at[1] == 0 && at[2] == 1) codes.push_back(at[3]);
  }
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(std::vector<Byte>(codes.begin(), codes.begin() + 3), (std::vector<Byte>{0xB3, 0xB8, 0x00}));
  EXPECT_EQ(codes.back(), 0xB7);
  EXPECT_EQ(std::count_if(codes.begin(), codes.end(), [](Byte code) { return code > 0xAF; }), 3)
      << "only the sequence header, the group header and the end code besides the picture and its slices";
  DecodedCleanly(stream);
}

// --fit for new and replace: where the bars fall, by PSNR against
// ImageMagick's fit (in square pixels, squeezed to PAL's where they are not).
TEST_F(NewStills, FitPadsAndCropsTheNewPicture) {
  // The 720x576 test card is 5:4 in square pixels: padded into 16:9 it takes
  // 900 of 1280 columns.
  const std::string card = test::DemoPicturePath("testcard.bmp");
  ASSERT_EQ(Run({"new", card, "-o", out_ / "pad.m2v", "--fit", "pad"}).status, 0);
  const std::string padded = "-resize 1280x720 -background black -gravity center -extent 1280x720";
  EXPECT_GT(PsnrAgainst(out_ / "pad.m2v", card, padded), 30.0);
  EXPECT_LT(PsnrAgainst(out_ / "pad.m2v", card, "-resize '1280x720!'"), 20.0);

  // The 16:9 skyline cut to PAL's 4:3 (768x576 in square pixels).
  const std::string skyline = test::DemoPicturePath("skyline.bmp");
  const test::ProcessResult replaced = Run({"replace", demo_, skyline, "--fit", "crop", "-o", out_ / "crop.bin"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_NE(replaced.out.find("your picture cut to fill the frame"), std::string::npos) << replaced.out;
  ASSERT_EQ(Run({"extract", out_ / "crop.bin", "--raw", "-o", out_ / "crop.m2v"}).status, 0);
  const std::string cropped = "-resize '768x576^' -gravity center -extent 768x576 -resize '720x576!'";
  EXPECT_GT(PsnrAgainst(out_ / "crop.m2v", skyline, cropped), 30.0);
  EXPECT_LT(PsnrAgainst(out_ / "crop.m2v", skyline, "-resize '720x576!'"), 25.0);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

// What a user may get wrong: each refused with one clear line, nothing
// written, the picture untouched.
TEST_F(NewStills, RefusesBadValuesAndHostileFilesAndWritesNothing) {
  const std::string picture = out_ / "my picture";  // a BMP, by its bytes alone
  fs::copy_file(test::DemoPicturePath("skyline.bmp"), picture);
  const ByteBuffer pictureBytes = test::ReadFileBytes(picture);
  test::WriteFileBytes(out_ / "text.jpg", ByteBuffer::FromString("not a picture at all"));
  const std::string x = out_ / "x.m2v";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  } refused[] = {
      {{"new", picture, "-o", x, "--budget", "0"}, 2, "--budget takes a number of bytes from 1"},
      {{"new", picture, "-o", x, "--budget", "1"}, 1, "no picture stream of " + picture + " within 1 bytes as MPEG-2"},
      {{"new", picture, "-o", picture}, 1, "is the picture " + picture + " itself"},
      {{"new", picture, "-o", out_ / "x.png"}, 2, "new writes the MPEG stream, not a picture"},
      {{"new", out_ / "text.jpg", "-o", x}, 1, (out_ / "text.jpg") + " is not a picture Bootlume can read"},
      {{"new", out_ / "missing.jpg", "-o", x}, 1, std::string("cannot read the picture ") + (out_ / "missing.jpg")},
      {{"new", picture, "-o", x, "--size", "0x0"}, 2, "the size 0x0 is beyond what the encoder makes"},
      {{"new", picture, "-o", x, "--size", "1921x1081"}, 2, "the size 1921x1081 is beyond"},
      {{"new", picture, "-o", x, "--size", "15x15"}, 2, "the size 15x15 is beyond"},
      {{"new", picture, "-o", x, "--size", "1280"}, 2, "--size takes WIDTHxHEIGHT"},
      {{"new", picture, "-o", x, "--size", "1280x720x3"}, 2, "--size takes WIDTHxHEIGHT"},
      {{"new", picture, "-o", x, "--frame-rate", "26"}, 2, "--frame-rate takes a rate MPEG has"},
      {{"new", picture, "-o", x, "--frame-rate", "25fps"}, 2, "--frame-rate takes a rate MPEG has"},
      {{"new", picture, "-o", x, "--frame-rate", "1/0"}, 2, "--frame-rate takes a rate MPEG has"},
      {{"new", picture, "-o", x, "--mpeg1", "--interlaced"}, 2, "an MPEG-1 still is always progressive"},
      {{"new", picture, "-o", x, "--size", "1920x1080", "--frame-rate", "50"}, 2, "is beyond MPEG-2 Main profile"},
      {{"new", picture, "-o", x, "--fit", "zoom"}, 2, "--fit takes stretch, pad or crop"},
      {{"new", picture, "-o", x, "--slot", "2"}, 2, "unknown option '--slot'"},
      {{"new", picture}, 2, "new needs -o OUT"},
      {{"new", "-o", x}, 2, "new takes one PICTURE"},
      {{"replace", demo_, picture, "--fit"}, 2, "--fit needs a value"},
      {{"info", demo_, "--fit", "pad"}, 2, "unknown option '--fit'"},
  };
  for (const auto& c : refused) {
    const test::ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.status == 1) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  EXPECT_FALSE(fs::exists(x));
  EXPECT_EQ(test::ReadFileBytes(picture), pictureBytes);

  // A budget far beyond any still gives the best one the decoder's buffer
  // holds, and a note when receivers may not show it.
  // The picture is a BMP named .jpg: its bytes say what it is.
  ASSERT_EQ(test::RunShell(std::string("convert -size 1280x720 xc:gray +noise Random BMP3:") + (out_ / "noise.jpg")),
            0);
  const test::ProcessResult large = Run({"new", out_ / "noise.jpg", "-o", x, "--budget", "100000000"});
  ASSERT_EQ(large.status, 0) << large.err;
  const ByteBuffer stream = test::ReadFileBytes(x);
  EXPECT_GT(stream.size(), 192 * 1024);
  EXPECT_LE(stream.size(), 448 * 2048) << "High-1440's decoder buffer";
  EXPECT_NE(
      large.err.find(std::string("note: the still is ") + std::to_string(stream.size()) + " bytes, more than 192 KiB"),
      std::string::npos)
      << large.err;
  EXPECT_EQ(FindBytes(stream, mpeg::kSequenceEndBytes), stream.size() - 3);
  DecodedCleanly(stream);
  EXPECT_FALSE(WorkAreaLeftBehind());
}

class RealStill : public testing::TestWithParam<test::StillCase> {};

TEST_P(RealStill, OpensPreviewsAndIsReplacedLikeTheOriginal) {
  test::TempDirectory runtime, out;
  const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.Path().string()};
  const std::string cli = test::BinaryDir() + "/bootlume-cli";
  const std::string& still = GetParam().path;
  const test::ProcessResult info = test::RunProgram({cli, "info", still}, environment);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("boot picture: offset "), std::string::npos) << info.out;
  const test::ProcessResult preview = test::RunProgram({cli, "extract", still, "-o", out / "preview.jpg"}, environment);
  ASSERT_EQ(preview.status, 0) << preview.err;
  EXPECT_EQ(test::PictureSize(out / "preview.jpg"), std::make_pair(720, 480));
  const test::ProcessResult replaced = test::RunProgram(
      {cli, "replace", still, test::DemoPicturePath("skyline.bmp"), "--like-original", "-o", out / "new"}, environment);
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  ASSERT_EQ(test::RunProgram({cli, "extract", out / "new", "--raw", "-o", out / "new.m2v"}, environment).status, 0);
  const StreamInfo made = ReadStreamInfo(test::ReadFileBytes(out / "new.m2v"));
  const test::Decoded ffmpeg = test::DecodeWithFfmpeg(out / "new.m2v", made.width, made.height);
  const test::Decoded libmpeg2 = test::DecodeWithLibmpeg2(out / "new.m2v", made.width, made.height);
  ASSERT_TRUE(ffmpeg.ok) << ffmpeg.messages;
  ASSERT_TRUE(libmpeg2.ok) << libmpeg2.messages;
  EXPECT_GE(test::WorstPlanePsnr(ffmpeg.planes, libmpeg2.planes), 50.0);
}

INSTANTIATE_TEST_SUITE_P(HdStills, RealStill, testing::ValuesIn(test::HdStillCases()),
                         [](const testing::TestParamInfo<test::StillCase>& info) { return info.param.name; });

}  // namespace
}  // namespace bootlume
