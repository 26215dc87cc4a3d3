/*
 * Checks the glyph set chosen under two values of LC_ALL, which overrides LC_CTYPE.
 */
#include "platform/posix/terminal.h"

#include <gtest/gtest.h>

#include <clocale>

#include "testing/scopedenvironment.h"

namespace korvelt {
namespace {

TEST(GlyphSetOfLocale, UnicodeOnlyForAUtf8Codeset) {
  {
    ScopedEnvironment locale("LC_ALL", "C");
    EXPECT_EQ(glyphSetOfLocale(), GlyphSet::ascii);
  }
  ScopedEnvironment locale("LC_ALL", "C.UTF-8");
  if (std::setlocale(LC_CTYPE, "") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale here";
  // The check above switched the locale; from "C" again, glyphSetOfLocale has to take UTF-8 from
  // the environment itself.
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(glyphSetOfLocale(), GlyphSet::unicode);
}

}  // namespace
}  // namespace korvelt
