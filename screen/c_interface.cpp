// The C functions of bildpuffer/bildpuffer.h: each checks its arguments, forwards to the runtime
// operation and returns the error number it recorded. Nothing may unwind into a C caller, so
// every entry catches what could escape and records it as a failure.
#include "bildpuffer/bildpuffer.h"

#include <cstring>
#include <new>

#include "core/runtime_error.h"
#include "bildpuffer/errors.h"
#include "bildpuffer/image_buffer.h"
#include "bildpuffer/image_put.h"
#include "bildpuffer/picture.h"
#include "bildpuffer/pixel_format.h"
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/screen.h"
#include "bildpuffer/text.h"
#include "platform/console.h"
#include "screen/key_buffer.h"

static_assert(BP_ERROR_OK == bp::ERROR_OK && BP_ERROR_ILLEGAL_FUNCTION_CALL == bp::ERROR_ILLEGAL_FUNCTION_CALL &&
              BP_ERROR_FILE_NOT_FOUND == bp::ERROR_FILE_NOT_FOUND && BP_ERROR_FILE_IO == bp::ERROR_FILE_IO);
static_assert(BP_INDEXED8 == static_cast<int>(bp::PixelFormat::indexed8) &&
              BP_RGB565 == static_cast<int>(bp::PixelFormat::rgb565) &&
              BP_BGRA8888 == static_cast<int>(bp::PixelFormat::bgra8888));
static_assert(BP_KEY_CLOSE_REQUEST == bp::KEY_CLOSE_REQUEST && BP_KEY_UP == bp::key_extended(0x48));

// The buffer with its geometry read once, so the accessors need not call image_info, which
// records a number and would wipe the words of a failure the caller has yet to read.
struct bp_image {
  bp::ImageBuffer* buffer = nullptr;
  int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
  const uint8_t* pixels = nullptr;
  uint32_t palette[256] = {};
};

namespace {

int32_t refuse(const char* words) {
  bp::error_reason_set(words);
  return bp::error_set(bp::ERROR_ILLEGAL_FUNCTION_CALL);
}

// Runs an entry's body; whatever it throws becomes a recorded failure instead of crossing into C.
template <class Body>
int guarded(Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return refuse("out of memory");
  } catch (...) {
    return refuse("internal failure");
  }
}

bool known_format(bp_pixel_format format) {
  return format == BP_INDEXED8 || format == BP_RGB565 || format == BP_BGRA8888;
}

// Checks a decode's common arguments; clears *out first so a refusal never leaves it stale.
int32_t decode_arguments(bp_pixel_format format, bp_image** out) {
  if (!out) return refuse("no place for the image");
  *out = nullptr;
  if (!known_format(format)) return refuse("no such pixel format");
  return bp::ERROR_OK;
}

// Wraps what a decode handed back (also after a failure, when it decoded part of a picture),
// keeping the decode's own number and words.
int32_t adopt(int32_t error, bp::ImageBuffer* buffer, const uint32_t* palette, bp_image** out) {
  if (!buffer) return error;
  bp_image* image = new (std::nothrow) bp_image;
  if (!image) {
    bp::image_destroy(buffer);
    return refuse("out of memory");
  }
  image->buffer = buffer;
  std::memcpy(image->palette, palette, sizeof image->palette);
  const bp::ImageBuffer* read_only = buffer;
  int32_t size = 0;
  const int32_t saved_error = bp::error_get();
  // image_info records ERROR_OK; a failed decode's number and words must survive it.
  char words[160] = {};
  std::strncpy(words, bp::error_reason(), sizeof words - 1);
  bp::image_info(read_only, &image->width, &image->height, &image->bytes_per_pixel, &image->pitch, &image->pixels,
                 &size);
  if (saved_error != bp::ERROR_OK) {
    bp::error_reason_set(words);
    bp::error_set(saved_error);
  }
  *out = image;
  return error;
}

}  // namespace

extern "C" {

int bp_decode_file(const char* path, bp_pixel_format format, bp_image** out) {
  return guarded([&] {
    if (int32_t error = decode_arguments(format, out)) return error;
    if (!path) return refuse("no path");
    bp::ImageBuffer* buffer = nullptr;
    uint32_t palette[256] = {};
    int32_t error = bp::picture_decode_native_with(path, static_cast<bp::PixelFormat>(format), bp::DecodeOptions{},
                                                   &buffer, palette);
    return adopt(error, buffer, palette, out);
  });
}

int bp_decode_memory(const void* data, size_t size, bp_pixel_format format, bp_image** out) {
  return guarded([&] {
    if (int32_t error = decode_arguments(format, out)) return error;
    if (!data) return refuse("no bytes");
    bp::ImageBuffer* buffer = nullptr;
    uint32_t palette[256] = {};
    int32_t error = bp::picture_decode_memory_with(data, size, static_cast<bp::PixelFormat>(format),
                                                   bp::DecodeOptions{}, &buffer, palette);
    return adopt(error, buffer, palette, out);
  });
}

int32_t bp_image_width(const bp_image* image) { return image ? image->width : -1; }
int32_t bp_image_height(const bp_image* image) { return image ? image->height : -1; }

bp_pixel_format bp_image_format(const bp_image* image) {
  return image ? static_cast<bp_pixel_format>(image->bytes_per_pixel) : static_cast<bp_pixel_format>(0);
}

const uint8_t* bp_image_row(const bp_image* image, int32_t y) {
  if (!image || !image->pixels || y < 0 || y >= image->height) return nullptr;
  return image->pixels + static_cast<size_t>(y) * static_cast<size_t>(image->pitch);
}

const uint32_t* bp_image_palette(const bp_image* image) { return image ? image->palette : nullptr; }

int bp_save(const bp_image* image, const char* path) {
  return guarded([&] {
    if (!image) return refuse("no image");
    if (!path) return refuse("no path");
    return static_cast<int>(bp::picture_save_image(path, image->buffer, image->palette));
  });
}

const char* bp_error_words(void) {
  const int32_t number = bp::error_get();
  if (number == bp::ERROR_OK) return "";
  const char* words = bp::error_reason();
  return words && *words ? words : bp::error_text(number);
}

void bp_image_free(bp_image* image) {
  if (!image) return;
  bp::image_destroy(image->buffer);
  delete image;
}

int bp_screen_open(int32_t width, int32_t height, int32_t depth) {
  return guarded([&] { return static_cast<int>(bp::screen_open(width, height, depth, 1, 0, 0)); });
}

int bp_screen_open_headless(int32_t width, int32_t height, int32_t depth) {
  return guarded([&] {
    // For this open only: the process's choice of presentation stays as it is.
    const int32_t error = bp::screen_open_with(width, height, depth, 1, 0, 0, bp::PresentationKind::headless);
    return static_cast<int>(error);
  });
}

void bp_screen_close(void) {
  guarded([] {
    bp::screen_close();
    return 0;
  });
}

int bp_screen_put(const bp_image* image, int32_t x, int32_t y) {
  return guarded([&] {
    if (!image) return refuse("no image");
    return static_cast<int>(bp::image_put(nullptr, static_cast<float>(x), static_cast<float>(y), image->buffer,
                                          bp::IMAGE_PUT_WHOLE, bp::IMAGE_PUT_WHOLE, bp::IMAGE_PUT_WHOLE,
                                          bp::IMAGE_PUT_WHOLE, 0, 1, bp::copy_putter, -1, nullptr, nullptr));
  });
}

int bp_print(const char* text, int line_end) {
  return guarded([&] {
    if (!text) return refuse("no text");
    // Long texts go out in pieces a runtime string can count.
    size_t length = std::strlen(text);
    do {
      const size_t piece = length > 0x7FFFFFFF ? 0x7FFFFFFF : length;
      length -= piece;
      bp::print_text(0, bp::string_temp_text(text, static_cast<int32_t>(piece)), length == 0 && line_end ? 1 : 0);
      text += piece;
    } while (length > 0);
    return static_cast<int>(bp::error_get());
  });
}

int32_t bp_wait_for_key(int32_t milliseconds) {
  // A key stored before the wait is the next one; the wait would not see it once its flag was taken.
  auto stored = [] {
    const int32_t code = bp::key_buffer_pop();
    return code == 0 ? -1 : code;
  };
  try {
    if (bp::screen_current()) {
      if (int32_t code = stored(); code != -1) return code;
      bp::wait_for_key(milliseconds);
      return stored();
    }
    if (milliseconds < -1) milliseconds = 0;
    bool ended = false;
    const bp::KeyPress press = bp::platform_console_key_press(milliseconds, &ended);
    return press.pressed && press.code >= 0 ? press.code : -1;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
