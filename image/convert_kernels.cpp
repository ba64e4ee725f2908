// The vector row converters. This file is compiled once per instruction set (Highway's
// foreach_target re-includes it); the part under HWY_ONCE is compiled once and holds the entry
// points, which pick the best build for the CPU on their first call.
#include "image/convert_kernels.h"

#include <cstddef>
#include <cstring>

#include "image/convert_kernels_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "image/convert_kernels.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

#ifndef BP_CONVERT_KERNELS_ONCE
#define BP_CONVERT_KERNELS_ONCE
namespace bp::kernel {

// What the mask kernels need of a load's tables, for the target widths of one converter.
struct MaskPlan {
  int shift[CHANNEL_COUNT], up[CHANNEL_COUNT], down[CHANNEL_COUNT], repeat[CHANNEL_COUNT];
  uint32_t mask[CHANNEL_COUNT];
};

}  // namespace bp::kernel
#endif

HWY_BEFORE_NAMESPACE();
namespace bp {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using kernel::MaskPlan;

// Pixels lie in host order, which is little-endian (channel_convert.cpp checks).

// Index rows onto 2 and 4 bytes look each pixel up in the finished pixels, one at a time on
// every instruction set: gathers measured slower than these loads. Eight a step, their indices
// read before any store: the loop's own counting cost as much as the look-ups.
template <int TargetBytes>
HWY_INLINE void look_up_indices(const uint8_t* source, uint8_t* target, int32_t count, const uint32_t* pixels) {
  int32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    uint8_t index[8];
    std::memcpy(index, source + x, 8);
    uint8_t* out = target + TargetBytes * x;
    store_pixel<TargetBytes>(out, pixels[index[0]]);
    store_pixel<TargetBytes>(out + TargetBytes, pixels[index[1]]);
    store_pixel<TargetBytes>(out + 2 * TargetBytes, pixels[index[2]]);
    store_pixel<TargetBytes>(out + 3 * TargetBytes, pixels[index[3]]);
    store_pixel<TargetBytes>(out + 4 * TargetBytes, pixels[index[4]]);
    store_pixel<TargetBytes>(out + 5 * TargetBytes, pixels[index[5]]);
    store_pixel<TargetBytes>(out + 6 * TargetBytes, pixels[index[6]]);
    store_pixel<TargetBytes>(out + 7 * TargetBytes, pixels[index[7]]);
  }
  for (; x < count; ++x) store_pixel<TargetBytes>(target + TargetBytes * x, pixels[source[x]]);
}

#if HWY_TARGET == HWY_SCALAR
// CPUs without SSSE3 get the baseline build of the kernels that have no generic converter: the
// same tables, one pixel at a time.
template <int Bits, int TargetBytes>
void Packed(const uint8_t* source, uint8_t* target, int32_t count, const IndexPixels& table) {
  constexpr int32_t kPerByte = 8 / Bits;
  uint32_t pixels[16];  // a copy the target rows cannot alias: it stays out of the loop's loads
  std::memcpy(pixels, table.pixel, sizeof pixels);
  for (int32_t x = 0; x < count; ++x) {
    const int shift = 8 - Bits * (x % kPerByte + 1);
    store_pixel<TargetBytes>(target + x * TargetBytes, pixels[static_cast<unsigned>(source[x / kPerByte] >> shift) & ((1u << Bits) - 1)]);
  }
}

template <int TargetBytes>
void Fill(uint32_t pixel, uint8_t* target, int32_t count) {
  for (int32_t x = 0; x < count; ++x) store_pixel<TargetBytes>(target + TargetBytes * x, pixel);
}

#else
// One step converts `lanes` pixels. Whole steps run on the row itself; the pixels left over go
// through buffers on the stack, so no step reads or writes past the row.
template <size_t kSourceBits, size_t kTargetBytes, class Step>
HWY_INLINE void over_row(const uint8_t* source, uint8_t* target, int32_t count, size_t lanes, const Step& step) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  size_t x = 0;
  for (; x + lanes <= n; x += lanes) step(source + x * kSourceBits / 8, target + x * kTargetBytes);
  if (x == n) return;
  HWY_ALIGN uint8_t in[4 * HWY_MAX_BYTES] = {};
  HWY_ALIGN uint8_t out[4 * HWY_MAX_BYTES];
  const size_t rest = n - x;
  std::memcpy(in, source + x * kSourceBits / 8, (rest * kSourceBits + 7) / 8);
  step(in, out);
  std::memcpy(target + x * kTargetBytes, out, rest * kTargetBytes);
}

// --- index rows -------------------------------------------------------------------------------

void IndexTo8(const uint8_t* source, uint8_t* target, int32_t count, uint8_t keep) {
  const hn::ScalableTag<uint8_t> d8;
  const auto mask = hn::Set(d8, keep);
  over_row<8, 1>(source, target, count, hn::Lanes(d8), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    hn::StoreU(hn::And(hn::LoadU(d8, in), mask), d8, out);
  });
}

// One index a byte for a whole vector of packed pixels (Lanes(d8) of them from Lanes(d8) * Bits
// / 8 bytes): each source byte is widened to a lane that is as wide as its pixels' bytes, and the
// pixels are moved within the lane into the byte order they have on the row.
template <int Bits, class D8>
HWY_INLINE hn::Vec<D8> unpacked_indices(D8 d8, const uint8_t* in) {
  if constexpr (Bits == 4) {
    const hn::Repartition<uint16_t, D8> d16;
    const auto s = hn::PromoteTo(d16, hn::LoadU(hn::Rebind<uint8_t, decltype(d16)>(), in));
    return hn::BitCast(d8, hn::Or(hn::ShiftRight<4>(s), hn::ShiftLeft<8>(hn::And(s, hn::Set(d16, 0x0F)))));
  } else if constexpr (Bits == 2) {
    const hn::Repartition<uint32_t, D8> d32;
    const auto s = hn::PromoteTo(d32, hn::LoadU(hn::Rebind<uint8_t, decltype(d32)>(), in));
    const auto m = hn::Set(d32, 3);
    const auto low = hn::Or(hn::ShiftRight<6>(s), hn::ShiftLeft<8>(hn::And(hn::ShiftRight<4>(s), m)));
    const auto high = hn::Or(hn::ShiftLeft<16>(hn::And(hn::ShiftRight<2>(s), m)), hn::ShiftLeft<24>(hn::And(s, m)));
    return hn::BitCast(d8, hn::Or(low, high));
  } else {
    // One byte a 64-bit lane, copied to all eight bytes of it, then one bit kept per byte.
    const hn::Repartition<uint64_t, D8> d64;
    const hn::Rebind<uint32_t, decltype(d64)> d32;
    const auto s = hn::PromoteTo(d64, hn::PromoteTo(d32, hn::LoadU(hn::Rebind<uint8_t, decltype(d64)>(), in)));
    alignas(16) static constexpr uint8_t kSpread[16] = {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8};
    alignas(16) static constexpr uint8_t kBit[16] = {0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1,
                                                     0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1};
    const auto spread = hn::TableLookupBytes(hn::BitCast(d8, s), hn::LoadDup128(d8, kSpread));
    return hn::Min(hn::And(spread, hn::LoadDup128(d8, kBit)), hn::Set(d8, 1));
  }
}

// Packed rows of at most 16 colours: the indices look their pixel's bytes up in the first 16
// bytes of each plane.
template <int Bits, int TargetBytes>
void Packed(const uint8_t* source, uint8_t* target, int32_t count, const IndexPixels& table) {
  const hn::ScalableTag<uint8_t> d8;
  const auto p0 = hn::LoadDup128(d8, table.plane[0]);
  const auto p1 = hn::LoadDup128(d8, table.plane[1]);
  const auto p2 = hn::LoadDup128(d8, table.plane[2]);
  const auto p3 = hn::LoadDup128(d8, table.plane[3]);
  over_row<Bits, TargetBytes>(source, target, count, hn::Lanes(d8), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    const auto i = unpacked_indices<Bits>(d8, in);
    if constexpr (TargetBytes == 1) {
      hn::StoreU(hn::TableLookupBytes(p0, i), d8, out);
    } else if constexpr (TargetBytes == 2) {
      hn::StoreInterleaved2(hn::TableLookupBytes(p0, i), hn::TableLookupBytes(p1, i), d8, out);
    } else {
      hn::StoreInterleaved4(hn::TableLookupBytes(p0, i), hn::TableLookupBytes(p1, i), hn::TableLookupBytes(p2, i),
                            hn::TableLookupBytes(p3, i), d8, out);
    }
  });
}

// --- channels through masks ---------------------------------------------------------------------

template <class V>
HWY_INLINE V scaled_channel(V pixel, const MaskPlan& plan, int c) {
  const hn::DFromV<V> d;
  const V v = hn::And(hn::ShiftRightSame(pixel, plan.shift[c]), hn::Set(d, plan.mask[c]));
  const V high = hn::ShiftRightSame(hn::ShiftLeftSame(v, plan.up[c]), plan.down[c]);
  return hn::Or(high, hn::ShiftRightSame(high, plan.repeat[c]));
}

// 16- or 32-bit pixels in 32-bit lanes; FileAlpha: the alpha channel comes through its mask.
template <int SourceBytes, int TargetBytes, bool FileAlpha>
void Masked(const uint8_t* source, uint8_t* target, int32_t count, const MaskPlan& plan) {
  const hn::ScalableTag<uint32_t> d32;
  const hn::RebindToSigned<decltype(d32)> di32;
  const hn::Rebind<uint16_t, decltype(d32)> d16;
  over_row<SourceBytes * 8, TargetBytes>(source, target, count, hn::Lanes(d32), [&](const uint8_t* in,
                                                                                   uint8_t* out) HWY_ATTR {
    hn::Vec<decltype(d32)> p;
    if constexpr (SourceBytes == 2) {
      p = hn::PromoteTo(d32, hn::LoadU(d16, reinterpret_cast<const uint16_t*>(in)));
    } else {
      p = hn::LoadU(d32, reinterpret_cast<const uint32_t*>(in));
    }
    const auto red = scaled_channel(p, plan, CHANNEL_RED);
    const auto green = scaled_channel(p, plan, CHANNEL_GREEN);
    const auto blue = scaled_channel(p, plan, CHANNEL_BLUE);
    if constexpr (TargetBytes == 2) {
      const auto pixel = hn::Or(hn::Or(hn::ShiftLeft<11>(red), hn::ShiftLeft<5>(green)), blue);
      hn::StoreU(hn::DemoteTo(d16, hn::BitCast(di32, pixel)), d16, reinterpret_cast<uint16_t*>(out));
    } else {
      const auto alpha = FileAlpha ? hn::ShiftLeft<24>(scaled_channel(p, plan, CHANNEL_ALPHA))
                                   : hn::Set(d32, 0xFF000000u);
      const auto rgb = hn::Or(hn::Or(hn::ShiftLeft<16>(red), hn::ShiftLeft<8>(green)), blue);
      hn::StoreU(hn::Or(alpha, rgb), d32, reinterpret_cast<uint32_t*>(out));
    }
  });
}

// Pixels of one colour; the vector holds the pixel in every lane of its size.
template <int TargetBytes>
void Fill(uint32_t pixel, uint8_t* target, int32_t count) {
  const hn::ScalableTag<uint8_t> d8;
  const hn::Repartition<uint32_t, decltype(d8)> d32;
  const uint32_t lane = TargetBytes == 1 ? pixel * 0x01010101u : TargetBytes == 2 ? pixel * 0x00010001u : pixel;
  const auto colour = hn::BitCast(d8, hn::Set(d32, lane));
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0, lanes = hn::Lanes(d8) / TargetBytes;
  size_t x = 0;
  for (; x + lanes <= n; x += lanes) hn::StoreU(colour, d8, target + x * TargetBytes);
  if (x == n) return;
  HWY_ALIGN uint8_t out[HWY_MAX_BYTES];
  hn::StoreU(colour, d8, out);
  std::memcpy(target + x * TargetBytes, out, (n - x) * TargetBytes);
}

// --- whole-byte channels ----------------------------------------------------------------------

// `order` names, for each byte of a 16-byte group of target pixels, the source byte it takes
// (0x80: none, the byte becomes 0).
void Bytes32(const uint8_t* source, uint8_t* target, int32_t count, const uint8_t* order) {
  const hn::ScalableTag<uint8_t> d8;
  const auto from = hn::LoadDup128(d8, order);
  over_row<32, 4>(source, target, count, hn::Lanes(d8) / 4, [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    hn::StoreU(hn::TableLookupBytesOr0(hn::LoadU(d8, in), from), d8, out);
  });
}

void Bgr24To32(const uint8_t* source, uint8_t* target, int32_t count) {
  const hn::ScalableTag<uint8_t> d8;
  const auto opaque = hn::Set(d8, 0xFF);
  over_row<24, 4>(source, target, count, hn::Lanes(d8), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    hn::Vec<decltype(d8)> blue, green, red;
    hn::LoadInterleaved3(d8, in, blue, green, red);
    hn::StoreInterleaved4(blue, green, red, opaque, d8, out);
  });
}

// 5-6-5 built a byte at a time: the high byte is red's top 5 bits and green's top 3, the low
// byte green's next 3 bits and blue's top 5.
void Bgr24To16(const uint8_t* source, uint8_t* target, int32_t count) {
  const hn::ScalableTag<uint8_t> d8;
  over_row<24, 2>(source, target, count, hn::Lanes(d8), [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
    hn::Vec<decltype(d8)> blue, green, red;
    hn::LoadInterleaved3(d8, in, blue, green, red);
    const auto low = hn::Or(hn::And(hn::ShiftLeft<3>(green), hn::Set(d8, 0xE0)), hn::ShiftRight<3>(blue));
    const auto high = hn::Or(hn::And(red, hn::Set(d8, 0xF8)), hn::ShiftRight<5>(green));
    hn::StoreInterleaved2(low, high, d8, out);
  });
}

void Masked16To16(const uint8_t* s, uint8_t* t, int32_t n, const MaskPlan& p) { Masked<2, 2, false>(s, t, n, p); }
void Masked16To32(const uint8_t* s, uint8_t* t, int32_t n, const MaskPlan& p) { Masked<2, 4, false>(s, t, n, p); }
void Masked32To16(const uint8_t* s, uint8_t* t, int32_t n, const MaskPlan& p) { Masked<4, 2, true>(s, t, n, p); }
void Masked32To32(const uint8_t* s, uint8_t* t, int32_t n, const MaskPlan& p) { Masked<4, 4, true>(s, t, n, p); }

#endif  // HWY_TARGET == HWY_SCALAR

#if HWY_TARGET == HWY_AVX3_DL
// With byte permutes, plane k of the finished pixels (256 bytes, four vectors) answers 64 indices
// at once: one two-table permute for indices below 128, one for the rest, the index's top bit
// picks. Highway has no 256-entry byte look-up, so the permutes are its registers' own.
template <int TargetBytes>
class PlaneLookUp {
 public:
  using D8 = hn::ScalableTag<uint8_t>;
  using V8 = hn::Vec<D8>;

  HWY_INLINE explicit PlaneLookUp(const IndexPixels& table) {
    for (int k = 0; k < TargetBytes; ++k) {
      for (int q = 0; q < 4; ++q) quarter_[k][q] = hn::LoadU(d8_, table.plane[k] + 64 * q).raw;
    }
  }

  HWY_INLINE void step(const uint8_t* in, uint8_t* out) const {
    const __m512i i = hn::LoadU(d8_, in).raw;
    const __mmask64 high = _mm512_movepi8_mask(i);
    if constexpr (TargetBytes == 2) {
      hn::StoreInterleaved2(plane(0, i, high), plane(1, i, high), d8_, out);
    } else {
      hn::StoreInterleaved4(plane(0, i, high), plane(1, i, high), plane(2, i, high), plane(3, i, high), d8_, out);
    }
  }

 private:
  HWY_INLINE V8 plane(int k, __m512i i, __mmask64 high) const {
    const __m512i low_half = _mm512_permutex2var_epi8(quarter_[k][0], i, quarter_[k][1]);
    const __m512i high_half = _mm512_permutex2var_epi8(quarter_[k][2], i, quarter_[k][3]);
    return V8{_mm512_mask_blend_epi8(high, low_half, high_half)};
  }

  D8 d8_;
  __m512i quarter_[TargetBytes][4];
};
#endif

// Short rows (run-length spans) cost less one pixel at a time than the permutes' set-up.
template <int TargetBytes>
HWY_INLINE void look_up_row(const uint8_t* source, uint8_t* target, int32_t count, const IndexPixels& table) {
#if HWY_TARGET == HWY_AVX3_DL
  if (count >= 64) {
    const PlaneLookUp<TargetBytes> look_up(table);
    over_row<8, TargetBytes>(source, target, count, 64, [&](const uint8_t* in, uint8_t* out) HWY_ATTR {
      look_up.step(in, out);
    });
    return;
  }
#endif
  look_up_indices<TargetBytes>(source, target, count, table.pixel);
}

void IndexTo16(const uint8_t* source, uint8_t* target, int32_t count, const IndexPixels& table) {
  look_up_row<2>(source, target, count, table);
}

void IndexTo32(const uint8_t* source, uint8_t* target, int32_t count, const IndexPixels& table) {
  look_up_row<4>(source, target, count, table);
}

void Packed1To8(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<1, 1>(s, t, n, p); }
void Packed1To16(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<1, 2>(s, t, n, p); }
void Packed1To32(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<1, 4>(s, t, n, p); }
void Packed2To8(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<2, 1>(s, t, n, p); }
void Packed2To16(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<2, 2>(s, t, n, p); }
void Packed2To32(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<2, 4>(s, t, n, p); }
void Packed4To8(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<4, 1>(s, t, n, p); }
void Packed4To16(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<4, 2>(s, t, n, p); }
void Packed4To32(const uint8_t* s, uint8_t* t, int32_t n, const IndexPixels& p) { Packed<4, 4>(s, t, n, p); }

void Fill8(uint32_t pixel, uint8_t* target, int32_t count) { Fill<1>(pixel, target, count); }
void Fill16(uint32_t pixel, uint8_t* target, int32_t count) { Fill<2>(pixel, target, count); }
void Fill32(uint32_t pixel, uint8_t* target, int32_t count) { Fill<4>(pixel, target, count); }

int64_t Target() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace bp
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "image/convert_kernels_export.h"
#include "platform/cpu_features.h"

namespace bp {
namespace {

// The instruction sets this CPU runs, as Highway target bits. The library asks the CPU itself and
// uses Highway's headers alone: Highway's shared library times its clock when it is loaded,
// which would cost every process that links ours several milliseconds of CPU at start.
int64_t cpu_targets() {
  int64_t targets = HWY_STATIC_TARGET;
#if HWY_ARCH_X86
  const CpuVectorSupport cpu = cpu_vector_support();
  if (cpu.ssse3) targets |= HWY_SSSE3;
  if (cpu.sse4) targets |= HWY_SSE4;
  if (cpu.avx2) targets |= HWY_AVX2;
  if (cpu.avx512) targets |= HWY_AVX3;
  if (cpu.avx512_dl) targets |= HWY_AVX3_DL;
#endif
  return targets;
}

// The build every kernel runs, chosen on first use (tests may pin another).
hwy::ChosenTarget& chosen() {
  static hwy::ChosenTarget* const target = [] {
    static hwy::ChosenTarget made;
    made.Update(cpu_targets());
    return &made;
  }();
  return *target;
}

}  // namespace

#define BP_KERNEL(NAME) (*kernels_##NAME[chosen().GetIndex()])

using KernelRow = void (*)(const uint8_t*, uint8_t*, int32_t);
using KernelIndexTo8 = void (*)(const uint8_t*, uint8_t*, int32_t, uint8_t);
using KernelMasked = void (*)(const uint8_t*, uint8_t*, int32_t, const kernel::MaskPlan&);
using KernelBytes32 = void (*)(const uint8_t*, uint8_t*, int32_t, const uint8_t*);

BP_VECTOR_KERNEL_EXPORT(IndexTo8, KernelIndexTo8);
BP_KERNEL_EXPORT(IndexTo16);
BP_KERNEL_EXPORT(IndexTo32);
BP_KERNEL_EXPORT(Packed1To8);
BP_KERNEL_EXPORT(Packed1To16);
BP_KERNEL_EXPORT(Packed1To32);
BP_KERNEL_EXPORT(Packed2To8);
BP_KERNEL_EXPORT(Packed2To16);
BP_KERNEL_EXPORT(Packed2To32);
BP_KERNEL_EXPORT(Packed4To8);
BP_KERNEL_EXPORT(Packed4To16);
BP_KERNEL_EXPORT(Packed4To32);
BP_VECTOR_KERNEL_EXPORT(Masked16To16, KernelMasked);
BP_VECTOR_KERNEL_EXPORT(Masked16To32, KernelMasked);
BP_VECTOR_KERNEL_EXPORT(Masked32To16, KernelMasked);
BP_VECTOR_KERNEL_EXPORT(Masked32To32, KernelMasked);
BP_VECTOR_KERNEL_EXPORT(Bytes32, KernelBytes32);
BP_VECTOR_KERNEL_EXPORT(Bgr24To32, KernelRow);
BP_VECTOR_KERNEL_EXPORT(Bgr24To16, KernelRow);
BP_KERNEL_EXPORT(Fill8);
BP_KERNEL_EXPORT(Fill16);
BP_KERNEL_EXPORT(Fill32);
BP_KERNEL_EXPORT(Target);

namespace {

using kernel::MaskPlan;

MaskPlan plan_of(const ChannelTables& tables, int32_t target_bytes) {
  const ScaleWidth widths[CHANNEL_COUNT] = {
      target_bytes == 2 ? SCALE_TO_5 : SCALE_TO_8, target_bytes == 2 ? SCALE_TO_6 : SCALE_TO_8,
      target_bytes == 2 ? SCALE_TO_5 : SCALE_TO_8, SCALE_TO_8};
  MaskPlan plan{};
  for (int c = 0; c < CHANNEL_COUNT; ++c) {
    const ChannelScale s = tables.scale[widths[c]][c];
    plan.shift[c] = static_cast<int>(tables.channel_shift[c]);
    plan.mask[c] = tables.channel_mask[c];
    plan.up[c] = s.up;
    plan.down[c] = s.down;
    plan.repeat[c] = s.repeat;
  }
  return plan;
}

}  // namespace

void convert_index_kernel_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  BP_KERNEL(IndexTo8)(source, target, count, tables.palette.index_mask);
}
void convert_index_kernel_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  BP_KERNEL(IndexTo16)(source, target, count, tables.index_pixels);
}
void convert_index_kernel_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  BP_KERNEL(IndexTo32)(source, target, count, tables.index_pixels);
}

#define BP_PACKED_ENTRY(name, kernel)                                                                \
  void name(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) { \
    BP_KERNEL(kernel)(source, target, count, tables.index_pixels);                                \
  }
BP_PACKED_ENTRY(convert_packed1_to_8, Packed1To8)
BP_PACKED_ENTRY(convert_packed1_to_16, Packed1To16)
BP_PACKED_ENTRY(convert_packed1_to_32, Packed1To32)
BP_PACKED_ENTRY(convert_packed2_to_8, Packed2To8)
BP_PACKED_ENTRY(convert_packed2_to_16, Packed2To16)
BP_PACKED_ENTRY(convert_packed2_to_32, Packed2To32)
BP_PACKED_ENTRY(convert_packed4_to_8, Packed4To8)
BP_PACKED_ENTRY(convert_packed4_to_16, Packed4To16)
BP_PACKED_ENTRY(convert_packed4_to_32, Packed4To32)
#undef BP_PACKED_ENTRY

#define BP_MASKED_ENTRY(name, kernel, bytes)                                                         \
  void name(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) { \
    BP_KERNEL(kernel)(source, target, count, plan_of(tables, bytes));                   \
  }
BP_MASKED_ENTRY(convert_16_kernel_16, Masked16To16, 2)
BP_MASKED_ENTRY(convert_16_kernel_32, Masked16To32, 4)
BP_MASKED_ENTRY(convert_32_kernel_16, Masked32To16, 2)
BP_MASKED_ENTRY(convert_32_kernel_32, Masked32To32, 4)
#undef BP_MASKED_ENTRY

void convert_32_bytes_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables) {
  // Target bytes blue, green, red, alpha of each pixel, from the byte each channel's mask names.
  const int channels[4] = {CHANNEL_BLUE, CHANNEL_GREEN, CHANNEL_RED, CHANNEL_ALPHA};
  alignas(16) uint8_t order[16];
  for (int pixel = 0; pixel < 4; ++pixel) {
    for (int b = 0; b < 4; ++b) {
      const int c = channels[b];
      order[pixel * 4 + b] = tables.channel_mask[c] == 0
                                 ? 0x80
                                 : static_cast<uint8_t>(pixel * 4 + static_cast<int>(tables.channel_shift[c] / 8));
    }
  }
  BP_KERNEL(Bytes32)(source, target, count, order);
}

void convert_24_bgr_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables&) {
  BP_KERNEL(Bgr24To16)(source, target, count);
}
void convert_24_bgr_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables&) {
  BP_KERNEL(Bgr24To32)(source, target, count);
}

void row_fill_index(uint8_t index, uint8_t* target, int32_t count, const IndexPixels& pixels) {
  const uint32_t pixel = pixels.pixel[index];
  if (pixels.target_bytes == 1) BP_KERNEL(Fill8)(pixel, target, count);
  if (pixels.target_bytes == 2) BP_KERNEL(Fill16)(pixel, target, count);
  if (pixels.target_bytes == 4) BP_KERNEL(Fill32)(pixel, target, count);
}

void convert_copy_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables&) {
  if (count > 0) std::memcpy(target, source, static_cast<size_t>(count) * 2);
}
void convert_copy_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables&) {
  if (count > 0) std::memcpy(target, source, static_cast<size_t>(count) * 4);
}

bool convert_kernels_vector() { return kernels_IndexTo8[chosen().GetIndex()] != nullptr; }

std::vector<int64_t> convert_kernel_targets() {
  std::vector<int64_t> list;
  const int64_t built = (cpu_targets() | HWY_STATIC_TARGET) & HWY_TARGETS;
  for (int bit = 0; bit < 63; ++bit) {  // Highway numbers better instruction sets lower
    if (built & (int64_t{1} << bit)) list.push_back(int64_t{1} << bit);
  }
  return list;
}
size_t convert_kernel_index() { return chosen().GetIndex(); }

void convert_kernel_pin_target(int64_t target) { chosen().Update(target != 0 ? target : cpu_targets()); }
int64_t convert_kernel_target() { return BP_KERNEL(Target)(); }

}  // namespace bp
#endif  // HWY_ONCE
