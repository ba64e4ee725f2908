#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/console.h"
#include "app/runtime_error.h"
#include "platform/presentation.h"
#include "platform/process.h"
#include "screen/graphics_screen.h"
#include "test_support.h"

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

std::string search_path() {
  char buffer[8192];
  presentation_module_search_path(buffer, sizeof buffer);
  return buffer;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

TEST(PresentationModule, SearchedBesideTheProgramUnlessTheEnvironmentNamesFolders) {
  EnvironmentSwap environment;
  environment.set("BILDPUFFER_MODULE_PATH", nullptr);
  // The folder of the file that holds the library's code: the program, or a shared library.
  std::filesystem::path holder = process_program_file();
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&presentation_module_search_path), &info) != 0 && info.dli_fname &&
      info.dli_fname[0] == '/') {
    holder = info.dli_fname;
  }
  std::string folder = std::filesystem::canonical(holder).parent_path().string();
  EXPECT_TRUE(starts_with(search_path(), folder + ":" + folder + "/bildpuffer:" + folder + "/")) << search_path();
  environment.set("BILDPUFFER_MODULE_PATH", "/a:/b");
  EXPECT_EQ(search_path(), "/a:/b");
}

// Without a usable module the screen opens no window, as without a display, and says why.
TEST(PresentationModule, NoUsableModuleIsAFailedOpenWithItsReason) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path("empty"));
  std::filesystem::create_directory(dir.path("broken"));
  test::write_file(dir.path("broken/bildpuffer-sdl.so"), {'n', 'o', 't', 'E', 'L', 'F'});
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir.path("empty"), "no window module bildpuffer-sdl.so (BILDPUFFER_MODULE_PATH names its folder) in " + dir.path("empty")},
      {"", "no window module bildpuffer-sdl.so (BILDPUFFER_MODULE_PATH names its folder) in an empty search path"},
      {dir.path("empty") + ":" + dir.path("broken"), "the window module cannot be loaded: "},
  };
  EnvironmentSwap environment;
  screen_presentation_set(PresentationKind::window);
  for (const Case& c : cases) {
    environment.set("BILDPUFFER_MODULE_PATH", c.path.c_str());
    EXPECT_EQ(screen_open(800, 600, 32, 0, 0, 0), ERROR_ILLEGAL_FUNCTION_CALL) << c.path;
    EXPECT_TRUE(starts_with(error_reason(), c.reason)) << error_reason();
    EXPECT_EQ(screen_current(), nullptr);
    EXPECT_EQ(console_routed(), nullptr);
  }
  screen_presentation_set(PresentationKind::headless);
}

// The module that the build puts beside the program offers the window; where no display can be
// reached, opening it fails for that reason.
TEST(PresentationModule, TheBuiltModuleOffersTheWindow) {
  EnvironmentSwap environment;
  environment.set("BILDPUFFER_MODULE_PATH", "/nonexistent:" BP_MODULE_DIR);
  PresentFailure why;
  std::span<const PresentationMethod> methods = presentation_window_methods(&why);
  ASSERT_EQ(methods.size(), 1u) << why.text;
  EXPECT_STREQ(methods[0].name, "sdl2");
  ASSERT_NE(presentation_module_loaded(), nullptr);
  EXPECT_EQ(presentation_module_loaded()->methods, methods.data());

  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}) {
    environment.set(name, nullptr);
  }
  screen_presentation_set(PresentationKind::window);
  EXPECT_EQ(screen_open(800, 600, 32, 0, 0, 0), ERROR_ILLEGAL_FUNCTION_CALL);
  EXPECT_TRUE(starts_with(error_reason(), "no display reachable")) << error_reason();
  screen_presentation_set(PresentationKind::headless);
}

}  // namespace
}  // namespace bp
