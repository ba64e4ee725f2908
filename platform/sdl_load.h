// SDL2, opened by its soname at the first window and reached through one table of its
// functions: the program and the library link no SDL2, so a run without a window never maps it
// (nor the window system's libraries it pulls in).
#pragma once
#include <SDL.h>

#include "platform/presentation.h"

namespace bp {

// Every SDL function the window, its keys and the tone call, by their declarations (the members
// keep SDL's names: the window system's headers make macros of some bare ones); and
// SDL_GetWindowWMInfo, whose header brings the window system's with it, by its type below.
// SDL_BlitSurface and SDL_BlitScaled are macros for the Upper* pair.
#define BP_SDL_FUNCTIONS(F)                                                                               \
  F(InitSubSystem) F(QuitSubSystem) F(Quit) F(GetError) F(SetHint) F(GetCurrentVideoDriver)              \
  F(CreateWindow) F(DestroyWindow) F(RaiseWindow) F(GetWindowSurface)                                    \
  F(UpdateWindowSurface) F(UpdateWindowSurfaceRects) F(EnableScreenSaver) F(DisableScreenSaver)          \
  F(StartTextInput) F(StopTextInput) F(GetModState) F(CreateRGBSurfaceWithFormat) F(FreeSurface)         \
  F(LockSurface) F(UnlockSurface) F(FillRect) F(MapRGB) F(UpperBlit) F(UpperBlitScaled)                  \
  F(RegisterEvents) F(WaitEventTimeout) F(PeepEvents) F(PushEvent) F(OpenAudioDevice)                    \
  F(CloseAudioDevice) F(PauseAudioDevice) F(QueueAudio) F(GetQueuedAudioSize)

struct SdlFunctions {
#define BP_SDL_MEMBER(name) decltype(&::SDL_##name) SDL_##name;
  BP_SDL_FUNCTIONS(BP_SDL_MEMBER)
#undef BP_SDL_MEMBER
  SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window* window, struct SDL_SysWMinfo* info);
};

// The file opened: the runtime package's, so that no development files are needed.
constexpr char SDL_LIBRARY_SONAME[] = "libSDL2-2.0.so.0";

// Opens SDL2 and fills the table on the first call that succeeds; later calls hand back the same
// table. Null when the library cannot be opened or lacks a function; *why then names the library
// and what the loader said. Safe from any thread.
const SdlFunctions* sdl_load(PresentFailure* why);

// The table once a window has loaded SDL2, else null (nothing is loaded here).
const SdlFunctions* sdl_loaded();

// The table, for code that runs only once sdl_load succeeded (an open window, its thread).
inline const SdlFunctions& sdl() { return *sdl_loaded(); }

}  // namespace bp
