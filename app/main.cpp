// bildpuffer: shows beispiel.bmp from the program's folder in an 800 x 600 window and writes the
// image buffer to beispiel.bsv beside it, then waits for a key. With arguments it converts the
// files that the command line names instead (app/command_line.h).
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "core/console.h"
#include "app/conversion.h"
#include "app/program_messages.h"
#include "core/runtime.h"
#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

using namespace bp;

namespace {
// Stored zero-terminated; the sizes passed with them count the terminator.
const char kLoadName[] = "\\beispiel.bmp";
const char kSaveName[] = "\\beispiel.bsv";

// The file as the user knows it: the joined path with this platform's separator.
std::string display_name(const RtString* path) {
  std::string name(string_text(path));
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string reason(int32_t error, const ImageBuffer* image, const std::string& screen_failure) {
  if (image) return failure_words(error);
  if (screen_current()) return "no image buffer could be made";
  return "no screen could be opened (" + (screen_failure.empty() ? std::string("no display reachable") : screen_failure) +
         "), so there is no image buffer";
}

// Exit status 2 for a command line that was not understood, as usual for programs of its kind.
int command_line_main(int argc, char** argv) {
  ParsedCommand command = command_line_parse(argc, argv);
  switch (command.action) {
    case CommandAction::help: std::fputs(command_line_usage(), stdout); return 0;
    case CommandAction::version: std::fputs(command_line_version().c_str(), stdout); return 0;
    case CommandAction::usage_error:
      std::fprintf(stderr, "bildpuffer: %s (see bildpuffer --help)\n", command.error.c_str());
      return 2;
    case CommandAction::convert: break;
  }
  return conversion_run(command.line);
}
}  // namespace

int main(int argc, char** argv) {
  // Set-user-ID or the like: the caller's environment must not steer the libraries loaded later.
  runtime_secure_environment();
  memory_map_large_heap_blocks();
  runtime_start(argc, argv, 0);
  // A save beyond the file-size limit fails like a full disk and leaves the old file.
  file_size_limit_as_error();
  // An interrupted save leaves no temporary behind.
  file_remove_temporaries_on_signals();
  // Headless, the program's key wait reads standard input (a key on a terminal, a byte of a pipe).
  screen_headless_keys_set(HeadlessKeys::standard_input);
  if (argc > 1) program_end(command_line_main(argc, argv));

  // Why no screen opened (no display, no SDL2) is kept for the message at the end.
  std::string screen_failure;
  if (screen_open(800, 600, 32, 0, 0, 0) != ERROR_OK) screen_failure = error_reason();

  int32_t size = 0;
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));

  RtString load_path;
  string_concat(&load_path, exe_path(), STRING_SIZE_RUNTIME, kLoadName, sizeof kLoadName);
  std::string load_file = display_name(&load_path);
  int32_t loaded = picture_load(&load_path, image, nullptr, 1);
  // A picture that cannot be read leaves the buffer as it is, and the run goes on with it.
  if (loaded != ERROR_OK && image) report_failure("cannot load", load_file, failure_words(loaded));

  int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
  uint8_t* pixels = nullptr;
  image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);

  image_put(nullptr, 0.0f, 0.0f, image, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
            copy_putter, -1, nullptr, nullptr);

  RtString save_path;
  string_concat(&save_path, exe_path(), STRING_SIZE_RUNTIME, kSaveName, sizeof kSaveName);
  std::string save_file = display_name(&save_path);
  int32_t saved = picture_save(&save_path, image, static_cast<uint32_t>(size), nullptr);
  std::string not_saved_because = saved == ERROR_OK ? std::string() : reason(saved, image, screen_failure);

  // Only a file that was written is reported as saved; a failed save ends with exit code 1.
  if (saved == ERROR_OK) {
    print_text(0, string_temp_text(kConfirmation, sizeof kConfirmation - 1), 1);
  } else {
    print_text(0, string_temp_text(kNotSaved, sizeof kNotSaved - 1), 1);
    report_failure("cannot save", save_file, not_saved_because);
  }

  wait_for_key(-1);

  program_end(saved == ERROR_OK ? 0 : 1);
}
