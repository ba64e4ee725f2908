// Test pictures for the benchmarks: one photo-like scene (smooth gradients, soft blobs, mild
// noise) written as a BMP of every kind the loaders are measured on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class Kind { pal1, pal4, pal8, rle8, rgb555, rgb565, rgb24, rgb32, v5_alpha };

struct KindInfo {
  Kind kind;
  const char* name;  // as the report shows it
  bool stb_decodes;  // stb_image has no run-length decoder
};
const std::vector<KindInfo>& picture_kinds();

struct Size {
  int32_t width, height;
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const std::vector<Size>& picture_sizes();

// The photo-like scene of that size: top row first, red, green, blue, alpha.
const std::vector<uint8_t>& scene_rgba(Size size);

// The file bytes of a BMP of the given kind and size, bottom-up.
std::vector<uint8_t> make_bmp(Kind kind, Size size);

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace bench
