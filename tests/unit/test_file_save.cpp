// The save road's promises where others could take advantage or a failure could cost data: a
// link, file or FIFO planted by another user is not taken, the temporary is private, the old
// file's owner, group, attributes and bits are kept (never setuid, setgid or capabilities), a
// new file follows the umask, a descriptor's name or a stream is written where it is, a write
// in place never leaves a cut file, and a signal takes the temporary away with the process.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "test_support.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::names_in;
using test::save_bytes;
using test::write_file;
using Bytes = std::vector<uint8_t>;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

Bytes pattern(size_t from, size_t count) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>((from + i) * 7 % 251);
  return b;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::string descriptor_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The owner of a link can be set only where this process may change owners (root).
bool owners_can_change(const TempDir& dir) {
  std::string probe = dir.path("probe");
  fs::create_symlink("nowhere", probe);
  bool changed = lchown(probe.c_str(), kNobody, kNogroup) == 0;
  fs::remove(probe);
  return changed;
}

// What another user may have laid in a shared folder under the name a save goes through: a link
// to the file (the last part of the name), a link to a folder (a part before the last), a file
// or a FIFO. Each is taken as the kernel takes it for an open that may create: a link followed,
// a file or FIFO written, only where it is the saver's own or the folder owner's, or the folder
// is not a sticky one that anyone may write; otherwise "permission denied" and nothing written.
enum class Planted { file_link, folder_link, file, fifo };

struct PlantedCase {
  std::string name;
  Planted what;
  bool mine;          // else owned by nobody
  bool folder_mine;   // else owned by nobody
  mode_t folder_mode;
  bool taken;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedInASharedFolder : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedInASharedFolder, IsTakenOnlyWhereTheKernelWouldTakeIt) {
  const PlantedCase& c = GetParam();
  TempDir dir;
  if (!owners_can_change(dir)) GTEST_SKIP() << "owners cannot be changed here (the test needs root)";
  const std::string shared = dir.path("shared"), mine = dir.path("mine"), target = dir.path("mine/private.bsv");
  fs::create_directory(shared);
  fs::create_directory(mine);
  ASSERT_EQ(chown(shared.c_str(), c.folder_mine ? geteuid() : kNobody, c.folder_mine ? getegid() : kNogroup), 0);
  ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
  write_file(target, kOld);
  chmod(target.c_str(), 0600);
  const std::string laid = dir.path(c.what == Planted::folder_link ? "shared/d" : "shared/out.bsv");
  const std::string saved = c.what == Planted::folder_link ? laid + "/private.bsv" : laid;
  int reader = -1;
  switch (c.what) {
    case Planted::file_link: fs::create_symlink(target, laid); break;
    case Planted::folder_link: fs::create_symlink(mine, laid); break;
    case Planted::file: write_file(laid, kOld), chmod(laid.c_str(), 0666); break;
    case Planted::fifo:
      ASSERT_EQ(mkfifo(laid.c_str(), 0666), 0);
      reader = open(laid.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
      break;
  }
  if (!c.mine) {
    ASSERT_EQ(lchown(laid.c_str(), kNobody, kNogroup), 0);
  }

  EXPECT_EQ(save_bytes(saved, kNew), c.taken);
  EXPECT_STREQ(file_reason(), c.taken ? "" : "permission denied");
  const bool linked = c.what == Planted::file_link || c.what == Planted::folder_link;
  EXPECT_EQ(read_file(target), linked && c.taken ? kNew : kOld);
  if (c.what == Planted::file) {
    EXPECT_EQ(read_file(laid), c.taken ? kNew : kOld);
  }
  if (c.what == Planted::fifo) {
    Bytes got(64);
    got.resize(static_cast<size_t>(std::max<ssize_t>(read(reader, got.data(), got.size()), 0)));
    EXPECT_EQ(got, c.taken ? kNew : Bytes{});
    close(reader);
  }
  if (!c.taken) {
    EXPECT_EQ(stat_of(laid).st_uid, c.mine ? geteuid() : kNobody) << "still what was laid there";
  }
  EXPECT_EQ(fs::is_symlink(laid), linked);
  EXPECT_EQ(names_in(shared), (std::vector<std::string>{c.what == Planted::folder_link ? "d" : "out.bsv"}));
  EXPECT_EQ(names_in(mine), (std::vector<std::string>{"private.bsv"}));
}

// The owner cases of each kind: another user's in a sticky folder open to all is refused; one's
// own, the folder owner's, or one in a folder that is not sticky or not open to all is taken.
std::vector<PlantedCase> planted_cases() {
  const struct {
    const char* kind;
    Planted what;
  } kinds[] = {{"link to the file", Planted::file_link},
               {"link to a folder in a part before the last", Planted::folder_link},
               {"file", Planted::file},
               {"FIFO", Planted::fifo}};
  const struct {
    const char* owners;
    bool mine, folder_mine;
    mode_t folder_mode;
    bool taken;
  } owners[] = {{"another user's %s, sticky folder open to all", false, true, 01777, false},
                {"own %s, sticky folder open to all", true, false, 01777, true},
                {"the folder owner's %s, sticky folder open to all", false, false, 01777, true},
                {"another user's %s, folder not sticky", false, true, 0777, true},
                {"another user's %s, sticky folder not open to all", false, true, 01775, true}};
  std::vector<PlantedCase> cases;
  for (const auto& k : kinds) {
    for (const auto& o : owners) {
      char name[160];
      std::snprintf(name, sizeof name, o.owners, k.kind);
      cases.push_back({name, k.what, o.mine, o.folder_mine, o.folder_mode, o.taken});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedInASharedFolder, ::testing::ValuesIn(planted_cases()));

// A link laid in the file's place after the save walked the links (a race another user could
// run in a shared folder) is not followed: the file it points to keeps its bytes and bits.
TEST(FileSaveSafety, ALinkSwappedInAfterTheWalkIsNotFollowed) {
  TempDir dir;
  static std::string s_secret;
  s_secret = dir.path("secret");
  write_file(s_secret, kOld);
  chmod(s_secret.c_str(), 06777);
  write_file(dir.path("picture.bsv"), kOld);
  file_faults_set(FileFaults{.before_open = [](const char* target) {
    unlink(target);
    symlink(s_secret.c_str(), target);
  }});
  EXPECT_FALSE(save_bytes(dir.path("picture.bsv"), kNew));
  file_faults_clear();
  EXPECT_STREQ(file_reason(), "too many levels of symbolic links");
  EXPECT_EQ(read_file(s_secret), kOld);
  EXPECT_EQ(stat_of(s_secret).st_mode & 07777, 06777u);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"picture.bsv", "secret"}));
}

// The temporary is readable by its owner alone while the picture is written into it, whatever
// the umask; the final bits come once the data is there.
TEST(FileSaveSafety, TheTemporaryIsPrivateUntilTheFileIsComplete) {
  TempDir dir;
  const mode_t umask_before = umask(0);
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    const std::string path = dir.path(existing ? "old.bsv" : "new.bsv");
    if (existing) {
      write_file(path, kOld);
      chmod(path.c_str(), 0644);
    }
    PlatformFile* f = file_open(path.c_str(), FileMode::create);
    ASSERT_NE(f, nullptr);
    const Bytes bytes = pattern(0, 200000);
    EXPECT_EQ(file_write(f, bytes.data(), bytes.size()), bytes.size());
    int temporaries = 0;
    for (const std::string& name : names_in(dir.dir())) {
      if (name[0] != '.') continue;
      ++temporaries;
      EXPECT_EQ(stat_of(dir.path(name)).st_mode & 07777, 0600u) << name;
    }
    EXPECT_EQ(temporaries, 1);
    EXPECT_TRUE(file_close(f));
    EXPECT_EQ(stat_of(path).st_mode & 07777, existing ? 0644u : 0666u);
  }
  umask(umask_before);
}

// The ACL u::rwx u:1234:r-- g::r-x m::r-x o::r-x as the kernel stores it.
Bytes access_acl() {
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const Entry entries[] = {{0x01, 7, 0xFFFFFFFFu}, {0x02, 4, 1234}, {0x04, 5, 0xFFFFFFFFu}, {0x10, 5, 0xFFFFFFFFu},
                           {0x20, 5, 0xFFFFFFFFu}};
  Bytes acl = {2, 0, 0, 0};
  for (const Entry& e : entries) {
    const uint8_t bytes[8] = {uint8_t(e.tag),       uint8_t(e.tag >> 8),   uint8_t(e.perm),       uint8_t(e.perm >> 8),
                              uint8_t(e.id),        uint8_t(e.id >> 8),    uint8_t(e.id >> 16),   uint8_t(e.id >> 24)};
    acl.insert(acl.end(), bytes, bytes + 8);
  }
  return acl;
}

Bytes attribute(const std::string& path, const char* name) {
  char value[256];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? Bytes{} : Bytes(value, value + n);
}

// Root saving over another user's file: the file stays that user's, with its group, ACL and
// attributes; setuid and setgid are dropped, the other bits stay.
TEST(FileSaveSafety, RootKeepsOwnerGroupAndAttributesButNeverSetuidOrSetgid) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "owners cannot be given away here (the test needs root)";
  const std::string path = dir.path("theirs.bsv");
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), kNobody, kNogroup), 0);
  const Bytes acl = access_acl();
  const bool attributes = setxattr(path.c_str(), "user.origin", "camera", 6, 0) == 0 &&
                          setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  ASSERT_EQ(chmod(path.c_str(), 06755), 0);
  const Bytes acl_before = attribute(path, "system.posix_acl_access");

  EXPECT_TRUE(save_bytes(path, kNew));
  EXPECT_EQ(read_file(path), kNew);
  const struct stat st = stat_of(path);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  if (!attributes) GTEST_SKIP() << "the temporary folder's file system takes no extended attributes or ACLs";
  EXPECT_EQ(attribute(path, "user.origin"), (Bytes{'c', 'a', 'm', 'e', 'r', 'a'}));
  EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl_before);
}

// In a child: saves as nobody (no supplementary groups); exits 0 when saved, telling the reason.
void save_as_nobody(const std::string& path, const Bytes& bytes) {
  if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) std::_Exit(90);
  bool saved = save_bytes(path, bytes);
  std::fprintf(stderr, "[%s]\n", file_reason());
  std::_Exit(saved ? 0 : 1);
}

// An ordinary user who may write another group's file but cannot give the new one that group:
// the group's rights go, rather than passing to the user's own group.
TEST(FileSaveSafety, AGroupThatCannotBeKeptGetsNoRights) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to other owners";
  const std::string folder = dir.path("pics"), path = dir.path("pics/shared.bsv");
  fs::create_directory(folder);
  chmod(dir.dir().c_str(), 0755);
  chmod(folder.c_str(), 0777);
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), 0, 100), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  EXPECT_EXIT(save_as_nobody(path, kNew), ::testing::ExitedWithCode(0), "\\[\\]");
  EXPECT_EQ(read_file(path), kNew);
  const struct stat st = stat_of(path);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_NE(st.st_gid, 100u);
  EXPECT_EQ(st.st_mode & 07777, 0606u);
}

// In a child: saves as nobody whose one supplementary group is `group`; exits 0 when saved.
void save_as_member(const std::string& path, const Bytes& bytes, gid_t group) {
  if (setgroups(1, &group) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) std::_Exit(90);
  bool saved = save_bytes(path, bytes);
  std::fprintf(stderr, "[%s]\n", file_reason());
  std::_Exit(saved ? 0 : 1);
}

// A member of a group replaces a file the group shares, in a folder that gives new files its
// group: the new file is the member's, but it has the group and so keeps the group's rights (as
// sed -i leaves it).
TEST(FileSaveSafety, AGroupMemberReplacingTheGroupsFileKeepsTheGroupsRights) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to other owners";
  constexpr gid_t kTeam = 4242;
  const std::string folder = dir.path("team"), path = dir.path("team/shared.bsv");
  fs::create_directory(folder);
  chmod(dir.dir().c_str(), 0755);
  ASSERT_EQ(chown(folder.c_str(), 0, kTeam), 0);
  ASSERT_EQ(chmod(folder.c_str(), 02775), 0);
  write_file(path, kOld);
  ASSERT_EQ(chown(path.c_str(), 0, kTeam), 0);
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  EXPECT_EXIT(save_as_member(path, kNew, kTeam), ::testing::ExitedWithCode(0), "\\[\\]");
  EXPECT_EQ(read_file(path), kNew);
  const struct stat st = stat_of(path);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kTeam);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// File capabilities would let the new file run with rights its writer did not give it: a save
// never carries them over, as it never carries setuid or setgid.
TEST(FileSaveSafety, FileCapabilitiesAreNeverCarriedOver) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "setting file capabilities needs root";
  const std::string path = dir.path("tool.bsv");
  write_file(path, kOld);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  // Revision 2, effective, permitting the binding of low ports.
  const uint32_t capability[5] = {0x02000001u, 1u << 10, 0, 0, 0};
  if (setxattr(path.c_str(), "security.capability", capability, sizeof capability, 0) != 0 ||
      setxattr(path.c_str(), "user.origin", "camera", 6, 0) != 0) {
    GTEST_SKIP() << "the temporary folder's file system takes no file capabilities or user attributes";
  }
  ASSERT_EQ(attribute(path, "security.capability").size(), sizeof capability);
  EXPECT_TRUE(save_bytes(path, kNew));
  EXPECT_EQ(read_file(path), kNew);
  EXPECT_EQ(attribute(path, "security.capability"), Bytes{});
  EXPECT_EQ(attribute(path, "user.origin"), (Bytes{'c', 'a', 'm', 'e', 'r', 'a'}));
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0755u);
}

// Without /proc (a chroot, a small container) a new file still gets 0666 less the process's
// umask: never more open than the umask allows. The save runs in a child with a mount namespace
// of its own, whose /proc is an empty file system; its exit status is 0 when it saved, 77 where
// the namespace cannot be made.
TEST(FileSaveSafety, ANewFilesBitsFollowTheUmaskWithoutProc) {
  TempDir dir;
  for (const mode_t mask : {mode_t{077}, mode_t{027}, mode_t{0}}) {
    const std::string path = dir.path("new" + std::to_string(mask) + ".bsv");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("none", "/proc", "tmpfs", 0, nullptr) != 0 || access("/proc/self/status", F_OK) == 0) {
        std::_Exit(77);
      }
      umask(mask);
      std::_Exit(save_bytes(path, kNew) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here (the test needs root)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path), kNew);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0666u & ~mask) << "umask " << mask;
  }
}

// A name of one of this process's descriptors that is open for writing (what /dev/stdout is)
// is that descriptor, in each of its forms: the bytes go where its offset stands (and move it
// on, so a second save follows the first), or to the end where it appends; the rest of the file
// stays, nothing is truncated or renamed over it. A descriptor open only for reading names the
// file behind it, which is written in place and never replaced.
TEST(FileSaveSafety, ADescriptorsNameIsWrittenWhereItsOffsetStands) {
  TempDir dir;
  const std::string path = dir.path("out.bsv"), pid = std::to_string(getpid());
  const Bytes old = pattern(0, 1000);
  const std::string forms[] = {"/proc/self/fd/", "/dev/fd/", "/proc/" + pid + "/fd/", "/proc/thread-self/fd/",
                               "/proc/self/task/" + std::to_string(gettid()) + "/fd/"};
  for (const std::string& form : forms) {
    for (const int flags : {O_WRONLY, O_RDWR | O_APPEND, O_RDONLY}) {
      SCOPED_TRACE(form + (flags == O_WRONLY ? " writing" : flags == O_RDONLY ? " reading" : " appending"));
      write_file(path, old);
      const ino_t inode = stat_of(path).st_ino;
      int fd = open(path.c_str(), flags | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(lseek(fd, 100, SEEK_SET), 100);
      Bytes want = kNew;
      off_t offset = 100;
      for (int save = 0; save < (flags == O_RDONLY ? 1 : 2); ++save) {
        EXPECT_TRUE(save_bytes(form + std::to_string(fd), kNew));
        EXPECT_STREQ(file_reason(), "");
      }
      if (flags == O_WRONLY) {
        want = old;
        std::copy(kNew.begin(), kNew.end(), want.begin() + 100);
        std::copy(kNew.begin(), kNew.end(), want.begin() + 100 + static_cast<long>(kNew.size()));
        offset = 100 + 2 * static_cast<off_t>(kNew.size());
      } else if (flags != O_RDONLY) {
        want = old;
        for (int save = 0; save < 2; ++save) want.insert(want.end(), kNew.begin(), kNew.end());
        offset = static_cast<off_t>(want.size());
      }
      EXPECT_EQ(read_file(path), want);
      EXPECT_EQ(lseek(fd, 0, SEEK_CUR), offset);
      EXPECT_EQ(stat_of(path).st_ino, inode);
      EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"out.bsv"}));
      close(fd);
    }
  }
}

// Pipes (by a descriptor's name or as a FIFO someone reads), sockets and character devices take
// the bytes as they come; a shared descriptor that does not block is waited on, not given up.
TEST(FileSaveSafety, PipesSocketsAndCharacterDevicesAreWrittenAsAStream) {
  TempDir dir;
  EXPECT_TRUE(save_bytes("/dev/null", kNew));
  EXPECT_STREQ(file_reason(), "");

  auto drained = [](int from, size_t most) {
    Bytes got(most), part(65536);
    got.clear();
    for (ssize_t n; got.size() < most && (n = read(from, part.data(), part.size())) > 0;) {
      got.insert(got.end(), part.begin(), part.begin() + n);
    }
    return got;
  };
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_TRUE(save_bytes(descriptor_name(ends[1]), kNew));
  close(ends[1]);
  EXPECT_EQ(drained(ends[0], 64), kNew);
  close(ends[0]);

  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  EXPECT_TRUE(save_bytes(descriptor_name(ends[1]), kNew));
  EXPECT_STREQ(file_reason(), "");
  close(ends[1]);
  EXPECT_EQ(drained(ends[0], 64), kNew);
  close(ends[0]);

  const Bytes many = pattern(3, 300000);  // more than a pipe holds
  ASSERT_EQ(pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  Bytes got;
  std::thread reader([&] {
    pollfd ready = {ends[0], POLLIN, 0};
    while (got.size() < many.size() && poll(&ready, 1, 10000) > 0) {
      Bytes part = drained(ends[0], many.size() - got.size());
      got.insert(got.end(), part.begin(), part.end());
    }
  });
  EXPECT_TRUE(save_bytes(descriptor_name(ends[1]), many));
  reader.join();
  EXPECT_EQ(got, many);
  close(ends[0]);
  close(ends[1]);

  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader_end = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader_end, 0);
  EXPECT_TRUE(save_bytes(fifo, kNew));
  EXPECT_EQ(drained(reader_end, 64), kNew);
  close(reader_end);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"fifo"}));
}

// In a child: a save of 64 KiB in place under a file-size limit of 4 KiB; exits 0 when it
// failed, telling why.
void save_in_place_beyond_the_size_limit(const std::string& name) {
  file_size_limit_as_error();
  const rlimit limit = {.rlim_cur = 4096, .rlim_max = 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  bool saved = save_bytes(name, pattern(1, 64 * 1024));
  std::fprintf(stderr, "%s\n", file_reason());
  std::_Exit(saved ? 1 : 0);
}

// A write in place that cannot complete (no room under the size limit, a failed sync) leaves
// the old file byte for byte: never a cut one.
TEST(FileSaveSafety, AFailedWriteInPlaceLeavesTheOldFileWhole) {
  TempDir dir;
  const std::string path = dir.path("out.bsv");
  const Bytes old = pattern(0, 3000);
  write_file(path, old);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string name = descriptor_name(fd);
  EXPECT_EXIT(save_in_place_beyond_the_size_limit(name), ::testing::ExitedWithCode(0), "file too large");
  EXPECT_EQ(read_file(path), old);

  for (const size_t length : {size_t{10}, size_t{200000}}) {
    file_faults_set(FileFaults{.fail_sync = true});
    EXPECT_FALSE(save_bytes(name, pattern(5, length))) << length;
    file_faults_clear();
    EXPECT_STREQ(file_reason(), "input/output error");
    EXPECT_EQ(read_file(path), old) << length;
  }
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"out.bsv"}));
  close(fd);
}

struct Reported {
  std::vector<std::string> names, reasons;
};

void note_failure(const char* name, const char* reason, void* context) {
  auto* r = static_cast<Reported*>(context);
  r->names.push_back(name);
  r->reasons.push_back(reason);
}

// A batch's saves are complete at their close but replace their targets only at the commit:
// until then the old files stand; a save that fails then keeps its old file and is reported.
TEST(FileSaveBatch, ReplacesTheTargetsAtTheCommitAndReportsWhatFailedThere) {
  TempDir dir;
  Reported reported;
  for (const char* name : {"a.bsv", "b.bsv"}) write_file(dir.path(name), kOld);
  file_batch_begin(note_failure, &reported);
  EXPECT_TRUE(save_bytes(dir.path("a.bsv"), kNew));
  file_faults_set(FileFaults{.fail_sync = true});
  EXPECT_TRUE(save_bytes(dir.path("b.bsv"), kNew));
  file_faults_clear();
  EXPECT_TRUE(save_bytes(dir.path("c.bsv"), kNew));
  EXPECT_EQ(read_file(dir.path("a.bsv")), kOld);
  EXPECT_FALSE(fs::exists(dir.path("c.bsv")));
  EXPECT_EQ(names_in(dir.dir()).size(), 5u) << "the old files and three temporaries";

  EXPECT_EQ(file_batch_end(), 1);
  EXPECT_EQ(read_file(dir.path("a.bsv")), kNew);
  EXPECT_EQ(read_file(dir.path("b.bsv")), kOld);
  EXPECT_EQ(read_file(dir.path("c.bsv")), kNew);
  EXPECT_EQ(reported.names, (std::vector<std::string>{dir.path("b.bsv")}));
  EXPECT_EQ(reported.reasons, (std::vector<std::string>{"input/output error"}));
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"a.bsv", "b.bsv", "c.bsv"}));
}

// A batch holds a bounded number of open files: beyond that it commits what it holds.
TEST(FileSaveBatch, CommitsWhenFullAndAgainAtTheEnd) {
  TempDir dir;
  file_batch_begin(nullptr, nullptr);
  const size_t saves = 70;
  for (size_t i = 0; i < saves; ++i) EXPECT_TRUE(save_bytes(dir.path("p" + std::to_string(i)), pattern(i, 1000)));
  size_t placed = 0;
  for (const std::string& name : names_in(dir.dir())) placed += name[0] == 'p';
  EXPECT_GT(placed, 0);
  EXPECT_LT(placed, saves);
  EXPECT_EQ(file_batch_end(), 0);
  EXPECT_EQ(names_in(dir.dir()).size(), saves);
  for (size_t i = 0; i < saves; ++i) EXPECT_EQ(read_file(dir.path("p" + std::to_string(i))), pattern(i, 1000)) << i;
}

// In a child with a limit of 40 open files: one batch over 100 existing files.
void batch_under_a_low_limit(const std::string& dir) {
  const rlimit limit{40, 40};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(91);
  file_batch_begin(nullptr, nullptr);
  for (size_t i = 0; i < 100; ++i) {
    if (!save_bytes(dir + "/p" + std::to_string(i), pattern(i, 100))) std::_Exit(92);
  }
  std::_Exit(file_batch_end() == 0 ? 0 : 93);
}

// The saves waiting for their commit hold descriptors within a share of the process's limit:
// the batch commits early instead of failing saves with "too many open files".
TEST(FileSaveBatch, WaitingSavesStayWithinTheLimitOfOpenFiles) {
  TempDir dir;
  for (size_t i = 0; i < 100; ++i) write_file(dir.path("p" + std::to_string(i)), kOld);
  EXPECT_EXIT(batch_under_a_low_limit(dir.dir().string()), ::testing::ExitedWithCode(0), "");
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(read_file(dir.path("p" + std::to_string(i))), pattern(i, 100)) << i;
  EXPECT_EQ(names_in(dir.dir()).size(), 100u);
}

// In a child: a save in progress when the signal comes, with the program's handlers.
void save_interrupted(const std::string& path, int number) {
  file_remove_temporaries_on_signals();
  PlatformFile* f = file_open(path.c_str(), FileMode::create);
  if (!f) std::_Exit(91);
  const Bytes bytes = pattern(0, 100000);
  file_write(f, bytes.data(), bytes.size());
  std::raise(number);
  std::_Exit(92);
}

TEST(FileSaveSafety, ASignalRemovesTheTemporaryAndEndsTheProcessAsItWould) {
  TempDir dir;
  const std::string path = dir.path("picture.bsv");
  write_file(path, kOld);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(save_interrupted(path, number), ::testing::KilledBySignal(number), "") << number;
    EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"picture.bsv"})) << number;
    EXPECT_EQ(read_file(path), kOld);
  }
}

// In a child: 600 saves open at once, more than the slots that name temporaries for a signal
// handler; then the removal of the temporaries. Exit 77: the limit of open files is too low.
[[noreturn]] void saves_beyond_the_slots(const std::string& dir) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(77);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
  if (limit.rlim_cur < 1024 || setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(77);
  size_t opened = 0;
  std::string refusal;
  for (size_t i = 0; i < 600; ++i) {
    if (file_open((dir + "/p" + std::to_string(i)).c_str(), FileMode::create)) ++opened;
    else if (refusal.empty()) refusal = file_reason();
  }
  // As many as -j can run find a slot; one beyond the slots is refused and makes no file.
  if (opened < 256) std::_Exit(1);
  if (opened < 600 && refusal != "too many open files") std::_Exit(2);
  if (names_in(dir).size() != opened) std::_Exit(3);
  file_remove_temporaries();
  std::_Exit(names_in(dir).empty() ? 0 : 4);
}

TEST(FileSaveSafety, NoTemporaryExistsWithoutASlotNamingIt) {
  TempDir dir;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) saves_beyond_the_slots(dir.dir().string());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "the limit of open files is below 1024";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: fewer than 256 opened, 2: the refusal's words, 3: a file without a "
                                       "save, 4: a temporary stayed";
}

// In a child: another thread saves small files one after another, without syncs so that the
// creation of temporaries takes much of its time, until the signal comes to this thread.
[[noreturn]] void saving_elsewhere_until(const std::string& dir, int number, unsigned delay) {
  file_remove_temporaries_on_signals();
  file_sync_set(false);
  std::thread([dir] {
    for (size_t i = 0;; ++i) save_bytes(dir + "/p" + std::to_string(i % 4), pattern(i, 64));
  }).detach();
  usleep(delay);
  std::raise(number);
  std::_Exit(92);
}

// The handler runs on one thread while another may be creating its temporary at that moment:
// the temporary is removed all the same.
TEST(FileSaveSafety, ASignalRemovesTheTemporaryThatAnotherThreadIsCreating) {
  TempDir dir;
  for (unsigned round = 0; round < 60; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) saving_elsewhere_until(dir.dir().string(), SIGTERM, 2000 + round * 97 % 3000);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << round << ": status " << status;
    for (const std::string& name : names_in(dir.dir())) {
      ASSERT_EQ(name[0], 'p') << "round " << round << " left " << name;
    }
  }
}

}  // namespace
}  // namespace bp
