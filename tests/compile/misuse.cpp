// Uses of the C++ layer that must not compile quietly. Built once per case with -Werror: the
// case `sound` must build, every other case must be refused, so a lost [[nodiscard]] or a
// revived depth overload shows as a failing test.
#include <cstdint>
#include <vector>

#include "bildpuffer/bildpuffer.hpp"

int use(const std::vector<uint8_t>& bytes) {
#if defined(CASE_sound)
  bp::Decoded d = bp::decode("picture.png");
  bp::Decoded m = bp::decode(bytes);
  bp::Image image = bp::Image::create(8, 8, bp::PixelFormat::bgra8888);
  return d.result.error() + m.result.error() + (image ? 1 : 0);
#elif defined(CASE_dropped_decode)
  bp::decode("picture.png");
#elif defined(CASE_dropped_decode_bytes)
  bp::decode(bytes);
#elif defined(CASE_dropped_save)
  bp::save(bp::Image(), "picture.png");
#elif defined(CASE_dropped_load)
  bp::Image image;
  image.load("picture.bsv");
#elif defined(CASE_dropped_create)
  bp::Image::create(8, 8, bp::PixelFormat::bgra8888);
#elif defined(CASE_depth_in_bits)
  bp::Image image = bp::Image::create(8, 8, 32);
  return image ? 1 : 0;
#endif
  return static_cast<int>(bytes.size());
}
