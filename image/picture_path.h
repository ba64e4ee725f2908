// The path rule of the picture operations: at most 259 characters of the path are used, and the
// separator of the names this system is given ('\') becomes this platform's ('/').
#pragma once
#include <cstddef>

#include "bildpuffer/runtime_string.h"

namespace bp {

constexpr size_t PICTURE_PATH_BUFFER = 260;

// Copies the path's text into name (cut to 259 characters, zero-terminated, '\' turned into '/').
// Returns false when the path has no characters at all (nothing can be opened by that name).
// A zero byte inside the path ends the name there, as it would for the file system.
bool picture_path_copy(const RtString* path, char (&name)[PICTURE_PATH_BUFFER]);

}  // namespace bp
