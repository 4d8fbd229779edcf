// The message box of a POSIX host without a window system: stderr.
#include <gtest/gtest.h>

#include "platform/MessageBox.h"

namespace bootlume {
namespace {

TEST(ShowMessageBox, WithoutAPresenterWritesToStderrAndAnswersOk) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox("修改开机画面失败，请重试！", 48, "提示"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "提示 修改开机画面失败，请重试！\n");
}

}  // namespace
}  // namespace bootlume
