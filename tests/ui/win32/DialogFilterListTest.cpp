// The filter list as the Windows dialogs take it.
#include <gtest/gtest.h>

#include "ui/FilterList.h"
#include "ui/win32/Win32FileChooser.h"

namespace bootlume {
namespace {

template <std::size_t N>
WideText Units(const wchar_t (&text)[N]) {
  return WideText(text, N - 1);
}

TEST(DialogFilterList, LabelsAndPatternsInUtf16EachEndedByANulAndTheListByAnother) {
  EXPECT_EQ(DialogFilterList(FilterEntries("jpg| *.jpg")), Units(L"jpg\0 *.jpg\0\0"));
  EXPECT_EQ(DialogFilterList(FilterEntries("图片|.*jpg")), Units(L"图片\0.*jpg\0\0"));
  EXPECT_EQ(DialogFilterList(FilterEntries("a|*.x|b")), Units(L"a\0*.x\0b\0\0\0"));
  EXPECT_TRUE(DialogFilterList(FilterEntries("  ")).empty());  // no list at all
}

}  // namespace
}  // namespace bootlume
