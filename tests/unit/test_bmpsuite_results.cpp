// Every file of the BMP suite against a checked-in list of results: the error number of a load
// into a 160 x 80 buffer of 4-byte pixels and a checksum of the whole buffer afterwards. A
// change in any decode shows up as a diff of tests/data/bmpsuite_results.txt; to rewrite the
// list after a deliberate change, run the test with BP_UPDATE_BMPSUITE_RESULTS=1.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bmp_load_test.h"

namespace bp {
namespace {

using test::BmpLoadTest;

constexpr const char* kResults = BP_SOURCE_DIR "/tests/data/bmpsuite_results.txt";

struct Result {
  int32_t error = -1;
  std::string checksum;
  bool operator==(const Result&) const = default;
};

std::string fnv1a(const uint8_t* bytes, size_t count) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
  std::ostringstream out;
  out << std::hex << h;
  return out.str();
}

std::map<std::string, Result> read_results() {
  std::map<std::string, Result> results;
  std::ifstream in(kResults);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    Result r;
    fields >> name >> r.error >> r.checksum;
    results[name] = r;
  }
  return results;
}

void write_results(const std::map<std::string, Result>& results) {
  std::ofstream out(kResults, std::ios::trunc);
  out << "# BMP suite file, error number of a load into a 160 x 80 buffer of 4-byte pixels\n"
      << "# (0 ok, 1 illegal function call, 3 file i/o), FNV-1a 64 of the buffer afterwards\n";
  for (const auto& [name, r] : results) out << name << ' ' << r.error << ' ' << r.checksum << '\n';
}

TEST_F(BmpLoadTest, EverySuiteFileGivesItsListedResult) {
  std::string shared = test::shared_dir();
  if (shared.empty()) GTEST_SKIP() << "the BMP suite (../shared/testdata/bmpsuite) is not there";
  std::map<std::string, Result> actual;
  for (const char* folder : {"b", "g", "q"}) {
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/testdata/bmpsuite/" + folder)) {
      std::string name = std::string(folder) + "/" + entry.path().filename().string();
      ImageBuffer* image = buffer(160, 80);
      Result r;
      r.error = load_bytes(test::read_file(entry.path().string()), image);
      r.checksum = fnv1a(static_cast<const uint8_t*>(image), 32 + 80 * 640);
      actual[name] = r;
      EXPECT_TRUE(test::screen_lock_free()) << name;
    }
  }
  if (std::getenv("BP_UPDATE_BMPSUITE_RESULTS")) {
    write_results(actual);
    GTEST_SKIP() << "rewrote " << kResults;
  }
  std::map<std::string, Result> expected = read_results();
  ASSERT_FALSE(expected.empty()) << "no list at " << kResults;
  for (const auto& [name, r] : actual) {
    auto it = expected.find(name);
    if (it == expected.end()) {
      ADD_FAILURE() << name << " is not in the list";
      continue;
    }
    EXPECT_EQ(r.error, it->second.error) << name;
    EXPECT_EQ(r.checksum, it->second.checksum) << name;
  }
  for (const auto& [name, r] : expected) EXPECT_TRUE(actual.count(name)) << name << " is listed but missing";
}

}  // namespace
}  // namespace bp
