// Writes an image buffer (or, for a null source, the screen's work page) to a file through a row
// of the writer table (image/picture_writer.h).
#pragma once
#include <cstdint>

// picture_save itself is declared with picture_load in bildpuffer/picture.h.
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/picture.h"
#include "image/image_buffer.h"

// picture_save_any_kind_native is declared in bildpuffer/picture.h.
