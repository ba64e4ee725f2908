#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "core/runtime_error.h"
#include "platform/presentation.h"
#include "platform/sdl_load.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace {

// Sets environment variables (null: unsets them) and gives back the ones there were.
class EnvironmentSwap {
 public:
  ~EnvironmentSwap() {
    for (const Saved& s : saved_) {
      if (s.had) {
        setenv(s.name.c_str(), s.value.c_str(), 1);
      } else {
        unsetenv(s.name.c_str());
      }
    }
  }
  void set(const char* name, const char* value) {
    const char* before = std::getenv(name);
    saved_.push_back({name, before ? before : "", before != nullptr});
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  struct Saved {
    std::string name, value;
    bool had;
  };
  std::vector<Saved> saved_;  // given back last to first, so a name set twice ends as it began
};

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// SDL2 is opened by its runtime soname, and every function of the table is found, once.
TEST(SdlLoad, OpensTheLibraryByItsSonameAndFillsTheTableOnce) {
  PresentFailure why;
  const SdlFunctions* table = sdl_load(&why);
  ASSERT_NE(table, nullptr) << why.text;
  EXPECT_EQ(sdl_load(&why), table);
  EXPECT_EQ(sdl_loaded(), table);
  void* library = dlopen(SDL_LIBRARY_SONAME, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << SDL_LIBRARY_SONAME << " is not the library that was opened";
#define BP_EXPECT_FOUND(name) \
  EXPECT_EQ(reinterpret_cast<void*>(table->SDL_##name), dlsym(library, "SDL_" #name)) << "SDL_" #name;
  BP_SDL_FUNCTIONS(BP_EXPECT_FOUND)
  BP_EXPECT_FOUND(GetWindowWMInfo)
#undef BP_EXPECT_FOUND
  dlclose(library);
}

// The window presentation loads SDL2 as it opens; where no display can be reached, opening it
// fails for that reason and leaves no screen behind. (Without SDL2 the reason names the library:
// tests/window/sdl_missing.sh hides it for real.)
TEST(SdlLoad, TheWindowWithoutADisplayIsAFailedOpenWithItsReason) {
  std::span<const PresentationMethod> methods = presentation_window_methods();
  ASSERT_EQ(methods.size(), 1u);
  EXPECT_STREQ(methods[0].name, "sdl2");

  EnvironmentSwap environment;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}) {
    environment.set(name, nullptr);
  }
  screen_presentation_set(PresentationKind::window);
  EXPECT_EQ(screen_open(800, 600, 32, 0, 0, 0), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_TRUE(starts_with(error_reason(), "no display reachable")) << error_reason();
  EXPECT_EQ(screen_current(), nullptr);
  EXPECT_EQ(console_routed(), nullptr);
  screen_presentation_set(PresentationKind::headless);
}

}  // namespace
}  // namespace bp
