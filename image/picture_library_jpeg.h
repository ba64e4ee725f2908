// libjpeg's functions, reached through a table once picture_library_load(PictureKind::jpeg) succeeded.
#pragma once
// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>

#include "image/picture_library.h"

namespace bp {

// Every function the JPEG reader calls; jpeg_create_decompress is libjpeg's macro for
// jpeg_CreateDecompress.
#define BP_JPEG_FUNCTIONS(F)                                                                        \
  F(jpeg_std_error) F(jpeg_CreateDecompress) F(jpeg_destroy_decompress) F(jpeg_resync_to_restart)   \
  F(jpeg_set_marker_processor) F(jpeg_read_header) F(jpeg_start_decompress) F(jpeg_has_multiple_scans) \
  F(jpeg_crop_scanline) F(jpeg_skip_scanlines) F(jpeg_read_scanlines)

struct JpegFunctions {
  BP_JPEG_FUNCTIONS(BP_LIBRARY_MEMBER)
};

// The file opened: the runtime package's, so that no development files are needed.
constexpr char JPEG_LIBRARY_SONAME[] = "libjpeg.so.62";

const JpegFunctions& libjpeg();

}  // namespace bp
