// bootlume-encode: a picture in, a one-picture MPEG-2 stream within a byte
// budget out. See EncodeCommand.h for the options and exit statuses.
#include <string>
#include <vector>

#include "platform/Interrupts.h"
#include "platform/ProgramArguments.h"
#include "tools/encoder/EncodeCommand.h"

int main(int argc, char** argv) {
  bootlume::IgnoreFileSizeLimitSignal();
  return bootlume::encoder::RunEncodeCommand(bootlume::ProgramArguments(argc, argv));
}
