#include "platform/file_save.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace bp {

namespace {

constexpr int kMaxLinks = 40;  // as many links as the system follows in one name
constexpr size_t kTagLength = 12;
constexpr size_t kBaseKept = 64;  // of the target's name, in the temporary's
constexpr size_t kCopyBlock = size_t{1} << 20;

std::atomic<bool> g_sync{true};

// The temporaries that saves of this process have open, for a signal handler to remove: fixed
// slots of static storage, so that the handler reads no memory a save may free meanwhile.
// State 0: free; 1: taken, no name yet; 2: the name is complete. Every save being written holds
// one (as many as -j can run, 256) and so does every save waiting in a batch (at most kWaitingMost),
// so a save finds one free unless a host keeps hundreds open at once.
constexpr int kWaitingMost = 256;
constexpr int kSlots = 2 * kWaitingMost;
// Constant-initialised, so they lie in zeroed memory that no start-up code touches page by page;
// the states apart from the names, so that the handler's walk touches few pages.
constinit std::atomic<int> g_slot_states[kSlots];
constinit char g_slot_names[kSlots][PATH_MAX];
static_assert(std::atomic<int>::is_always_lock_free);

// Set when the temporaries are removed for the process's end: from then on no save makes one.
constinit std::atomic<bool> g_ending{false};
// Saves between the check of g_ending and knowing whether their new temporary is there: the
// removal waits for them, as the process would otherwise end while one is being created.
constinit std::atomic<int> g_creating{0};

bool batch_commit_held();

int slot_take() {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kSlots && !g_ending.load(); ++i) {
      int expected = 0;
      if (g_slot_states[i].compare_exchange_strong(expected, 1)) return i;
    }
    // None free: this thread's waiting saves give theirs back.
    if (round == 0 && !batch_commit_held()) break;
  }
  return -1;  // more saves at once than slots: no temporary is made without one
}

void slot_name(int slot, const char* name) {
  g_slot_states[slot].store(1);
  std::memcpy(g_slot_names[slot], name, std::strlen(name) + 1);
  g_slot_states[slot].store(2);
}

// After the temporary was renamed or removed, never before.
void slot_release(int& slot) {
  if (slot >= 0) g_slot_states[slot].store(0);
  slot = -1;
}

// SIGINT, SIGTERM and SIGHUP held back from this thread while it creates a temporary, so that the
// handler, which waits for every creation to end, never waits for its own thread.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

bool copy_name(char (&to)[PATH_MAX], const char* from) {
  size_t length = std::strlen(from);
  if (length >= PATH_MAX) return false;
  std::memcpy(to, from, length + 1);
  return true;
}

// The folder a name lies in, as a name of its own ("dir/.", or "." for a bare name).
bool folder_of(const char* name, char (&folder)[PATH_MAX]) {
  const char* slash = std::strrchr(name, '/');
  size_t length = slash ? static_cast<size_t>(slash - name) + 1 : 0;
  if (length + 2 > sizeof folder) return false;
  std::memcpy(folder, name, length);
  std::memcpy(folder + length, ".", 2);
  return true;
}

// Opened with O_NONBLOCK so that a FIFO cannot hold the open; writes block as usual once the
// flag is gone.
bool make_blocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}


// A link of the process file system (/proc/self, /proc/self/fd/N and the like) is the kernel's
// own: nobody plants one, and only the kernel can follow it (/proc/self/fd/N names an open
// descriptor, not a file by a path).
bool names_descriptor(const char* link) {
  int fd = open(link, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct statfs fs;
  bool proc = fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  close(fd);
  return proc;
}

// The kernel follows a link in a sticky folder that anyone may write only for the link's owner
// or when the folder's owner made it, and opens an existing file or FIFO there under the same
// rule: anyone could have planted it. Our own walk and open keep the rule, on every system.
int planted_refusal(const char* name, const struct stat& st) {
  char folder[PATH_MAX];
  struct stat dir;
  if (!folder_of(name, folder) || stat(folder, &dir) != 0) return file_last_error();
  const bool open_to_all = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return open_to_all && st.st_uid != geteuid() && st.st_uid != dir.st_uid ? EACCES : 0;
}

// What the rule holds for beside links: what an open for writing would hand our bytes to.
bool planted_kind(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode); }

// Adds `part` (`count` bytes) to a name of `length` bytes, behind a slash where one is missing.
bool append_part(char (&name)[PATH_MAX], size_t& length, const char* part, size_t count) {
  const size_t slash = length > 0 && name[length - 1] != '/' && count > 0 && part[0] != '/' ? 1 : 0;
  if (length + slash + count >= PATH_MAX) return false;
  if (slash) name[length++] = '/';
  std::memcpy(name + length, part, count);
  name[length += count] = 0;
  return true;
}

// The file a name finally stands for, walked a part at a time as the kernel walks it: each
// symbolic link met in any part must pass the planted-link rule and is replaced by what it names
// (a relative one read against its folder). A part that does not exist ends the walk, the rest
// kept as given. A link of the process file system stays in the name (`plain` false: the name
// then holds a link that only the kernel follows); as the last part it names an open descriptor
// (`descriptor`).
int resolve_links(const char* path, char (&name)[PATH_MAX], bool& descriptor, bool& plain) {
  descriptor = false;
  plain = true;
  char rest[PATH_MAX];  // what is left to walk, from `at` on
  if (!copy_name(rest, path)) return ENAMETOOLONG;
  size_t length = 0, at = 0;
  name[0] = 0;
  if (rest[0] == '/') append_part(name, length, "/", 1);
  for (int links = 0;;) {
    while (rest[at] == '/') ++at;
    if (rest[at] == 0) return 0;
    const size_t count = std::strcspn(rest + at, "/"), folder = length;
    if (!append_part(name, length, rest + at, count)) return ENAMETOOLONG;
    at += count;
    const bool last = rest[at + std::strspn(rest + at, "/")] == 0;
    struct stat st;
    if (lstat(name, &st) != 0) {
      // Missing (a new file) or out of reach: the open finds out which, with the rest as given.
      return append_part(name, length, rest + at, std::strlen(rest + at)) ? 0 : ENAMETOOLONG;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (last && planted_kind(st)) return planted_refusal(name, st);
      continue;
    }
    if (names_descriptor(name)) {
      plain = false;
      descriptor = last;
      continue;
    }
    if (int refusal = planted_refusal(name, st)) return refusal;
    if (++links > kMaxLinks) return ELOOP;
    char link[PATH_MAX];
    ssize_t n = readlink(name, link, sizeof link);
    if (n < 0) return file_last_error();
    if (n == 0) return ENOENT;
    const size_t left = std::strlen(rest + at);
    if (static_cast<size_t>(n) + left >= PATH_MAX) return ENAMETOOLONG;
    std::memmove(rest + n, rest + at, left + 1);
    std::memcpy(rest, link, static_cast<size_t>(n));
    at = 0;
    length = link[0] == '/' ? 0 : folder;
    name[length] = 0;
    if (link[0] == '/') append_part(name, length, "/", 1);
  }
}

// The part of a name that ends before `end`: where it starts.
size_t part_start(const char* name, size_t end) {
  while (end > 0 && name[end - 1] != '/') --end;
  return end;
}

bool part_is(const char* name, size_t start, size_t end, const char* word) {
  return end - start == std::strlen(word) && std::memcmp(name + start, word, end - start) == 0;
}

bool part_number(const char* name, size_t start, size_t end, long& value) {
  if (end == start || end - start > 9) return false;
  value = 0;
  for (size_t i = start; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
  }
  return true;
}

// The descriptor of this process that a name of the process file system stands for
// (P/self/fd/N, P/thread-self/fd/N, P/<pid>/fd/N, P/self or <pid>/task/<tid>/fd/N, where P/self
// is this process), or -1 for any other name.
int own_descriptor(const char* name) {
  size_t end = std::strlen(name), start = part_start(name, end);
  long number, tid;
  if (!part_number(name, start, end, number) || start == 0) return -1;
  end = start - 1, start = part_start(name, end);
  if (!part_is(name, start, end, "fd") || start == 0) return -1;
  end = start - 1, start = part_start(name, end);
  char pid[24];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  if (part_number(name, start, end, tid) && start > 0) {
    const size_t task_end = start - 1, task_start = part_start(name, task_end);
    if (part_is(name, task_start, task_end, "task") && task_start > 0) {  // a thread's folder
      end = task_start - 1, start = part_start(name, end);
      if (part_is(name, start, end, "thread-self")) return -1;
    }
  }
  if (!part_is(name, start, end, "self") && !part_is(name, start, end, "thread-self") && !part_is(name, start, end, pid)) {
    return -1;
  }
  // The file system's "self" must be this process, and the descriptor the file the name opens.
  char self[PATH_MAX], link[24];
  if (std::snprintf(self, sizeof self, "%.*sself", static_cast<int>(start), name) >= static_cast<int>(sizeof self)) return -1;
  ssize_t n = readlink(self, link, sizeof link - 1);
  if (n <= 0 || (link[n] = 0, std::strcmp(link, pid) != 0)) return -1;
  struct stat by_name, by_number;
  if (stat(name, &by_name) != 0 || fstat(static_cast<int>(number), &by_number) != 0 ||
      by_name.st_dev != by_number.st_dev || by_name.st_ino != by_number.st_ino) {
    return -1;
  }
  return static_cast<int>(number);
}

// Opens a name that the walk left without links (`plain`) so that no link laid into any of its
// parts since is followed either; another name as open does.
int open_walked(const char* name, int flags, mode_t mode, bool plain) {
  if (plain) {
    open_how how{};
    how.flags = static_cast<unsigned>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    // A kernel (or a filter) that does not know the call: the last part is still not followed.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  }
  return open(name, flags, mode);
}

// Twelve letters nobody can guess, so no one can lay a file or link in the temporary's way.
void random_tag(char (&tag)[kTagLength + 1]) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t bytes[kTagLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early boot): the clock, the process and a counter still differ per call.
    static std::atomic<uint64_t> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 30) ^ (uint64_t(getpid()) << 12) ^
                 (counter++ * 0x9E3779B97F4A7C15u);
    for (uint8_t& b : bytes) {
      x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9u + 0x9E3779B97F4A7C15u;
      b = uint8_t(x >> 56);
    }
  }
  for (size_t i = 0; i < kTagLength; ++i) tag[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  tag[kTagLength] = 0;
}

// A new, empty file ".<name>.<tag>" in the target's folder, created exclusively and readable
// by its owner alone until the save gives it its final bits; -1 with errno when the folder
// takes none, the slot is missing (EMFILE) or the process is ending (EINTR). Its name is in the
// slot before it exists, and a removal of the temporaries for the process's end either waits
// for the creation and finds the name, or is seen by the creation, which then removes its own.
int create_beside(const char* target, char (&temporary)[PATH_MAX], int slot, bool plain) {
  if (slot < 0) return (errno = g_ending.load() ? EINTR : EMFILE, -1);
  const char* slash = std::strrchr(target, '/');
  int folder = slash ? static_cast<int>(slash - target) + 1 : 0;
  int base = static_cast<int>(std::min(std::strlen(target + folder), kBaseKept));
  SignalsHeld held;
  g_creating.fetch_add(1);
  int fd = -1, failure = EEXIST;
  for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
    if (g_ending.load()) {
      failure = EINTR;
      break;
    }
    char tag[kTagLength + 1];
    random_tag(tag);
    int n = std::snprintf(temporary, PATH_MAX, "%.*s.%.*s.%s", folder, target, base, target + folder, tag);
    if (n < 0 || n >= PATH_MAX) {
      failure = ENAMETOOLONG;
      break;
    }
    slot_name(slot, temporary);
    // Created as the target was opened: no link laid into a part of the name since the walk.
    fd = open_walked(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600, plain);
    failure = fd >= 0 ? 0 : errno;
  }
  if (fd >= 0 && g_ending.load()) {
    // The removal may have walked the slots before the file was there.
    close(fd);
    unlink(temporary);
    fd = -1;
    failure = EINTR;
  }
  g_creating.fetch_sub(1);
  return fd >= 0 ? fd : (errno = failure, -1);
}

// Whether a file system is mounted onto the file's name (a bind mount of a single file): the
// kernel says so where it can, else the folder lies on another device.
bool mounted_over(const char* target, const struct stat& file) {
  struct statx sx;
  if (statx(AT_FDCWD, target, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) == 0 &&
      (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  char folder[PATH_MAX];
  struct stat st;
  return folder_of(target, folder) && stat(folder, &st) == 0 && st.st_dev != file.st_dev;
}

// Runs in a child that shares our memory but not our file creation mask: umask() there changes
// nothing here. Its exit status carries the read and write bits of the mask.
int umask_in_child(void*) { return static_cast<int>((umask(0) & 0666) >> 1); }

// The mask asked of a child of the moment, or -1 where none can be made or heard (a host that
// reaps every child itself).
int umask_from_child() {
  alignas(64) char stack[16384];
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);  // no handler of ours runs in the child
  pid_t child = clone(umask_in_child, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) << 1;
}

// The process's file creation mask, read without setting it (umask() would change it for every
// thread for a moment). Without /proc (a chroot, a small container) a child is asked; where even
// that fails, the strictest mask stands in: a new file is then its owner's alone, never more
// open than the caller's mask allows.
mode_t process_umask() {
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    text[n > 0 ? n : 0] = 0;
    if (const char* line = std::strstr(text, "\nUmask:")) return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
  }
  int mask = umask_from_child();
  return mask >= 0 ? static_cast<mode_t>(mask) : 077;
}

// Every extended attribute of one file onto another: ACLs (system.posix_acl_access), user
// attributes, and those that only the system's administrator may set where this process may;
// never file capabilities (security.capability), which would let the new file run with rights
// its writer did not give it. Attributes the new file does not take are left behind, as a copy
// with its attributes does.
void copy_extended_attributes(int from, int to) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::unique_ptr<char[]> names(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (!names || (size = flistxattr(from, names.get(), static_cast<size_t>(size))) <= 0) return;
  for (const char* name = names.get(); name < names.get() + size; name += std::strlen(name) + 1) {
    if (std::strcmp(name, "security.capability") == 0) continue;
    ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    std::unique_ptr<char[]> value(new (std::nothrow) char[static_cast<size_t>(length) + 1]);
    if (!value) continue;
    length = fgetxattr(from, name, value.get(), static_cast<size_t>(length));
    if (length >= 0) fsetxattr(to, name, value.get(), static_cast<size_t>(length), 0);
  }
}

// The new file takes the old one's owner, group, attributes and permission bits (never setuid
// or setgid: a file someone could run with another's rights is never made by a save). The group
// keeps its rights whenever the new file has the old group (an owner that cannot be kept does
// not take them away, as with sed -i); a group that cannot be kept gets none. A new name gets
// the usual 0666 less the umask. Returns 0 or the reason.
int give_final_attributes(const SaveState& s, int fd) {
  mode_t mode = 0;
  if (s.exists) {
    mode = s.old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    struct stat now;
    if (fstat(fd, &now) != 0) return file_last_error();
    if ((now.st_uid != s.old.st_uid || now.st_gid != s.old.st_gid) && fchown(fd, s.old.st_uid, s.old.st_gid) != 0 &&
        now.st_gid != s.old.st_gid && fchown(fd, static_cast<uid_t>(-1), s.old.st_gid) != 0) {
      mode &= ~mode_t(S_IRWXG);
    }
    copy_extended_attributes(s.present, fd);
  } else {
    mode = 0666 & ~process_umask();
  }
  return fchmod(fd, mode) == 0 ? 0 : file_last_error();
}

// The data reached the disk, or an injected failure stands in for the system's.
int data_sync(int fd, const SaveFaults& faults) {
  if (faults.fail_sync) return faults.system_error;
  return fdatasync(fd) == 0 ? 0 : file_last_error();
}

// The folder's entry (a rename) reached the disk. A file system that cannot sync a folder says
// EINVAL; its renames are as durable as it makes them.
int folder_sync(const char* target) {
  char folder[PATH_MAX];
  if (!folder_of(target, folder)) return ENAMETOOLONG;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return file_last_error();
  int failure = fsync(fd) == 0 || errno == EINVAL ? 0 : file_last_error();
  close(fd);
  return failure;
}

// Copies `length` bytes at 0 from one descriptor to another (or from memory); 0 or the reason.
int copy_bytes(int from, const uint8_t* memory, int to, off_t length) {
  std::unique_ptr<uint8_t[]> block(memory ? nullptr : new (std::nothrow) uint8_t[kCopyBlock]);
  if (!memory && !block) return ENOMEM;
  for (off_t at = 0; at < length;) {
    size_t step = static_cast<size_t>(std::min<off_t>(length - at, static_cast<off_t>(kCopyBlock)));
    const uint8_t* bytes = memory ? memory + at : block.get();
    if (!memory) {
      ssize_t got = pread(from, block.get(), step, at);
      if (got <= 0) return got < 0 ? file_last_error() : EIO;
      step = static_cast<size_t>(got);
    }
    ssize_t put = pwrite(to, bytes, step, at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? file_last_error() : EIO;
    at += put;
  }
  return 0;
}

// The target opened again for reading too, so that its old bytes can be kept: the same file as
// at the open, or -1.
int reopen_for_keeping(const SaveState& s) {
  int fd = open_walked(s.target, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (s.descriptor ? 0 : O_NOFOLLOW), 0, s.plain);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != s.old.st_dev || st.st_ino != s.old.st_ino)) {
    close(fd);
    return (errno = ESTALE, -1);
  }
  return fd;
}

// Writes the gathered bytes over the target: only once the file-size limit and the disk have
// room for them, and with the old bytes kept in memory to put back if the write fails. 0 or the
// reason; the target is then as it was.
int write_in_place(const SaveState& s, int gathered, const SaveFaults& faults) {
  struct stat now, old;
  if (fstat(gathered, &now) != 0 || fstat(s.present, &old) != 0) return file_last_error();
  const off_t length = now.st_size;
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(length) > limit.rlim_cur) {
    return EFBIG;
  }
  std::unique_ptr<uint8_t[]> kept;
  int fd = s.present;
  if (old.st_size > 0) {
    int both = reopen_for_keeping(s);
    if (both < 0) return kSaveCannotKeep;
    kept.reset(new (std::nothrow) uint8_t[static_cast<size_t>(old.st_size)]);
    const bool read_whole = kept && pread(both, kept.get(), static_cast<size_t>(old.st_size), 0) == old.st_size;
    close(both);
    if (!read_whole) return kept ? kSaveCannotKeep : ENOMEM;
  }
  if (length > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
    return file_last_error();
  }
  if (!make_blocking(fd)) return file_last_error();
  int failure = copy_bytes(gathered, nullptr, fd, length);
  if (failure == 0 && ftruncate(fd, length) != 0) failure = file_last_error();
  if (failure == 0 && g_sync.load(std::memory_order_relaxed)) failure = data_sync(fd, faults);
  if (failure != 0) {
    // The old bytes go back where they were; the length they had, too.
    copy_bytes(-1, kept.get(), fd, old.st_size);
    if (ftruncate(fd, old.st_size) == 0 && g_sync.load(std::memory_order_relaxed)) fdatasync(fd);
  }
  return failure;
}

// The saves of this thread's batch that wait for their commit.
struct Pending {
  SaveState save;
  int fd;
  SaveFaults faults;
  dev_t device;
};

struct Batch {
  bool active = false;
  SaveReport report = nullptr;
  void* context = nullptr;
  Pending* items[kBatchMost] = {};
  int count = 0;
  int failures = 0;
};
thread_local Batch t_batch;

// The saves waiting in the batches of all threads. Each holds its temporary's descriptor and a
// slot; together they stay within a quarter of the process's limit of open files (the rest is
// for the saves being written, the files being read and the host's own) and half the slots.
std::atomic<int> g_waiting{0};

int waiting_most() {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kWaitingMost;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 4, kWaitingMost));
}

bool waiting_take() {
  const int most = waiting_most();
  int now = g_waiting.load();
  while (now < most) {
    if (g_waiting.compare_exchange_weak(now, now + 1)) return true;
  }
  return false;
}

void batch_fail(Pending& p, int failure) {
  char words[160];
  const char* text = save_words(failure);
  if (!text) text = strerror_r(failure, words, sizeof words);
  char lowered[160];
  std::snprintf(lowered, sizeof lowered, "%s", text);
  if (lowered[0] >= 'A' && lowered[0] <= 'Z' && !(lowered[1] >= 'A' && lowered[1] <= 'Z')) lowered[0] += 'a' - 'A';
  ++t_batch.failures;
  if (t_batch.report) t_batch.report(p.save.given, lowered, t_batch.context);
}

// Every waiting save takes its target's place: one sync of each file system for all their data,
// the renames, one sync per folder. Where a file system's sync fails, none of its files counts
// as synced by it: each syncs itself, and one that fails then keeps its old file.
void batch_commit() {
  Batch& b = t_batch;
  int failure[kBatchMost] = {};
  enum class Flush { untried, done, failed };
  Flush flush[kBatchMost] = {};  // of each file system, kept at its first file in the batch
  for (int i = 0; i < b.count; ++i) {
    Pending& p = *b.items[i];
    if (p.faults.fail_sync) {
      failure[i] = p.faults.system_error;
      continue;
    }
    // A file alone on its file system syncs itself: a whole file system may hold others' data.
    int first = i, others = 0;
    for (int j = 0; j < b.count; ++j) {
      if (j == i || b.items[j]->device != p.device) continue;
      ++others;
      first = std::min(first, j);
    }
    if (others > 0 && flush[first] == Flush::untried) flush[first] = syncfs(p.fd) == 0 ? Flush::done : Flush::failed;
    if (others == 0 || flush[first] == Flush::failed) failure[i] = data_sync(p.fd, p.faults);
  }
  for (int i = 0; i < b.count; ++i) {
    Pending& p = *b.items[i];
    if (failure[i] == 0 && close(p.fd) != 0) failure[i] = file_last_error();
    else if (failure[i] != 0) close(p.fd);
    if (failure[i] == 0 && p.faults.fail_close) failure[i] = p.faults.system_error;
    if (failure[i] == 0 && std::rename(p.save.temporary, p.save.target) != 0) failure[i] = file_last_error();
    if (failure[i] != 0) unlink(p.save.temporary);
    slot_release(p.save.slot);
  }
  for (int i = 0; i < b.count; ++i) {
    if (failure[i] != 0) continue;
    char folder[PATH_MAX], earlier[PATH_MAX];
    bool done = false;
    folder_of(b.items[i]->save.target, folder);
    for (int j = 0; j < i && !done; ++j) {
      done = failure[j] == 0 && folder_of(b.items[j]->save.target, earlier) && std::strcmp(folder, earlier) == 0;
    }
    if (!done && (failure[i] = folder_sync(b.items[i]->save.target)) != 0) {
      for (int j = i + 1; j < b.count; ++j) {
        if (failure[j] == 0 && folder_of(b.items[j]->save.target, earlier) && std::strcmp(folder, earlier) == 0) {
          failure[j] = failure[i];
        }
      }
    }
  }
  for (int i = 0; i < b.count; ++i) {
    if (failure[i] != 0) batch_fail(*b.items[i], failure[i]);
    delete b.items[i];
    b.items[i] = nullptr;
  }
  g_waiting.fetch_sub(b.count);
  b.count = 0;
}

// Commits this thread's waiting saves, if it has any, to give back their slots and descriptors.
bool batch_commit_held() {
  if (t_batch.count == 0) return false;
  batch_commit();
  return true;
}

// A replacing save inside a batch: complete and on its way to the disk, waiting for the commit.
// False where it cannot wait (no memory, or the waiting saves of all threads hold as many
// descriptors as they may and none of them is this thread's): it then finishes on its own.
bool defer_replace(SaveState& s, int fd, const SaveFaults& faults, int& failure) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (t_batch.count == kBatchMost) batch_commit();
  if (!waiting_take() && !(batch_commit_held() && waiting_take())) return false;
  auto* p = new (std::nothrow) Pending{s, fd, faults, st.st_dev};
  if (!p) {
    g_waiting.fetch_sub(1);
    return false;
  }
  if ((failure = give_final_attributes(s, fd)) != 0) {
    g_waiting.fetch_sub(1);
    delete p;
    close(fd);
    unlink(s.temporary);
    slot_release(s.slot);
    if (s.present >= 0) close(s.present);
    return true;
  }
  // The old file's descriptor served for its attributes: a waiting save holds only its own.
  if (s.present >= 0) close(s.present);
  p->save.present = -1;
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  t_batch.items[t_batch.count++] = p;
  return true;
}

bool finish_replace(SaveState& s, int fd, bool ok, const SaveFaults& faults, int& failure) {
  const bool sync = g_sync.load(std::memory_order_relaxed);
  if (ok) failure = give_final_attributes(s, fd);
  if (ok && failure == 0 && sync) failure = data_sync(fd, faults);
  if (close(fd) != 0 && ok && failure == 0) failure = file_last_error();
  if (ok && failure == 0 && faults.fail_close) failure = faults.system_error;
  if (ok && failure == 0 && std::rename(s.temporary, s.target) != 0) failure = file_last_error();
  if (!ok || failure != 0) unlink(s.temporary);
  slot_release(s.slot);
  // After the rename the new file stands under the name; a folder that cannot be synced is
  // still told, as the name may not survive a crash.
  if (ok && failure == 0 && sync) failure = folder_sync(s.target);
  return ok && failure == 0;
}

// A name of one of this process's descriptors that is open for writing is that descriptor: it
// is written as a stream through a duplicate, at its own offset and with its own O_APPEND, as
// the shell opened it (never truncated, never written from the start). Any other descriptor's
// name is opened anew by the kernel: -1 with no refusal.
int open_own_descriptor(SaveState& s, int& refusal) {
  const int own = own_descriptor(s.target);
  const int mode = own >= 0 ? fcntl(own, F_GETFL) : -1;
  if (mode < 0 || (mode & O_PATH) || (mode & O_ACCMODE) == O_RDONLY) return -1;
  int fd = fcntl(own, F_DUPFD_CLOEXEC, 0);
  if (fd < 0 || fstat(fd, &s.old) != 0) {
    refusal = file_last_error();
    if (fd >= 0) close(fd);
    return -1;
  }
  s.exists = true;
  s.road = SaveRoad::stream;
  return fd;
}

}  // namespace

int save_open(SaveState& s, const char* path, void (*before_open)(const char*), int& refusal) {
  const size_t length = std::strlen(path);
  if (length == 0) return (refusal = ENOENT, -1);
  if (!copy_name(s.given, path)) return (refusal = ENAMETOOLONG, -1);
  // A name ending in '/' names a folder: an existing one is no file to save to; for any other
  // name the system tells what is wrong (no such file or directory, not a directory).
  struct stat folder;
  if (path[length - 1] == '/') return (refusal = stat(path, &folder) == 0 ? EISDIR : file_last_error(), -1);
  if ((refusal = resolve_links(path, s.target, s.descriptor, s.plain)) != 0) return -1;
  const bool descriptor = s.descriptor;
  if (descriptor) {
    int fd = open_own_descriptor(s, refusal);
    if (fd >= 0 || refusal != 0) return fd;
  }

  if (before_open) before_open(s.target);
  // The one descriptor whose owner, mode and kind the save goes by. A link laid in the resolved
  // name's place (or into any part of it) since the walk is not followed.
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (descriptor ? 0 : O_NOFOLLOW);
  int present = open_walked(s.target, flags, 0, s.plain);
  if (present < 0 && (descriptor || errno != ENOENT)) return (refusal = file_open_failure(s.target), -1);
  s.exists = present >= 0;
  if (s.exists) {
    if (fstat(present, &s.old) != 0) refusal = file_last_error();
    else if (!descriptor && planted_kind(s.old)) refusal = planted_refusal(s.target, s.old);
    if (refusal == 0 && (S_ISCHR(s.old.st_mode) || S_ISFIFO(s.old.st_mode))) s.road = SaveRoad::stream;
    else if (refusal == 0 && !S_ISREG(s.old.st_mode)) refusal = S_ISDIR(s.old.st_mode) ? EISDIR : kSaveNotRegular;
    if (refusal == 0 && s.road == SaveRoad::stream && !make_blocking(present)) refusal = file_last_error();
    if (refusal != 0) return (close(present), -1);
    if (s.road == SaveRoad::stream) return present;
    s.present = present;
  }

  // A file mounted over its own name (a bind mount) cannot be replaced by a rename, nor can the
  // file behind a descriptor's name: both are written in place, as where the folder takes no
  // new file but the file itself may be written.
  if (!descriptor && !(s.exists && mounted_over(s.target, s.old))) {
    s.slot = slot_take();
    int fd = create_beside(s.target, s.temporary, s.slot, s.plain);
    if (fd >= 0) return (s.road = SaveRoad::replace, fd);
    slot_release(s.slot);
    if (!s.exists || (errno != EACCES && errno != EPERM)) {
      refusal = file_last_error();
      if (s.exists) close(s.present);
      return -1;
    }
  }
  s.road = SaveRoad::in_place;
  int gathered = memfd_create("bildpuffer-save", MFD_CLOEXEC);
  if (gathered < 0) {
    refusal = file_last_error();
    close(s.present);
    return -1;
  }
  return gathered;
}

bool save_finish(SaveState& s, int fd, bool ok, const SaveFaults& faults, int& failure) {
  failure = 0;
  switch (s.road) {
    case SaveRoad::replace: {
      if (ok && t_batch.active && save_sync() && defer_replace(s, fd, faults, failure)) return failure == 0;
      bool done = finish_replace(s, fd, ok, faults, failure);
      if (s.present >= 0) close(s.present);
      return done;
    }
    case SaveRoad::in_place:
      if (ok) failure = faults.fail_close ? faults.system_error : write_in_place(s, fd, faults);
      close(fd);
      close(s.present);
      return ok && failure == 0;
    case SaveRoad::stream:
      // A file the shell opened for us is on the disk before the save says so, as any other.
      if (ok && S_ISREG(s.old.st_mode) && g_sync.load(std::memory_order_relaxed)) failure = data_sync(fd, faults);
      if (close(fd) != 0 && ok && failure == 0) failure = file_last_error();
      if (ok && failure == 0 && faults.fail_close) failure = faults.system_error;
      return ok && failure == 0;
  }
  return false;
}

int file_last_error() { return errno ? errno : EIO; }

int file_open_failure(const char* path) {
  int number = file_last_error();
  struct stat st;
  if (number == ENXIO && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return kSaveNotRegular;
  return number;
}

const char* save_words(int number) {
  switch (number) {
    case kSaveNotRegular: return "not a regular file";
    case kSaveCannotKeep: return "cannot be written in place: its old contents could not be kept to restore";
    default: return nullptr;
  }
}

void save_batch_begin(SaveReport report, void* context) {
  if (t_batch.active) return;
  t_batch.active = true;
  t_batch.report = report;
  t_batch.context = context;
  t_batch.failures = 0;
}

int save_batch_end() {
  if (!t_batch.active) return 0;
  batch_commit();
  t_batch.active = false;
  return t_batch.failures;
}

void save_sync_set(bool sync) { g_sync.store(sync, std::memory_order_relaxed); }
bool save_sync() { return g_sync.load(std::memory_order_relaxed); }

void save_remove_temporaries() {
  g_ending.store(true);
  // A creation under way ends in a moment: within it the file is made, or it sees g_ending and
  // makes none. A creation stuck for seconds (a hung network file system) is not waited for.
  for (int waited = 0; g_creating.load() != 0 && waited < 5000; ++waited) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_states[i].load() == 2) unlink(g_slot_names[i]);
  }
}

namespace {
void remove_and_end(int number) {
  save_remove_temporaries();
  std::signal(number, SIG_DFL);
  std::raise(number);
}
}  // namespace

void save_remove_temporaries_on_signals() {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_end;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
  }
}

}  // namespace bp
