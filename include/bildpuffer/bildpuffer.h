/* bildpuffer for C programs (C99 and later, and C++): decode a picture into an image, read its
   rows, save it, and show it on the screen with text and keys. Each function forwards to the
   runtime operation it is named after (bildpuffer/picture.h, screen.h, text.h, keys.h), whose
   rules stand.

   Errors. A function that returns int returns the runtime's error number (BP_ERROR_OK, 0, on
   success) and records it for the calling thread; bp_error_words() then tells the failure in
   words. A null argument is refused with BP_ERROR_ILLEGAL_FUNCTION_CALL and words, never a
   crash. The image accessors (bp_image_width, _height, _row, _palette) record nothing, so they
   may be called between a failure and reading its words.

   Threads. bp_decode_file, bp_decode_memory, bp_save, the image accessors, bp_image_free and
   bp_error_words touch nothing of the screen: any thread may call them at any time, as long as
   no two threads use one image at once. Each thread has its own error number and words. The
   screen, text and key functions belong to one thread, the one that opened the screen
   (bildpuffer/screen.h tells the rule).

   Ownership. An image from a decode is the caller's, freed with bp_image_free. Pointers into it
   (rows, palette) live as long as the image. Paths, texts and bytes are only read during the
   call. */
#ifndef BILDPUFFER_H
#define BILDPUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "bildpuffer/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The runtime's error numbers (bildpuffer/errors.h). */
enum {
  BP_ERROR_OK = 0,
  BP_ERROR_ILLEGAL_FUNCTION_CALL = 1, /* a bad argument, no screen, no memory */
  BP_ERROR_FILE_NOT_FOUND = 2,
  BP_ERROR_FILE_IO = 3 /* not a picture, damaged, cut short, too large, a failed write */
};

/* A decoded picture: its pixels, and for indexed8 the palette of its indices. */
typedef struct bp_image bp_image;

/* Pixel formats, valued by their bytes per pixel: a palette index; a 5-6-5 value (red in bits
   11-15, green in 5-10, blue in 0-4, little-endian); blue, green, red, alpha in memory. */
typedef enum { BP_INDEXED8 = 1, BP_RGB565 = 2, BP_BGRA8888 = 4 } bp_pixel_format;

/* Decodes a picture file (BMP, PNG, JPEG, GIF or the library's raw file) into a new image of the
   picture's own size in `format`, with no screen. Palette pictures go into BP_INDEXED8 with their
   palette; other kinds of more than 8 bits per pixel are refused there. On success *out is the
   new image. A damaged or cut picture whose header could be read returns its error and still
   leaves an image in *out, holding what was decoded (the default colour elsewhere); otherwise
   *out is NULL. */
BILDPUFFER_API int bp_decode_file(const char* path, bp_pixel_format format, bp_image** out);
/* The same from the file's bytes in memory. */
BILDPUFFER_API int bp_decode_memory(const void* data, size_t size, bp_pixel_format format, bp_image** out);

/* The image's width and height in pixels; -1 for NULL. */
BILDPUFFER_API int32_t bp_image_width(const bp_image* image);
BILDPUFFER_API int32_t bp_image_height(const bp_image* image);
/* The image's format (its bytes per pixel); 0 for NULL. */
BILDPUFFER_API bp_pixel_format bp_image_format(const bp_image* image);
/* Row y, top row 0: width x bytes-per-pixel bytes. NULL for a NULL image or a row outside it. */
BILDPUFFER_API const uint8_t* bp_image_row(const bp_image* image, int32_t y);
/* The file's 256 palette entries as 0x00BBGGRR (red in the low byte), zeros where the file has
   none: the colours of an indexed8 image's indices. NULL for NULL. */
BILDPUFFER_API const uint32_t* bp_image_palette(const bp_image* image);

/* Saves the whole image, with no screen: a BMP when the name ends in ".bmp", a PNG for ".png",
   the library's raw file for ".bsv" or a name without an extension; any other extension is
   refused before a file is touched, with words that list the kinds written. An indexed8 image
   is written with its palette. After an error the file of that name is as it was. */
BILDPUFFER_API int bp_save(const bp_image* image, const char* path);

/* The calling thread's words for its last failure ("no such file or directory"), else the
   number's text; "" after a success. Valid until the thread's next call into the library. */
BILDPUFFER_API const char* bp_error_words(void);

/* Frees an image; NULL is ignored. */
BILDPUFFER_API void bp_image_free(bp_image* image);

/* The screen: width x height pixels of depth 8, 16 or 32 bits (1, 2 or 4 bytes a pixel, the
   format of images put on it), one page. bp_screen_open shows it in a window (or in memory when
   the environment sets BILDPUFFER_PRESENTATION=headless); bp_screen_open_headless keeps it in
   memory and needs no display. An open screen is closed first. While a screen is open, text and
   keys go to it; otherwise to standard output and standard input. */
BILDPUFFER_API int bp_screen_open(int32_t width, int32_t height, int32_t depth);
BILDPUFFER_API int bp_screen_open_headless(int32_t width, int32_t height, int32_t depth);
/* Closes the screen; nothing when none is open. Images stay. */
BILDPUFFER_API void bp_screen_close(void);
/* Copies the whole image onto the screen at x, y (its top-left corner), clipped to the screen;
   the image must have the screen's bytes per pixel. */
BILDPUFFER_API int bp_screen_put(const bp_image* image, int32_t x, int32_t y);
/* Writes the text (code page 437 characters, zero-terminated) at the text cursor, and a line end
   when line_end is not 0. */
BILDPUFFER_API int bp_print(const char* text, int line_end);

/* Waits for a key press, without a time limit for -1, else up to that many milliseconds, and
   returns its code (below), or -1 when none came. A key pressed before the wait and not yet
   returned is returned at once. With no screen open, the key is read from standard input. A
   headless screen has no keys: -1 returns at once, a time passes. Never call it while another
   thread holds the screen lock. Records nothing. */
BILDPUFFER_API int32_t bp_wait_for_key(int32_t milliseconds);

/* Key codes: 1-255 are code page 437 characters ('a', 13 Enter, 27 Escape, 8 Backspace, 9 Tab);
   an extended key is its PC keyboard code x 256 + 255. */
#define BP_KEY_EXTENDED(code) ((code) * 256 + 255)
#define BP_KEY_ENTER 13
#define BP_KEY_ESCAPE 27
#define BP_KEY_BACKSPACE 8
#define BP_KEY_TAB 9
#define BP_KEY_UP BP_KEY_EXTENDED(0x48)
#define BP_KEY_DOWN BP_KEY_EXTENDED(0x50)
#define BP_KEY_LEFT BP_KEY_EXTENDED(0x4B)
#define BP_KEY_RIGHT BP_KEY_EXTENDED(0x4D)
#define BP_KEY_HOME BP_KEY_EXTENDED(0x47)
#define BP_KEY_END BP_KEY_EXTENDED(0x4F)
#define BP_KEY_PAGE_UP BP_KEY_EXTENDED(0x49)
#define BP_KEY_PAGE_DOWN BP_KEY_EXTENDED(0x51)
#define BP_KEY_INSERT BP_KEY_EXTENDED(0x52)
#define BP_KEY_DELETE BP_KEY_EXTENDED(0x53)
/* F1 to F10; F11 and F12 are BP_KEY_EXTENDED(0x85) and (0x86). */
#define BP_KEY_F(n) BP_KEY_EXTENDED(0x3A + (n))
/* The user asked to close the window; the window stays open. */
#define BP_KEY_CLOSE_REQUEST 0x6BFF

#ifdef __cplusplus
}
#endif

#endif /* BILDPUFFER_H */
