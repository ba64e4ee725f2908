// Holds loads of pictures whose headers claim huge sizes against the load of the 800 x 600
// picture the program reads: time per load and peak memory, each case in a child process of
// its own that loads into the program's 800 x 600 buffer on a headless screen. The huge
// pictures are sparse files (ftruncate), so they cost no disk.
//   load_bounds [FOLDER]        every case; FOLDER (default: a new one under /tmp) is removed
//   load_bounds --once NAME     one load of one case, between the lines "load:" and "loaded"
//                               on standard error (for counting system calls with strace)
// A load that takes longer than a second is not repeated.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime_error.h"
#include "bildpuffer/runtime_string.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "screen/graphics_screen.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}

// File header and a 40-byte info header; a palette of 2^bits grey entries for 8 bits or less.
Bytes bmp_header(int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0) {
  uint32_t entries = bits <= 8 ? 1u << bits : 0;
  uint32_t offset = 54 + 4 * entries;
  Bytes b = {'B', 'M'};
  put32(b, 0);
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, bits);
  put32(b, compression);
  for (int i = 0; i < 5; ++i) put32(b, 0);
  for (uint32_t i = 0; i < entries; ++i) put32(b, (i * 0x010101u) & 0xFFFFFF);
  return b;
}

// Bytes of one stored row: pixels padded to 4 bytes.
uint64_t stored_row(int64_t width, uint16_t bits) { return ((uint64_t(width) * bits + 31) / 32) * 4; }

bool write_bytes(const std::string& path, const Bytes& bytes, uint64_t length) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
            ftruncate(fd, off_t(std::max<uint64_t>(length, bytes.size()))) == 0;
  return close(fd) == 0 && ok;
}

// A photo-like 800 x 600 picture: the program's own case, and the yardstick.
Bytes picture_800x600(uint16_t bits) {
  Bytes b = bmp_header(800, 600, bits);
  uint64_t row = stored_row(800, bits);
  for (uint32_t y = 0; y < 600; ++y) {
    for (uint64_t i = 0; i < row; ++i) b.push_back(uint8_t((i * 7 + y * 3) ^ (i >> 5)));
  }
  return b;
}

// A picture whose header claims what its name says, in a sparse file as long as the rows need.
Bytes claimed(int32_t width, int32_t height, uint16_t bits, uint64_t* length) {
  Bytes b = bmp_header(width, height, bits);
  *length = b.size() + stored_row(width, bits) * uint64_t(height < 0 ? -int64_t(height) : height);
  return b;
}

struct Case {
  const char* name;
  std::string file;
};

std::vector<Case> make_cases(const std::string& folder) {
  struct Claim {
    const char* name;
    int32_t width, height;
    uint16_t bits;
  };
  const Claim claims[] = {
      {"bmp24 715827881x2", 715827881, 2, 24},   {"bmp24 1x1073741823", 1, 1073741823, 24},
      {"bmp24 1x-1073741823", 1, -1073741823, 24}, {"bmp8 2147483640x2", 2147483640, 2, 8},
      {"bmp1 2147483640x2", 2147483640, 2, 1},   {"bmp4 4x1073741823", 4, 1073741823, 4},
      {"bmp32 536870911x2", 536870911, 2, 32},
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, const Bytes& bytes, uint64_t length) {
    std::string path = folder + "/case" + std::to_string(cases.size());
    if (!write_bytes(path, bytes, length)) {
      std::fprintf(stderr, "load_bounds: cannot write %s\n", path.c_str());
      std::exit(1);
    }
    cases.push_back({name, path});
  };
  add("bmp24 800x600", picture_800x600(24), 0);
  add("bmp8 800x600", picture_800x600(8), 0);
  for (const Claim& s : claims) {
    uint64_t length;
    Bytes header = claimed(s.width, s.height, s.bits, &length);
    add(s.name, header, length);
  }
  // Run-length data of 4 GiB of zeros: end-of-line codes all the way.
  add("rle8 65535x65535", bmp_header(65535, 65535, 8, 1), uint64_t{1} << 32);
  // A raw file whose length field claims 4 GiB, and holds it.
  Bytes raw = {0xFE};
  put32(raw, 0xFFFFFFFFu);
  add("raw 4 GiB", raw, 5 + uint64_t{0xFFFFFFFFu});
  return cases;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int32_t load(const std::string& path, bp::ImageBuffer* image) {
  return bp::picture_load(bp::string_temp_copy(path.data(), path.size()), image, nullptr, 1);
}

bp::ImageBuffer* open_program_buffer() {
  bp::screen_presentation_set(bp::PresentationKind::headless);
  if (bp::screen_open(800, 600, 32, 0, 0, 0) != 0) return nullptr;
  return bp::image_create(800, 600, 0, 0, int32_t(0x80000000u));
}

// In a child: loads the case (repeatedly while loads are quick) and prints one table line.
[[noreturn]] void measure(const Case& c) {
  bp::ImageBuffer* image = open_program_buffer();
  if (!image) std::_Exit(2);
  long before = peak_kib();
  std::vector<double> times;
  int32_t result = 0;
  double spent = 0;
  while (times.size() < 25 && spent < 2000) {
    double start = now_ms();
    result = load(c.file, image);
    double took = now_ms() - start;
    times.push_back(took);
    spent += took;
    if (took > 1000) break;
  }
  std::sort(times.begin(), times.end());
  long after = peak_kib();
  std::printf("%-22s %9.3f %6zu %6d %10.1f %10ld  %s\n", c.name, times[times.size() / 2], times.size(), result,
              static_cast<double>(after) / 1024.0, after - before, bp::error_reason());
  std::fflush(stdout);
  std::_Exit(0);
}

int once(const std::vector<Case>& cases, const char* name) {
  for (const Case& c : cases) {
    if (std::strcmp(c.name, name) != 0) continue;
    bp::ImageBuffer* image = open_program_buffer();
    if (!image) return 2;
    std::fprintf(stderr, "load:\n");
    int32_t result = load(c.file, image);
    std::fprintf(stderr, "loaded\n");
    return result;
  }
  std::fprintf(stderr, "load_bounds: no case named '%s'\n", name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool single = argc == 3 && std::strcmp(argv[1], "--once") == 0;
  std::string folder = argc == 2 ? argv[1] : "";
  if (folder.empty()) {
    char pattern[] = "/tmp/bp-load-bounds-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  } else {
    std::filesystem::create_directories(folder);
  }
  std::vector<Case> cases = make_cases(folder);
  int status = 0;
  if (single) {
    status = once(cases, argv[2]);
  } else {
    std::printf("%-22s %9s %6s %6s %10s %10s  %s\n", "case", "ms/load", "loads", "error", "peak MiB",
                "added KiB", "reason");
    std::fflush(stdout);
    for (const Case& c : cases) {
      pid_t child = fork();
      if (child == 0) measure(c);
      int child_status = 0;
      waitpid(child, &child_status, 0);
      if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
        std::printf("%-22s failed\n", c.name);
        status = 1;
      }
    }
  }
  std::filesystem::remove_all(folder);
  return status;
}
