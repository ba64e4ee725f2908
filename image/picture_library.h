// The libraries of the picture kinds beyond BMP and raw (libspng, libjpeg-turbo's libjpeg, giflib),
// each opened by its runtime name at the first picture of its kind that is read or written and
// reached through a table of its functions. The program and the library link none of them: a
// process that never meets such a picture never maps them, and their loading costs a window's
// start nothing. Each kind's table is in its own header (picture_library_png.h, _jpeg.h, _gif.h),
// so a reader sees only its own library's declarations.
#pragma once
#include <cstdint>

#include "image/picture_kind.h"

namespace bp {

// Opens the library of `kind` (png, jpeg or gif) and fills its table on the first call that
// succeeds; later calls cost one atomic load. ERROR_OK, or ERROR_ILLEGAL_FUNCTION_CALL with the
// library's name and the loader's words as the reason. Safe from any thread.
int32_t picture_library_load(PictureKind kind);

}  // namespace bp

// A table member for each function of a list (the members keep the libraries' names).
#define BP_LIBRARY_MEMBER(name) decltype(&::name) name;
