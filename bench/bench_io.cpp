// Floors and the file and screen operations against them: read() and memcpy of each picture's
// bytes, raw and BMP saving against a write() of the same byte count, raw loading against a
// read() of the file, and image_put against a memcpy of the same rows. Every floor opens and
// closes its file like the operation it stands beside. Last, what durable saves cost: a batch
// of 200 raw saves to a disk file system, synced against not synced (wall time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bildpuffer/runtime_string.h"
#include "bench/bench_context.h"
#include "image/image_buffer.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

namespace bench {

namespace {

bool read_whole(const std::string& path, uint8_t* into, size_t size) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, into + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return done == size;
}

bool write_whole(const std::string& path, const uint8_t* from, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t put = write(fd, from + done, size - done);
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  return close(fd) == 0 && done == size;
}

size_t file_size(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  off_t end = lseek(fd, 0, SEEK_END);
  close(fd);
  return end > 0 ? static_cast<size_t>(end) : 0;
}

void floor_read(benchmark::State& state, const std::string& path) {
  std::vector<uint8_t> bytes(file_size(path));
  for (auto _ : state) {
    if (!read_whole(path, bytes.data(), bytes.size())) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void floor_memcpy(benchmark::State& state, const std::string& path) {
  std::vector<uint8_t> from = read_file(path), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

// A buffer of the size holding the 24-bit picture, and its total size.
bp::ImageBuffer* filled_image(Size size, int32_t* total) {
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  if (!image) return nullptr;
  std::string path = picture_path(Kind::rgb24, size);
  bp::picture_load(bp::string_temp_copy(path.data(), path.size()), image, nullptr, 1);
  int32_t width, height, bytes, pitch;
  uint8_t* pixels;
  bp::image_info(image, &width, &height, &bytes, &pitch, &pixels, total);
  return image;
}

std::string out_path(Size size, const char* name) { return context().dir + "/out-" + size.name() + "-" + name; }

int32_t save(const std::string& path, const bp::ImageBuffer* image, int32_t total) {
  return bp::picture_save(bp::string_temp_copy(path.data(), path.size()), image, static_cast<uint32_t>(total),
                          nullptr);
}

void save_ours(benchmark::State& state, Size size, const char* extension) {
  int32_t total = 0;
  bp::ImageBuffer* image = filled_image(size, &total);
  std::string path = out_path(size, extension);
  for (auto _ : state) {
    if (!image || save(path, image, total) != 0) {
      state.SkipWithError("picture_save failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_size(path)));
  bp::image_destroy(image);
}

// A write() of as many bytes as our save of the same buffer writes.
void save_floor(benchmark::State& state, Size size, const char* extension) {
  int32_t total = 0;
  bp::ImageBuffer* image = filled_image(size, &total);
  std::string ours = out_path(size, extension) + "-size";
  if (!image || save(ours, image, total) != 0) {
    state.SkipWithError("picture_save failed");
    bp::image_destroy(image);
    return;
  }
  bp::image_destroy(image);
  std::vector<uint8_t> bytes = read_file(ours);
  std::string path = out_path(size, extension) + "-write";
  for (auto _ : state) {
    if (!write_whole(path, bytes.data(), bytes.size())) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// The raw file that load_raw reads: a save of the 24-bit picture's buffer.
std::string raw_file(Size size) {
  std::string path = out_path(size, "load.bsv");
  if (file_size(path) == 0) {
    int32_t total = 0;
    bp::ImageBuffer* image = filled_image(size, &total);
    if (image) save(path, image, total);
    bp::image_destroy(image);
  }
  return path;
}

void load_raw_ours(benchmark::State& state, Size size) {
  std::string path = raw_file(size);
  bp::ImageBuffer* image = bp::image_create(size.width, size.height, 0, 32, 0);
  for (auto _ : state) {
    if (!image || bp::picture_load(bp::string_temp_copy(path.data(), path.size()), image, nullptr, 1) != 0) {
      state.SkipWithError("picture_load of the raw file failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file_size(path)));
  bp::image_destroy(image);
}

void load_raw_floor(benchmark::State& state, Size size) { floor_read(state, raw_file(size)); }

// The screen is as large as the picture: every row of the source lands on it.
void put_ours(benchmark::State& state, Size size) {
  int32_t total = 0;
  bp::ImageBuffer* image = filled_image(size, &total);
  for (auto _ : state) {
    if (!image || bp::image_put(nullptr, 0.0f, 0.0f, image, bp::IMAGE_PUT_WHOLE, bp::IMAGE_PUT_WHOLE,
                                bp::IMAGE_PUT_WHOLE, bp::IMAGE_PUT_WHOLE, 0, 1, bp::copy_putter, -1, nullptr,
                                nullptr) != 0) {
      state.SkipWithError("image_put failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  bp::image_destroy(image);
}

void put_floor(benchmark::State& state, Size size) {
  int32_t total = 0, width, height, bytes, pitch;
  uint8_t* pixels;
  bp::ImageBuffer* image = filled_image(size, &total);
  if (!image) {
    state.SkipWithError("image_create failed");
    return;
  }
  bp::image_info(image, &width, &height, &bytes, &pitch, &pixels, &total);
  size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> page(row * static_cast<size_t>(height));
  for (auto _ : state) {
    for (int32_t y = 0; y < height; ++y) std::memcpy(&page[static_cast<size_t>(y) * row], pixels + static_cast<size_t>(y) * static_cast<size_t>(pitch), row);
    benchmark::ClobberMemory();
  }
  bp::image_destroy(image);
}

// 200 raw saves of an 800 x 600 buffer to as many names in a folder of the temp folder (a disk
// file system here, where a sync waits for the disk; tmpfs would make syncs free), each
// iteration replacing the files of the one before, as a repeated `-d` conversion does, durable
// or with syncing off (--no-sync).
constexpr int kBatchSaves = 200;

enum class Durability { batch, each, none };

void save_batch(benchmark::State& state, Durability durability) {
  const bool sync = durability != Durability::none;
  int32_t total = 0;
  bp::ImageBuffer* image = filled_image(Size{800, 600}, &total);
  std::string folder = context().pictures + "/batch-" + std::to_string(static_cast<int>(durability));
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  bp::picture_save_sync_set(sync);
  for (auto _ : state) {
    // As `-d` saves: in one batch, which commits every 64 saves and at its end.
    if (durability == Durability::batch) bp::picture_save_batch_begin(nullptr, nullptr);
    for (int i = 0; i < kBatchSaves && image; ++i) {
      if (save(folder + "/picture-" + std::to_string(i) + ".bsv", image, total) != 0) {
        state.SkipWithError("picture_save failed");
        break;
      }
    }
    if (bp::picture_save_batch_end() != 0) state.SkipWithError("a save failed at the commit");
  }
  bp::picture_save_sync_set(true);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBatchSaves * total);
  std::filesystem::remove_all(folder, ignored);
  bp::image_destroy(image);
}

}  // namespace

void register_io() {
  for (const Size& size : picture_sizes()) {
    for (const KindInfo& k : picture_kinds()) {
      std::string name = "floor/" + size.name() + "/" + k.name + "/";
      std::string path = picture_path(k.kind, size);
      timing(benchmark::RegisterBenchmark((name + "read").c_str(), floor_read, path), size);
      timing(benchmark::RegisterBenchmark((name + "memcpy").c_str(), floor_memcpy, path), size);
    }
    std::string s = size.name();
    timing(benchmark::RegisterBenchmark(("save_raw/" + s + "/ours").c_str(), save_ours, size, "save.bsv"), size);
    timing(benchmark::RegisterBenchmark(("save_raw/" + s + "/write").c_str(), save_floor, size, "save.bsv"), size);
    timing(benchmark::RegisterBenchmark(("save_bmp/" + s + "/ours").c_str(), save_ours, size, "save.bmp"), size);
    timing(benchmark::RegisterBenchmark(("save_bmp/" + s + "/write").c_str(), save_floor, size, "save.bmp"), size);
    timing(benchmark::RegisterBenchmark(("load_raw/" + s + "/ours").c_str(), load_raw_ours, size), size);
    timing(benchmark::RegisterBenchmark(("load_raw/" + s + "/read").c_str(), load_raw_floor, size), size);
  }
  // The program's own case: its 800 x 600 buffer onto its 800 x 600 screen.
  Size screen{800, 600};
  timing(benchmark::RegisterBenchmark("put/800x600/ours", put_ours, screen), screen);
  timing(benchmark::RegisterBenchmark("put/800x600/memcpy", put_floor, screen), screen);
  // Waiting for the disk is the point here: wall time, a few whole batches. Durable saves one by
  // one (each its own flush) show what the batch saves.
  const std::pair<const char*, Durability> batches[] = {{"save_200/800x600/durable", Durability::batch},
                                                        {"save_200/800x600/durable-each", Durability::each},
                                                        {"save_200/800x600/no-sync", Durability::none}};
  for (const auto& [name, durability] : batches) {
    benchmark::RegisterBenchmark(name, save_batch, durability)->UseRealTime()->Iterations(2);
  }
}

}  // namespace bench
