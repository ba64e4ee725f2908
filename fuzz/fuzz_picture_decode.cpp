// Decodes arbitrary bytes without a screen, from memory and from a file of the same bytes, in
// each pixel format, and stops unless both give the same result, words, geometry, pixels and
// palette. Pictures of more than 2^22 pixels are refused by the limit, which keeps every
// allocation far below the fuzzer's.
#include <cstdint>
#include <span>
#include <string>

#include "bildpuffer/bildpuffer.hpp"
#include "decode_agree.h"
#include "fuzz_support.h"

using namespace bp;

namespace {

constexpr DecodeLimits kLimits{int64_t{1} << 22};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::work_folder().file("input");
  if (!fuzz::write_file(input, data, size)) return 0;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  // The check is inside decode_agree; what it decoded is not needed here.
  for (PixelFormat format : fuzz::kDecodeFormats) static_cast<void>(fuzz::decode_agree(bytes, input, format, kLimits));
  return 0;
}
