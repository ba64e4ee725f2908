// The screen's side of the table that picture operations reach it through.
#pragma once
#include "image/channel_convert.h"
#include "image/picture_screen.h"

namespace bp {

struct GraphicsScreen;

// Hands image/ the table as the screen opens, and takes it back as it closes.
void picture_screen_open();
void picture_screen_close();

// The palette a load onto this screen gives its index converters: its device palette, by the
// index bits its depth keeps; the default palette for null.
IndexPalette screen_index_palette(const GraphicsScreen* screen);

}  // namespace bp
