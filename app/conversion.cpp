#include "app/conversion.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/program_messages.h"
#include "app/quote_name.h"
#include "app/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_info.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file_identity.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

namespace bp {

namespace {

constexpr int32_t kDefaultFill = static_cast<int32_t>(0x80000000u);
// A save of the screen's page takes all of it.
constexpr uint32_t kWholePage = 0xFFFFFFFFu;

std::string pixels_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

class Conversion {
 public:
  explicit Conversion(const CommandLine& line)
      : line_(line), headless_(line.headless || screen_presentation_get() == PresentationKind::headless) {
    if (headless_) screen_presentation_set(PresentationKind::headless);
    if (line.no_sync) picture_save_sync_set(false);
  }

  int run() {
    // Without a window the outputs take their names' places together, for a few disk flushes
    // instead of one each, and each is confirmed once it did. A window confirms each save on the
    // screen as it ends, so there every save is whole on the disk before it returns.
    if (headless_) picture_save_batch_begin(&Conversion::commit_failed, this);
    for (const std::string& input : line_.inputs) {
      if (!convert(input)) failed_ = true;
      if (screen_lost_) break;
    }
    if (headless_) picture_save_batch_end();
    // On standard error where standard output carries the picture.
    for (const std::string& output : confirmations_) {
      if (lost_.count(command_line_save_name(output))) continue;
      std::fprintf(output == "-" ? stderr : stdout, "%s: %s\n", command_line_shown_name(output).c_str(), kConfirmation);
    }
    if (screen_lost_) return 1;
    if (!line_.screenshot.empty() && screen_current()) take_screenshot();
    if (converted_ && !headless_ && !line_.no_wait) wait_for_key(-1);
    return failed_ ? 1 : 0;
  }

 private:
  // The screen opens with the first picture that can be loaded, so a run whose inputs are all
  // missing opens no window.
  bool screen_ready() {
    if (screen_current()) return true;
    if (screen_open(line_.screen_width, line_.screen_height, line_.depth, 0, 0, 0) == ERROR_OK) return true;
    if (headless_) {
      std::fprintf(stderr, "bildpuffer: no screen of %s pixels at %d bits could be made in memory\n",
                   pixels_text(line_.screen_width, line_.screen_height).c_str(), line_.depth);
    } else {
      // The screen's own words: no display reachable, or SDL2 missing.
      const char* why = error_reason();
      std::fprintf(stderr, "bildpuffer: no window can open: %s (--headless converts without one)\n",
                   why && *why ? why : "no display reachable");
    }
    screen_lost_ = true;
    return false;
  }

  // The buffer for one picture: the picture's own size (and a raw file's own pixel size, as its
  // stored header will take the buffer over) or the size given, filled with the default colour.
  ImageBuffer* make_buffer(const std::string& input, const PictureInfo& info) {
    int64_t width = line_.width, height = line_.height, depth = 0;  // depth 0: the screen's pixel size
    if (line_.size_auto) {
      picture_info_shown_size(info, line_.no_orient, &width, &height);
      if (info.kind == PictureKind::raw) depth = info.bits;
    }
    ImageBuffer* image = nullptr;
    if (width <= INT32_MAX && height <= INT32_MAX && depth <= 32) {
      image = image_create(static_cast<int32_t>(width), static_cast<int32_t>(height), 0, static_cast<int32_t>(depth),
                           kDefaultFill);
    }
    if (!image) {
      int64_t bits = depth > 0 ? depth : screen_current()->bytes_per_pixel * 8;
      report_failure("cannot load", input, "no image buffer of " + pixels_text(width, height) + " pixels at " +
                                       std::to_string(bits) + " bits can be made for it");
    }
    return image;
  }

  // Header, size check, screen, buffer, load, blit, save, confirmation: false when the output
  // was not written.
  bool convert(const std::string& input) {
    PictureInfo info;
    if (int32_t e = picture_info_native(input.c_str(), &info)) {
      report_failure("cannot load", input, failure_words(e));
      return false;
    }
    if (uint64_t(info.width) * uint64_t(info.height) > line_.max_pixels) {
      report_failure("cannot load", input, "the picture has " + pixels_text(info.width, info.height) +
                                       " pixels, more than --max-pixels " + std::to_string(line_.max_pixels));
      return false;
    }
    std::string output = command_line_output_for(line_, input);
    // Whether named after its input (--format bmp on a .bmp file) or given as OUTPUT under
    // another name or through a link, an output that is the input would replace the picture.
    if (file_same(input.c_str(), command_line_save_name(output).c_str())) {
      report_failure_shown("cannot save", command_line_shown_name(output), "that is the input itself, which stays as it is");
      return false;
    }
    auto earlier = written_.find(output);
    if (earlier != written_.end()) {
      report_failure_shown("cannot save", command_line_shown_name(output),
                           "written from " + quote_name(earlier->second) + " already in this run");
      return false;
    }
    if (!screen_ready()) return false;
    ImageBuffer* image = make_buffer(input, info);
    if (!image) return false;
    bool saved = load_show_save(input, info, output, image);
    image_destroy(image);
    return saved;
  }

  // The runtime's reason, or what the options did to cause the refusal and can do about it.
  std::string load_reason(int32_t error, const PictureInfo& info, const ImageBuffer* image) const {
    if (error == ERROR_ILLEGAL_FUNCTION_CALL) {
      return "a picture of " + std::to_string(info.bits) + " bits per pixel does not go into an image buffer of " +
             std::to_string(buffer_bits(image)) + " (see --depth)";
    }
    std::string why = failure_words(error);
    if (error == ERROR_FILE_IO && info.kind == PictureKind::raw && !line_.size_auto) {
      why += " (a raw file brings its own size, which may not fit the buffer: see --size auto)";
    }
    return why;
  }

  static int32_t buffer_bits(const ImageBuffer* image) {
    int32_t width, height, bytes_per_pixel = 0, pitch, size;
    const uint8_t* pixels;
    image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
    return 8 * bytes_per_pixel;
  }

  bool load_show_save(const std::string& input, const PictureInfo& info, const std::string& output,
                      ImageBuffer* image) {
    // A picture that cannot be loaded is not saved, so an existing output stays as it was.
    if (int32_t e = picture_load_any_native(input.c_str(), image, {nullptr, 1, line_.no_orient})) {
      report_failure("cannot load", input, load_reason(e, info, image));
      return false;
    }
    int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0, size = 0;
    const uint8_t* pixels = nullptr;
    image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
    image_put(nullptr, 0.0f, 0.0f, image, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
              copy_putter, -1, nullptr, nullptr);
    int32_t saved =
        picture_save_native(command_line_save_name(output).c_str(), image, static_cast<uint32_t>(size), nullptr);
    if (saved != ERROR_OK) {
      report_failure_shown("cannot save", command_line_shown_name(output), failure_words(saved));
      print_text(0, string_temp_text(kNotSaved, sizeof kNotSaved - 1), 1);
      return false;
    }
    print_text(0, string_temp_text(kConfirmation, sizeof kConfirmation - 1), 1);
    // Without a window the page is seen by nobody: the confirmation is told instead, once the
    // batch has put the file in its place.
    if (headless_ && !line_.quiet) confirmations_.push_back(output);
    written_.emplace(output, input);
    converted_ = true;
    return true;
  }

  // The visible page as it stands, text included; a .bmp name gives a BMP picture of it.
  void take_screenshot() {
    std::string name = command_line_save_name(line_.screenshot);
    for (const std::string& input : line_.inputs) {
      if (file_same(input.c_str(), name.c_str())) {
        report_failure_shown("cannot save", command_line_shown_name(line_.screenshot),
                             "that is an input itself, which stays as it is");
        failed_ = true;
        return;
      }
    }
    if (int32_t e = picture_save_native(name.c_str(), nullptr, kWholePage, nullptr)) {
      report_failure_shown("cannot save", command_line_shown_name(line_.screenshot), failure_words(e));
      failed_ = true;
    }
  }

  // A save that failed as its batch committed: the old file stays.
  static void commit_failed(const char* output, const char* reason, void* context) {
    auto* self = static_cast<Conversion*>(context);
    report_failure("cannot save", output, reason);
    self->lost_.insert(output);
    self->failed_ = true;
  }

  const CommandLine& line_;
  const bool headless_;
  std::vector<std::string> confirmations_;  // outputs to confirm once the batch committed
  std::set<std::string> lost_;              // outputs whose commit failed
  std::map<std::string, std::string> written_;  // output -> the input it came from
  bool converted_ = false, failed_ = false, screen_lost_ = false;
};

}  // namespace

int conversion_run(const CommandLine& line) { return Conversion(line).run(); }

}  // namespace bp
