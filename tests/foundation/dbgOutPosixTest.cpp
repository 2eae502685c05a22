/*
 * Checks the POSIX build. dbgOut writes a message to standard error as one line, adding a newline
 * only when it is missing, and sends nothing for null, empty or newline-first text. fatalInternal
 * must end the process after printing its message, and must also end it for a null message.
 */
#include "foundation/dbgOut.h"

#include <gtest/gtest.h>

namespace {

TEST(DbgOutHost, WritesOneLineToStandardError) {
  struct Case {
    const char* name;
    const char* message;
    const char* expected;
  };
  const Case cases[] = {
      {"newline appended", "hello", "hello\n"},
      {"newline kept", "hello\n", "hello\n"},
      {"inner lines kept", "a\nb", "a\nb\n"},
      {"utf-8 passes through", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9\n"},
      {"empty sends nothing", "", ""},
      {"leading newline sends nothing", "\nhello", ""},
      {"null sends nothing", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    dbgOut(c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

TEST(DbgOutHostDeathTest, FatalInternalReportsAndNeverReturns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fatalInternal("memFree_Int - No more zones to free"),
               "memFree_Int - No more zones to free");
  EXPECT_DEATH(fatalInternal(nullptr), "");
}

} // namespace
