#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ProgramFolder.h"
#include "tests/support/TestSupport.h"

namespace bootlume {
namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  // This test program is built into the folder of the project's programs.
  const Text folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(std::filesystem::path(folder.String()), std::filesystem::canonical(test::BinaryDir()));
}

}  // namespace
}  // namespace bootlume
