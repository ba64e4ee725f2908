#include <cstring>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "core/runtime_error.h"
#include "platform/process.h"
#include "test_support.h"

namespace bp {
namespace {

TEST(RuntimeError, NumbersArePerThreadAndReturned) {
  EXPECT_EQ(ERROR_OK, 0);
  EXPECT_EQ(ERROR_ILLEGAL_FUNCTION_CALL, 1);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, 2);
  EXPECT_EQ(ERROR_FILE_IO, 3);
  EXPECT_EQ(error_set(ERROR_FILE_IO), ERROR_FILE_IO);
  int32_t other = -1;
  std::thread([&] { other = error_get(); }).join();
  EXPECT_EQ(other, ERROR_OK);
  EXPECT_EQ(error_get(), ERROR_FILE_IO);
}

// Words go with the next number recorded and with no later one; each thread keeps its own.
TEST(RuntimeError, ReasonWordsBelongToTheNextNumberOnly) {
  error_reason_set("no space left on device");
  EXPECT_EQ(error_set(ERROR_FILE_IO), ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "no space left on device");
  std::string other = "unset";
  std::thread([&] { other = error_reason(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(error_set(ERROR_ILLEGAL_FUNCTION_CALL), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_STREQ(error_reason(), "");

  // Words followed by success are gone, not kept for a later failure.
  error_reason_set("truncated");
  error_set(ERROR_OK);
  EXPECT_STREQ(error_reason(), "");
  error_set(ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "");

  error_reason_set(std::string(300, 'a').c_str());
  error_set(ERROR_FILE_IO);
  EXPECT_EQ(std::strlen(error_reason()), 159u);
  error_reason_set(nullptr);
  error_set(ERROR_FILE_IO);
  EXPECT_STREQ(error_reason(), "");
}

TEST(RuntimeString, ConcatenationJoinsAndReleasesItsRuntimeParts) {
  RtString* left = string_temp_copy("/usr/bin", 8);
  const char literal[] = "\\beispiel.bmp";
  RtString joined;
  string_concat(&joined, left, STRING_SIZE_RUNTIME, literal, sizeof literal);
  EXPECT_EQ(string_text(&joined), "/usr/bin\\beispiel.bmp");
  EXPECT_TRUE(joined.length & STRING_TEMPORARY);
  EXPECT_EQ(string_length(&joined), 21u);
  // `left` was a pooled temporary and has been released (ASan would report a leak otherwise).
  string_release(&joined);
  EXPECT_EQ(joined.chars, nullptr);
  EXPECT_EQ(string_length(&joined), 0u);

  // Two empty parts empty the destination.
  RtString empty;
  string_concat(&empty, string_temp_copy("", 0), STRING_SIZE_RUNTIME, "", 1);
  EXPECT_EQ(string_length(&empty), 0u);
  string_release(&empty);
}

TEST(RuntimeString, TemporaryTextPointsAtTheLiteralAndLeavesItAlone) {
  static const char text[] = "Bildpuffer erfolgreich gespeichert.";
  RtString* t = string_temp_text(text, 35);
  EXPECT_EQ(t->chars, text);
  EXPECT_FALSE(t->length & STRING_TEMPORARY);
  EXPECT_TRUE(t->pooled);
  string_release(t);  // gives the descriptor back, the literal stays
  EXPECT_EQ(std::strlen(text), 35u);
}

TEST(Runtime, ExePathIsTheDirectoryWithoutSeparator) {
  struct Case {
    const char* file;
    const char* dir;
  } cases[] = {{"/opt/tools/show", "/opt/tools"}, {"/bildpuffer", ""}, {"bildpuffer", ""}, {"a/b/c.d/e", "a/b/c.d"}};
  for (const Case& c : cases) {
    RtString* s = exe_path_of(c.file);
    EXPECT_EQ(string_text(s), c.dir) << c.file;
    string_release(s);
  }
  // A name longer than the 260-character buffer is cut first.
  std::string long_name = "/" + std::string(300, 'x') + "/prog";
  RtString* s = exe_path_of(long_name.c_str());
  EXPECT_EQ(string_length(s), 0u);
  string_release(s);

  RtString* mine = exe_path();
  EXPECT_EQ(std::string(string_text(mine)), process_program_file().substr(0, process_program_file().rfind('/')));
  string_release(mine);
}

TEST(Runtime, StartUpSetsExtendedPrecisionAndRoundToNearest) {
  runtime_start(0, nullptr, 0);
  uint16_t cw = process_fpu_control_word();
#if defined(__x86_64__)
  EXPECT_EQ(cw & 0x0300, 0x0300) << "precision control: 64-bit mantissa";
  EXPECT_EQ(cw & 0x0C00, 0x0000) << "rounding control: to nearest";
#else
  (void)cw;
#endif
}

}  // namespace
}  // namespace bp
