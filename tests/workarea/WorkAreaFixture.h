// The host's work directory in a scratch folder, for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestPlatform.h"
#include "tests/support/TestSupport.h"
#include "workarea/WorkArea.h"

namespace bootlume::test {

class WorkAreaTest : public testing::Test {
 protected:
  void SetUp() override { PlaceWorkDirectoryIn(runtime_.Path()); }
  void TearDown() override { ReleaseWorkDirectory(); }

  std::filesystem::path Folder() const { return runtime_.Path() / "bootlume"; }
  // The work directory as the system names it: with its trailing separator.
  Text FolderText() const { return Text(Utf8(Folder() / "")); }
  std::vector<std::string> Names() const { return NamesIn(Folder()); }

  TempDirectory runtime_;
};

}  // namespace bootlume::test
