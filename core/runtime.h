// Runtime services on the main sequence's road: start-up, the program's directory and the end
// (bildpuffer/runtime.h), and the directory rule on a given name.
#pragma once
#include "bildpuffer/runtime_string.h"
#include "bildpuffer/runtime.h"

namespace bp {

// The same rule as exe_path on a given file name (the program's name read into a 260-character
// buffer).
RtString* exe_path_of(const char* program_file);

}  // namespace bp
