// Opens the screen the way the main program does (800 x 600, 32 bits) and holds it until a key
// or the window's close request arrives; the window tests look at the black page it shows.
#include "app/console.h"
#include "app/runtime.h"
#include "screen/graphics_screen.h"

using namespace bp;

int main(int argc, char** argv) {
  runtime_start(argc, argv, 0);
  screen_open(800, 600, 32, 0, 0, 0);
  wait_for_key(-1);
  program_end(0);
}
