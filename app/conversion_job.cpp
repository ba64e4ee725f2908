// One input's conversion: prepared on the main thread (header, checks, names, the screen), its
// buffer made, loaded and saved on any thread, and finished on the main thread in input order.
#include <cstdio>
#include <memory>

#include "app/conversion_parts.h"
#include "app/program_messages.h"
#include "app/quote_name.h"
#include "bildpuffer/text.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file_identity.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

namespace bp::conversion {

namespace {

// A save of the screen's page takes all of it.
constexpr uint32_t kWholePage = 0xFFFFFFFFu;

}  // namespace

// The screen opens with the first picture that can be loaded, so a run whose inputs are all
// missing opens no window.
bool Conversion::screen_ready(Job& job) {
  if (screen_current()) return true;
  if (screen_open(line_.screen_width, line_.screen_height, line_.depth, 0, 0, 0) == ERROR_OK) return true;
  if (headless_) {
    job.messages += "bildpuffer: no screen of " + pixels_text(line_.screen_width, line_.screen_height) + " pixels at " +
                    std::to_string(line_.depth) + " bits could be made in memory\n";
  } else {
    // The screen's own words: no display reachable, or SDL2 missing.
    const char* why = error_reason();
    job.messages +=
        std::string("bildpuffer: no window can open: ") + (why && *why ? why : "no display reachable") +
        (line_.show ? " (without --show it converts without one)\n" : " (--headless converts without one)\n");
  }
  screen_lost_ = true;
  return false;
}

// Header, size check, names and screen, on the main thread in input order: false when the
// conversion ends here (its messages are in the job).
bool Conversion::prepare(Job& job) {
  const std::string& input = job.input;
  if (int32_t e = picture_info_native(input.c_str(), &job.info)) {
    job.messages += failure_line("cannot load", input, failure_words(e));
    return false;
  }
  const PictureInfo& info = job.info;
  if (uint64_t(info.width) * uint64_t(info.height) > line_.max_pixels) {
    job.messages += failure_line("cannot load", input,
                                 "the picture has " + pixels_text(info.width, info.height) +
                                     " pixels, more than --max-pixels " + std::to_string(line_.max_pixels));
    return false;
  }
  const std::string& output = job.output;
  // Whether named after its input (--format bmp on a .bmp file) or given as OUTPUT under
  // another name or through a link, an output that is the input would replace the picture.
  if (file_same(input.c_str(), command_line_save_name(output).c_str())) {
    job.messages += failure_line_shown("cannot save", command_line_shown_name(output),
                                       "that is the input itself, which stays as it is");
    return false;
  }
  auto earlier = written_.find(output);
  if (earlier != written_.end()) {
    job.messages += failure_line_shown("cannot save", command_line_shown_name(output),
                                       "written from " + quote_name(earlier->second) + " already in this run");
    return false;
  }
  if (!screen_ready(job)) return false;
  if (line_.size_auto && info.kind == PictureKind::raw) job.depth = info.bits;
  job.one_byte = (job.depth > 0 ? job.depth : screen_current()->bytes_per_pixel * 8) == 8;
  return true;
}

// The buffer for one picture, with the picture loaded into it (`*loaded`: the load's error
// number): the picture's own size (and a raw file's own pixel size, as its stored header will
// take the buffer over) or the size given, the default colour where the picture does not reach.
ImageBuffer* Conversion::make_buffer(Job& job, int32_t* loaded) {
  int64_t width = line_.width, height = line_.height;
  if (line_.size_auto) picture_info_shown_size(job.info, line_.no_orient, &width, &height);
  ImageBuffer* image = nullptr;
  if (width <= INT32_MAX && height <= INT32_MAX && job.depth <= 32) {
    image = picture_load_new(job.input.c_str(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                             static_cast<int32_t>(job.depth), loaded,
                             {nullptr, 1, line_.no_orient, static_cast<int64_t>(line_.max_memory), 0,
                              "see --max-memory"});
  }
  if (!image) {
    int64_t bits = job.depth > 0 ? job.depth : screen_current()->bytes_per_pixel * 8;
    job.messages += failure_line("cannot load", job.input,
                                 "no image buffer of " + pixels_text(width, height) + " pixels at " +
                                     std::to_string(bits) + " bits can be made for it");
  }
  return image;
}

// Buffer and load, then save, on any thread. Loads take turns in input order; a buffer of
// 1-byte pixels goes through its whole conversion in its turn, as the screen's palette decides
// its colours and its BMP's palette.
void Conversion::work(Stretch& s, Job& job) {
  std::unique_ptr<Turn> whole;
  if (job.one_byte) whole = std::make_unique<Turn>(s, job.turn);
  std::unique_ptr<Turn> load_turn;
  if (!whole) load_turn = std::make_unique<Turn>(s, job.turn);
  int32_t loaded = ERROR_OK;
  job.image = make_buffer(job, &loaded);
  if (!job.image) return;
  // A picture that cannot be loaded is not saved, so an existing output stays as it was.
  if (loaded != ERROR_OK) {
    job.messages += failure_line("cannot load", job.input, load_reason(loaded, job.info, job.image));
    return;
  }
  load_turn.reset();
  job.loaded = true;
  int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0, size = 0;
  const uint8_t* pixels = nullptr;
  image_info(job.image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
  if (!line_.quiet) job.messages += fitted_note(job, width, height);
  const int32_t saved = picture_save_any_kind_native(command_line_save_name(job.output).c_str(), job.image,
                                                     static_cast<uint32_t>(size), nullptr, save_kind(job.output));
  if (saved != ERROR_OK) {
    job.messages += failure_line_shown("cannot save", command_line_shown_name(job.output), failure_words(saved));
    job.save_failed = true;
    return;
  }
  job.saved = true;
}

// On the main thread, in input order: the messages, the picture shown, the confirmation.
void Conversion::finish(Job& job) {
  std::fputs(job.messages.c_str(), stderr);
  if (job.loaded && page_seen_) {
    image_put(nullptr, 0.0f, 0.0f, job.image, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
              copy_putter, -1, nullptr, nullptr);
  }
  if (job.image) image_destroy(job.image);
  job.image = nullptr;
  if (job.save_failed && page_seen_) print_text(0, string_temp_text(kNotSaved, sizeof kNotSaved - 1), 1);
  if (!job.saved) {
    failed_ = true;
    return;
  }
  if (page_seen_) print_text(0, string_temp_text(kConfirmation, sizeof kConfirmation - 1), 1);
  // Without a window the page is seen by nobody: the confirmation is told instead, once the
  // batch has put the file in its place.
  if (headless_ && !line_.quiet) confirmations_.push_back(job.output);
  written_.emplace(job.output, job.input);
  converted_ = true;
}

// The kind an output is written as: --format's, raw for standard output, else its extension's.
PictureKind Conversion::save_kind(const std::string& output) const {
  if (line_.format != PictureKind::none) return line_.format;
  return output == "-" ? PictureKind::raw : PictureKind::none;
}

// The visible page as it stands, text included; a .bmp or .png name gives a picture of it.
void Conversion::take_screenshot() {
  std::string name = command_line_save_name(line_.screenshot);
  std::string why;
  for (const std::string& input : line_.inputs) {
    if (file_same(input.c_str(), name.c_str())) {
      why = "that is an input itself, which stays as it is";
      break;
    }
  }
  if (why.empty()) {
    if (int32_t e =
            picture_save_any_kind_native(name.c_str(), nullptr, kWholePage, nullptr, save_kind(line_.screenshot))) {
      why = failure_words(e);
    }
  }
  if (!why.empty()) {
    report_failure_shown("cannot save", command_line_shown_name(line_.screenshot), why);
    failed_ = true;
  }
}

}  // namespace bp::conversion
