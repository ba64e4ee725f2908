// The conversions a command line asks for: the operations of the main sequence (screen_open,
// image_create, picture_load, image_put, picture_save, print_text, wait_for_key) run for each
// input, with the sizes, names and presentation that the options give.
#pragma once

#include "app/command_line.h"

namespace bp {

// Returns the exit status: 0 when every output was written, 1 when one or more conversions
// failed (each failure told in one line on standard error, naming the file and the reason).
int conversion_run(const CommandLine& line);

}  // namespace bp
