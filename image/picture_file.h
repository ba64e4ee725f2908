// The frame of every picture operation around its file: the open, the kind (or why the file
// has none that is read), and the end, where a read or write the system refused gives its
// reason instead of a reader's or writer's words. Every operation refuses a file of no kind in
// the same words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "image/picture_kind.h"
#include "platform/file.h"

namespace bp {

// Opens the named file (null names none) into *file; ERROR_FILE_NOT_FOUND, with the system's
// reason where a name was given, when it cannot be opened.
int32_t picture_file_open(const char* name, FileMode mode, PlatformFile** file);
// The same over bytes in memory.
int32_t picture_file_open_memory(const void* bytes, size_t size, PlatformFile** file);

// The reader of the file's kind (of picture_load's kinds alone where `runtime_only`), its first
// byte in *first (-1 for none); null with ERROR_FILE_IO and the words in *refusal when no reader
// takes it.
const PictureReader* picture_file_reader(PlatformFile* file, bool runtime_only, int* first, int32_t* refusal);

// Closes a file that was read by an operation ending with `result`, which it returns.
int32_t picture_file_close(PlatformFile* file, int32_t result);
// Ends a save whose writer returned `result`: the file takes its target's place only when
// everything succeeded; a failed write, sync or close makes it ERROR_FILE_IO.
int32_t picture_file_finish_save(PlatformFile* file, int32_t result);

}  // namespace bp
