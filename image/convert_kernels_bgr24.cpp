// The vector packers of 24-bit BMP rows. Like convert_kernels.cpp, this file is compiled once per
// instruction set (Highway's foreach_target re-includes it); the part under HWY_ONCE is compiled
// once and holds the entry points, which run the build convert_kernels.cpp chose for the CPU.
#include <cstddef>
#include <cstring>

#include "image/convert_kernels.h"
#include "image/convert_kernels_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/convert_kernels_bgr24.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace bp {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// --- 24-bit BMP rows -----------------------------------------------------------------------------
// What a 24-bit BMP stores of 4-byte pixels (blue, green, red, alpha) and of 5-6-5 ones: blue,
// green, red, exactly 3 bytes a pixel (the writer adds the row's pad bytes).

// The scalar build has none: the writer's own rows (bmp_row_from_32, bmp_row_from_565) are their
// scalar form.
#if HWY_TARGET != HWY_SCALAR
// Steps of `lanes` pixels; each stores a whole vector of 4 * lanes bytes, of which its pixels
// fill the first three quarters and the next step overwrites the rest. Steps that would store
// past the row, and the pixels left over, go through buffers on the stack.
template <size_t kSourceBytes, class Step>
HWY_INLINE void over_bgr24_row(const uint8_t* source, uint8_t* target, int32_t count, size_t lanes,
                               const Step& step) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  size_t x = 0;
  for (; 3 * (x + lanes) + lanes <= 3 * n; x += lanes) step(source + x * kSourceBytes, target + 3 * x);
  HWY_ALIGN uint8_t in[HWY_MAX_BYTES] = {};
  HWY_ALIGN uint8_t out[HWY_MAX_BYTES];
  for (; x < n; x += lanes) {
    const size_t rest = n - x < lanes ? n - x : lanes;
    std::memcpy(in, source + x * kSourceBytes, rest * kSourceBytes);
    step(in, out);
    std::memcpy(target + 3 * x, out, rest * 3);
  }
}

// Blue, green, red of every 32-bit lane moved together: a byte shuffle packs each 16-byte
// block's 4 pixels into its first 12 bytes, a lane permute packs the blocks' 12-byte runs.
class Bgr24Packer {
 public:
  using D32 = hn::ScalableTag<uint32_t>;
  using D8 = hn::Repartition<uint8_t, D32>;

  HWY_INLINE Bgr24Packer() {
    const size_t n = hn::Lanes(d32_);
    HWY_ALIGN int32_t words[HWY_MAX_BYTES / 4];
    for (size_t i = 0; i < n; ++i) words[i] = static_cast<int32_t>(i < n / 4 * 3 ? i / 3 * 4 + i % 3 : i);
    words_ = hn::SetTableIndices(d32_, words);
  }

  // Stores Lanes(D32) pixels' 3 bytes each at `out`, and a quarter vector of filler behind them.
  HWY_INLINE void store(hn::Vec<D32> pixels, uint8_t* out) const {
    alignas(16) static constexpr uint8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15};
    const auto packed = hn::TableLookupBytes(hn::BitCast(d8_, pixels), hn::LoadDup128(d8_, kPack));
    hn::StoreU(hn::BitCast(d8_, hn::TableLookupLanes(hn::BitCast(d32_, packed), words_)), d8_, out);
  }

  size_t lanes() const { return hn::Lanes(d32_); }

 private:
  D32 d32_;
  D8 d8_;
  decltype(hn::SetTableIndices(D32(), static_cast<const int32_t*>(nullptr))) words_;
};

void Bgra32ToBgr24(const uint8_t* source, uint8_t* target, int32_t count) {
  const Bgr24Packer packer;
  const typename Bgr24Packer::D32 d32;
  over_bgr24_row<4>(source, target, count, packer.lanes(), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    packer.store(hn::LoadU(d32, reinterpret_cast<const uint32_t*>(in)), out);
  });
}

// Each 5- or 6-bit channel widened by repeating its top bits below it.
void Rgb565ToBgr24(const uint8_t* source, uint8_t* target, int32_t count) {
  const Bgr24Packer packer;
  const typename Bgr24Packer::D32 d32;
  const hn::Rebind<uint16_t, decltype(d32)> d16;
  over_bgr24_row<2>(source, target, count, packer.lanes(), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    const auto p = hn::PromoteTo(d32, hn::LoadU(d16, reinterpret_cast<const uint16_t*>(in)));
    const auto red = hn::ShiftRight<11>(p);
    const auto green = hn::And(hn::ShiftRight<5>(p), hn::Set(d32, 0x3F));
    const auto blue = hn::And(p, hn::Set(d32, 0x1F));
    const auto red8 = hn::Or(hn::ShiftLeft<3>(red), hn::ShiftRight<2>(red));
    const auto green8 = hn::Or(hn::ShiftLeft<2>(green), hn::ShiftRight<4>(green));
    const auto blue8 = hn::Or(hn::ShiftLeft<3>(blue), hn::ShiftRight<2>(blue));
    packer.store(hn::Or(hn::Or(hn::ShiftLeft<16>(red8), hn::ShiftLeft<8>(green8)), blue8), out);
  });
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace bp
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "image/bmp_rows_scalar.h"
#include "image/convert_kernels_export.h"

namespace bp {

using KernelRow = void (*)(const uint8_t*, uint8_t*, int32_t);

BP_VECTOR_KERNEL_EXPORT(Bgra32ToBgr24, KernelRow);
BP_VECTOR_KERNEL_EXPORT(Rgb565ToBgr24, KernelRow);

void convert_32_to_bgr24(const uint8_t* source, uint8_t* target, int32_t count) {
  if (const KernelRow kernel = kernels_Bgra32ToBgr24[convert_kernel_index()]) return kernel(source, target, count);
  bmp_row_from_32(source, target, count);
}
void convert_565_to_bgr24(const uint8_t* source, uint8_t* target, int32_t count) {
  if (const KernelRow kernel = kernels_Rgb565ToBgr24[convert_kernel_index()]) return kernel(source, target, count);
  bmp_row_from_565(source, target, count);
}

}  // namespace bp
#endif  // HWY_ONCE
