#include "screen/graphics_screen.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/console.h"
#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "platform/memory.h"
#include "platform/presentation.h"
#include "platform/process.h"
#include "screen/draw_target.h"
#include "screen/key_buffer.h"
#include "screen/picture_screen.h"
#include "screen/screen_lock.h"
#include "screen/screen_console.h"
#include "screen/text_font.h"

namespace bp {

namespace {

GraphicsScreen* g_screen = nullptr;  // the open screen, at most one per process
int32_t g_next_id = 1;
bool g_close_registered = false;
char g_window_title[128] = {};
bool g_window_title_set = false;
bool g_kind_chosen = false;
PresentationKind g_kind = PresentationKind::window;
HeadlessKeys g_headless_keys = HeadlessKeys::none;

uint32_t mask_for_depth(int32_t depth) {
  switch (depth) {
    case 1: return 1;
    case 2: return 3;
    case 4: return 15;
    case 8: return 255;
    case 16: return 0xFFFF;
    default: return 0xFFFFFFFFu;
  }
}

void set_window_title_from_program() {
  char program[PATH_MAX];
  std::string_view name = window_title_of(std::string_view(program, process_program_file(program, sizeof program)));
  std::memcpy(g_window_title, name.data(), name.size());
  g_window_title[name.size()] = 0;
  g_window_title_set = true;
}

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Defaults for screens of 8 bits or less: black and white, the four CGA colours, the sixteen
// EGA colours, and for 8 bits a 6 x 6 x 6 colour cube and a grey ramp behind them.
void default_palette(GraphicsScreen* s) {
  static const uint32_t ega[16] = {
      rgb(0, 0, 0),       rgb(0, 0, 170),     rgb(0, 170, 0),     rgb(0, 170, 170),
      rgb(170, 0, 0),     rgb(170, 0, 170),   rgb(170, 85, 0),    rgb(170, 170, 170),
      rgb(85, 85, 85),    rgb(85, 85, 255),   rgb(85, 255, 85),   rgb(85, 255, 255),
      rgb(255, 85, 85),   rgb(255, 85, 255),  rgb(255, 255, 85),  rgb(255, 255, 255)};
  uint32_t* p = s->palette;
  if (s->depth == 1) {
    p[0] = rgb(0, 0, 0);
    p[1] = rgb(255, 255, 255);
  } else if (s->depth == 2) {
    p[0] = rgb(0, 0, 0);
    p[1] = rgb(85, 255, 255);
    p[2] = rgb(255, 85, 255);
    p[3] = rgb(255, 255, 255);
  } else {
    std::memcpy(p, ega, sizeof ega);
    if (s->depth == 8) {
      for (uint32_t i = 0; i < 216; ++i) p[16 + i] = rgb((i / 36) * 51, ((i / 6) % 6) * 51, (i % 6) * 51);
      for (uint32_t i = 0; i < 24; ++i) p[232 + i] = rgb(8 + i * 10, 8 + i * 10, 8 + i * 10);
    }
  }
  std::memcpy(s->device_palette, s->palette, sizeof s->palette);
}

// The bytes of one page's block: its rows, rounded to whole 16-byte units.
size_t page_block_bytes(const GraphicsScreen* s) {
  return (static_cast<size_t>(s->pitch) * static_cast<size_t>(s->height) + 15) & ~size_t{15};
}

// The bytes of one page's text grid. It lies in the page's block behind the rows: memory of its
// own would be fresh pages whose faults cost a short run more than the grid itself.
size_t text_grid_bytes(const GraphicsScreen* s) {
  size_t cells = static_cast<size_t>(s->text_columns) * static_cast<size_t>(s->text_rows);
  return (cells ? cells : 1) * sizeof(TextCell);
}

// A page's rows start as far into its block as an image buffer's rows do: memmove copies rows
// between the two (image_put, get) about a sixth faster than onto rows on a 64-byte boundary.
constexpr size_t kRowsInBlock = kImageRowsInBlock;

size_t screen_block_bytes(const GraphicsScreen* s) { return kRowsInBlock + page_block_bytes(s) + text_grid_bytes(s); }

void free_screen(GraphicsScreen* s) {
  std::free(s->text_cells);
  if (s->pages) {
    for (int32_t i = 0; i < s->page_count; ++i) {
      if (s->pages[i]) memory_release(s->pages[i] - kRowsInBlock, screen_block_bytes(s));
    }
    std::free(s->pages);
  }
  std::free(s->dirty_rows);
  delete s;
}

PresentSource present_source(GraphicsScreen* s) {
  return PresentSource{.lock = &s->presentation_lock, .framebuffer = &s->framebuffer, .dirty_rows = s->dirty_rows,
                       .device_palette = s->device_palette, .width = s->width, .height = s->height,
                       .pitch = s->pitch, .depth = s->depth, .bytes_per_pixel = s->bytes_per_pixel,
                       .push_key = key_buffer_push, .wake_key_wait = key_buffer_wake};
}

// Tries every method with the requested rate and then rate 0, and the whole sequence once more
// with the full-screen request inverted. On failure *why says what the last attempt found.
const PresentationMethod* open_presentation(GraphicsScreen* s, PresentationKind kind, int32_t flags, int32_t rate,
                                            PresentFailure* why) {
  std::span<const PresentationMethod> methods =
      kind == PresentationKind::headless ? presentation_headless_methods() : presentation_window_methods();
  PresentSource src = present_source(s);
  for (int pass = 0; pass < 2; ++pass) {
    bool full_screen = ((flags & 1) != 0) != (pass == 1);
    for (const PresentationMethod& m : methods) {
      for (int32_t attempt_rate : {rate, 0}) {
        PresentRequest request{g_window_title, s->width,    s->height,
                               s->depth,       attempt_rate, full_screen,
                               g_headless_keys == HeadlessKeys::standard_input};
        if (m.open(request, src, why)) return &m;
      }
    }
  }
  return nullptr;
}

void screen_close_at_exit() { screen_close(); }

// Ends the presentation and frees the screen; the console routing is left to the caller.
void close_screen_keep_route() {
  GraphicsScreen* s = g_screen;
  if (!s) return;
  screen_lock_drop(s);
  if (s->presentation) s->presentation->close();
  g_screen = nullptr;
  picture_screen_close();
  free_screen(s);
}

// Closes any screen and gives the console operations back to the text console.
void close_screen_and_console() {
  close_screen_keep_route();
  console_route(nullptr);
  console_text_view_reset();
}

// What the arguments of screen_open ask for, normalised, with the sizes it implies.
struct ScreenShape {
  int32_t width, height, depth, bytes_per_pixel, pages;
  int64_t pitch, page_bytes;
};

// False for arguments that name no mode: a size below 1 or a depth no screen has.
bool shape_of(int32_t width, int32_t height, int32_t depth, int32_t pages, ScreenShape* shape) {
  if (width <= 0 || height <= 0) return false;
  switch (depth) {
    case 1: case 2: case 4: case 8: shape->depth = depth; break;
    case 15: case 16: shape->depth = 16; break;
    case 24: case 32: shape->depth = 32; break;
    default: return false;
  }
  shape->width = width;
  shape->height = height;
  shape->pages = pages < 1 ? 1 : pages;
  shape->bytes_per_pixel = (shape->depth + 7) / 8;
  shape->pitch = int64_t{shape->bytes_per_pixel} * width;
  shape->page_bytes = shape->pitch * height;
  return true;
}

// Sizes the records cannot describe are refused like a mode the display cannot set.
bool shape_fits(const ScreenShape& shape) { return shape.pitch <= INT32_MAX && shape.page_bytes <= INT64_C(1) << 40; }

// The 8 x 8 font and the size of the text grid, which the pages' blocks make room for.
void size_text_grid(GraphicsScreen* s) {
  s->font = text_font_8x8();
  s->text_columns = s->width / s->font->glyph_width;
  s->text_rows = s->height / s->font->glyph_height;
}

// Every page 16-aligned and zeroed with its text grid behind it, and the dirty flags all clear.
bool allocate_pages(GraphicsScreen* s, const ScreenShape& shape) {
  s->pages = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(shape.pages), sizeof(uint8_t*)));
  if (!s->pages) return false;
  s->page_count = shape.pages;
  for (int32_t i = 0; i < shape.pages; ++i) {
    auto* block = static_cast<uint8_t*>(memory_allocate_zeroed(screen_block_bytes(s)));
    if (!block) return false;
    s->pages[i] = block + kRowsInBlock;
  }
  s->framebuffer = s->pages[0];
  s->visible_page = 0;
  s->dirty_rows = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(shape.height), 1));
  return s->dirty_rows != nullptr;
}

// One grid of zeroed cells per page, in the page's block.
bool place_text_cells(GraphicsScreen* s) {
  s->text_cells = static_cast<TextCell**>(std::calloc(static_cast<size_t>(s->page_count), sizeof(TextCell*)));
  if (!s->text_cells) return false;
  for (int32_t i = 0; i < s->page_count; ++i) {
    s->text_cells[i] = reinterpret_cast<TextCell*>(s->pages[i] + page_block_bytes(s));
  }
  return true;
}

// Makes the record the open screen and gives it all its memory, the calling thread's row table
// included, so that nothing can fail once the presentation runs. Null when memory runs out; the
// part already made is then the open screen, for the failure path to free.
GraphicsScreen* screen_allocate(const ScreenShape& shape) {
  auto* s = new (std::nothrow) GraphicsScreen;
  if (!s) return nullptr;
  s->id = g_next_id++;
  s->width = shape.width;
  s->height = shape.height;
  s->depth = shape.depth;
  s->colour_mask = mask_for_depth(shape.depth);
  s->bytes_per_pixel = shape.bytes_per_pixel;
  s->pitch = static_cast<int32_t>(shape.pitch);
  g_screen = s;
  picture_screen_open();
  size_text_grid(s);
  if (!allocate_pages(s, shape) || !place_text_cells(s)) return nullptr;
  return draw_target_current()->rows ? s : nullptr;
}

// Names the window on the first open and starts the presentation; false when none opens.
bool screen_start_presentation(GraphicsScreen* s, PresentationKind kind, int32_t flags, int32_t refresh_rate,
                               PresentFailure* why) {
  if (!g_window_title_set) set_window_title_from_program();
  s->presentation = open_presentation(s, kind, flags, refresh_rate, why);
  return s->presentation != nullptr;
}

// The contents of a new screen: the default palette, a grid of spaces and every page in the
// drawing context's colours, all of it to be shown; the text view is the whole grid and the
// cursor at its top-left cell.
void screen_reset(GraphicsScreen* s) {
  DrawTarget* t = draw_target_current();
  {
    ScreenLockGuard lock;  // the rows are marked below, all of them
    if (s->depth <= 8) {
      default_palette(s);
      palette_apply();
    }
    TextCell* grid = s->text_cells[t->work_page];
    size_t cells = static_cast<size_t>(s->text_columns) * static_cast<size_t>(s->text_rows);
    for (size_t i = 0; i < cells; ++i) grid[i] = TextCell{32, t->fg_colour, t->bg_colour};
    // New pages are zeroed: a background of colour 0 is on them already.
    for (int32_t p = 0; p < s->page_count && t->bg_colour != 0; ++p) {
      for (int32_t y = 0; y < s->height; ++y) {
        t->fill_pixels(s->pages[p] + static_cast<size_t>(y) * static_cast<size_t>(s->pitch), t->bg_colour, s->width);
      }
    }
    screen_mark_rows(s, 0, s->height - 1);
  }
  TextView& view = console_text_view();
  view.top = 0;
  view.bottom = s->text_rows - 1;
  s->cursor_column = 0;
  s->cursor_row = 0;
}

}  // namespace

GraphicsScreen* screen_current() { return g_screen; }

std::string_view window_title_of(std::string_view program_file) {
  std::string_view path = program_file.substr(0, 127);
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find_last_of('.'));
}

void screen_presentation_set(PresentationKind kind) {
  g_kind = kind;
  g_kind_chosen = true;
}

PresentationKind screen_presentation_get() {
  if (!g_kind_chosen) {
    const char* env = process_setting("BILDPUFFER_PRESENTATION");
    g_kind = env && std::strcmp(env, "headless") == 0 ? PresentationKind::headless : PresentationKind::window;
    g_kind_chosen = true;
  }
  return g_kind;
}

void screen_headless_keys_set(HeadlessKeys keys) { g_headless_keys = keys; }

const char* screen_window_title() { return g_window_title; }

int32_t screen_open(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                    int32_t refresh_rate) {
  return screen_open_with(width, height, depth, pages, flags, refresh_rate, screen_presentation_get());
}

int32_t screen_open_with(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                         int32_t refresh_rate, PresentationKind presentation) {
  ScreenShape shape;
  if (!shape_of(width, height, depth, pages, &shape)) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  close_screen_keep_route();
  console_route(screen_console_ops());
  console_text_view_reset();
  PresentFailure why;
  GraphicsScreen* s = shape_fits(shape) ? screen_allocate(shape) : nullptr;
  if (!s) present_failure_set(&why, "no memory for %d pages of %d x %d pixels", shape.pages, width, height);
  if (!s || !screen_start_presentation(s, presentation, flags, refresh_rate, &why)) {
    // Also when no record was made yet: the console goes back to the text console either way.
    close_screen_and_console();
    error_reason_set(why.text);
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }
  screen_reset(s);

  if (!g_close_registered) {
    process_at_exit(screen_close_at_exit);
    g_close_registered = true;
  }
  return error_set(ERROR_OK);
}

void screen_close() {
  if (!g_screen) return;
  close_screen_and_console();
  error_set(ERROR_OK);
}

void screen_mark_rows(GraphicsScreen* s, int32_t first_row, int32_t last_row) {
  if (first_row > last_row) return;
  std::memset(s->dirty_rows + first_row, 1, static_cast<size_t>(last_row - first_row + 1));
  s->rows_marked = true;
}

void palette_apply() {
  GraphicsScreen* s = g_screen;
  if (!s || !s->presentation || !s->presentation->set_palette_entry) return;
  for (int32_t i = 0; i < 256; ++i) {
    uint32_t e = s->device_palette[i];
    s->presentation->set_palette_entry(i, static_cast<int32_t>(e & 0xFF), static_cast<int32_t>((e >> 8) & 0xFF),
                                       static_cast<int32_t>((e >> 16) & 0xFF));
  }
}

}  // namespace bp
