#include <iostream>
#include <string_view>

#include "platform/web/InProcessPrograms.h"
#include "tools/decoder/DecoderTool.h"
#include "tools/encoder/EncodeCommand.h"
#include "workarea/EmbeddedTools.h"

namespace bootlume {
namespace {

// Where no program can be started (the browser), the tools are linked into
// this program, and the file the work area writes for each only names it:
// running that file calls the tool's entry point with the same command line.
constexpr std::string_view kDecoderFile = "bootlume in-process program: decoder\n";
constexpr std::string_view kEncoderFile = "bootlume in-process program: encoder\n";

ByteView Bytes(std::string_view text) { return {reinterpret_cast<const Byte*>(text.data()), text.size()}; }

// Registered before main() runs, with the object that every use of the tools' images links.
const bool registered = [] {
  RegisterInProcessProgram(kDecoderFile, [](const std::vector<std::string>& arguments) {
    return decoder::RunDecoderTool(arguments, std::cout, std::cerr);
  });
  RegisterInProcessProgram(kEncoderFile, encoder::RunEncodeCommand);
  return true;
}();

}  // namespace

ByteView DecoderToolImage() { return Bytes(kDecoderFile); }

ByteView EncoderToolImage() { return Bytes(kEncoderFile); }

}  // namespace bootlume
