// The C interface (bildpuffer/bildpuffer.h): decodes from a file and from memory, rows and their
// bounds, saves by extension, null arguments refused with words, a damaged picture handing back
// what was decoded, each thread's own words, and the screen, text and keys. Both public headers
// are included here together, so they must agree in one C++ file.
#include "bildpuffer/bildpuffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"
#include "bmp_fixture.h"
#include "c_interface_check.h"
#include "platform/console.h"
#include "screen/key_buffer.h"
#include "test_support.h"

namespace bp {
namespace {

using test::BmpFields;
using test::TempDir;

// 4 x 3 pixels, 0x00RRGGBB: red 0x80, green 2 + 20y, blue 1 + 10x (the install test's picture).
uint32_t colour(int x, int y) { return 0x800000u | uint32_t(2 + 20 * y) << 8 | uint32_t(1 + 10 * x); }

// Four pixels of three bytes make a 12-byte row, already a multiple of four, so the stored rows
// carry no padding. The damaged-picture test relies on this when it cuts the pixel data to 12
// bytes and expects exactly one whole row.
BmpFields rgb_bmp() {
  std::vector<std::vector<uint32_t>> rows(3, std::vector<uint32_t>(4));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) rows[size_t(y)][size_t(x)] = colour(x, y);
  BmpFields f;
  f.width = 4;
  f.height = 3;
  f.bits = 24;
  f.pixels = test::bmp_rows(24, rows);
  return f;
}

// Pixel x of a bgra8888 row as 0x00RRGGBB, and whether its alpha is opaque.
uint32_t rgb_at(const uint8_t* row, int x) {
  // A pixel lies in memory as blue, green, red, alpha. Putting the bytes together one by one gives
  // 0x00RRGGBB whatever the machine's byte order.
  const uint8_t* p = row + 4 * x;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A failed ASSERT leaves only this helper, so the calling test runs on after it. Every pixel
// differs from its neighbours: x = 3, y = 2 must read 0x802A1F (red 128, green 42, blue 31), so
// swapped channels, a flipped picture or a wrong row step all show.
void expect_picture(const bp_image* image) {
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(bp_image_width(image), 4);
  EXPECT_EQ(bp_image_height(image), 3);
  EXPECT_EQ(bp_image_format(image), BP_BGRA8888);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = bp_image_row(image, y);
    ASSERT_NE(row, nullptr);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(rgb_at(row, x), colour(x, y)) << x << "," << y;
      // The source has 24 bits and no alpha, so the decode has to fill in opaque.
      EXPECT_EQ(row[4 * x + 3], 0xFF);
    }
  }
}

// Owns one image for the length of a test, also when an ASSERT returns early. It must not be
// copied, since both copies would free the same image, and decoding into it while it already holds
// one would lose the first.
struct Freed {
  bp_image* image = nullptr;
  ~Freed() { bp_image_free(image); }
};

TEST(CInterface, DecodesFileAndMemoryAlikeWithRowsInsideTheImageOnly) {
  TempDir dir;
  const std::string path = test::write_bmp(dir.path("in.bmp"), rgb_bmp());
  Freed from_file, from_memory;
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_BGRA8888, &from_file.image), BP_ERROR_OK) << bp_error_words();
  EXPECT_STREQ(bp_error_words(), "");
  expect_picture(from_file.image);
  const std::vector<uint8_t> bytes = test::read_file(path);
  ASSERT_EQ(bp_decode_memory(bytes.data(), bytes.size(), BP_BGRA8888, &from_memory.image), BP_ERROR_OK);
  expect_picture(from_memory.image);

  // Rows 0 to 2 exist, so -1 and 3 are the nearest ones outside. The two extremes catch a bounds
  // check that comes only after arithmetic on y.
  for (int32_t y : {-1, 3, INT32_MIN, INT32_MAX}) EXPECT_EQ(bp_image_row(from_file.image, y), nullptr) << y;
  // Rows are pitch apart, not width x 4: the second row starts 16 bytes on.
  EXPECT_EQ(bp_image_row(from_file.image, 1) - bp_image_row(from_file.image, 0), 16);
}

TEST(CInterface, SavesByExtensionAndTheSavedPictureDecodesTheSame) {
  TempDir dir;
  const std::string path = test::write_bmp(dir.path("in.bmp"), rgb_bmp());
  // The upper-case name checks that the extension is matched without regard to case.
  for (const char* name : {"out.bmp", "out.png", "out.BMP", "out.bsv"}) {
    SCOPED_TRACE(name);
    int32_t width = 0, height = 0;
    uint32_t first = 0;
    // Through the C99 translation unit, as a C program calls it.
    ASSERT_EQ(c_check_decode_and_save(path.c_str(), dir.path(name).c_str(), &width, &height, &first), BP_ERROR_OK);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 3);
    // The first pixel comes back as a whole 32-bit value with its alpha: colour(0, 0) is 0x800201,
    // so 0xFF800201 is expected.
    EXPECT_EQ(first, 0xFF000000u | colour(0, 0));
    PictureInfo info;
    ASSERT_EQ(picture_info_native(dir.path(name).c_str(), &info), ERROR_OK);
    // Dropping the four characters of "out." leaves the extension. "BMP" matches neither
    // comparison below and so falls through to the bmp kind, as "bmp" does.
    const std::string extension = std::string(name).substr(4);
    EXPECT_EQ(info.kind, extension == "png"   ? PictureKind::png
                         : extension == "bsv" ? PictureKind::raw
                                              : PictureKind::bmp);
    Freed back;
    ASSERT_EQ(bp_decode_file(dir.path(name).c_str(), BP_BGRA8888, &back.image), BP_ERROR_OK) << bp_error_words();
    expect_picture(back.image);
  }
  EXPECT_EQ(c_check_key_names(), 1);
}

// Decodes to indices, then saves and decodes again as true colour. The colours can only come back
// right if the image carried its palette from the decode into the save.
TEST(CInterface, AnIndexedPictureKeepsItsPaletteForItsSave) {
  TempDir dir;
  BmpFields f;
  f.width = 2;
  f.height = 1;
  f.bits = 8;
  f.palette = {0x000000, 0x123456, 0xABCDEF};
  f.pixels = test::bmp_rows(8, {{2, 1}});
  const std::string path = test::write_bmp(dir.path("in.bmp"), f);
  Freed indexed;
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_INDEXED8, &indexed.image), BP_ERROR_OK) << bp_error_words();
  EXPECT_EQ(bp_image_format(indexed.image), BP_INDEXED8);
  EXPECT_EQ(bp_image_row(indexed.image, 0)[0], 2);
  // The palette keeps red in the low byte, the reverse of the file fixture's notation: 0xABCDEF
  // has red AB and blue EF, and so reads 0xEFCDAB here. The saves below have to turn this round
  // again.
  EXPECT_EQ(bp_image_palette(indexed.image)[2], 0xEFCDABu);  // 0x00BBGGRR
  for (const char* name : {"out.png", "out.bmp"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(bp_save(indexed.image, dir.path(name).c_str()), BP_ERROR_OK) << bp_error_words();
    Freed back;
    ASSERT_EQ(bp_decode_file(dir.path(name).c_str(), BP_BGRA8888, &back.image), BP_ERROR_OK);
    EXPECT_EQ(rgb_at(bp_image_row(back.image, 0), 0), 0xABCDEFu);
    EXPECT_EQ(rgb_at(bp_image_row(back.image, 0), 1), 0x123456u);
  }
}

TEST(CInterface, NullAndUnknownArgumentsAreRefusedWithWords) {
  TempDir dir;
  const std::string path = test::write_bmp(dir.path("in.bmp"), rgb_bmp());
  Freed image;
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_BGRA8888, &image.image), BP_ERROR_OK);
  // The calls in the table are lambdas turned into plain function pointers, which cannot capture.
  // Being static lets one of them name this byte all the same.
  static const uint8_t byte = 0;
  bp_image* untouched = image.image;  // a refused decode clears its output, never leaves it stale
  struct Case {
    const char* what;
    int (*call)(const char* path, bp_image* image, bp_image** out);
    const char* words;
  };
  const Case cases[] = {
      {"decode no path", [](const char*, bp_image*, bp_image** out) { return bp_decode_file(nullptr, BP_BGRA8888, out); },
       "no path"},
      {"decode no output", [](const char* p, bp_image*, bp_image**) { return bp_decode_file(p, BP_BGRA8888, nullptr); },
       "no place for the image"},
      {"decode no format",
       [](const char* p, bp_image*, bp_image** out) { return bp_decode_file(p, static_cast<bp_pixel_format>(3), out); },
       "no such pixel format"},
      {"memory no bytes", [](const char*, bp_image*, bp_image** out) { return bp_decode_memory(nullptr, 5, BP_RGB565, out); },
       "no bytes"},
      {"memory no output",
       [](const char*, bp_image*, bp_image**) { return bp_decode_memory(&byte, 1, BP_RGB565, nullptr); },
       "no place for the image"},
      {"save no image", [](const char* p, bp_image*, bp_image**) { return bp_save(nullptr, p); }, "no image"},
      {"save no path", [](const char*, bp_image* i, bp_image**) { return bp_save(i, nullptr); }, "no path"},
      {"put no image", [](const char*, bp_image*, bp_image**) { return bp_screen_put(nullptr, 0, 0); }, "no image"},
      {"print no text", [](const char*, bp_image*, bp_image**) { return bp_print(nullptr, 1); }, "no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a non-null pointer makes the clearing visible: a decode that returned early
    // without touching its output would leave this value behind. The image itself still belongs to
    // the Freed above.
    bp_image* out = untouched;
    EXPECT_EQ(c.call(dir.path("x.bmp").c_str(), image.image, &out), BP_ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_STREQ(bp_error_words(), c.words);
    // These two file decodes fail on another argument but do get a real output pointer, so they
    // must have set it to null.
    if (std::strncmp(c.what, "decode no path", 14) == 0 || std::strcmp(c.what, "decode no format") == 0) {
      EXPECT_EQ(out, nullptr);
    }
  }
  // The refused save without an image was given this path; it must fail before it creates a file.
  EXPECT_FALSE(std::filesystem::exists(dir.path("x.bmp")));
  EXPECT_EQ(bp_image_width(nullptr), -1);
  EXPECT_EQ(bp_image_height(nullptr), -1);
  EXPECT_EQ(bp_image_row(nullptr, 0), nullptr);
  EXPECT_EQ(bp_image_palette(nullptr), nullptr);
  // Freeing null has to do nothing, because Freed frees whatever it holds, including the null left
  // by a failed decode.
  bp_image_free(nullptr);
}

// An error code does not mean that there is no image: a picture cut short returns both, and the
// caller must still free it. A missing file or unreadable bytes give the error alone.
TEST(CInterface, ADamagedPictureHandsBackWhatWasDecodedAndKeepsItsWords) {
  TempDir dir;
  BmpFields cut = rgb_bmp();
  cut.pixels.resize(12);  // the bottom row alone (rows are stored bottom-up, 12 bytes each)
  const std::string path = test::write_bmp(dir.path("cut.bmp"), cut);
  Freed image;
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_BGRA8888, &image.image), BP_ERROR_FILE_IO);
  // Copied into a string, so that the comparison after the image calls is with the text as it
  // stood right after the failure.
  const std::string words = bp_error_words();
  EXPECT_NE(words, "");
  EXPECT_NE(words, error_text(ERROR_FILE_IO)) << "the reader's words, not only the number's";
  ASSERT_NE(image.image, nullptr);
  // Reading the image must not wipe the failure before the caller tells it.
  EXPECT_EQ(bp_image_width(image.image), 4);
  EXPECT_EQ(bp_image_height(image.image), 3);
  // The first 12 bytes of pixel data are the bottom row, which is y = 2 in the image. Its last
  // pixel must therefore hold colour(3, 2), or 0x802A1F.
  EXPECT_EQ(rgb_at(bp_image_row(image.image, 2), 3), colour(3, 2));
  EXPECT_EQ(bp_error_words(), words);
  EXPECT_EQ(error_get(), ERROR_FILE_IO);

  // Serves two decodes in turn, which loses nothing because both must leave it null.
  Freed none;
  EXPECT_EQ(bp_decode_file(dir.path("missing.bmp").c_str(), BP_BGRA8888, &none.image), BP_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(none.image, nullptr);
  EXPECT_STREQ(bp_error_words(), "no such file or directory");
  const uint8_t not_a_picture[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bp_decode_memory(not_a_picture, sizeof not_a_picture, BP_BGRA8888, &none.image), BP_ERROR_FILE_IO);
  EXPECT_EQ(none.image, nullptr);
  EXPECT_STRNE(bp_error_words(), "");
}

TEST(CInterface, EachThreadReadsItsOwnWords) {
  TempDir dir;
  const std::string missing = dir.path("missing.bmp");
  std::string first, second;
  int started = 0;
  std::mutex m;
  std::condition_variable cv;
  // Both fail before either reads its words, so shared words would show the other's.
  auto both_failed = [&] {
    // The wait gives up the mutex while it sleeps, so the second thread can get in and count
    // itself. The condition is tested before sleeping, so the thread that arrives last passes
    // straight through.
    std::unique_lock lock(m);
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return started == 2; });
  };
  std::thread a([&] {
    bp_image* out = nullptr;
    bp_decode_file(missing.c_str(), BP_BGRA8888, &out);
    both_failed();
    first = bp_error_words();
  });
  std::thread b([&] {
    bp_save(nullptr, "x.bmp");
    both_failed();
    second = bp_error_words();
  });
  // Both joins come before the strings are read; they order each thread's write before the
  // comparisons, so the strings need no lock.
  a.join();
  b.join();
  EXPECT_EQ(first, "no such file or directory");
  EXPECT_EQ(second, "no image");
}

// Closing in TearDown also covers a test that an ASSERT ends early, so no open screen is left for
// the next one.
class CInterfaceScreen : public ::testing::Test {
 protected:
  void TearDown() override { bp_screen_close(); }
};

TEST_F(CInterfaceScreen, AHeadlessScreenShowsImagesTextAndKeys) {
  TempDir dir;
  const std::string path = test::write_bmp(dir.path("in.bmp"), rgb_bmp());
  // A choice other than headless is set first, so the check after the open can tell a restored
  // choice from one left at headless.
  screen_presentation_set(PresentationKind::window);
  ASSERT_EQ(bp_screen_open_headless(64, 32, 32), BP_ERROR_OK) << bp_error_words();
  EXPECT_EQ(screen_presentation_get(), PresentationKind::window) << "the process's choice comes back";
  screen_presentation_set(PresentationKind::headless);

  Freed image, rgb565;
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_BGRA8888, &image.image), BP_ERROR_OK);
  // Image pixel 3, 2 lands at screen position 13, 7. On a screen 64 pixels wide with 4 bytes each,
  // that is byte (7 * 64 + 13) * 4 = 1844 of the work page.
  ASSERT_EQ(bp_screen_put(image.image, 10, 5), BP_ERROR_OK) << bp_error_words();
  // The work page shows the image at 10, 5.
  EXPECT_EQ(image_read_u32(screen_current()->framebuffer, (7 * 64 + 13) * 4), 0xFF000000u | colour(3, 2));
  ASSERT_EQ(bp_decode_file(path.c_str(), BP_RGB565, &rgb565.image), BP_ERROR_OK);
  EXPECT_EQ(bp_screen_put(rgb565.image, 0, 0), BP_ERROR_ILLEGAL_FUNCTION_CALL) << "pixel sizes differ";

  EXPECT_EQ(bp_print("hello", 1), BP_ERROR_OK);
  // Empty text is valid and succeeds, unlike null text, which is refused.
  EXPECT_EQ(bp_print("", 0), BP_ERROR_OK);

  // No key can come on a headless screen: the wait returns at once without one.
  EXPECT_EQ(bp_wait_for_key(-1), -1);
  {
    // The keys are pushed under the screen lock, and the inner block releases it before the waits
    // below begin.
    ScreenLockGuard lock;
    key_buffer_push('a');
    key_buffer_push(BP_KEY_UP);
  }
  // Static, because the hook is a lambda without captures and could not reach a local variable.
  static int pauses = 0;
  platform_pause_hook_set([](int32_t) { ++pauses; });
  EXPECT_EQ(bp_wait_for_key(-1), 'a');
  // The first return took the key-pressed flag; the key still stored returns without a pause.
  EXPECT_EQ(bp_wait_for_key(500), BP_KEY_UP);
  EXPECT_EQ(pauses, 0);
  // Both stored keys are used up by now, so this wait has to pause once and then report that its
  // time ran out.
  EXPECT_EQ(bp_wait_for_key(1), -1);
  EXPECT_EQ(pauses, 1);
  // The hook would otherwise stay set after this test and go on counting pauses in later ones.
  platform_pause_hook_set(nullptr);
}

}  // namespace
}  // namespace bp
