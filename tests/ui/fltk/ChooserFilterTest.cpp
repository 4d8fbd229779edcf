// The filter list as FLTK's file chooser takes it.
#include <gtest/gtest.h>

#include "ui/FilterList.h"
#include "ui/fltk/FltkFileChooser.h"

namespace bootlume {
namespace {

TEST(ChooserFilter, OneLinePerEntryWithMatchingPatterns) {
  EXPECT_EQ(ChooserFilter(FilterEntries("jpg| *.jpg")), "jpg\t*.jpg");
  EXPECT_EQ(ChooserFilter(FilterEntries("a|*.x|b|*.y;*.z")), "a\t*.x\nb\t{*.y,*.z}");
  EXPECT_EQ(ChooserFilter(FilterEntries("")), "");
}

}  // namespace
}  // namespace bootlume
