// Reads a picture file (a BMP, or a raw image file of this system's own format) into an image
// buffer or, for a null destination, into the screen's work page.
#pragma once
#include <cstdint>

// picture_load itself is declared with picture_save in bildpuffer/picture.h.
#include "app/runtime_string.h"
#include "bildpuffer/picture.h"
#include "image/image_buffer.h"
