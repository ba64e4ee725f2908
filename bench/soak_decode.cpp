// The soak run: a host that decodes many pictures in several threads (100,000 in 4 by default)
// must keep its memory, open file descriptors and thread count flat. Each thread decodes
// 800 x 600 BMPs of every kind from files and from memory, in every pixel format, a cut picture
// now and then, and saves one in 50 (raw and BMP, without syncs). Prints the process's resident
// memory, open descriptors and threads at the start and in rounds 1, 5 and 10 of ten (each on
// threads of its own), while the threads run and once they are joined; ends with 1 when they grew.
// Memory is held against round 5 rather than round 1: the cache of given-back pixel blocks
// (platform/memory.cpp, at most 64 MiB) fills over the first rounds and then stays as it is.
//
//   bildpuffer_soak [PICTURES [THREADS]]     (scripts/bench --soak)
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_pictures.h"
#include "bildpuffer/bildpuffer.hpp"

namespace {

struct Sample {
  long rss_kib = 0;
  int fds = 0;
  int threads = 0;
};

long status_field(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length);
  }
  return -1;
}

int open_fds() {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (dirent* e = readdir(dir)) count += e->d_name[0] != '.';
  closedir(dir);
  return count - 1;  // the listing's own descriptor
}

Sample sample() { return {status_field("VmRSS:"), open_fds(), static_cast<int>(status_field("Threads:"))}; }

void print(const char* when, long done, const Sample& s) {
  std::printf("soak: %-22s %7ld decoded  RSS %7.1f MiB  open fds %3d  threads %2d\n", when, done,
              static_cast<double>(s.rss_kib) / 1024.0, s.fds, s.threads);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 100000;
  const int thread_count = argc > 2 ? std::atoi(argv[2]) : 4;
  if (total < 1 || thread_count < 1) {
    std::fprintf(stderr, "usage: bildpuffer_soak [PICTURES [THREADS]]\n");
    return 2;
  }
  std::string dir = (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm")
                                                                : std::filesystem::temp_directory_path().string()) +
                    "/bildpuffer-soak-XXXXXX";
  if (!mkdtemp(dir.data())) {
    std::fprintf(stderr, "soak: cannot make a folder for the pictures\n");
    return 1;
  }
  const bench::Size size{800, 600};
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> paths;
  for (const bench::KindInfo& k : bench::picture_kinds()) {
    files.push_back(bench::make_bmp(k.kind, size));
    paths.push_back(dir + "/" + std::to_string(paths.size()) + ".bmp");
    if (!bench::write_file(paths.back(), files.back())) {
      std::fprintf(stderr, "soak: cannot write %s\n", paths.back().c_str());
      return 1;
    }
  }
  bp::picture_save_sync_set(false);  // scratch output: the soak is about the process, not the disk

  std::atomic<long> next{0}, done{0}, failures{0};
  auto work = [&](int t, long end) {
    const bp::PixelFormat formats[] = {bp::PixelFormat::bgra8888, bp::PixelFormat::rgb565, bp::PixelFormat::indexed8};
    for (long i = next++; i < end; i = next++) {
      const size_t k = static_cast<size_t>(i) % files.size();
      const bp::PixelFormat format = formats[(i / 9) % 3];
      const auto& bytes = files[k];
      std::span<const std::byte> span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
      // One in 194 (from memory) is cut in the middle of its rows: a failure with the image kept.
      const bool cut = i % 194 == 0;
      if (cut) span = span.first(bytes.size() / 2);
      bp::Decoded d = i % 2 ? bp::decode(paths[k], format) : bp::decode(span, format);
      const bool expected = cut ? !d : static_cast<bool>(d);
      // An indexed format takes only pictures with a palette: the others are refused, as expected.
      const bool indexed_refusal = format == bp::PixelFormat::indexed8 && !d && !cut;
      if (!expected && !indexed_refusal && failures++ < 3) {
        std::fprintf(stderr, "soak: picture %ld (kind %zu, %d-byte pixels%s): %s\n", i, k, static_cast<int>(format),
                     cut ? ", cut" : "", d ? "decoded" : d.result.message().c_str());
      }
      if (d && i % 50 == 0) {
        const std::string name = dir + "/out" + std::to_string(t) + (i % 100 ? ".bmp" : ".bsv");
        const bp::Result saved =
            format == bp::PixelFormat::indexed8 ? bp::save(d.image, name, d.palette) : bp::save(d.image, name);
        if (!saved && failures++ < 3) std::fprintf(stderr, "soak: save of %s: %s\n", name.c_str(), saved.message().c_str());
      }
      ++done;
    }
  };

  // Ten rounds, each on threads of its own, so that what a thread keeps is given back when it
  // ends: sampled in the middle of rounds 1, 5 and 10 (threads alive) and after each joined.
  print("start", 0, sample());
  Sample first_alive{}, first_joined{}, middle_alive{}, middle_joined{}, last_alive{}, last_joined{};
  for (int round = 0; round < 10; ++round) {
    const long begin = total * round / 10, end = total * (round + 1) / 10;
    next = begin;
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) threads.emplace_back(work, t, end);
    const bool shown = round == 0 || round == 4 || round == 9;
    const std::string when = std::to_string((round + 1) * 10) + " %";
    while (shown && done.load() < begin + (end - begin) / 2) usleep(1000);
    const Sample alive = shown ? sample() : Sample{};
    if (shown) print((when + ", threads alive").c_str(), done.load(), alive);
    for (std::thread& t : threads) t.join();
    if (!shown) continue;
    const Sample joined = sample();
    print((when + ", threads joined").c_str(), done.load(), joined);
    if (round == 0) first_alive = alive, first_joined = joined;
    if (round == 4) middle_alive = alive, middle_joined = joined;
    if (round == 9) last_alive = alive, last_joined = joined;
  }
  std::filesystem::remove_all(dir);

  // Flat: from round 5 to the last, memory grows by less than 8 MiB; from the first round to the
  // last, threads not at all; with the threads joined no descriptor is left open, and while they
  // run each holds at most the one file it is reading or writing.
  const bool flat = last_alive.rss_kib - middle_alive.rss_kib < 8 * 1024 &&
                    last_joined.rss_kib - middle_joined.rss_kib < 8 * 1024 && last_joined.fds == first_joined.fds &&
                    last_alive.fds <= first_joined.fds + thread_count && last_alive.threads == first_alive.threads &&
                    last_joined.threads == first_joined.threads;
  std::printf("soak: %ld pictures in %d threads, %ld unexpected results; memory, descriptors and threads %s\n",
              total, thread_count, failures.load(), flat ? "flat" : "GREW");
  return flat && failures == 0 ? 0 : 1;
}
