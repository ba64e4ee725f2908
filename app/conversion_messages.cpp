// The words of what a conversion tells beside its failures' own: why a load was refused, and how
// the picture met its buffer.
#include "app/conversion_parts.h"
#include "app/program_messages.h"
#include "app/quote_name.h"

namespace bp::conversion {

std::string pixels_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The runtime's reason, or what the options did to cause the refusal and can do about it.
std::string Conversion::load_reason(int32_t error, const PictureInfo& info, const ImageBuffer* image) const {
  std::string why = failure_words(error);  // before buffer_bits, an operation of its own
  // Only a buffer of 1-byte pixels refuses pictures for their depth; any other refusal of this
  // number keeps the reader's words (no memory, or a picture kind's library missing).
  if (error == ERROR_ILLEGAL_FUNCTION_CALL && buffer_bits(image) == 8 && info.bits > 8) {
    return "a picture of " + std::to_string(info.bits) +
           " bits per pixel does not go into an image buffer of 8 (see --depth)";
  }
  if (error == ERROR_FILE_IO && info.kind == PictureKind::raw && !line_.size_auto) {
    why += " (a raw file brings its own size, which may not fit the buffer: see --size auto)";
  }
  return why;
}

// A line saying that the picture lost rows or columns to the buffer, or that the buffer's
// default colour fills what the picture does not reach; empty when the picture fills it exactly
// (a raw file's stored header takes the buffer over, so it never is cut).
std::string Conversion::fitted_note(const Job& job, int64_t buffer_width, int64_t buffer_height) const {
  int64_t width = 0, height = 0;
  picture_info_shown_size(job.info, line_.no_orient, &width, &height);
  const bool cut = width > buffer_width || height > buffer_height;
  const bool padded = width < buffer_width || height < buffer_height;
  if (!cut && !padded) return {};
  const char* fate = cut && padded ? (width > buffer_width ? "cut in width and padded in height"
                                                           : "padded in width and cut in height")
                     : cut         ? "cut"
                                   : "padded";
  return "bildpuffer: " + quote_name(job.input) + ": the " + pixels_text(width, height) + " picture is " + fate +
         " to the " + pixels_text(buffer_width, buffer_height) + " buffer\n";
}

int32_t Conversion::buffer_bits(const ImageBuffer* image) {
  int32_t width, height, bytes_per_pixel = 0, pitch, size;
  const uint8_t* pixels;
  image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
  return 8 * bytes_per_pixel;
}

}  // namespace bp::conversion
