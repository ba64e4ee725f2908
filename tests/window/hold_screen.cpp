// Opens the screen the way the main program does (800 x 600, 32 bits) and holds it until a key
// or the window's close request arrives; the window tests look at the black page it shows.
// Prints the code of the key that ended the wait ("key 63"). Exit code 2 when the screen did not
// open, with the reason on standard error.
#include <cstdio>

#include "core/console.h"
#include "core/runtime.h"
#include "core/runtime_error.h"
#include "screen/graphics_screen.h"
#include "screen/key_buffer.h"

using namespace bp;

int main(int argc, char** argv) {
  runtime_start(argc, argv, 0);
  if (screen_open(800, 600, 32, 0, 0, 0) != ERROR_OK) {
    std::fprintf(stderr, "hold_screen: no screen: %s\n", error_reason());
    return 2;
  }
  wait_for_key(-1);
  std::printf("key %d\n", key_buffer_pop());
  program_end(0);
}
