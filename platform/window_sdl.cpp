// The real window, drawn with SDL2, which the first open loads (platform/sdl_load.h): a run that
// never opens a window maps neither SDL2 nor the window system's libraries.
//
// The opening thread initialises SDL's video, creates the window and takes its window surface;
// then it starts one presentation thread, which makes every later SDL video call: it waits for
// and takes the events and updates the surface, and at the end destroys the window and quits
// SDL. No two threads ever use SDL's video at the same time: SDL's window surface and renderer
// are not safe to touch from a second thread while another uses them, so the framebuffer
// acceleration hint is "0" and one thread makes every call. The drawing thread only pushes a wake
// event, which SDL allows from any thread.
//
// Why the window is made before the thread starts: Xlib reads the keyboard's compose table
// (half a megabyte) a character at a time through stdio, which locks every character once a
// process has a second thread. Made while the process has one thread, the window appears about
// 6 ms sooner.
//
// The thread sleeps in SDL's event wait until the window system has an event or the drawing
// thread, letting the screen lock go after marking rows, pushes a wake. Each cycle then takes
// the events, under the presentation lock delivers keys and close requests into the KeyBuffer
// and converts the rows flagged in dirty_rows from the visible page into the window surface and
// clears the flags, and outside the lock shows the converted rows. For 10 ms after rows were
// shown the drawing thread pushes no wake: the thread looks again itself when they are over, so
// a drawing loop costs at most one showing per 10 ms and a marked row waits at most that long.
//
// The rows become surface pixels through platform/surface_convert.h. When the X server goes away,
// or another client destroys the window, Xlib's guards (platform/xlib_guard.h) record the loss
// and the window reports it as a close request, so the key wait ends and the program ends
// normally.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "bildpuffer/keys.h"
#include "platform/presentation.h"
#include "platform/process.h"
#include "platform/sdl_load.h"
#include "platform/surface_convert.h"
#include "platform/window_keys.h"
#include "platform/xlib_guard.h"

namespace bp {

namespace {

using Clock = std::chrono::steady_clock;
// Rows marked after a showing are shown together this long after it, at the latest.
constexpr auto kFrame = std::chrono::milliseconds(10);
// The longest sleep in SDL's event wait. SDL tells the screen saver to stay off only while it
// takes events (every 30 s at most), and on a display that went away it spins in the wait
// until the time is up; so the thread looks once a second even when nothing happens.
constexpr int kLongestSleepMs = 1000;
constexpr int kEventsPerCycle = 64;
constexpr size_t kMaxRects = 32;  // more runs of dirty rows than this are shown as one span

struct SdlWindow {
  // Set by open before the thread starts, read-only afterwards.
  char title[128] = {};  // the screen's title has at most 127 characters
  PresentRequest request;
  PresentSource source;
  std::thread thread;

  uint32_t wake_event = 0;  // SDL event type of the wake, registered before the thread starts

  // Guarded by *source.lock.
  bool stop = false;
  std::condition_variable stop_signal;  // for the thread once the display is gone
  uint32_t palette[256] = {};  // 0x00BBGGRR, as set by set_palette_entry
  bool palette_changed = true;
  bool wake_pending = false;   // a wake was pushed, or rows were shown less than kFrame ago
  Clock::time_point frame_end; // when the quiet time after the last showing is over

  // The presentation thread's own.
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // the window surface; null when it must be fetched again
  SDL_Surface* shadow = nullptr;   // page-sized XRGB8888 copy when the window surface cannot
                                   // take the rows directly (other size or pixel format)
  SDL_Surface* target = nullptr;   // surface or shadow: where rows are converted to
  SurfaceMap map{};
  RowConvert convert = nullptr;
  bool repack_palette = true;  // map.palette must be packed for a new target
  bool repaint = true;
  bool loss_reported = false;  // the close request for a lost display or window was stored
  SDL_Rect rects[kMaxRects];   // the runs of rows converted in this cycle
  int rect_count = 0;
};

SdlWindow* g_window = nullptr;  // the open window; used by the drawing thread only

// Chooses the surface rows are converted into and the converter; false when neither the
// window surface nor a shadow surface can be used.
bool setup_target(SdlWindow* w) {
  sdl().SDL_FreeSurface(w->shadow);
  w->shadow = nullptr;
  w->target = nullptr;
  bool packed = surface_format_packed(*w->surface->format);
  bool same_size = w->surface->w == w->source.width && w->surface->h == w->source.height;
  if (packed && same_size) {
    w->target = w->surface;
  } else {
    w->shadow = sdl().SDL_CreateRGBSurfaceWithFormat(0, w->source.width, w->source.height, 32, SDL_PIXELFORMAT_RGB888);
    if (!w->shadow) return false;
    w->target = w->shadow;
  }
  w->convert = surface_convert_choose(w->source.bytes_per_pixel, *w->target->format, w->map);
  w->repack_palette = true;
  w->repaint = true;
  return w->convert != nullptr;
}

// Fetches the window surface (again, after the window's size changed).
bool fetch_surface(SdlWindow* w) {
  w->surface = sdl().SDL_GetWindowSurface(w->window);
  if (!w->surface || !setup_target(w)) {
    w->surface = nullptr;
    return false;
  }
  return true;
}

void quit_sdl() {
  sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  sdl().SDL_Quit();
  xlib_unguard_errors();
}

void destroy_window(SdlWindow* w) {
  if (xlib_display_lost()) {
    // Every SDL call that waits for an X event would spin for ever once the display is lost:
    // leave SDL alone.
    sdl().SDL_FreeSurface(w->shadow);
    w->shadow = nullptr;
    return;
  }
  sdl().SDL_StopTextInput();
  sdl().SDL_EnableScreenSaver();
  sdl().SDL_FreeSurface(w->shadow);
  w->shadow = nullptr;
  if (w->window) sdl().SDL_DestroyWindow(w->window);
  w->window = nullptr;
  w->surface = w->target = nullptr;
  quit_sdl();
  xlib_unguard_connection();
}

// Initialises SDL's video on the opening thread and creates the window, before the
// presentation thread exists; on failure everything is shut down again and `why` says why.
bool create_window(SdlWindow* w, PresentFailure* why) {
  // A software window surface, not an OpenGL one: see the top of this file.
  sdl().SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SIGINT and SIGTERM keep ending the process; only the window's close box asks to close.
  sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A close box gives one SDL_WINDOWEVENT_CLOSE, not also an SDL_QUIT.
  sdl().SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Without a display SDL silently falls back to an invisible driver: ask for real ones only.
  // Wayland only where a compositor can be found (libwayland complains on stderr otherwise).
  const char* user_driver = process_setting("SDL_VIDEODRIVER");
  if (!user_driver || !*user_driver) {
    bool wayland = process_setting("WAYLAND_DISPLAY") || process_setting("XDG_RUNTIME_DIR");
    sdl().SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland ? "x11,wayland" : "x11");
  }
  xlib_guard_errors();
  if (sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    present_failure_set(why, "no display reachable (%s)", sdl().SDL_GetError());
    quit_sdl();
    return false;
  }
  const char* driver = sdl().SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    present_failure_set(why, "no display reachable (SDL video driver %s shows nothing)", driver ? driver : "none");
    quit_sdl();
    return false;
  }
  w->wake_event = sdl().SDL_RegisterEvents(1);
  if (w->wake_event == static_cast<uint32_t>(-1)) {
    present_failure_set(why, "SDL has no event number left for the window's wake");
    quit_sdl();
    return false;
  }
  Uint32 flags = SDL_WINDOW_SHOWN | (w->request.full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  w->window = sdl().SDL_CreateWindow(w->title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               w->source.width, w->source.height, flags);
  if (!w->window || !fetch_surface(w)) {
    present_failure_set(why, "the window cannot be made (%s)", sdl().SDL_GetError());
    destroy_window(w);
    return false;
  }
  xlib_guard_connection(w->window);
  sdl().SDL_RaiseWindow(w->window);
  sdl().SDL_DisableScreenSaver();
  sdl().SDL_StartTextInput();
  return true;
}

// Converts the runs of flagged rows from the first flagged one on; records them in w->rects,
// and past kMaxRects runs one span from the first run's top to the last run's end.
void convert_runs(SdlWindow* w, const uint8_t* dirty, int32_t first) {
  const PresentSource& src = w->source;
  const uint8_t* page = *src.framebuffer;
  auto* pixels = static_cast<uint8_t*>(w->target->pixels);
  const auto pitch = static_cast<size_t>(w->target->pitch);
  const auto page_pitch = static_cast<size_t>(src.pitch);
  size_t runs = 0;
  int32_t y = first;
  while (y < src.height) {
    if (!dirty[y]) {
      ++y;
      continue;
    }
    int32_t start = y;
    for (; y < src.height && dirty[y]; ++y) {
      const auto row = static_cast<size_t>(y);
      w->convert(page + row * page_pitch, pixels + row * pitch, src.width, w->map);
    }
    if (runs < kMaxRects) w->rects[runs] = SDL_Rect{0, start, src.width, y - start};
    ++runs;
    if (runs > kMaxRects) w->rects[0].h = y - w->rects[0].y;
  }
  w->rect_count = runs > kMaxRects ? 1 : static_cast<int>(runs);
}

// Converts the flagged rows (every row on a repaint) of the visible page into the target and
// clears the flags; records the runs of converted rows in w->rects. Runs under the lock.
void convert_dirty_rows(SdlWindow* w) {
  w->rect_count = 0;
  uint8_t* dirty = w->source.dirty_rows;
  size_t height = static_cast<size_t>(w->source.height);
  if (!w->target) {
    // No surface to draw on at the moment: keep nothing pending, show everything once it is back.
    std::memset(dirty, 0, height);
    w->repaint = true;
    return;
  }
  if (w->repaint) std::memset(dirty, 1, height);
  const uint8_t* first = static_cast<const uint8_t*>(std::memchr(dirty, 1, height));
  if (!first) return;
  w->repaint = false;

  if (SDL_MUSTLOCK(w->target) && sdl().SDL_LockSurface(w->target) != 0) {
    w->repaint = true;
    std::memset(dirty, 0, height);
    return;
  }
  convert_runs(w, dirty, static_cast<int32_t>(first - dirty));
  if (SDL_MUSTLOCK(w->target)) sdl().SDL_UnlockSurface(w->target);
  std::memset(dirty, 0, height);
}

// Shows the converted rows. Outside the lock: only this thread touches the surfaces.
void show_rows(SdlWindow* w) {
  if (w->rect_count == 0 || !w->surface || xlib_display_lost() || xlib_window_gone()) return;
  int result;
  if (w->shadow) {
    // Scale the page into the middle of the window surface, keeping its proportions.
    SDL_Surface* s = w->surface;
    int64_t sw = s->w, sh = s->h, pw = w->source.width, ph = w->source.height;
    SDL_Rect dest;
    if (sw * ph <= sh * pw) {
      dest.w = static_cast<int>(sw);
      dest.h = static_cast<int>(std::max<int64_t>(1, sw * ph / pw));
    } else {
      dest.h = static_cast<int>(sh);
      dest.w = static_cast<int>(std::max<int64_t>(1, sh * pw / ph));
    }
    dest.x = (s->w - dest.w) / 2;
    dest.y = (s->h - dest.h) / 2;
    sdl().SDL_FillRect(s, nullptr, sdl().SDL_MapRGB(s->format, 0, 0, 0));
    result = dest.w == w->shadow->w && dest.h == w->shadow->h ? sdl().SDL_BlitSurface(w->shadow, nullptr, s, &dest)
                                                              : sdl().SDL_BlitScaled(w->shadow, nullptr, s, &dest);
    if (result == 0) result = sdl().SDL_UpdateWindowSurface(w->window);
  } else {
    result = sdl().SDL_UpdateWindowSurfaceRects(w->window, w->rects, w->rect_count);
  }
  if (result != 0) {
    // The surface went away (e.g. the size changed under us): fetch it again and show all.
    w->surface = nullptr;
    w->target = nullptr;
    w->repaint = true;
  }
}

// Sleeps in SDL's event wait for up to timeout_ms, then takes the events there are.
int take_events(SDL_Event* events, int timeout_ms) {
  if (sdl().SDL_WaitEventTimeout(&events[0], timeout_ms) == 0) return 0;
  int more = sdl().SDL_PeepEvents(events + 1, kEventsPerCycle - 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  return 1 + std::max(more, 0);
}

// Pushes the wake event unless one is pending or rows were shown less than kFrame ago (then the
// thread looks again itself). Called with the lock held, by any thread.
void request_wake(SdlWindow* w) {
  if (w->wake_pending || xlib_display_lost()) return;
  SDL_Event e{};
  e.type = w->wake_event;
  w->wake_pending = sdl().SDL_PushEvent(&e) == 1;
}

// After a cycle: marks rows shown in it keep the drawing thread's wakes back for kFrame, and
// the thread then looks again itself; otherwise it sleeps until an event or a wake. Returns
// the time to sleep. Runs under the lock.
int next_sleep_ms(SdlWindow* w) {
  Clock::time_point now = Clock::now();
  if (w->rect_count > 0) {
    w->wake_pending = true;
    w->frame_end = now + kFrame;
  }
  if (!w->target) return static_cast<int>(kFrame.count());  // try the surface again soon
  if (!w->wake_pending) return kLongestSleepMs;
  if (now >= w->frame_end) {
    w->wake_pending = false;
    return kLongestSleepMs;
  }
  auto left = std::chrono::ceil<std::chrono::milliseconds>(w->frame_end - now);
  return static_cast<int>(std::max<int64_t>(1, left.count()));
}

// A new size means a new surface; a window shown again must be painted whole.
void follow_window_events(SdlWindow* w, const SDL_Event* events, int count) {
  for (int i = 0; i < count; ++i) {
    const SDL_Event& e = events[i];
    if (e.type != SDL_WINDOWEVENT) continue;
    switch (e.window.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
        w->surface = nullptr;
        w->target = nullptr;
        w->repaint = true;
        break;
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_MAXIMIZED:
        w->repaint = true;
        break;
      default:
        break;
    }
  }
}

// Stores the keys and close requests of this cycle's events. Runs under the lock.
void deliver_keys(SdlWindow* w, const SDL_Event* events, int count) {
  if ((xlib_display_lost() || xlib_window_gone()) && !w->loss_reported) {
    // No window any more: as if the user had closed it.
    w->source.push_key(KEY_CLOSE_REQUEST);
    w->loss_reported = true;
  }
  for (int i = 0; i < count; ++i) {
    const SDL_Event& e = events[i];
    switch (e.type) {
      case SDL_QUIT:
        w->source.push_key(KEY_CLOSE_REQUEST);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) w->source.push_key(KEY_CLOSE_REQUEST);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
        // Every keyboard and text event; the translation decides which yield codes.
        window_keys_from_event(e, w->source.push_key);
        break;
      default:
        break;
    }
  }
}

// Packs the palette for the target after a change of either. Runs under the lock.
void pack_palette(SdlWindow* w) {
  if (!(w->palette_changed || w->repack_palette) || !w->target) return;
  surface_palette_pack(w->map, w->palette);
  // A new palette shows on the whole page at once.
  if (w->palette_changed && w->source.bytes_per_pixel == 1) w->repaint = true;
  w->palette_changed = false;
  w->repack_palette = false;
}

// Once the display is gone no SDL call may wait for it again: the close request is stored and
// the thread sleeps until the window is closed.
void wait_for_close(SdlWindow* w) {
  std::unique_lock<std::mutex> guard(*w->source.lock);
  deliver_keys(w, nullptr, 0);
  w->stop_signal.wait(guard, [w] { return w->stop; });
}

void present(SdlWindow* w) {
  SDL_Event events[kEventsPerCycle];
  int sleep_ms = 0;
  for (;;) {
    // Talking to the window system happens outside the lock.
    int count = take_events(events, sleep_ms);
    if (xlib_display_lost()) return wait_for_close(w);
    follow_window_events(w, events, count);
    if (!w->surface) fetch_surface(w);
    {
      std::lock_guard<std::mutex> guard(*w->source.lock);
      if (w->stop) return;
      deliver_keys(w, events, count);
      pack_palette(w);
      convert_dirty_rows(w);
      sleep_ms = next_sleep_ms(w);
    }
    show_rows(w);
  }
}

void presentation_thread(SdlWindow* w) {
  present(w);
  destroy_window(w);
}

bool sdl_open(const PresentRequest& request, const PresentSource& source, PresentFailure* why) {
  if (!sdl_load(why)) return false;
  if (xlib_display_lost()) {
    present_failure_set(why, "the display went away earlier in this run");
    return false;
  }
  if (g_window || source.width <= 0 || source.height <= 0 || !source.lock || !source.dirty_rows) {
    present_failure_set(why, "a window is open already, or the screen is unusable");
    return false;
  }
  auto* w = new (std::nothrow) SdlWindow;
  if (!w) {
    present_failure_set(why, "out of memory");
    return false;
  }
  std::snprintf(w->title, sizeof w->title, "%s", request.title ? request.title : "");
  w->request = request;
  w->request.title = w->title;
  w->source = source;
  // The presentation thread does not run yet: the drawing thread may read the palette freely.
  if (source.device_palette) std::memcpy(w->palette, source.device_palette, sizeof w->palette);
  if (!create_window(w, why)) {
    delete w;
    return false;
  }
  try {
    w->thread = std::thread(presentation_thread, w);
  } catch (...) {  // no thread could be started
    destroy_window(w);
    present_failure_set(why, "no thread for the window");
    delete w;
    return false;
  }
  g_window = w;
  return true;
}

void sdl_close() {
  SdlWindow* w = g_window;
  if (!w) return;
  {
    std::lock_guard<std::mutex> guard(*w->source.lock);
    w->stop = true;
    w->stop_signal.notify_one();
    w->wake_pending = false;
    request_wake(w);
  }
  w->thread.join();
  delete w;
  g_window = nullptr;
}

// Called by the drawing thread with the lock held.
void sdl_set_palette_entry(int32_t index, int32_t red, int32_t green, int32_t blue) {
  SdlWindow* w = g_window;
  if (!w || index < 0 || index > 255) return;
  uint32_t entry = static_cast<uint32_t>(red & 0xFF) | (static_cast<uint32_t>(green & 0xFF) << 8) |
                   (static_cast<uint32_t>(blue & 0xFF) << 16);
  if (w->palette[index] != entry) {
    w->palette[index] = entry;
    w->palette_changed = true;
    request_wake(w);
  }
}

// Called by the drawing thread with the lock held, as it lets the lock go after marking rows.
void sdl_wake() {
  if (g_window) request_wake(g_window);
}

const PresentationMethod kWindow[] = {
    {"sdl2", sdl_open, sdl_close, sdl_set_palette_entry, nullptr, sdl_wake, nullptr, nullptr}};

}  // namespace

std::span<const PresentationMethod> presentation_window_methods() { return kWindow; }

}  // namespace bp
