// libspng's functions, reached through a table once picture_library_load(PictureKind::png) succeeded.
#pragma once
#include <spng.h>

#include "image/picture_library.h"

namespace bp {

// Every function the PNG reader and writer call.
#define BP_SPNG_FUNCTIONS(F)                                                                         \
  F(spng_ctx_new) F(spng_ctx_free) F(spng_strerror) F(spng_set_png_stream) F(spng_set_image_limits) \
  F(spng_set_chunk_limits) F(spng_decode_image) F(spng_decode_scanline) F(spng_decode_chunks)        \
  F(spng_get_row_info) F(spng_get_plte) F(spng_get_trns) F(spng_set_ihdr) F(spng_set_plte)           \
  F(spng_encode_image) F(spng_encode_row)

struct SpngFunctions {
  BP_SPNG_FUNCTIONS(BP_LIBRARY_MEMBER)
};

// The file opened: the runtime package's, so that no development files are needed.
constexpr char SPNG_LIBRARY_SONAME[] = "libspng.so.0";

const SpngFunctions& libspng();

// One libspng context, freed when the holder goes; null where libspng had no memory for it.
class SpngContext {
 public:
  explicit SpngContext(int flags) : ctx_(libspng().spng_ctx_new(flags)) {}
  ~SpngContext() { libspng().spng_ctx_free(ctx_); }
  SpngContext(const SpngContext&) = delete;
  SpngContext& operator=(const SpngContext&) = delete;
  spng_ctx* get() const { return ctx_; }

 private:
  spng_ctx* ctx_;
};

}  // namespace bp
