/* The C header as a C99 program meets it (built with -std=c99 -pedantic -Werror): a decode, its
   rows and its save, called from the unit tests so that the calls go through C for real. */
#include "bildpuffer/bildpuffer.h"

#include "c_interface_check.h"

int c_check_decode_and_save(const char* from, const char* to, int32_t* width, int32_t* height,
                            uint32_t* first_pixel) {
  bp_image* image = NULL;
  const uint8_t* row;
  int error = bp_decode_file(from, BP_BGRA8888, &image);
  if (error != BP_ERROR_OK) {
    bp_image_free(image);
    return error;
  }
  *width = bp_image_width(image);
  *height = bp_image_height(image);
  row = bp_image_row(image, 0);
  *first_pixel = row ? (uint32_t)row[0] | (uint32_t)row[1] << 8 | (uint32_t)row[2] << 16 | (uint32_t)row[3] << 24
                     : 0;
  error = bp_save(image, to);
  bp_image_free(image);
  return error;
}

int c_check_key_names(void) {
  return BP_KEY_UP == 0x48FF && BP_KEY_F(1) == 0x3BFF && BP_KEY_F(10) == 0x44FF && BP_KEY_ESCAPE == 27;
}
