// decode_alone PICTURE: decodes the picture from its file and from its bytes in memory, with no
// screen, then checks what the process shows of the library: still one thread, every signal
// handler as it was (none of the library's own), standard input unread, its terminal modes as
// they were, and no window library mapped, nor a library of another picture kind. Prints the size and first pixel; exit 0 only when
// everything was left alone. Standard input should be a file with bytes in it.
#include <bildpuffer/bildpuffer.hpp>

#include <dirent.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int threads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

struct Process {
  int threads = 0;
  struct sigaction handlers[NSIG] = {};
  off_t input_at = -1;
  termios terminal = {};
  bool tty = false;
};

Process observe() {
  Process p;
  p.threads = threads();
  for (int s = 1; s < NSIG; ++s) sigaction(s, nullptr, &p.handlers[s]);
  p.input_at = lseek(0, 0, SEEK_CUR);
  p.tty = tcgetattr(0, &p.terminal) == 0;
  return p;
}

// The first library of those the library opens only when needed that is mapped, or empty.
std::string opened_library_mapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* name : {"libSDL2", "libX11", "libspng", "libjpeg", "libgif"}) {
      if (line.find(name) != std::string::npos) return name;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const Process before = observe();
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};

  bp::Decoded file = bp::decode(argv[1]);
  bp::Decoded memory = bp::decode(std::as_bytes(std::span(bytes)), bp::PixelFormat::rgb565);
  if (!file || !memory) return std::fprintf(stderr, "%s\n", (file ? memory : file).result.message().c_str()), 1;
  const bp::Geometry g = file.image.geometry();
  std::printf("%d x %d, first pixel %02x%02x%02x\n", g.width, g.height, file.image.row(0)[2], file.image.row(0)[1],
              file.image.row(0)[0]);

  const Process after = observe();
  int failures = 0;
  auto fail = [&](const char* what) { std::fprintf(stderr, "decode_alone: %s\n", what), ++failures; };
  // A sanitizer's runtime may keep a thread of its own from the start; the library adds none.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  const bool one_thread = after.threads == before.threads;
#else
  const bool one_thread = after.threads == 1;
#endif
  if (!one_thread) {
    fail("the process has more than one thread");
  }
  for (int s = 1; s < NSIG; ++s) {
    const struct sigaction &a = before.handlers[s], &b = after.handlers[s];
    if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags) fail(strsignal(s));
  }
  if (after.input_at != before.input_at) fail("standard input was read");
  if (before.tty && std::memcmp(&before.terminal, &after.terminal, sizeof(termios)) != 0) {
    fail("the terminal's modes changed");
  }
  const std::string mapped = opened_library_mapped();
  if (!mapped.empty()) fail((mapped + " is mapped").c_str());
  return failures == 0 ? 0 : 1;
}
