/* convert PICTURE OUTPUT: decodes a picture, prints its size, saves it under the second name (a
   BMP for ".bmp", a PNG for ".png", else the library's raw file), then prints a line on a screen
   kept in memory. A C99 program on bildpuffer's C header. */
#include <bildpuffer/bildpuffer.h>

#include <stdio.h>

int main(int argc, char** argv) {
  bp_image* image = NULL;
  int error;
  if (argc != 3) {
    fprintf(stderr, "usage: convert PICTURE OUTPUT\n");
    return 2;
  }
  error = bp_decode_file(argv[1], BP_BGRA8888, &image);
  if (error != BP_ERROR_OK) {
    fprintf(stderr, "convert: %s: %s\n", argv[1], bp_error_words());
    bp_image_free(image); /* a damaged picture hands back what was decoded */
    return 1;
  }
  printf("%d x %d\n", (int)bp_image_width(image), (int)bp_image_height(image));
  error = bp_save(image, argv[2]);
  if (error != BP_ERROR_OK) {
    fprintf(stderr, "convert: %s: %s\n", argv[2], bp_error_words());
    bp_image_free(image);
    return 1;
  }
  if (bp_screen_open_headless(320, 200, 32) == BP_ERROR_OK) {
    bp_screen_put(image, 0, 0);
    bp_print("saved", 1);
    bp_screen_close();
  }
  bp_image_free(image);
  return 0;
}
