// Reads what a picture file says of its geometry (width, height, bits per pixel, kind) without
// decoding it, so a caller can size a buffer for it, or refuse it, before anything is allocated.
#pragma once
#include <cstdint>

#include "app/runtime_string.h"

namespace bp {

enum class PictureKind : int32_t { none = 0, bmp = 1, raw = 2 };

// A file's kind from its first byte alone (-1 for an empty file): 0xFE or 0xFD a raw image file,
// 'B' a BMP.
constexpr PictureKind picture_kind_of(int first_byte) {
  if (first_byte == 0xFE || first_byte == 0xFD) return PictureKind::raw;
  return first_byte == 'B' ? PictureKind::bmp : PictureKind::none;
}

struct PictureInfo {
  PictureKind kind = PictureKind::none;
  // As the file states them, in 64 bits (a raw file's header may hold any 32-bit value). A BMP's
  // height is made positive; a raw file gives its stored header's geometry, its pixel size in bits
  // (bytes per pixel x 8; a legacy header's own pixel size, which may be 0).
  int64_t width = 0, height = 0, bits = 0;
};

// Returns and records the error number, with the system's reason in words where there is one
// (error_reason): ERROR_FILE_NOT_FOUND when the file cannot be opened or is no regular file,
// ERROR_FILE_IO when it is neither a BMP nor a raw image file or its headers are damaged (a BMP's
// headers are checked as a load checks them), ERROR_ILLEGAL_FUNCTION_CALL for a null record. On
// failure the record is left empty. Needs no screen; releases a temporary path on every way out,
// which is cut and mapped as the other picture operations do.
int32_t picture_info(RtString* path, PictureInfo* info);

// The same with a name of this platform's file system, used as it stands.
int32_t picture_info_native(const char* path, PictureInfo* info);

}  // namespace bp
