// giflib's functions, reached through a table once picture_library_load(PictureKind::gif) succeeded.
#pragma once
#include <gif_lib.h>

#include "image/picture_library.h"

namespace bp {

// Every function the GIF reader calls.
#define BP_GIF_FUNCTIONS(F)                                                                          \
  F(DGifOpen) F(DGifCloseFile) F(DGifGetRecordType) F(DGifGetImageDesc) F(DGifGetExtension)          \
  F(DGifGetExtensionNext) F(DGifGetLine) F(GifErrorString)

struct GifFunctions {
  BP_GIF_FUNCTIONS(BP_LIBRARY_MEMBER)
};

// The file opened: the runtime package's, so that no development files are needed.
constexpr char GIF_LIBRARY_SONAME[] = "libgif.so.7";

const GifFunctions& giflib();

}  // namespace bp
