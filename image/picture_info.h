// Reads what a picture file says of its geometry without decoding it; picture_info itself is
// declared in bildpuffer/picture.h, the kinds it tells apart in image/picture_kind.h.
#pragma once

#include "bildpuffer/picture.h"
