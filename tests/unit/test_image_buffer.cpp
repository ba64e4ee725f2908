/*
 * Checks how image buffers are created, described, measured and released. A created buffer is a
 * 32-byte header, five 4-byte words and then zeros, followed by rows padded to a multiple of 16
 * bytes; the older legacy form has a 4-byte header and unpadded rows. Creating a buffer also
 * selects it as the creating thread's drawing target, so the tests look at the target as well as
 * at the returned memory. A screen must be open, since without one creation returns null.
 */
#include <cstring>
#include <thread>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "screen/draw_target.h"
#include "test_support.h"

namespace bp {
namespace {

using test::ScreenTest;

uint32_t u32(const void* p, size_t offset) { return image_read_u32(p, offset); }

TEST_F(ScreenTest, MainSequenceBufferIsMagentaWithFullGeometry) {
  // The top bit of the flags asks for the default fill instead of the colour argument, and a depth
  // of 0 takes the pixel size of the screen, here 4 bytes.
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(image) % 16, 0u);
  EXPECT_EQ(u32(image, 0), 7u);
  EXPECT_EQ(u32(image, 4), 4u);
  EXPECT_EQ(u32(image, 8), 800u);
  EXPECT_EQ(u32(image, 12), 600u);
  EXPECT_EQ(u32(image, 16), 3200u);
  for (int i = 20; i < 32; ++i) EXPECT_EQ(static_cast<uint8_t*>(image)[i], 0) << i;
  const auto* pixels = static_cast<uint8_t*>(image) + 32;
  for (size_t i = 0; i < 480000; ++i) ASSERT_EQ(u32(pixels, i * 4), 0xFFFF00FFu) << i;

  int32_t w = 0, h = 0, b = 0, p = 0, size = 0;
  uint8_t* px = nullptr;
  // A leftover error is planted so that the reset to ERROR_OK by image_info can be seen.
  error_set(ERROR_FILE_IO);
  image_info(image, &w, &h, &b, &p, &px, &size);
  EXPECT_EQ(error_get(), ERROR_OK);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(p, 3200);
  EXPECT_EQ(px, static_cast<uint8_t*>(image) + 32);
  // The size counts the header too: 32 + 600 * 3200 = 1920032.
  EXPECT_EQ(size, 1920032);
  EXPECT_GE(image_capacity(image), 1920032);
  image_destroy(image);
}

// Arguments for one creation, followed by the expected pixel size, pitch and stored fill; the
// height is always 3.
struct CreateCase {
  int32_t width, depth;
  uint32_t colour;
  int32_t flags;
  int32_t bytes;   // 0: refused
  int32_t pitch;
  uint32_t fill;
};

class ImageCreateCases : public ScreenTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(ImageCreateCases, PixelSizePitchAndFill) {
  const CreateCase& c = GetParam();
  // Also from a thread whose drawing context has never been set up for the screen.
  for (bool own_thread : {false, true}) {
    ImageBuffer* image = nullptr;
    int32_t error_after = -1;
    const ImageBuffer* selected = nullptr;
    auto make = [&] {
      error_set(ERROR_FILE_IO);
      image = image_create(c.width, 3, c.colour, c.depth, c.flags);
      error_after = error_get();
      // The drawing target belongs to a thread, so it has to be read inside the lambda; after the
      // join the test's own thread would show a different one.
      selected = draw_target_current()->last_target;
    };
    if (own_thread) {
      std::thread(make).join();
    } else {
      make();
    }
    EXPECT_EQ(error_after, ERROR_FILE_IO) << "image_create leaves the error number alone";
    if (c.bytes == 0) {
      EXPECT_EQ(image, nullptr);
      // A refused creation leaves no buffer to inspect or destroy.
      continue;
    }
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(selected, image) << "the new buffer is the creating thread's target";
    EXPECT_EQ(u32(image, 4), static_cast<uint32_t>(c.bytes));
    EXPECT_EQ(u32(image, 16), static_cast<uint32_t>(c.pitch));
    // Every slot of every row, slack included, carries the fill.
    const auto* pixels = static_cast<uint8_t*>(image) + 32;
    // The count comes from the pitch and not the width: 3 pixels of 4 bytes have a pitch of 16, so
    // 3 rows hold 12 slots rather than 9.
    for (int32_t i = 0; i < 3 * c.pitch / c.bytes; ++i) {
      uint32_t v = 0;
      std::memcpy(&v, pixels + i * c.bytes, static_cast<size_t>(c.bytes));
      ASSERT_EQ(v, c.fill) << "slot " << i << (own_thread ? " (other thread)" : "");
    }
    image_destroy(image);
  }
}

// A 16-bit fill packs 5, 6 and 5 bits: 0xFF8040 gives 31, 32 and 8, which is 0xF800 + 0x400 + 8 =
// 0xFC08. Its ten pixels take 20 bytes, padded to a pitch of 32.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageCreateCases,
    ::testing::Values(CreateCase{1, 8, 0xAB, 0, 1, 16, 0xAB},            // width 1 at 1 byte: pitch 16
                      CreateCase{3, 32, 0x11223344, 0, 4, 16, 0x11223344},  // colour used as given, alpha too
                      CreateCase{10, 16, 0xFF8040, 0, 2, 32, 0xFC08},
                      CreateCase{10, 16, 0xFFFFFF, 0, 2, 32, 0xFFFF},
                      CreateCase{10, 16, 0x12345678, 0, 2, 32, 0x32AF},   // top byte ignored
                      CreateCase{10, 16, 0xFFFFFF, static_cast<int32_t>(0x80000000u), 2, 32, 0xF81F},
                      CreateCase{4, 8, 0x55, -1, 1, 16, 0},               // default fill of 1 byte
                      CreateCase{4, 32, 0, 0, 4, 16, 0},
                      CreateCase{4, 15, 0, 0, 2, 16, 0},
                      CreateCase{4, 1, 0, 0, 1, 16, 0},
                      CreateCase{4, -5, 0, 0, 4, 16, 0},                  // the screen's pixel size
                      CreateCase{4, 24, 0, 0, 0, 0, 0},                   // 3 bytes refused
                      CreateCase{4, 33, 0, 0, 0, 0, 0},
                      CreateCase{0, 32, 0, 0, 0, 0, 0},
                      CreateCase{-1, 32, 0, 0, 0, 0, 0}));

TEST(ImageBuffer, NoScreenNoBuffer) {
  screen_close();
  EXPECT_EQ(image_create(10, 10, 0, 32, 0), nullptr);
}

TEST_F(ScreenTest, ImageInfoReadsLegacyAndRefusesEmpty) {
  // 0x52 is 10 << 3 with 2 in the low three bits: ten pixels wide at 2 bytes each. Three unpadded
  // rows of 20 bytes and the 4-byte header make 64.
  alignas(16) uint8_t legacy[64] = {0x52, 0x00, 0x03, 0x00};
  int32_t w, h, b, p, size;
  uint8_t* px;
  image_info(legacy, &w, &h, &b, &p, &px, &size);
  EXPECT_EQ(error_get(), ERROR_OK);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(p, 20);
  EXPECT_EQ(px, legacy + 4);
  EXPECT_EQ(size, 64);

  // A first word of 7 is read as type 7 whatever follows.
  alignas(16) uint8_t seven[32] = {7, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0};
  // The fields are reported as they stand, even a pixel size of 9: the size is 32 plus 3 rows
  // times the stated pitch of 5.
  image_info(seven, &w, &h, &b, &p, &px, &size);
  EXPECT_EQ(b, 9);
  EXPECT_EQ(size, 32 + 15);

  uint8_t zero[4] = {};
  // An all-zero header and a null pointer are refused alike, and every output is overwritten, so
  // no value from the call before survives.
  for (void* buffer : {static_cast<void*>(zero), static_cast<void*>(nullptr)}) {
    image_info(buffer, &w, &h, &b, &p, &px, &size);
    EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(px, nullptr);
  }
}

TEST_F(ScreenTest, CapacityIsKnownOnlyForLiveLibraryBuffers) {
  uint8_t outside[64] = {};
  EXPECT_EQ(image_capacity(outside), IMAGE_CAPACITY_UNKNOWN);
  ImageBuffer* image = image_create(3, 2, 0, 32, 0);
  // Three 4-byte pixels are padded from 12 to 16 bytes. The block may be larger than needed, hence
  // the lower bound.
  EXPECT_GE(image_capacity(image), 32 + 2 * 16);
  image_destroy(image);
  EXPECT_EQ(image_capacity(image), IMAGE_CAPACITY_UNKNOWN);
  image_destroy(nullptr);  // ignored
}

TEST_F(ScreenTest, FreedBufferIsNeverDrawnIntoThroughAStaleSelection) {
  ImageBuffer* a = image_create(4, 4, 0, 32, 0);
  // The serial must be fetched while the buffer is alive; it is what tells two buffers apart if
  // the allocator hands out the same address twice.
  uint64_t serial_a = image_serial(a);
  image_destroy(a);  // a stays the thread's last target by address
  DrawTarget* t = draw_target_current();
  EXPECT_EQ(t->last_target, nullptr);
  // A buffer made afterwards, even at the same address, is selected afresh with its own rows.
  ImageBuffer* b = image_create(8, 2, 0x01020304, 32, 0);
  EXPECT_NE(image_serial(b), serial_a);
  EXPECT_EQ(t->last_target, b);
  // The second 32 is one row, 8 pixels of 4 bytes; the old 4-pixel buffer had a pitch of 16, so a
  // stale row table would point elsewhere.
  EXPECT_EQ(t->rows[1], static_cast<uint8_t*>(b) + 32 + 32);
  EXPECT_EQ(t->view[2], 8);
  EXPECT_EQ(t->view[3], 2);
  image_destroy(b);
}

}  // namespace
}  // namespace bp
