/*
 * Gives the unit tests folders of their own, a disk that can really run full, and short ways to
 * call the picture operations. The small disk mounts its file system over a temporary folder it
 * holds as a member, so its destructor body unmounts first and the member's destructor then
 * removes the bare folder. The save and load helpers wrap each path in a new temporary runtime
 * string and pass back the operation's own result.
 */
#include "test_support.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file.h"

namespace bp::test {

bool screen_lock_free() {
  GraphicsScreen* s = screen_current();
  bool taken = false;
  // The attempt needs a second thread: try_lock by a thread that already holds the lock is
  // undefined for a plain mutex and succeeds for a recursive one. A screen must be open, as `s` is
  // used unchecked.
  std::thread other([s, &taken] {
    taken = s->presentation_lock.try_lock();
    if (taken) s->presentation_lock.unlock();
  });
  other.join();
  return taken;
}

// mkdtemp makes a folder that did not exist: a folder left by an earlier run whose process had
// the same id (ids are reused) must never be taken, with its files, for this test's own.
TempDir::TempDir() {
  std::string name = (std::filesystem::temp_directory_path() / "bildpuffer-test-XXXXXX").string();
  // mkdtemp writes the chosen letters over the six X's in place, so `name` is the real folder
  // afterwards.
  if (::mkdtemp(name.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder from " << name << ": " << std::strerror(errno);
  }
  dir_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing; an exception leaving a destructor would
  // end the test program.
  std::filesystem::remove_all(dir_, ec);
}

SmallDisk::SmallDisk() { mounted_ = ::mount("tmpfs", folder_.dir().c_str(), "tmpfs", 0, "size=64k") == 0; }

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
  if (mounted_) ::umount2(folder_.dir().c_str(), MNT_DETACH);
}

std::vector<std::string> SmallDisk::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.dir())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void SmallDisk::fill() const {
  std::FILE* filler = std::fopen(path("filler").c_str(), "wb");
  if (!filler) return;
  if (!mounted_) {  // never the machine's own disk: the filler stays empty
    std::fclose(filler);
    return;
  }
  static const char block[4096] = {};
  while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
  }
  std::fclose(filler);
  // What stdio could not write in whole blocks still leaves a few bytes: take them too.
  filler = std::fopen(path("filler").c_str(), "ab");
  if (!filler) return;
  // Unbuffered, each fputc is its own write, so a full disk shows at that byte and not at a later
  // flush.
  std::setvbuf(filler, nullptr, _IONBF, 0);
  while (std::fputc(0, filler) != EOF) {
  }
  std::fclose(filler);
}

RtString* temp_string(const std::string& text) { return string_temp_copy(text.data(), text.size()); }

std::vector<uint8_t> read_file(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string shared_dir() {
  std::filesystem::path p(BP_SHARED_DIR);
  return std::filesystem::is_directory(p / "testdata") ? p.string() : std::string();
}

int32_t save(const std::string& path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  return picture_save(temp_string(path), source, size, palette);
}

int32_t load(const std::string& path, ImageBuffer* destination, uint32_t* palette, int64_t destination_size) {
  return picture_load(temp_string(path), destination, palette, 1, destination_size);
}

int32_t whole_size(const ImageBuffer* image) {
  int32_t w, h, b, p, size;
  const uint8_t* px;
  image_info(image, &w, &h, &b, &p, &px, &size);
  return size;
}

std::vector<uint8_t> type7_header(uint32_t bytes_per_pixel, uint32_t width, uint32_t height, uint32_t pitch) {
  std::vector<uint8_t> header;
  for (uint32_t v : {7u, bytes_per_pixel, width, height, pitch}) {
    // Lowest byte first: a width of 800 (0x320) becomes 20 03 00 00. Five fields fill 20 bytes,
    // and the resize adds 12 zeros.
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  header.resize(32, 0);
  return header;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool save_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  PlatformFile* f = file_open(path.c_str(), FileMode::create);
  if (!f) return false;
  bool written = file_write(f, bytes.data(), bytes.size()) == bytes.size();
  // file_close stands first so that a short write still closes the file.
  return file_close(f) && written;
}

}  // namespace bp::test
