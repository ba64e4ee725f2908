// picture_info: the geometry a picture file states, read without decoding and without a screen;
// and the native-path entries of the picture operations, which use a name as it stands.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bmp_fixture.h"
#include "image/picture_info.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "test_support.h"

namespace bp {
namespace {

using Bytes = std::vector<uint8_t>;
using test::read_file;
using test::TempDir;
using test::temp_string;
using test::type7_header;
using test::write_file;

// The 64 zero bytes of pixels stay the same whatever the size: 5 x 7 pixels of 32 bits need 140
// bytes, yet picture_info is expected to accept such a file, since it works from the header and
// not from the rows.
test::BmpFields bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0) {
  test::BmpFields f;
  f.width = width;
  f.height = height;
  f.bits = bits;
  f.compression = compression;
  // One palette entry for each value a pixel can hold: 2 for 1 bit, 256 for 8 bits. The refused
  // counts get one too, 8 entries for 3 bits and 1 for 0 bits.
  if (bits <= 8) f.palette.assign(size_t{1} << bits, 0);
  f.pixels.assign(64, 0);
  return f;
}

// Takes the fields by value and returns them edited, so a table entry can alter a picture inside
// its own initializer. The plain function pointer accepts only lambdas without captures.
test::BmpFields changed(test::BmpFields f, void (*change)(test::BmpFields&)) {
  change(f);
  return f;
}

// 0xFE, the length field, then the payload; `length` -1 states the payload's own size.
Bytes raw(const Bytes& payload, int64_t length = -1) {
  auto n = static_cast<uint32_t>(length < 0 ? payload.size() : static_cast<size_t>(length));
  // The length goes low byte first, so 100 becomes 0x64, 0, 0, 0. It may differ from the payload's
  // size, which is how the cases state too much or too little.
  Bytes b{0xFE, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// The type 7 cases append 32 bytes to a 32-byte header: two rows at a pitch of 16, where three
// 4-byte pixels need 12. A pitch of 8 is therefore too short, and a stated length of 100 meets a
// payload of 64.
Bytes with_rows(Bytes header, size_t row_bytes) {
  header.resize(header.size() + row_bytes, 0x5A);
  return header;
}

// Fields are filled by position, so a refused case may stop after its result and take the
// defaults, but one that checks a reason has to spell out the empty record first.
struct InfoCase {
  const char* name;
  Bytes file;
  int32_t result;
  PictureKind kind = PictureKind::none;  // a refused file leaves the record empty
  int64_t width = 0, height = 0, bits = 0;
  const char* reason = nullptr;  // the words recorded with the number, where the case checks them
};

// Some expected sizes are derived. The 12-byte BMP header keeps 16 bits of the width, so 70000
// reads as 4464. The older raw forms pack width and pixel size in one word: 0x52 is 82 = 10 * 8 +
// 2, ten pixels of 2 bytes, and 0x51 is ten pixels of 1 byte. 70000 x 70000 pixels of 4 bytes make
// 19.6 billion bytes, well past 4 GiB.
const InfoCase kInfoCases[] = {
    {"bmp 24-bit bottom-up", test::bmp_bytes(bmp(3, 2, 24)), ERROR_OK, PictureKind::bmp, 3, 2, 24},
    {"bmp top-down height is made positive", test::bmp_bytes(bmp(5, -7, 32)), ERROR_OK, PictureKind::bmp, 5, 7, 32},
    {"bmp 1-bit", test::bmp_bytes(bmp(9, 4, 1)), ERROR_OK, PictureKind::bmp, 9, 4, 1},
    {"bmp 4-bit run-length", test::bmp_bytes(bmp(6, 3, 4, 2)), ERROR_OK, PictureKind::bmp, 6, 3, 4},
    {"bmp 12-byte header", test::bmp_bytes(changed(bmp(70000, 2, 8), [](test::BmpFields& f) { f.info_size = 12; })),
     ERROR_OK, PictureKind::bmp, 70000 & 0xFFFF, 2, 8},
    {"bmp 16-bit bit fields", test::bmp_bytes(changed(bmp(2, 2, 16, 3), [](test::BmpFields& f) {
       f.masks = {0xF800, 0x7E0, 0x1F};
     })),
     ERROR_OK, PictureKind::bmp, 2, 2, 16},
    {"bmp wrong signature", test::bmp_bytes(changed(bmp(2, 2, 24), [](test::BmpFields& f) { f.signature = 0x5842; })),
     ERROR_FILE_IO, PictureKind::none, 0, 0, 0,
     "a BMP header that is cut short, damaged or of a kind that is not read"},
    {"bmp two planes", test::bmp_bytes(changed(bmp(2, 2, 24), [](test::BmpFields& f) { f.planes = 2; })),
     ERROR_FILE_IO},
    {"bmp 3 bits", test::bmp_bytes(bmp(2, 2, 3)), ERROR_FILE_IO},
    {"bmp width 0", test::bmp_bytes(bmp(0, 2, 24)), ERROR_FILE_IO},
    {"bmp top-down run-length", test::bmp_bytes(bmp(2, -2, 8, 1)), ERROR_FILE_IO},
    {"bmp rows beyond 4 GiB", test::bmp_bytes(bmp(70000, 70000, 32)), ERROR_FILE_IO},
    {"bmp cut inside the info header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0},
     ERROR_FILE_IO},
    {"raw type 7", raw(with_rows(type7_header(4, 3, 2, 16), 32)), ERROR_OK, PictureKind::raw, 3, 2, 32},
    {"raw type 7 whose rows pass its payload", raw(type7_header(2, 640, 480, 1280), 20), ERROR_FILE_IO,
     PictureKind::none, 0, 0, 0, "raw image header of 640 x 480 pixels describes more than its 20 bytes"},
    {"raw type 7 whose pitch is shorter than a row", raw(with_rows(type7_header(4, 3, 2, 8), 32)), ERROR_FILE_IO},
    {"raw length past the file's end", raw(with_rows(type7_header(4, 3, 2, 16), 32), 100), ERROR_FILE_IO,
     PictureKind::none, 0, 0, 0, "a raw image file cut short: its header states 100 bytes, it holds 64"},
    {"raw type 7 of 3-byte pixels", raw(with_rows(type7_header(3, 3, 2, 16), 32)), ERROR_FILE_IO,
     PictureKind::none, 0, 0, 0, "raw image header of an unknown pixel size"},
    {"raw legacy header", raw(with_rows(Bytes{0x52, 0x00, 0x03, 0x00}, 60)), ERROR_OK, PictureKind::raw, 10, 3, 16},
    {"raw short form", with_rows(Bytes{0xFD, 1, 2, 3, 4, 24, 0, 0x51, 0x00, 0x02, 0x00}, 20), ERROR_OK,
     PictureKind::raw, 10, 2, 8},
    {"raw type 7 whose payload ends before the pitch", raw(type7_header(4, 3, 2, 16), 16), ERROR_FILE_IO},
    {"raw payload of 3 bytes", raw(Bytes{1, 2, 3}), ERROR_FILE_IO, PictureKind::none, 0, 0, 0,
     "a raw image file too short to hold its stored header"},
    {"raw file ending inside the stored header", raw(Bytes{7, 0, 0, 0, 4, 0}, 48), ERROR_FILE_IO},
    {"raw without a length", Bytes{0xFE, 1, 0}, ERROR_FILE_IO},
    {"empty file", Bytes{}, ERROR_FILE_IO, PictureKind::none, 0, 0, 0, "an empty file"},
    {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, ERROR_FILE_IO, PictureKind::none, 0, 0, 0,
     "neither a BMP nor a raw image file, nor a PNG, JPEG or GIF"},
};

// No screen is open in these tests: the geometry is the file's alone.
TEST(PictureInfo, GeometryOfEachKindAndRefusalOfDamagedHeaders) {
  TempDir dir;
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.name);
    // The name has no extension, so the kind can come only from the file's bytes.
    write_file(dir.path("picture"), c.file);
    PictureInfo info;
    // A stale width shows that a refusal clears the record: the refused cases expect 0 here, not
    // 99.
    info.width = 99;
    EXPECT_EQ(picture_info(temp_string(dir.path("picture")), &info), c.result);
    // The recorded error must agree with the returned one, after a success as well.
    EXPECT_EQ(error_get(), c.result);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.bits, c.bits);
    if (c.reason) {
      EXPECT_STREQ(error_reason(), c.reason);
    }
  }
}

TEST(PictureInfo, MissingFilesFoldersAndNoRecord) {
  TempDir dir;
  PictureInfo info;
  EXPECT_EQ(picture_info(temp_string(dir.path("missing.bmp")), &info), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(error_reason(), "no such file or directory");
  EXPECT_EQ(picture_info(temp_string(""), &info), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_info(nullptr, &info), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_info_native(nullptr, &info), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_info_native("", &info), ERROR_FILE_NOT_FOUND);
  // A folder must be refused, but which error it gives is left open.
  EXPECT_NE(picture_info_native(dir.dir().c_str(), &info), ERROR_OK);
  // The one record passed to all the refused calls above must still be empty.
  EXPECT_EQ(info.kind, PictureKind::none);
  write_file(dir.path("p.bmp"), test::bmp_bytes(bmp(2, 2, 24)));
  // The file is a valid BMP, so this refusal comes from the null record alone.
  EXPECT_EQ(picture_info(temp_string(dir.path("p.bmp")), nullptr), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_EQ(error_get(), ERROR_ILLEGAL_FUNCTION_CALL);
}

// Every bit count a BMP header may state, through picture_info and through the reader a load
// and a decode share: info reads the header alone, so it tells the bits of 48- and 64-bit files
// that the reader then refuses.
TEST(PictureInfo, BmpBitCountsAsInfoTellsThemAndAsTheReaderTakesThem) {
  struct BitsCase {
    uint16_t bits;
    int32_t info, read;
  };
  const BitsCase cases[] = {
      {1, ERROR_OK, ERROR_OK},   {2, ERROR_OK, ERROR_OK},   {4, ERROR_OK, ERROR_OK},
      {8, ERROR_OK, ERROR_OK},   {16, ERROR_OK, ERROR_OK},  {24, ERROR_OK, ERROR_OK},
      {32, ERROR_OK, ERROR_OK},  {48, ERROR_OK, ERROR_FILE_IO}, {64, ERROR_OK, ERROR_FILE_IO},
      {3, ERROR_FILE_IO, ERROR_FILE_IO}, {0, ERROR_FILE_IO, ERROR_FILE_IO},
  };
  TempDir dir;
  for (const BitsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits");
    const std::string path = dir.path("bits.bmp");
    write_file(path, test::bmp_bytes(bmp(2, 2, c.bits)));
    PictureInfo info;
    EXPECT_EQ(picture_info_native(path.c_str(), &info), c.info);
    // A refused header leaves 0 bits, even where the file stated 3.
    EXPECT_EQ(info.bits, c.info == ERROR_OK ? c.bits : 0);
    // Reset to null for each case, because image_destroy below runs after refusals too and must
    // not be handed an unset pointer.
    ImageBuffer* image = nullptr;
    EXPECT_EQ(picture_decode_native(path.c_str(), PixelFormat::bgra8888, 1 << 20, &image, nullptr), c.read);
    if (c.read != ERROR_OK) {
      // ERROR_FILE_IO alone does not tell an unsupported bit count from a damaged file; the cause
      // and the words do.
      EXPECT_EQ(error_cause(), ErrorCause::unsupported);
      EXPECT_EQ(error_reason(), "unsupported BMP: " + std::to_string(c.bits) + " bits per pixel");
    }
    image_destroy(image);
  }
}

// A folder whose path is longer than the 259 characters the fixed names keep, and a file name
// with a backslash in it: the native entries find both, the runtime-string entries do not.
class NativePathTest : public test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    std::filesystem::path deep = dir_.dir();
    while (deep.string().size() < 300) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    long_path_ = (deep / "picture.bmp").string();
    backslash_path_ = dir_.path("a\\b.bmp");
  }
  TempDir dir_;
  std::string long_path_, backslash_path_;
};

TEST_F(NativePathTest, NamesAreUsedAsTheyStand) {
  // The two buffers start in different colours, so only a load can make copy equal to image.
  ImageBuffer* image = image_create(3, 2, 0xFF123456u, 32, 0);
  ImageBuffer* copy = image_create(3, 2, 0, 32, 0);
  ASSERT_TRUE(image && copy);
  for (const std::string& path : {long_path_, backslash_path_}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(picture_save_native(path.c_str(), image, 0, nullptr), ERROR_OK);  // ".bmp": a BMP file
    EXPECT_EQ(read_file(path).at(0), 'B');
    PictureInfo info;
    EXPECT_EQ(picture_info_native(path.c_str(), &info), ERROR_OK);
    EXPECT_EQ(info.kind, PictureKind::bmp);
    // The runtime-string entry cuts the long path to 259 characters and reads the backslash as a
    // folder separator, so it looks for names that do not exist.
    EXPECT_EQ(picture_info(temp_string(path), &info), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(picture_load(temp_string(path), copy, nullptr, 1), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(picture_load_native(path.c_str(), copy, nullptr, 1), ERROR_OK);
    // Pixels begin after the 32-byte header; 12 bytes are the first row, three pixels of 4 bytes.
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(copy) + 32, static_cast<uint8_t*>(image) + 32, 12), 0);
  }
  // Had a native entry split the name at the backslash, the picture would belong in a folder "a".
  EXPECT_FALSE(std::filesystem::exists(dir_.path("a")));
  // The size is not 0 here because a raw save of size 0 gives the same error, which would hide
  // whether the empty name was refused.
  EXPECT_EQ(picture_save_native("", image, 64, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(picture_load_native(nullptr, copy, nullptr, 1), ERROR_FILE_NOT_FOUND);
  image_destroy(image);
  image_destroy(copy);
}

}  // namespace
}  // namespace bp
