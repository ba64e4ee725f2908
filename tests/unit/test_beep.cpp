#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/beep.h"
#include "platform/sdl_load.h"
#include "test_support.h"

namespace bp {
namespace {

std::vector<int16_t> samples_of(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return samples;
}

// SDL's disk driver stands in for a sound card: the tone lands in a file, 22050 samples a second.
// The tone plays once SDL2 is loaded, as once a window was opened.
TEST(Beep, PlaysAThousandHertzForAQuarterSecond) {
  PresentFailure why;
  ASSERT_NE(sdl_load(&why), nullptr) << why.text;
  test::TempDir dir;
  std::string path = dir.path("tone.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  platform_beep(1000, 250);

  // The tone and some silence after it, counted from the tone's first sample: the device writes
  // silence until the tone is queued, longer on a busy machine.
  const size_t wanted = 22050 / 4 + 22050 / 10;
  std::vector<int16_t> samples;
  size_t start = 0;
  for (int tries = 0; tries < 500; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    samples = samples_of(test::read_file(path));
    start = 0;
    while (start < samples.size() && samples[start] == 0) ++start;
    if (start < samples.size() && samples.size() - start >= wanted) break;
  }
  ASSERT_LT(start, samples.size()) << "the device wrote no tone";
  ASSERT_GE(samples.size() - start, wanted) << "the device stopped writing";
  size_t end = start;
  while (end < samples.size() && samples[end] != 0) ++end;
  EXPECT_NEAR(static_cast<double>(end - start), 22050 / 4.0, 30.0) << "a quarter second of sound";
  int crossings = 0;
  for (size_t i = start + 1; i < end; ++i) crossings += (samples[i] > 0) != (samples[i - 1] > 0);
  EXPECT_NEAR(crossings / 2.0 / 0.25, 1000.0, 20.0) << "Hz";
}

}  // namespace
}  // namespace bp
