// The one seam through which the library touches files: buffered byte files opened for reading
// or for creating, read and written a byte or a block at a time. Tests and fuzzers inject faults
// here (a failing open, a read or write that stops after a number of bytes, a failing close).
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

struct PlatformFile;

enum class FileMode { read, create };  // "rb", or "wb" (create or empty)
enum class FileOrigin { start, current };

// Null when the file cannot be opened.
PlatformFile* file_open(const char* path, FileMode mode);
// Bytes read; fewer than asked at the end of the file or on an error.
size_t file_read(PlatformFile* f, void* buffer, size_t count);
// The next byte, or -1 at the end of the file or on an error.
int file_read_byte(PlatformFile* f);
// Bytes written; fewer than asked on an error.
size_t file_write(PlatformFile* f, const void* buffer, size_t count);
bool file_write_byte(PlatformFile* f, uint8_t byte);
bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin);
int64_t file_tell(PlatformFile* f);
// Length of the whole file in bytes, or -1 when it cannot be told (a pipe).
int64_t file_length(PlatformFile* f);
// A read came short because the file ended (not because of an error).
bool file_eof(PlatformFile* f);
bool file_error(PlatformFile* f);
// Flushes and closes; false when buffered output could not be written (a full disk).
bool file_close(PlatformFile* f);

// Faults for the calling thread's file operations; -1 means "never".
struct FileFaults {
  bool fail_open = false;
  int64_t read_budget = -1;   // bytes that reads deliver before they fail
  int64_t write_budget = -1;  // bytes that writes accept before they fail
  bool fail_close = false;
};
void file_faults_set(const FileFaults& faults);
void file_faults_clear();

}  // namespace bp
