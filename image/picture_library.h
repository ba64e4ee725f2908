// The libraries of the picture kinds beyond BMP and raw (libspng, libjpeg-turbo's libjpeg, giflib),
// each opened by its runtime name at the first picture of its kind that is read or written and
// reached through a table of its functions. The program and the library link none of them: a
// process that never meets such a picture never maps them, and their loading costs a window's
// start nothing.
#pragma once
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>
#include <spng.h>

#include <cstdint>

#include "image/picture_kind.h"

namespace bp {

// Every function the readers and the writer call (the members keep the libraries' names);
// jpeg_create_decompress is libjpeg's macro for jpeg_CreateDecompress.
#define BP_SPNG_FUNCTIONS(F)                                                                         \
  F(spng_ctx_new) F(spng_ctx_free) F(spng_strerror) F(spng_set_png_stream) F(spng_set_image_limits) \
  F(spng_set_chunk_limits) F(spng_decode_image) F(spng_decode_scanline) F(spng_decode_chunks)        \
  F(spng_get_row_info) F(spng_get_plte) F(spng_get_trns) F(spng_set_ihdr) F(spng_set_plte)           \
  F(spng_encode_image) F(spng_encode_row)
#define BP_JPEG_FUNCTIONS(F)                                                                        \
  F(jpeg_std_error) F(jpeg_CreateDecompress) F(jpeg_destroy_decompress) F(jpeg_resync_to_restart)   \
  F(jpeg_set_marker_processor) F(jpeg_read_header) F(jpeg_start_decompress) F(jpeg_has_multiple_scans) \
  F(jpeg_crop_scanline) F(jpeg_skip_scanlines) F(jpeg_read_scanlines)
#define BP_GIF_FUNCTIONS(F)                                                                          \
  F(DGifOpen) F(DGifCloseFile) F(DGifGetRecordType) F(DGifGetImageDesc) F(DGifGetExtension)          \
  F(DGifGetExtensionNext) F(DGifGetLine) F(GifErrorString)

#define BP_LIBRARY_MEMBER(name) decltype(&::name) name;
struct SpngFunctions {
  BP_SPNG_FUNCTIONS(BP_LIBRARY_MEMBER)
};
struct JpegFunctions {
  BP_JPEG_FUNCTIONS(BP_LIBRARY_MEMBER)
};
struct GifFunctions {
  BP_GIF_FUNCTIONS(BP_LIBRARY_MEMBER)
};
#undef BP_LIBRARY_MEMBER

// The files opened: the runtime packages', so that no development files are needed.
constexpr char SPNG_LIBRARY_SONAME[] = "libspng.so.0";
constexpr char JPEG_LIBRARY_SONAME[] = "libjpeg.so.62";
constexpr char GIF_LIBRARY_SONAME[] = "libgif.so.7";

// Opens the library of `kind` (png, jpeg or gif) and fills its table on the first call that
// succeeds; later calls cost one atomic load. ERROR_OK, or ERROR_ILLEGAL_FUNCTION_CALL with the
// library's name and the loader's words as the reason. Safe from any thread.
int32_t picture_library_load(PictureKind kind);

// The tables, for code that runs only once picture_library_load succeeded for their kind.
const SpngFunctions& libspng();
const JpegFunctions& libjpeg();
const GifFunctions& giflib();

}  // namespace bp
