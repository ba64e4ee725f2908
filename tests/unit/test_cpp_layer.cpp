// The C++ layer for embedders (bildpuffer/bildpuffer.hpp): who frees a buffer, geometry and
// rows as image_info reports them, results with their words, and the screen for a scope.
#include "bildpuffer/bildpuffer.hpp"

#include <algorithm>
#include <type_traits>

#include "image/image_buffer.h"
#include "test_support.h"

namespace bp {
namespace {

using CppLayer = test::ScreenTest;

static_assert(!std::is_copy_constructible_v<Image> && !std::is_copy_assignable_v<Image>);
static_assert(std::is_nothrow_move_constructible_v<Image> && std::is_nothrow_move_assignable_v<Image>);

// The library's own record says whether a buffer is still allocated.
bool allocated(const ImageBuffer* buffer) { return image_capacity(buffer) != IMAGE_CAPACITY_UNKNOWN; }

TEST_F(CppLayer, ImageOwnsItsBufferAndMovesIt) {
  const ImageBuffer* first;
  {
    Image a = Image::create(4, 2);
    first = a.get();
    ASSERT_TRUE(allocated(first));
    Image b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);

    Image c = Image::create(3, 3);
    const ImageBuffer* replaced = c.get();
    c = std::move(b);  // the buffer c held is freed, the moved one kept
    EXPECT_FALSE(allocated(replaced));
    EXPECT_EQ(c.get(), first);
    EXPECT_TRUE(allocated(first));
  }
  EXPECT_FALSE(allocated(first));

  Image d = Image::create(2, 2);
  ImageBuffer* released = d.release();
  EXPECT_FALSE(d);
  EXPECT_TRUE(allocated(released));  // the caller's now
  image_destroy(released);
}

TEST_F(CppLayer, GeometryAndRowsAreImageInfos) {
  Image image = Image::create(10, 3, PixelFormat::rgb565);
  const Geometry g = image.geometry();
  EXPECT_EQ(g.width, 10);
  EXPECT_EQ(g.height, 3);
  EXPECT_EQ(g.bytes_per_pixel, 2);
  EXPECT_EQ(g.pitch, 32);
  EXPECT_EQ(g.size, 32 + 3 * 32);

  std::span<uint8_t> row = image.row(2);
  ASSERT_EQ(row.size(), 20u);  // the pixels, not the slack up to the pitch
  EXPECT_EQ(row.data(), static_cast<uint8_t*>(image.get()) + 32 + 2 * 32);
  EXPECT_EQ(row[0] | row[1] << 8, 0xF81F);  // the default fill
  std::fill(row.begin(), row.end(), 0x5A);
  const Image& seen = image;
  std::span<const uint8_t> again = seen.row(2);
  EXPECT_TRUE(std::all_of(again.begin(), again.end(), [](uint8_t b) { return b == 0x5A; }));

  for (int32_t outside : {-1, 3}) EXPECT_TRUE(image.row(outside).empty()) << outside;
  const Image none;
  EXPECT_TRUE(none.row(0).empty());
  EXPECT_EQ(none.geometry().size, -1);
}

TEST_F(CppLayer, ResultsCarryNumberTextAndReason) {
  test::TempDir dir;
  Image image = Image::create(5, 4);
  const Result missing = image.load(dir.path("missing.bmp"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(missing.text(), error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(missing.reason(), "no such file or directory");
  EXPECT_EQ(missing.message(), missing.reason());

  // An empty image is never taken for the screen, which a null buffer means to the operations.
  Image none;
  for (const Result& r : {none.load(dir.path("x.bsv")), none.save(dir.path("x.bsv"))}) {
    EXPECT_EQ(r.error(), ERROR_ILLEGAL_FUNCTION_CALL);
  }
  EXPECT_TRUE(test::read_file(dir.path("x.bsv")).empty());

  // A whole raw save loads back as it was, and tells its geometry before.
  image.row(1)[0] = 0x42;
  ASSERT_TRUE(image.save(dir.path("copy.bsv")).ok());
  PictureInfo info;
  EXPECT_TRUE(picture_info(dir.dir() / "copy.bsv", info));
  EXPECT_EQ(info.kind, PictureKind::raw);
  EXPECT_EQ(info.width, 5);
  EXPECT_EQ(info.height, 4);
  EXPECT_EQ(picture_info(dir.path("missing.bmp"), info).error(), ERROR_FILE_NOT_FOUND);
  Image copy = Image::create(5, 4);
  const Result loaded = copy.load(dir.path("copy.bsv"));
  EXPECT_TRUE(loaded);
  EXPECT_EQ(loaded.message(), error_text(ERROR_OK));
  EXPECT_TRUE(std::ranges::equal(copy.row(1), image.row(1)));
}

TEST_F(CppLayer, ScreenOpensForItsScopeAndShowsImages) {
  {
    Screen screen(16, 8, 32, PresentationKind::headless);
    ASSERT_TRUE(screen) << screen.result().message();
    Image image = Image::filled(4, 4, 0xFF123456u);
    EXPECT_TRUE(screen.put(image, 2, 1));
    EXPECT_EQ(image_read_u32(screen_current()->framebuffer, (1 * 16 + 2) * 4), 0xFF123456u);
    EXPECT_EQ(screen.put(Image()).error(), ERROR_ILLEGAL_FUNCTION_CALL);
    Screen moved = std::move(screen);  // the screen closes once, with the last owner
    EXPECT_NE(screen_current(), nullptr);
  }
  EXPECT_EQ(screen_current(), nullptr);

  const Screen refused(0, 8);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.result().error(), ERROR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace
}  // namespace bp
