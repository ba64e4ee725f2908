#include "test_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>

namespace bp::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("bildpuffer-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

RtString* temp_string(const std::string& text) { return string_temp_copy(text.data(), text.size()); }

std::vector<uint8_t> read_file(const std::string& path) {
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

}  // namespace bp::test
