// bildpuffer for C++ programs that embed it: an image that frees its buffer, its geometry in one
// record, pixel rows as spans, results that carry their error number and words, and the screen
// for a scope. Each call forwards to the operation its comment names (bildpuffer/*.h), whose
// rules stand. What this layer decides itself: an empty image is refused, Image::filled fills
// its rows here, Screen::put puts the whole image with copy_putter, and a Result's message is
// its words or else its number's text.
//
// Threads. Call everything from one thread, the drawing thread: the one that opened the Screen,
// for as long as it is open. Calls must never overlap; another thread may take over only while
// the drawing thread is outside the library and holds no screen lock (hand over with a mutex of
// your own). The library's presentation thread (a window's shows the visible page and stores key
// presses; a headless screen has one only during a key wait that reads standard input, to store
// the key) calls nothing of yours, and it shares the page, its changed-row flags, the palettes
// and the key buffer with the drawing thread only under the screen lock.
//
// The screen lock. Every operation takes it itself and marks the rows it changed, so drawing
// needs no lock. Hold a ScreenLockGuard (bildpuffer/screen.h) only to make several operations
// reach the window together, briefly: while it is held the window is not repainted and no key
// comes in, so never wait for a key under it. It is re-entrant for the drawing thread.
//
// Ownership. An Image owns its buffer and frees it when it goes; it moves and is never copied.
// Spans and pointers taken from an Image are valid while it holds that buffer, until its next
// load (a raw file brings its own geometry). Paths and texts are only read during the call; paths
// are names of this platform's file system, used as they stand (the _native operations). An
// Image may outlive the Screen, but image_create needs an open screen.
//
// Results. Every call whose outcome matters is [[nodiscard]], as are Result and Decoded
// themselves: a result dropped without a look is a compiler warning.
//
// Decoding without a screen. decode, save, Image::create and Image::filled need no
// screen and change nothing global: no screen, device palette or drawing target, no thread,
// signal handler or terminal mode, no read of standard input. They are the exception to the
// one-thread rule above: any thread may call them at any time, several at once, as long as no
// two threads use the same Image at once (a Decoded belongs to the thread that holds it). A
// Decoded owns its Image (move it out or let it go); decode reads the bytes of a span only
// during the call and keeps nothing of them.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bildpuffer/errors.h"
#include "bildpuffer/image_buffer.h"
#include "bildpuffer/image_put.h"
#include "bildpuffer/keys.h"
#include "bildpuffer/picture.h"
#include "bildpuffer/pixel_format.h"
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/screen.h"
#include "bildpuffer/text.h"

namespace bp {

// The outcome of an operation: its error number, the number's text, the words the runtime
// recorded with it, copied (the runtime's own text changes with the thread's next operation), and
// the cause recorded with them.
class [[nodiscard]] Result {
 public:
  Result() = default;
  Result(int32_t error, std::string reason, ErrorCause cause)
      : error_(error), reason_(std::move(reason)), cause_(cause) {}
  // The number an operation just returned, with the words and cause the calling thread recorded.
  [[nodiscard]] static Result recorded(int32_t error) {
    if (error == ERROR_OK) return {};
    return {error, error_reason(), error_cause()};
  }

  [[nodiscard]] int32_t error() const { return error_; }
  [[nodiscard]] bool ok() const { return error_ == ERROR_OK; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const char* text() const { return error_text(error_); }
  // The system's or the reader's words ("no space left on device"); empty when there were none.
  [[nodiscard]] const std::string& reason() const { return reason_; }
  // Why it failed (a damaged file, a refused limit, the file system); none when it did not.
  [[nodiscard]] ErrorCause cause() const { return cause_; }
  // What a message shows: the words where there are any, else the number's text.
  [[nodiscard]] std::string message() const { return reason_.empty() ? std::string(text()) : reason_; }

 private:
  int32_t error_ = ERROR_OK;
  std::string reason_;
  ErrorCause cause_ = ErrorCause::none;
};

// What image_info reports of an image; -1 everywhere for none.
struct Geometry {
  int32_t width = -1, height = -1;
  int32_t bytes_per_pixel = -1;
  int32_t pitch = -1;  // bytes from one row to the next
  int32_t size = -1;   // header and rows: the byte count of a whole raw save
};

namespace detail {

// A temporary runtime string over the caller's characters, for print_text, which releases it
// before it returns (nothing is copied).
inline RtString* borrowed_text(std::string_view text) {
  return string_temp_text(text.data(), static_cast<int32_t>(text.size() > INT32_MAX ? INT32_MAX : text.size()));
}

// Row y of a buffer by image_info's geometry: width * bytes_per_pixel bytes, without the slack.
template <class Byte, class Buffer>
std::span<Byte> image_row(Buffer* buffer, int32_t y) {
  int32_t width, height, bytes, pitch, size;
  Byte* pixels = nullptr;
  image_info(buffer, &width, &height, &bytes, &pitch, &pixels, &size);
  if (!pixels || y < 0 || y >= height || width <= 0 || bytes <= 0 || pitch < 0) return {};
  return {pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch),
          static_cast<size_t>(width) * static_cast<size_t>(bytes)};
}

}  // namespace detail

class Image {
 public:
  Image() = default;
  // Takes over a buffer that image_create made (null makes an empty image).
  explicit Image(ImageBuffer* adopted) : buffer_(adopted) {}
  // A new buffer in `format` filled with its default colour (magenta; index 0 for indexed8). Needs
  // no screen and selects no drawing target; empty for a size below 1 or past 2^31 bytes, or no
  // memory. The format names bytes per pixel; a screen's depth in bits is no format.
  [[nodiscard]] static Image create(int32_t width, int32_t height, PixelFormat format) {
    return Image(image_create_format(width, height, format));
  }
  // The same, filled with `colour`: 0xRRGGBB for rgb565 (brought to 5-6-5), the pixel value
  // otherwise (0xAARRGGBB, or the index in its low byte).
  [[nodiscard]] static Image filled(int32_t width, int32_t height, uint32_t colour, PixelFormat format) {
    Image image(image_create_format(width, height, format));
    const uint32_t pixel = format == PixelFormat::rgb565
                               ? ((colour & 0xF80000u) >> 8) | ((colour & 0xFC00u) >> 5) | ((colour & 0xF8u) >> 3)
                               : colour;
    for (int32_t y = 0; image && y < height; ++y) image.fill_row(y, pixel);
    return image;
  }

  ~Image() { image_destroy(buffer_); }
  Image(Image&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      image_destroy(buffer_);
      buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  explicit operator bool() const { return buffer_ != nullptr; }
  ImageBuffer* get() { return buffer_; }
  const ImageBuffer* get() const { return buffer_; }
  // Gives the buffer up: the caller frees it with image_destroy.
  [[nodiscard]] ImageBuffer* release() { return std::exchange(buffer_, nullptr); }

  [[nodiscard]] Geometry geometry() const {
    Geometry g;
    const uint8_t* pixels = nullptr;
    image_info(buffer_, &g.width, &g.height, &g.bytes_per_pixel, &g.pitch, &pixels, &g.size);
    return g;
  }
  // Row y's pixels (bildpuffer/pixel_format.h); empty outside the image or for an empty image.
  [[nodiscard]] std::span<uint8_t> row(int32_t y) { return detail::image_row<uint8_t>(buffer_, y); }
  [[nodiscard]] std::span<const uint8_t> row(int32_t y) const { return detail::image_row<const uint8_t>(buffer_, y); }

  // A picture file of any kind read (BMP, PNG, JPEG, GIF, raw) into this image: the top-left part
  // of the picture, converted to its pixels, as picture_load reads a BMP (a raw file brings its
  // own header); a picture without alpha of its own is opaque (picture_load_any_kind_native).
  // `palette`, when given, receives the file's palette entries (6-bit components), as
  // picture_load_any_kind_native tells them; the rest keep what they held.
  [[nodiscard]] Result load(const std::filesystem::path& path, uint32_t* palette = nullptr) {
    if (!buffer_) return no_image();
    return Result::recorded(picture_load_any_kind_native(path.c_str(), buffer_, palette));
  }
  // The whole image to a file of the kind its name asks for: a BMP (.bmp), a PNG (.png) or raw
  // (.bsv, or a name without an extension); any other extension is refused before a file is
  // touched (picture_save_any_kind_native). `palette` is what picture_save takes.
  [[nodiscard]] Result save(const std::filesystem::path& path, const uint32_t* palette = nullptr) const {
    if (!buffer_) return no_image();
    return Result::recorded(
        picture_save_any_kind_native(path.c_str(), buffer_, static_cast<uint32_t>(geometry().size), palette));
  }

 private:
  // An empty image stands for no buffer, never for the screen that a null buffer means below.
  static Result no_image() { return {ERROR_ILLEGAL_FUNCTION_CALL, "no image buffer", ErrorCause::bad_argument}; }

  // Every pixel of row y set to `pixel`, stored little-endian in the row's bytes per pixel.
  void fill_row(int32_t y, uint32_t pixel) {
    const std::span<uint8_t> bytes = row(y);
    const auto size = static_cast<size_t>(geometry().bytes_per_pixel);
    for (size_t at = 0; size > 0 && at + size <= bytes.size(); at += size) {
      for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(pixel >> (8 * i));
    }
  }

  ImageBuffer* buffer_ = nullptr;
};

// picture_info of a file: its kind and geometry, read without decoding it and without a screen,
// so that an Image can be sized for it (or the picture refused) first. `info` is left empty when
// the file is no usable picture.
[[nodiscard]] inline Result picture_info(const std::filesystem::path& path, PictureInfo& info) {
  return Result::recorded(picture_info_native(path.c_str(), &info));
}

// 256 palette entries 0x00BBGGRR (red in the low byte), 8 bits a component.
using Palette = std::array<uint32_t, 256>;

// What decode limits: a picture of more pixels than max_pixels is refused before anything is
// allocated. stored_order keeps a picture's rows as stored where the file asks for them to be
// turned (an EXIF orientation). max_memory bounds what a decode takes beside its Image (the
// picture library's buffers and the reader's): a picture that would need more is refused before
// they are allocated (DecodeOptions in bildpuffer/picture.h).
struct DecodeLimits {
  int64_t max_pixels = int64_t{1} << 28;
  bool stored_order = false;
  int64_t max_memory = int64_t{1} << 30;
};

// A decoded picture: its Image (the picture's own size, in the format asked for), the file's
// palette (what picture_decode_native gives: the file's palette, zeros where it gives none) and how the
// decode went. False when it failed; a damaged or cut picture whose header could be read still
// leaves what was decoded in `image` (the default colour elsewhere), otherwise `image` is empty.
struct [[nodiscard]] Decoded {
  Result result;
  Image image;
  Palette palette{};
  explicit operator bool() const { return result.ok(); }
};

namespace detail {
inline Decoded decoded(int32_t error, ImageBuffer* image, const Palette& palette) {
  Decoded d{Result::recorded(error), Image(image), palette};
  return d;
}
}  // namespace detail

// A picture file (BMP, PNG, JPEG, GIF, raw) decoded into a new Image, with no screen (picture_decode_native).
[[nodiscard]] inline Decoded decode(const std::filesystem::path& path, PixelFormat format = PixelFormat::bgra8888,
                      DecodeLimits limits = {}) {
  ImageBuffer* image = nullptr;
  Palette palette{};
  int32_t error = picture_decode_native_with(path.c_str(), format,
                                             {limits.max_pixels, limits.stored_order, limits.max_memory}, &image,
                                             palette.data());
  return detail::decoded(error, image, palette);
}
// The same from the file's bytes in memory, read by the same readers (picture_decode_memory): a
// cut or damaged picture gives the same result and words as from a file.
[[nodiscard]] inline Decoded decode(std::span<const std::byte> bytes, PixelFormat format = PixelFormat::bgra8888,
                                    DecodeLimits limits = {}) {
  ImageBuffer* image = nullptr;
  Palette palette{};
  int32_t error = picture_decode_memory_with(bytes.data(), bytes.size(), format,
                                             {limits.max_pixels, limits.stored_order, limits.max_memory}, &image,
                                             palette.data());
  return detail::decoded(error, image, palette);
}
// The same from any contiguous bytes (a std::vector<uint8_t>, an array of unsigned char), so no
// cast is needed. Text (char) is left out: a string literal names a file, below.
template <class Bytes>
  requires std::is_convertible_v<Bytes&&, std::span<const unsigned char>> &&
           (!std::is_convertible_v<Bytes&&, std::filesystem::path>)
[[nodiscard]] Decoded decode(Bytes&& bytes, PixelFormat format = PixelFormat::bgra8888, DecodeLimits limits = {}) {
  return decode(std::as_bytes(std::span<const unsigned char>(bytes)), format, limits);
}
// The same for a path given as text (so that a string literal picks the file, not the bytes).
[[nodiscard]] inline Decoded decode(const char* path, PixelFormat format = PixelFormat::bgra8888,
                                    DecodeLimits limits = {}) {
  return decode(std::filesystem::path(path), format, limits);
}

// The whole image to a file with no screen: a BMP (.bmp), a PNG (.png) or raw (.bsv, or a name
// without an extension); any other extension is refused before a file is touched
// (picture_save_image). An indexed8 image needs its palette for a BMP or a PNG.
[[nodiscard]] inline Result save(const Image& image, const std::filesystem::path& path) {
  if (!image) return {ERROR_ILLEGAL_FUNCTION_CALL, "no image buffer", ErrorCause::bad_argument};
  return Result::recorded(picture_save_image(path.c_str(), image.get(), nullptr));
}
[[nodiscard]] inline Result save(const Image& image, const std::filesystem::path& path, const Palette& palette) {
  if (!image) return {ERROR_ILLEGAL_FUNCTION_CALL, "no image buffer", ErrorCause::bad_argument};
  return Result::recorded(picture_save_image(path.c_str(), image.get(), palette.data()));
}

// The screen for a scope: the constructor opens it, the destructor closes it. One Screen at a
// time: the process has one screen, and opening another closes the first.
class Screen {
 public:
  // screen_open with one page; `presentation` headless needs no display (and has no keys unless
  // screen_headless_keys_set asks for standard input). It holds for this screen only: later
  // opens still follow screen_presentation_set or BILDPUFFER_PRESENTATION, which decide when it
  // is not given. result() tells how the open went.
  explicit Screen(int32_t width, int32_t height, int32_t depth = 32,
                  std::optional<PresentationKind> presentation = std::nullopt) {
    result_ = Result::recorded(presentation ? screen_open_with(width, height, depth, 0, 0, 0, *presentation)
                                            : screen_open(width, height, depth, 0, 0, 0));
    open_ = result_.ok();
  }
  ~Screen() {
    if (open_) screen_close();
  }
  Screen(Screen&& other) noexcept : result_(std::move(other.result_)), open_(std::exchange(other.open_, false)) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  Screen& operator=(Screen&&) = delete;

  explicit operator bool() const { return open_; }
  [[nodiscard]] const Result& result() const { return result_; }

  // image_put of the whole image onto the work page at x, y with copy_putter, clipped.
  [[nodiscard]] Result put(const Image& image, int32_t x = 0, int32_t y = 0) {
    return Result::recorded(image_put(nullptr, static_cast<float>(x), static_cast<float>(y), image.get(),
                                      IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
                                      copy_putter, -1, nullptr, nullptr));
  }
  // print_text at the text cursor (code page 437 characters), with a line end unless told not to.
  void print(std::string_view text, bool line_end = true) {
    print_text(0, detail::borrowed_text(text), line_end ? 1 : 0);
  }
  // wait_for_key: -1 without a time limit. Never under a ScreenLockGuard.
  void wait_for_key(int32_t milliseconds = -1) { bp::wait_for_key(milliseconds); }

 private:
  Result result_;
  bool open_ = false;
};

}  // namespace bp
