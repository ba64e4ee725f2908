// Copies a rectangle of an image buffer onto the screen's work page or another buffer, clipped
// to the target's view; the transfer is done by a Putter chosen by the caller.
// The operations are declared in bildpuffer/image_put.h; copy_putter copies through the calling
// thread's copy_putter_table (screen/draw_target.h).
#pragma once
#include "bildpuffer/image_put.h"
#include "image/image_buffer.h"
#include "screen/draw_target.h"
