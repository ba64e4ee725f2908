// The graphics screen: in-memory pages of pixels, one of which a presentation shows (a window,
// or nothing at all when headless). At most one screen is open per process.
//
// Threads. Calls into the library must never overlap. Make them from one thread, the drawing
// thread: normally the thread that opens the screen, for as long as it is open. Another thread
// may call in only while the drawing thread is neither inside the library nor holding the screen
// lock (hand over with a mutex of your own); it then has its own error number and drawing
// context. Decoding and saving without a screen (picture_decode_native, picture_decode_memory
// and their _with forms, picture_info, picture_info_native, picture_save_image,
// image_create_format) and the error operations (bildpuffer/errors.h) are outside this rule:
// they touch nothing of the
// screen or the drawing context, and any thread may call them at any time. While a window is
// open the library runs one thread of its own, the presentation thread, which shows the visible
// page's changed rows and stores key presses and the window's close request; a headless screen
// runs one only during a key wait that reads standard input (HeadlessKeys below), to store the
// key. It touches the visible page's pixels, its changed-row flags, the palettes and the key
// buffer, and only while it holds the screen lock. No callback of the library ever runs on the
// presentation thread.
//
// The screen lock. Every operation takes it itself around what the presentation thread shares,
// and marks the rows it changed, so a caller needs no lock to draw. A caller takes it
// (ScreenLockGuard) to make several operations reach the window together: nothing of them is
// shown until the guard ends. It is re-entrant for the thread that holds it. While holding it,
// never wait for a key (no key can come in meanwhile) and keep the time short (the window is
// neither repainted nor serves its events); screen_close and screen_open release it.
#pragma once
#include <cstdint>

#include "bildpuffer/export.h"

namespace bp {

// The screen's record is the library's own; callers hold it only as a token.
struct GraphicsScreen;

// The open screen, or null. Owned by the library from screen_open to screen_close.
BILDPUFFER_API GraphicsScreen* screen_current();

// Opens (or reopens) the screen: width x height pixels of depth 1, 2, 4, 8, 15, 16, 24 or 32
// bits, `pages` pages (below 1: one), flags bit 0 the full-screen request, refresh_rate 0 the
// display's own. An open screen is closed first. Returns and records ERROR_OK or
// ERROR_ILLEGAL_FUNCTION_CALL (bad arguments: an open screen stays as it was; no presentation
// could be opened: no screen is open afterwards). The first successful open registers
// screen_close to run at process exit. Text output and the key wait go to the screen while it
// is open, to standard output and standard input otherwise.
BILDPUFFER_API int32_t screen_open(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                                   int32_t refresh_rate);
// Ends the presentation (releasing a held screen lock first, then stopping and awaiting the
// presentation thread) and frees the screen, recording ERROR_OK; nothing when none is open.
// Image buffers stay.
BILDPUFFER_API void screen_close();

// Takes the screen lock (nothing when no screen is open); re-entrant for the calling thread,
// which counts its own depth: another drawing thread waits until the holder's last unlock.
// Neither it nor screen_unlock records an error number.
BILDPUFFER_API void screen_lock();
// Marks rows first..last of the visible page as changed (a negative last means the bottom row;
// (1, 0) marks none), then releases one level of the lock.
BILDPUFFER_API void screen_unlock(int32_t first_row, int32_t last_row);

// Rows an unlock marks changed on the visible page: first..last, inclusive (a negative last means
// the bottom row). SCREEN_ROWS_NONE marks nothing.
struct ScreenRows {
  int32_t first, last;
};
constexpr ScreenRows SCREEN_ROWS_NONE{1, 0};

// Holds the screen lock for a scope; the unlock marks the rows given (none unless said).
// Nothing happens when no screen is open, so callers never pair lock and unlock by hand.
class ScreenLockGuard {
 public:
  explicit ScreenLockGuard(ScreenRows marks = SCREEN_ROWS_NONE) : marks_(marks) { screen_lock(); }
  ~ScreenLockGuard() { screen_unlock(marks_.first, marks_.last); }
  ScreenLockGuard(const ScreenLockGuard&) = delete;
  ScreenLockGuard& operator=(const ScreenLockGuard&) = delete;

 private:
  const ScreenRows marks_;
};

// Which presentation screen_open uses: the real window, or pages in memory (no display needed).
// Process-wide; set it before screen_open. Without a call, the environment variable
// BILDPUFFER_PRESENTATION=headless asks for the latter.
enum class PresentationKind { window, headless };
BILDPUFFER_API void screen_presentation_set(PresentationKind kind);
BILDPUFFER_API PresentationKind screen_presentation_get();
// screen_open with the presentation given for this open only: the process-wide choice above is
// neither read nor changed, so a later screen_open still follows it.
BILDPUFFER_API int32_t screen_open_with(int32_t width, int32_t height, int32_t depth, int32_t pages, int32_t flags,
                                        int32_t refresh_rate, PresentationKind presentation);

// Where a headless screen's keys come from. `none` (the default): no key can come, so a key wait
// of -1 on it returns at once, as at the end of input (a timed one pauses), and standard input is
// never read.
// `standard_input`: a key wait reads the process's standard input, one key press (a byte from a
// pipe or file) a wait and only while it waits, with a terminal in raw mode for that time and
// handlers of SIGINT, SIGTERM, SIGHUP and the crash signals that give the terminal back first and
// then hand the signal on; the terminal's settings and the handlers found before come back when
// the wait ends. A window's keys come from the window either way. Process-wide; set it before
// screen_open.
enum class HeadlessKeys { none, standard_input };
BILDPUFFER_API void screen_headless_keys_set(HeadlessKeys keys);

}  // namespace bp
