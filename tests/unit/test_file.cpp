// The file seam: a save takes its target's place only when whole, follows links and keeps the
// old file's permission bits; FIFOs, sockets and devices are refused at once for reading; every refusal
// leaves its reason in words, which the picture operations pass on beside their error number.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "test_support.h"

namespace bp {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScreenTest;
using test::temp_string;
using test::TempDir;
using test::write_file;
using test::names_in;
using test::save_bytes;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// A socket file that nobody will ever connect to.
bool make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

// In a child: saves as an ordinary user, so the folder's and the file's permission bits decide,
// even when the test runs as root; exits 0 when saved, telling the reason in brackets.
void save_as_ordinary_user(const std::string& path) {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(90);
  bool saved = save_bytes(path, kNew);
  std::fprintf(stderr, "[%s]\n", file_reason());
  std::_Exit(saved ? 0 : 1);
}

TEST(FileSave, ACommittedSaveReplacesTheFileAndLeavesNothingElse) {
  TempDir dir;
  write_file(dir.path("picture.bsv"), kOld);
  EXPECT_TRUE(save_bytes(dir.path("picture.bsv"), kNew));
  EXPECT_EQ(read_file(dir.path("picture.bsv")), kNew);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"picture.bsv"}));
  EXPECT_STREQ(file_reason(), "");
}

// Every way a save can fail before its commit leaves the old file byte for byte.
// The pattern byte at an offset: no two neighbours alike, and not a power of two in period.
uint8_t pattern_at(size_t i) { return static_cast<uint8_t>(i * 7 % 251); }

Bytes pattern(size_t from, size_t count) {
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = pattern_at(from + i);
  return b;
}

Bytes viewed(PlatformFile* f, int64_t offset, size_t count, uint64_t ahead = 0) {
  const uint8_t* bytes = nullptr;
  size_t got = file_view(f, offset, count, &bytes, ahead);
  // The slack behind a view is readable (a sanitizer would object otherwise).
  volatile uint8_t behind = bytes[got + FILE_VIEW_SLACK - 1];
  (void)behind;
  return Bytes(bytes, bytes + got);
}

TEST(FileRead, ViewsAndReadsGiveTheFilesBytesUpToItsLength) {
  TempDir dir;
  const size_t length = 200000;  // a few chunks
  write_file(dir.path("bytes"), pattern(0, length));
  PlatformFile* f = file_open(dir.path("bytes").c_str(), FileMode::read);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(file_length(f), static_cast<int64_t>(length));
  EXPECT_EQ(viewed(f, 0, 10, UINT64_MAX), pattern(0, 10));
  EXPECT_EQ(viewed(f, 65530, 20), pattern(65530, 20)) << "across the end of the first chunk";
  EXPECT_EQ(viewed(f, 100000, 90000, 90000), pattern(100000, 90000)) << "larger than a chunk";
  EXPECT_EQ(viewed(f, 3, 5), pattern(3, 5)) << "back before the window";
  EXPECT_FALSE(file_eof(f));
  EXPECT_EQ(viewed(f, length - 10, 100), pattern(length - 10, 10));
  EXPECT_TRUE(file_eof(f));
  EXPECT_EQ(viewed(f, length + 5, 5), Bytes{});

  Bytes into(length, 0);
  ASSERT_TRUE(file_seek(f, 1000, FileOrigin::start));
  EXPECT_EQ(file_read(f, into.data(), 150000), 150000u);
  EXPECT_EQ(Bytes(into.begin(), into.begin() + 150000), pattern(1000, 150000));
  EXPECT_EQ(file_read(f, into.data(), 100000), length - 151000);
  EXPECT_TRUE(file_eof(f));
  EXPECT_FALSE(file_error(f));

  // A read that stops for another reason than the end is an error with its reason.
  file_faults_set(FileFaults{.read_budget = 4});
  EXPECT_EQ(viewed(f, 50, 10), pattern(50, 4));
  file_faults_clear();
  EXPECT_TRUE(file_error(f));
  EXPECT_FALSE(file_eof(f));
  EXPECT_STREQ(file_reason(), "input/output error");
  EXPECT_FALSE(file_close(f));
}

// Rows read straight into their targets: many to one system call, through the gaps between
// them, and cut by the file's length or a fault exactly where a view of each row would be cut.
struct RowsCase {
  const char* name;
  size_t length;   // of the file
  uint64_t ahead;  // of a first view at the start: what the window holds
  int64_t offset, stride;
  size_t kept, rows;
  int64_t budget;  // -1: no fault
  size_t whole;    // rows that arrive
  bool eof = false, error = false;
};

class ReadRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ReadRows, ArriveWholeAndInTheirTargets) {
  const RowsCase& c = GetParam();
  TempDir dir;
  write_file(dir.path("rows"), pattern(0, c.length));
  PlatformFile* f = file_open(dir.path("rows").c_str(), FileMode::read);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(viewed(f, 0, 16, c.ahead), pattern(0, 16));
  std::vector<Bytes> rows(c.rows, Bytes(c.kept, 0xFF));  // 0xFF is no pattern byte
  std::vector<uint8_t*> targets;
  for (Bytes& row : rows) targets.push_back(row.data());
  file_faults_set(FileFaults{.read_budget = c.budget});
  EXPECT_EQ(file_read_rows(f, c.offset, c.stride, c.kept, targets.data(), c.rows), c.whole);
  file_faults_clear();
  for (size_t i = 0; i < c.rows; ++i) {
    Bytes want = i < c.whole ? pattern(static_cast<size_t>(c.offset) + i * static_cast<size_t>(c.stride), c.kept)
                             : Bytes(c.kept, 0xFF);
    ASSERT_EQ(rows[i], want) << "row " << i;
  }
  EXPECT_EQ(file_eof(f), c.eof);
  EXPECT_EQ(file_error(f), c.error);
  if (c.error) {
    EXPECT_STREQ(file_reason(), "input/output error");
  } else {
    EXPECT_EQ(viewed(f, 8, 16), pattern(8, 16)) << "the window still serves views";
  }
  file_close(f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadRows,
    ::testing::Values(RowsCase{"more rows than one call takes", 12100, 0, 10, 4, 4, 3000, -1, 3000},
                      RowsCase{"small gaps read through", 10600, 0, 3, 7, 5, 1500, -1, 1500},
                      RowsCase{"rows in the window and behind it", 10600, 5000, 3, 7, 5, 1500, -1, 1500},
                      RowsCase{"gaps wider than the scratch", 100100, 0, 0, 5000, 3, 20, -1, 20},
                      RowsCase{"file ends inside a row", 75, 0, 0, 10, 8, 10, -1, 7, true},
                      RowsCase{"file ends inside a gap", 79, 0, 0, 10, 8, 10, -1, 8, true},
                      RowsCase{"offset beyond the end", 50, 0, 60, 10, 8, 3, -1, 0, true},
                      RowsCase{"fault inside a row", 200, 0, 0, 10, 8, 10, 30, 3, false, true},
                      RowsCase{"fault inside a row the window holds", 200, 200, 0, 10, 8, 10, 30, 3, false, true},
                      RowsCase{"fault at a row's end", 200, 0, 0, 10, 8, 10, 32, 4, false, true},
                      RowsCase{"budget for every row", 200, 0, 0, 10, 8, 10, 80, 10}),
    [](const auto& param_info) {
      std::string name = param_info.param.name;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '\'', '_');
      return name;
    });

TEST(FileRead, HolesOfASparseFileAreFoundWithoutReadingThem) {
  TempDir dir;
  const std::string path = dir.path("sparse");
  const int64_t length = 1 << 20, data = 1 << 19;
  {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fseek(out, data, SEEK_SET), 0);
    std::fputc(1, out);
    std::fclose(out);
    ASSERT_EQ(truncate(path.c_str(), length), 0);
  }
  PlatformFile* f = file_open(path.c_str(), FileMode::read);
  ASSERT_NE(f, nullptr);
  // A file system that cannot tell answers with the offset itself: everything may be data.
  int64_t first = file_data_from(f, 0);
  EXPECT_TRUE(first == data || first == 0) << first;
  int64_t after = file_data_from(f, data + 4096);
  EXPECT_TRUE(after == length || after == data + 4096) << after;
  EXPECT_EQ(file_data_from(f, length), length);
  EXPECT_EQ(viewed(f, data - 1, 3), (Bytes{0, 1, 0}));
  EXPECT_TRUE(file_close(f));
}

TEST(FileSave, SmallWritesAreGatheredAndLargeOnesGoStraightOut) {
  TempDir dir;
  PlatformFile* f = file_open(dir.path("gathered").c_str(), FileMode::create);
  ASSERT_NE(f, nullptr);
  Bytes expected;
  auto put = [&](size_t from, size_t count) {
    Bytes part = pattern(from, count);
    EXPECT_EQ(file_write(f, part.data(), part.size()), count);
    expected.insert(expected.end(), part.begin(), part.end());
  };
  put(0, 5);
  put(5, 100000);
  for (size_t i = 0; i < 3000; ++i) put(i, 7);
  put(17, 70000);
  put(3, 1);
  EXPECT_TRUE(file_close(f));
  EXPECT_EQ(read_file(dir.path("gathered")), expected);
}

struct FailedSaveCase {
  const char* name;
  FileFaults faults;
  bool abandon;         // the writer gives up instead of closing
  const char* reason;   // what file_reason says afterwards
};

void PrintTo(const FailedSaveCase& c, std::ostream* os) { *os << c.name; }

class FailedSave : public ::testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSave, KeepsTheOldFileAndLeavesNoTemporary) {
  const FailedSaveCase& c = GetParam();
  TempDir dir;
  write_file(dir.path("picture.bsv"), kOld);
  file_faults_set(c.faults);
  PlatformFile* f = file_open(dir.path("picture.bsv").c_str(), FileMode::create);
  ASSERT_NE(f, nullptr);
  file_write(f, kNew.data(), kNew.size());
  if (c.abandon) {
    file_abandon(f);
  } else {
    EXPECT_FALSE(file_close(f));
  }
  file_faults_clear();
  EXPECT_EQ(read_file(dir.path("picture.bsv")), kOld);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"picture.bsv"}));
  EXPECT_STREQ(file_reason(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedSave,
    ::testing::Values(FailedSaveCase{"abandoned", {}, true, ""},
                      FailedSaveCase{"failed close", {.fail_close = true}, false, "input/output error"},
                      FailedSaveCase{"failed sync", {.fail_sync = true}, false, "input/output error"},
                      FailedSaveCase{"failed write", {.write_budget = 4, .system_error = ENOSPC}, false,
                                     "no space left on device"},
                      FailedSaveCase{"failed write, abandoned", {.write_budget = 4, .system_error = EFBIG}, true,
                                     "file too large"}));

// In a child: a save of 64 KiB under a limit of 4 KiB; exits 0 when it failed, telling why.
void save_beyond_the_size_limit(const std::string& path) {
  file_size_limit_as_error();
  const rlimit limit = {.rlim_cur = 4096, .rlim_max = 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
  bool saved = save_bytes(path, Bytes(64 * 1024, 0x5A));
  std::fprintf(stderr, "%s\n", file_reason());
  std::_Exit(saved ? 1 : 0);
}

TEST(FileSave, FileSizeLimitIsAFailedWriteThatKeepsTheOldFile) {
  TempDir dir;
  write_file(dir.path("picture.bsv"), kOld);
  std::string path = dir.path("picture.bsv");
  EXPECT_EXIT(save_beyond_the_size_limit(path), ::testing::ExitedWithCode(0), "file too large");
  EXPECT_EQ(read_file(path), kOld);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"picture.bsv"}));
}

// A new file gets the usual 0666 less the umask; an existing one keeps its bits.
TEST(FileSave, PermissionBitsOfAnExistingFileAreKept) {
  TempDir dir;
  mode_t umask_before = umask(027);
  EXPECT_TRUE(save_bytes(dir.path("new.bsv"), kNew));
  EXPECT_EQ(mode_of(dir.path("new.bsv")), 0640u);
  for (mode_t mode : std::initializer_list<mode_t>{0600, 0604, 0666, 0755}) {
    write_file(dir.path("old.bsv"), kOld);
    chmod(dir.path("old.bsv").c_str(), mode);
    EXPECT_TRUE(save_bytes(dir.path("old.bsv"), kNew)) << std::oct << mode;
    EXPECT_EQ(mode_of(dir.path("old.bsv")), mode) << std::oct << mode;
  }
  umask(umask_before);
}

// The file a link names is replaced; the link stays a link.
struct LinkCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> links;  // link name, what it points to
  const char* target;                                       // the file that receives the bytes
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SaveThroughLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SaveThroughLink, ReplacesTheFileItNames) {
  const LinkCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.path("pics"));
  write_file(dir.path("pics/real.bsv"), kOld);
  for (const auto& [link, to] : c.links) {
    std::string points_to = to[0] == '@' ? dir.path(to + 1) : to;  // '@': absolute, in the folder
    fs::create_symlink(points_to, dir.path(link));
  }
  EXPECT_TRUE(save_bytes(dir.path("picture.bsv"), kNew));
  EXPECT_EQ(read_file(dir.path(c.target)), kNew);
  for (const auto& [link, to] : c.links) EXPECT_TRUE(fs::is_symlink(dir.path(link))) << link;
  for (const std::string& name : names_in(dir.path("pics"))) EXPECT_NE(name[0], '.') << "a temporary is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveThroughLink,
    ::testing::Values(LinkCase{"absolute", {{"picture.bsv", "@pics/real.bsv"}}, "pics/real.bsv"},
                      LinkCase{"relative", {{"picture.bsv", "pics/real.bsv"}}, "pics/real.bsv"},
                      LinkCase{"chain", {{"picture.bsv", "pics/hop"}, {"pics/hop", "real.bsv"}}, "pics/real.bsv"},
                      LinkCase{"dangling", {{"picture.bsv", "pics/new.bsv"}}, "pics/new.bsv"}));

TEST(FileSave, LinksInACircleAreRefused) {
  TempDir dir;
  fs::create_symlink("b", dir.path("a"));
  fs::create_symlink("a", dir.path("b"));
  EXPECT_EQ(file_open(dir.path("a").c_str(), FileMode::create), nullptr);
  EXPECT_STREQ(file_reason(), "too many levels of symbolic links");
}

// A file bound onto another name (a container's mounted file) cannot be renamed over.
TEST(FileSave, AFileMountedOverItsNameIsWrittenInPlace) {
  TempDir dir;
  write_file(dir.path("picture.bsv"), kOld);
  write_file(dir.path("outside.bsv"), kOld);
  if (mount(dir.path("outside.bsv").c_str(), dir.path("picture.bsv").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount here (needs root)";
  }
  EXPECT_TRUE(save_bytes(dir.path("picture.bsv"), kNew));
  EXPECT_STREQ(file_reason(), "");
  umount2(dir.path("picture.bsv").c_str(), MNT_DETACH);
  EXPECT_EQ(read_file(dir.path("outside.bsv")), kNew);
  EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"outside.bsv", "picture.bsv"}));
}

// Who may write what: a folder that takes no new file while the file itself is writable is
// written in place; a file that may not be written is refused.
struct PermissionCase {
  const char* name;
  mode_t folder, file;  // file 0: there is none
  bool saved;
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class SaveWithPermissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(SaveWithPermissions, WritesInPlaceOrRefuses) {
  const PermissionCase& c = GetParam();
  TempDir dir;
  fs::create_directory(dir.path("pics"));
  std::string path = dir.path("pics/picture.bsv");
  if (c.file) {
    write_file(path, kOld);
    chmod(path.c_str(), c.file);
  }
  chmod(dir.dir().c_str(), 0755);
  chmod(dir.path("pics").c_str(), c.folder);
  EXPECT_EXIT(save_as_ordinary_user(path), ::testing::ExitedWithCode(c.saved ? 0 : 1),
              c.saved ? "\\[\\]" : "\\[permission denied\\]");
  chmod(dir.path("pics").c_str(), 0755);
  if (c.file) {
    EXPECT_EQ(read_file(path), c.saved ? kNew : kOld);
  }
  EXPECT_EQ(names_in(dir.path("pics")).size(), c.file ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveWithPermissions,
                         ::testing::Values(PermissionCase{"folder closed, file open", 0555, 0666, true},
                                           PermissionCase{"folder open, file closed", 0777, 0444, false},
                                           PermissionCase{"folder closed, no file", 0555, 0, false}));

// Names that are no regular file: reading ends at once with the reason in words and the number
// of a file that cannot be opened. Saving is refused the same way before anything is written,
// but a character device takes the bytes as a stream.
struct SpecialCase {
  const char* name;
  enum Kind { folder, fifo, socket, device } kind;
  const char* reason;
  bool saved;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }

class SpecialFiles : public ScreenTest, public ::testing::WithParamInterface<SpecialCase> {
 protected:
  // Makes the name; false when this system cannot make that kind of file.
  bool make(const std::string& path) {
    switch (GetParam().kind) {
      case SpecialCase::folder: return fs::create_directory(path);
      case SpecialCase::fifo: return mkfifo(path.c_str(), 0666) == 0;
      case SpecialCase::socket: return make_socket(path);
      case SpecialCase::device:
        if (!fs::exists("/dev/null")) return false;
        fs::create_symlink("/dev/null", path);
        return true;
    }
    return false;
  }
};

TEST_P(SpecialFiles, AreRefusedWithTheirReason) {
  const SpecialCase& c = GetParam();
  TempDir dir;
  for (const char* name : {"picture.bmp", "picture.bsv"}) {
    if (!make(dir.path(name))) GTEST_SKIP() << "cannot make a " << c.name << " here";
  }
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);

  EXPECT_EQ(picture_load(temp_string(dir.path("picture.bmp")), image, nullptr, 1), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(error_reason(), c.reason);
  EXPECT_EQ(picture_save(temp_string(dir.path("picture.bsv")), image, 96, nullptr),
            c.saved ? ERROR_OK : ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(error_reason(), c.saved ? "" : c.reason);
  // Nothing was written or created: the names are as they were made.
  EXPECT_EQ(names_in(dir.dir()).size(), 2u);
  if (c.kind == SpecialCase::fifo) {
    EXPECT_TRUE(fs::is_fifo(dir.path("picture.bsv")));
  }
  image_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpecialFiles,
    ::testing::Values(SpecialCase{"folder", SpecialCase::folder, "is a directory", false},
                      SpecialCase{"fifo nobody reads", SpecialCase::fifo, "not a regular file", false},
                      SpecialCase{"socket", SpecialCase::socket, "not a regular file", false},
                      SpecialCase{"device", SpecialCase::device, "not a regular file", true}));

// The words beside the number are the system's reason; where the failure is the picture's own,
// there are none and the number's text stands. No failure shows the words of an earlier one.
struct WordsCase {
  const char* name;
  int32_t (*operation)(const TempDir& dir, ImageBuffer* image);
  int32_t error;
  const char* words;
};

void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.name; }

int32_t load(const TempDir& dir, const char* name, ImageBuffer* image) {
  return picture_load(temp_string(dir.path(name)), image, nullptr, 1);
}

class PictureWords : public ScreenTest, public ::testing::WithParamInterface<WordsCase> {};

TEST_P(PictureWords, AreTheSystemsReason) {
  const WordsCase& c = GetParam();
  TempDir dir;
  ImageBuffer* image = image_create(4, 4, 0, 32, 0);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(picture_save(temp_string(dir.path("good.bsv")), image, 96, nullptr), ERROR_OK);
  write_file(dir.path("damaged.bmp"), {'B', 'M', 1, 2, 3});
  // Words from an earlier failure never reach a later one.
  EXPECT_EQ(load(dir, "missing.bmp", image), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(c.operation(dir, image), c.error);
  EXPECT_EQ(error_get(), c.error);
  EXPECT_STREQ(error_reason(), c.words);
  image_destroy(image);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureWords,
    ::testing::Values(
        WordsCase{"missing picture", [](const TempDir& d, ImageBuffer* i) { return load(d, "none.bmp", i); },
                  ERROR_FILE_NOT_FOUND, "no such file or directory"},
        WordsCase{"missing folder",
                  [](const TempDir& d, ImageBuffer* i) {
                    return picture_save(temp_string(d.path("none/picture.bsv")), i, 96, nullptr);
                  },
                  ERROR_FILE_NOT_FOUND, "no such file or directory"},
        WordsCase{"failed read",
                  [](const TempDir& d, ImageBuffer* i) {
                    file_faults_set(FileFaults{.read_budget = 20});
                    int32_t result = load(d, "good.bsv", i);
                    file_faults_clear();
                    return result;
                  },
                  ERROR_FILE_IO, "input/output error"},
        WordsCase{"damaged picture", [](const TempDir& d, ImageBuffer* i) { return load(d, "damaged.bmp", i); },
                  ERROR_FILE_IO, "truncated BMP header"},
        WordsCase{"good picture", [](const TempDir& d, ImageBuffer* i) { return load(d, "good.bsv", i); },
                  ERROR_OK, ""},
        WordsCase{"empty name",
                  [](const TempDir&, ImageBuffer* i) { return picture_save(temp_string(""), i, 96, nullptr); },
                  ERROR_FILE_NOT_FOUND, "the file name is empty"},
        WordsCase{"empty name loaded",
                  [](const TempDir&, ImageBuffer* i) { return picture_load_native("", i, nullptr, 1); },
                  ERROR_FILE_NOT_FOUND, "the file name is empty"},
        WordsCase{"a folder's name with '/' where none is",
                  [](const TempDir& d, ImageBuffer* i) {
                    return picture_save_native(d.path("none/").c_str(), i, 96, nullptr);
                  },
                  ERROR_FILE_NOT_FOUND, "no such file or directory"},
        WordsCase{"a file's name with '/'",
                  [](const TempDir& d, ImageBuffer* i) {
                    return picture_save_native(d.path("good.bsv/").c_str(), i, 96, nullptr);
                  },
                  ERROR_FILE_NOT_FOUND, "not a directory"},
        WordsCase{"a folder's name with '/'",
                  [](const TempDir& d, ImageBuffer* i) {
                    return picture_save_native((d.dir().string() + "/").c_str(), i, 96, nullptr);
                  },
                  ERROR_FILE_NOT_FOUND, "is a directory"}));

}  // namespace
}  // namespace bp
