// The save road of the file seam (platform/file.cpp): where a save's bytes go, and how they take
// the target's place. Inside platform/ only; callers use file_open and file_close.
//
// The name is walked a part at a time; a link in any part, or a file or FIFO as the last, that
// another user laid in a sticky folder open to all is refused. A regular file is written under a
// private temporary beside it, which takes the owner, group, extended attributes (ACLs among
// them, file capabilities never) and permission bits of the old file (never setuid or setgid),
// is synced and renamed over it, after which its folder is synced. A name of one of this
// process's descriptors open for writing (/dev/stdout) is that descriptor, written as a stream
// at its offset. Where the folder takes no new file, or a file system is mounted over the name,
// or the name stands for another descriptor (/proc/self/fd/N open only for reading, or another
// process's), the file is written in place: the new bytes are gathered apart and written over
// the old ones only once space for them is reserved, and the old bytes go back if that write
// fails. Pipes, sockets and terminals (character devices) are written as a stream.
#pragma once
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace bp {

enum class SaveRoad { replace, in_place, stream };

struct SaveState {
  SaveRoad road = SaveRoad::replace;
  bool exists = false;      // the target was there at the open
  bool descriptor = false;  // the name stands for an open descriptor (/proc/self/fd/N)
  bool plain = false;       // the walked name holds no link (none of the process file system)
  struct stat old {};   // of the target's descriptor at the open, when it exists
  int present = -1;     // the target's descriptor (replace: for its attributes; in place: written at the end)
  int slot = -1;        // the temporary's place in the list that a signal handler empties
  char temporary[PATH_MAX] = {};
  char target[PATH_MAX] = {};
  char given[PATH_MAX] = {};  // the name as the caller gave it, for a batch's report
};

struct SaveFaults {
  bool fail_sync = false;
  bool fail_close = false;
  int system_error = 0;
};

// Opens what the save's bytes are written to (a temporary, a gathering file or the stream
// itself); the descriptor, or -1 with the refusal in `refusal` (an errno, or kSaveNotRegular).
// `before_open`, where given, is called between the walk of the links and the open.
int save_open(SaveState& s, const char* path, void (*before_open)(const char*), int& refusal);
// The seam's own reasons, beside the system's numbers, and their words (null for a number).
constexpr int kSaveNotRegular = -1;
constexpr int kSaveCannotKeep = -2;
const char* save_words(int number);
// Shared by the reading and saving sides of the seam: the errno of a failed call (EIO where the
// call left none), and why a name that cannot be opened is refused (a socket, a FIFO nobody
// reads or a device without a driver answers ENXIO, which says less than kSaveNotRegular).
int file_last_error();
int file_open_failure(const char* path);

// Once every byte went to `fd`: the new file takes the target's place (durably unless syncing is
// off). `ok` false (an earlier write failed) only cleans up. Returns success, else the reason in
// `failure`; the target is then as it was before the open. Closes `fd`.
bool save_finish(SaveState& s, int fd, bool ok, const SaveFaults& faults, int& failure);

// Whether saves sync their data and folder before they report success (process-wide, on by
// default).
void save_sync_set(bool sync);
bool save_sync();

// Batches (one per thread): a replacing save that finishes inside one is written, given its
// attributes and handed to the system for writing, but takes its target's place only when the
// batch is committed: every such file's data synced with one flush per file system, then the
// renames, then one sync per folder (a file system whose flush fails: each file's own sync). A
// batch commits when it holds kBatchMost saves, when a save of its thread would take the waiting
// saves of all threads past their bound (256, and a quarter of RLIMIT_NOFILE: each holds its
// temporary's descriptor), and at its end; `report` hears of each save that fails then (its name
// as given, and why), and the number of them is returned.
constexpr int kBatchMost = 64;
using SaveReport = void (*)(const char* name, const char* reason, void* context);
void save_batch_begin(SaveReport report, void* context);
int save_batch_end();

// Removes every temporary that a save of this process has open, for the process's end: no save
// makes one afterwards (EINTR), and one being made meanwhile is waited for. Async-signal-safe.
void save_remove_temporaries();
// For programs: SIGINT, SIGTERM and SIGHUP remove the temporaries and then end the process as
// the signal would have (a signal the process ignores stays ignored).
void save_remove_temporaries_on_signals();

}  // namespace bp
