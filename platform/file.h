// The one seam through which the library touches files: files opened for reading, whose bytes
// are handed out as views into a bounded window (read in large chunks, never per row), or for
// creating, whose small writes are gathered into large ones. Tests and fuzzers inject faults
// here (a failing open, a read or write that stops after a number of bytes, a failing close).
//
// Only regular files are opened for reading: a FIFO, a socket or a device would block a read.
// A created file is written under a private temporary name beside its target and takes the
// target's place only when every byte reached the disk, so a failed save leaves the old file as
// it was (platform/file_save.h tells the whole road).
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace bp {

struct PlatformFile;

enum class FileMode { read, create };  // "rb", or "wb" (create or replace)
enum class FileOrigin { start, current };

// Null when the file cannot be opened, or is not a regular file (file_reason tells why).
// Creating: a symbolic link in any part of the name is followed and stays a link (not one that
// someone else planted in a sticky folder open to all, nor a file or FIFO they laid there under
// the name: "permission denied"); the file it names is replaced, keeping an existing file's
// owner, group, attributes and permission bits but setuid, setgid and file capabilities. A name
// of one of this process's descriptors open for writing (/dev/stdout, /proc/self/fd/N) is
// written through that descriptor as a stream, at its offset (appended where it appends). Where
// the folder takes no new file, a file system is mounted over the name, or the name stands for
// another open descriptor, the file is written in place at the close, and its old bytes come
// back if that fails. A pipe, socket or character device (a terminal, /dev/null) is written as
// it comes; a FIFO that nobody reads, a socket by its name or a block device is refused.
PlatformFile* file_open(const char* path, FileMode mode);
// The same seam over `size` bytes in memory, read in place where a view allows it and copied
// otherwise: readers see a memory source exactly as a file of those bytes (the same views, ends,
// injected faults and words). The bytes stay the caller's and must outlive the file. Null only
// when memory runs out or a fault is injected.
PlatformFile* file_open_memory(const void* bytes, size_t size);
// Readable bytes behind the last byte of every view: row routines may load a whole word at a
// row's end. Their values are unspecified.
constexpr size_t FILE_VIEW_SLACK = 64;

// Bytes [offset, offset + count) of a file opened for reading, without a copy where the window
// holds them: *bytes points to them until the next view, read or close. Fewer bytes at the end
// of the file (as long as it was at the open) or on an error. `ahead` tells how many bytes from
// `offset` on the caller will soon want: up to a chunk of them is read at once, so callers that
// skip far between views pass only `count`.
size_t file_view(PlatformFile* f, int64_t offset, size_t count, const uint8_t** bytes, uint64_t ahead = 0);
// Rows of `kept` bytes lying `stride` apart from `offset` on, each read straight into its
// target (targets[i] takes the row at offset + i * stride), many rows to one system call; the
// bytes between rows are read through and dropped, and leading rows that the window holds are
// copied from it. Returns how many rows arrived whole, counted from the first: the file's
// length, an injected fault or an error cut them as a view of each row in turn would. The
// window stays as it was.
size_t file_read_rows(PlatformFile* f, int64_t offset, int64_t stride, size_t kept, uint8_t* const* targets,
                      size_t rows);
// The first offset from `offset` on at which the file may hold anything but zeros: the end of a
// hole of a sparse file (which reads as zeros), the length where only a hole follows, `offset`
// itself where the system cannot tell.
int64_t file_data_from(PlatformFile* f, int64_t offset);
// Bytes read from the position on; fewer than asked at the end of the file or on an error.
// Large reads go straight into the buffer.
size_t file_read(PlatformFile* f, void* buffer, size_t count);
// The next byte, or -1 at the end of the file or on an error.
int file_read_byte(PlatformFile* f);
// Bytes written (small writes are gathered and reach the system later); fewer than asked on an
// error.
size_t file_write(PlatformFile* f, const void* buffer, size_t count);
// Moves the position of file_read (files opened for reading).
bool file_seek(PlatformFile* f, int64_t offset, FileOrigin origin);
// Length of the whole file in bytes (a file opened for reading: as it was at the open), or -1
// when it cannot be told.
int64_t file_length(PlatformFile* f);
// A read came short because the file ended (not because of an error).
bool file_eof(PlatformFile* f);
// A read or write on the file failed: the system refused it (or a fault was injected).
bool file_error(PlatformFile* f);
// Flushes and closes; a created file then takes its target's place, its data and its folder
// synced first (unless file_sync_set(false)). False when that, or an earlier write, failed (a
// full disk, a failed sync): the target is then as it was before the open. Only a folder that
// fails to sync after the rename leaves the new file in place with a failure.
bool file_close(PlatformFile* f);
// Closes a created file without letting it take its target's place (a writer gave up).
void file_abandon(PlatformFile* f);

// Why the calling thread's last file operation failed, in lower-case words ("no space left on
// device", "not a regular file"); empty when nothing failed since its last file_open.
const char* file_reason();

// Makes the folder and every missing folder above it (0777 less the umask); 0 when it stands as
// a folder afterwards, else the errno of the part that failed (ENOTDIR where a part is a file),
// whose words file_reason gives.
int file_folder_make(const char* path);

// Whether saves sync data and folder before file_close reports success: on by default, for the
// whole process. Off is for scratch output that a crash may lose.
void file_sync_set(bool sync);

// Batches of saves on the calling thread: between file_batch_begin and file_batch_end, a file
// that replaces its target is written and handed to the system at its close, and file_close
// reports only the failures up to there; the file takes its target's place when the batch
// commits (at most 64 saves wait; then and at the end): all their data synced with one flush of
// each file system (where that fails, each file's own sync), the renames, one sync per folder. A
// save that fails then keeps its old file and is told to `report` (the name as given to
// file_open, the reason). file_batch_end returns how many failed. The waiting saves of all
// threads hold one descriptor each, together at most 256 and a quarter of RLIMIT_NOFILE: a save
// that would pass that commits its thread's batch first, or else finishes at its close. Without
// syncs (file_sync_set(false)) saves finish at their close as always.
void file_batch_begin(void (*report)(const char* name, const char* reason, void* context), void* context);
int file_batch_end();

// Removes the temporaries of every save in progress in this process, for its end: no save makes
// one afterwards (they fail), and one being made meanwhile is waited for. Async-signal-safe.
void file_remove_temporaries();
// For programs: SIGINT, SIGTERM and SIGHUP remove the temporaries and then end the process as
// the signal would have (one that the process ignores stays ignored). The library installs no
// handler: a host's signals are its own.
void file_remove_temporaries_on_signals();

// Makes a write beyond the process's file-size limit an ordinary failed write ("file too
// large") instead of a signal that ends the process. For programs; the library never calls it.
void file_size_limit_as_error();

// Faults for the calling thread's file operations; -1 means "never".
struct FileFaults {
  bool fail_open = false;
  int64_t read_budget = -1;   // bytes that reads deliver before they fail
  int64_t write_budget = -1;  // bytes that writes accept before they fail
  bool fail_close = false;
  bool fail_sync = false;     // the data sync of a save
  // Called by a save between its walk of the links and its open of the file found (a test's way
  // to swap a name in that moment).
  void (*before_open)(const char* target) = nullptr;
  int system_error = EIO;     // the reason an injected failure gives
};
void file_faults_set(const FileFaults& faults);
void file_faults_clear();

}  // namespace bp
