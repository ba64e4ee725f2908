// bildpuffer: shows beispiel.bmp from the program's folder in an 800 x 600 window and writes the
// image buffer to beispiel.bsv beside it, then waits for a key.
#include "app/console.h"
#include "app/runtime.h"
#include "app/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

using namespace bp;

namespace {
// Stored zero-terminated; the sizes passed with them count the terminator.
const char kLoadName[] = "\\beispiel.bmp";
const char kSaveName[] = "\\beispiel.bsv";
const char kConfirmation[] = "Bildpuffer erfolgreich gespeichert.";
}  // namespace

int main(int argc, char** argv) {
  runtime_start(argc, argv, 0);

  screen_open(800, 600, 32, 0, 0, 0);

  int32_t size = 0;
  ImageBuffer* image = image_create(800, 600, 0, 0, static_cast<int32_t>(0x80000000u));

  RtString load_path;
  string_concat(&load_path, exe_path(), STRING_SIZE_RUNTIME, kLoadName, sizeof kLoadName);
  picture_load(&load_path, image, nullptr, 1);

  int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0;
  uint8_t* pixels = nullptr;
  image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);

  image_put(nullptr, 0.0f, 0.0f, image, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
            copy_putter, -1, nullptr, nullptr);

  RtString save_path;
  string_concat(&save_path, exe_path(), STRING_SIZE_RUNTIME, kSaveName, sizeof kSaveName);
  picture_save(&save_path, image, static_cast<uint32_t>(size), nullptr);

  print_text(0, string_temp_text(kConfirmation, 35), 1);

  wait_for_key(-1);

  program_end(0);
}
