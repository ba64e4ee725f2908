// The graphics screen: in-memory pages of pixels, one of which a presentation (a window, or
// nothing at all when headless) shows. At most one screen is open per process. The operations
// callers use, and the rules of threads and the lock, are in bildpuffer/screen.h; here the
// screen's record and what the library's own operations need of it.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "bildpuffer/screen.h"
#include "screen/text_cell.h"

namespace bp {

struct TextFont;
struct PresentationMethod;

struct GraphicsScreen {
  int32_t id = 0;
  uint8_t** pages = nullptr;         // page_count blocks of height * pitch bytes, 16-aligned
  int32_t page_count = 0;
  int32_t visible_page = 0;
  uint8_t* framebuffer = nullptr;    // pages[visible_page]
  int32_t width = 0, height = 0;
  int32_t depth = 0;                 // 1, 2, 4, 8, 16 or 32
  int32_t bytes_per_pixel = 0;
  int32_t pitch = 0;                 // bytes_per_pixel * width, no rounding
  uint32_t palette[256] = {};
  uint32_t device_palette[256] = {}; // 0x00BBGGRR
  uint8_t* dirty_rows = nullptr;     // height flags
  uint32_t colour_mask = 0;
  int32_t cursor_column = 0, cursor_row = 0;
  const TextFont* font = nullptr;
  int32_t text_columns = 0, text_rows = 0;
  TextCell** text_cells = nullptr;   // page_count grids of text_columns * text_rows
  uint32_t flags = 0;                // bit 2: deferred scroll (text output)

  // Not part of the record's fixed fields: the presentation lock and what shows the pages.
  std::mutex presentation_lock;
  const PresentationMethod* presentation = nullptr;
  bool rows_marked = false;          // rows were marked since the presentation was last told
};

constexpr uint32_t SCREEN_FLAG_DEFERRED_SCROLL = 4;

// Hands all 256 device palette entries to the presentation.
void palette_apply();

// Sets every dirty flag of rows first..last (inclusive, already clipped) in one fill.
void screen_mark_rows(GraphicsScreen* screen, int32_t first_row, int32_t last_row);

// The process-wide window title (at most 127 characters), set from the program file at the
// first open and kept afterwards.
const char* screen_window_title();
// The title for a program file: of its first 127 characters, the part after the last separator,
// cut at its last '.'. A view into program_file.
std::string_view window_title_of(std::string_view program_file);

}  // namespace bp
