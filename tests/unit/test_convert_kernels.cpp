// The row functions of load plans (vector kernels where the instruction set has them) against the
// generic converters they stand in for, byte for byte, on every instruction set this CPU runs:
// every 16-bit value, every index and packed byte, every byte value of a whole-byte channel, and
// rows of every length from 0 to 64 and a few longer ones at odd source and target addresses; the
// BMP row kernels likewise against the writer's own rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <hwy/targets.h>

#include "core/runtime_error.h"
#include "image/bmp_rows_scalar.h"
#include "image/channel_convert.h"
#include "image/convert_kernels.h"
#include "image/convert_plan.h"

namespace bp {
namespace {

using Convert = std::function<void(const uint8_t*, uint8_t*, int32_t, const ChannelTables&)>;

// A kernel, what it must match, and the tables and source pixels it is tried on.
struct KernelCase {
  std::string name;
  Convert kernel, reference;
  ChannelTables tables;
  int source_bits, target_bytes;
  std::vector<uint8_t> every_value;  // a row holding every source value that matters
};

size_t source_size(int bits, int32_t count) { return (static_cast<size_t>(count) * static_cast<size_t>(bits) + 7) / 8; }

// Converts `count` pixels of `source` with both routines, the source `source_shift` bytes and the
// target `target_shift` bytes past an aligned address, and compares the whole target buffers: the
// row and the guard bytes around it.
void expect_same_row(const KernelCase& c, const uint8_t* source, int32_t count, size_t source_shift,
                     size_t target_shift) {
  const size_t bytes = source_size(c.source_bits, count);
  // Exactly as long as the row, so that AddressSanitizer sees any read past it.
  std::vector<uint8_t> in(source_shift + bytes);
  if (bytes) std::memcpy(in.data() + source_shift, source, bytes);
  const size_t out_size = target_shift + static_cast<size_t>(count) * static_cast<size_t>(c.target_bytes) + 8;
  std::vector<uint8_t> want(out_size, 0xA5), got(out_size, 0xA5);
  c.reference(in.data() + source_shift, want.data() + target_shift, count, c.tables);
  c.kernel(in.data() + source_shift, got.data() + target_shift, count, c.tables);
  ASSERT_EQ(got, want) << c.name << ": " << count << " pixels, source +" << source_shift << ", target +"
                       << target_shift;
}

void expect_kernel_matches(const KernelCase& c, std::mt19937& random) {
  const auto pixels = static_cast<int32_t>(c.every_value.size() * 8 / static_cast<size_t>(c.source_bits));
  expect_same_row(c, c.every_value.data(), pixels, 0, 0);
  // Every length up to a 512-bit vector of bytes, and longer ones with whole steps and a rest.
  std::vector<int32_t> counts;
  for (int32_t count = 0; count <= 64; ++count) counts.push_back(count);
  for (int32_t count : {65, 127, 128, 200}) counts.push_back(count);
  std::vector<uint8_t> row(source_size(c.source_bits, counts.back()));
  for (int32_t count : counts) {
    for (size_t shift = 0; shift < 4; ++shift) {
      for (uint8_t& b : row) b = static_cast<uint8_t>(random());
      expect_same_row(c, row.data(), count, shift, (shift * 3) % 4);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The index row of a packed one, as the reader unpacked it before the packed kernels.
template <int Bits>
void unpack(const uint8_t* packed, uint8_t* indices, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    const int shift = 8 - Bits * (x % (8 / Bits) + 1);
    indices[x] = static_cast<uint8_t>((packed[x * Bits / 8] >> shift) & ((1 << Bits) - 1));
  }
}

template <int Bits>
Convert unpack_then(RowConverter generic) {
  return [generic](const uint8_t* packed, uint8_t* target, int32_t count, const ChannelTables& t) {
    std::vector<uint8_t> indices(static_cast<size_t>(count) + 1);
    unpack<Bits>(packed, indices.data(), count);
    generic(indices.data(), target, count, t);
  };
}

std::vector<uint8_t> byte_ramp(size_t repeat) {
  std::vector<uint8_t> row;
  for (int v = 0; v < 256; ++v) row.insert(row.end(), repeat, static_cast<uint8_t>(v));
  return row;
}

std::vector<uint8_t> every_16_bit_value() {
  std::vector<uint8_t> row;
  for (uint32_t v = 0; v < 65536; ++v) row.insert(row.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return row;
}

// Every byte value in every byte of the pixel, and the pixels made of all-equal bytes.
std::vector<uint8_t> every_byte_value(int bytes) {
  std::vector<uint8_t> row = byte_ramp(static_cast<size_t>(bytes));
  for (int b = 0; b < bytes; ++b) {
    for (int v = 0; v < 256; ++v) {
      for (int k = 0; k < bytes; ++k) row.push_back(k == b ? static_cast<uint8_t>(v) : static_cast<uint8_t>(k * 85));
    }
  }
  return row;
}

const uint32_t kMasks16[][4] = {
    {0x7C00, 0x3E0, 0x1F, 0},      {0xF800, 0x7E0, 0x1F, 0},    {0xF00, 0xF0, 0xF, 0xF000},
    {0x0F0F, 0x30, 0xFF0000, 0},   {0x8000, 0x7FFF, 0, 1},
};
const uint32_t kMasks24[][4] = {
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF, 0xFF00, 0xFF0000, 0}, {0x7C00, 0x3E0, 0x1F, 0},
};
const uint32_t kMasks32[][4] = {
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {0xFF0000, 0xFF00, 0xFF, 0},         {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, {0x0F0F, 0, 0xFF0000, 0x8000},
    {0xFFFFFFFF, 1, 0x80000000, 0x7FFF0000},
};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

std::string masks_name(const uint32_t (&m)[4]) {
  return hex(m[0]) + "/" + hex(m[1]) + "/" + hex(m[2]) + "/" + hex(m[3]);
}

const uint32_t kNoMasks[4] = {};

// The row function of a load's plan, on the plan's tables, against its reference.
KernelCase plan_case(std::string name, const ConvertPlan& plan, Convert reference, int source_bits, int target_bytes,
                     std::vector<uint8_t> every_value) {
  return {std::move(name), plan.row, std::move(reference), plan.tables, source_bits, target_bytes,
          std::move(every_value)};
}

// Every plan a load can be given, made under the pinned instruction set, with its reference.
std::vector<KernelCase> kernel_cases(const IndexPalette& palette) {
  std::vector<KernelCase> cases;
  const RowConverter index_generic[3] = {convert_index_to_8, convert_index_to_16, convert_index_to_32};
  const int sizes[3] = {1, 2, 4};
  for (int s = 0; s < 3; ++s) {
    const RowConverter generic = index_generic[s];
    const int32_t bytes = sizes[s];
    const std::string onto = " onto " + std::to_string(bytes) + " bytes";
    cases.push_back(plan_case("8-bit indices" + onto, convert_plan_make({8}, bytes, kNoMasks, palette), generic, 8,
                              bytes, byte_ramp(1)));
    cases.push_back(plan_case("1-bit packed" + onto, convert_plan_make({1, true}, bytes, kNoMasks, palette),
                              unpack_then<1>(generic), 1, bytes, byte_ramp(1)));
    cases.push_back(plan_case("2-bit packed" + onto, convert_plan_make({2, true}, bytes, kNoMasks, palette),
                              unpack_then<2>(generic), 2, bytes, byte_ramp(1)));
    cases.push_back(plan_case("4-bit packed" + onto, convert_plan_make({4, true}, bytes, kNoMasks, palette),
                              unpack_then<4>(generic), 4, bytes, byte_ramp(1)));
  }
  struct Source {
    int bits;
    const uint32_t (*masks)[4];
    size_t mask_count;
    RowConverter to16, to32;
    std::vector<uint8_t> every_value;
  };
  const Source sources[] = {
      {16, kMasks16, std::size(kMasks16), convert_16_to_16, convert_16_to_32, every_16_bit_value()},
      {24, kMasks24, std::size(kMasks24), convert_24_to_16, convert_24_to_32, every_byte_value(3)},
      {32, kMasks32, std::size(kMasks32), convert_32_to_16, convert_32_to_32, every_byte_value(4)},
  };
  for (const Source& source : sources) {
    for (size_t m = 0; m < source.mask_count; ++m) {
      const uint32_t(&masks)[4] = source.masks[m];
      const auto bits = static_cast<uint32_t>(source.bits);
      const std::string name = std::to_string(source.bits) + "-bit " + masks_name(masks);
      cases.push_back(plan_case(name + " onto 2 bytes", convert_plan_make({bits}, 2, masks), source.to16, source.bits,
                                2, source.every_value));
      cases.push_back(plan_case(name + " onto 4 bytes", convert_plan_make({bits}, 4, masks), source.to32, source.bits,
                                4, source.every_value));
    }
  }
  return cases;
}

// Pins the kernels to one instruction set for a scope.
class PinnedTarget {
 public:
  explicit PinnedTarget(int64_t target) { convert_kernel_pin_target(target); }
  ~PinnedTarget() { convert_kernel_pin_target(0); }
};

TEST(ConvertKernels, EveryPlanWritesTheGenericConvertersBytesOnEveryInstructionSet) {
  std::mt19937 random(5);
  uint32_t entries[256];
  // Bits above 0x00FFFFFF too: a short file's palette has them.
  for (uint32_t& e : entries) e = static_cast<uint32_t>(random());
  const std::vector<int64_t> targets = convert_kernel_targets();
  ASSERT_FALSE(targets.empty());
  for (int64_t target : targets) {
    PinnedTarget pinned(target);
    ASSERT_EQ(convert_kernel_target(), target);
    for (uint8_t index_mask : std::initializer_list<uint8_t>{0xFF, 0x0F}) {  // screens of 8 or 32 bits, and of 4 bits
      for (const KernelCase& c : kernel_cases({entries, index_mask})) {
        SCOPED_TRACE(std::string("instruction set ") + hwy::TargetName(target));
        expect_kernel_matches(c, random);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// The kernels that build 24-bit BMP rows, against the writer's own rows; they need no tables.
std::vector<KernelCase> save_kernel_cases() {
  using Row = void (*)(const uint8_t*, uint8_t*, int32_t);
  const auto adapt = [](Row row) {
    return [row](const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables&) {
      row(source, target, count);
    };
  };
  const ChannelTables none = analyse_masks(0, 0, 0, 0);
  return {
      {"4-byte pixels onto BMP rows", adapt(convert_32_to_bgr24), adapt(bmp_row_from_32), none, 32, 3,
       every_byte_value(4)},
      {"5-6-5 pixels onto BMP rows", adapt(convert_565_to_bgr24), adapt(bmp_row_from_565), none, 16, 3,
       every_16_bit_value()},
  };
}

TEST(ConvertKernels, SaveKernelsWriteTheWritersRowBytesOnEveryInstructionSet) {
  std::mt19937 random(7);
  for (int64_t target : convert_kernel_targets()) {
    PinnedTarget pinned(target);
    SCOPED_TRACE(std::string("instruction set ") + hwy::TargetName(target));
    for (const KernelCase& c : save_kernel_cases()) {
      expect_kernel_matches(c, random);
      if (HasFatalFailure()) return;
    }
  }
}

// A run of `count` equal indices, filled from the plan's finished pixels and converted.
void expect_fill_matches(const ConvertPlan& plan, uint8_t index, int32_t count, int32_t bytes, size_t shift) {
  const RowConverter generic = bytes == 1 ? convert_index_to_8 : bytes == 2 ? convert_index_to_16 : convert_index_to_32;
  const std::vector<uint8_t> run(static_cast<size_t>(count), index);
  const size_t out_size = shift + static_cast<size_t>(count) * static_cast<size_t>(bytes) + 8;
  std::vector<uint8_t> want(out_size, 0x5A), got(out_size, 0x5A);
  generic(run.data(), want.data() + shift, count, plan.tables);
  row_fill_index(index, got.data() + shift, count, plan.tables.index_pixels);
  ASSERT_EQ(got, want) << "index " << int{index} << ", " << count << " pixels of " << bytes << " bytes, +" << shift;
}

TEST(ConvertKernels, FilledRunsAreWhatTheIndexConverterWritesOnEveryInstructionSet) {
  std::mt19937 random(9);
  uint32_t entries[256];
  for (uint32_t& e : entries) e = static_cast<uint32_t>(random());
  for (int64_t target : convert_kernel_targets()) {
    PinnedTarget pinned(target);
    SCOPED_TRACE(std::string("instruction set ") + hwy::TargetName(target));
    for (int32_t bytes : {1, 2, 4}) {
      const ConvertPlan plan = convert_plan_make({8}, bytes, kNoMasks, {entries, 0x0F});
      for (int index = 0; index < 256; ++index) expect_fill_matches(plan, static_cast<uint8_t>(index), 70, bytes, 1);
      for (int32_t count = 0; count <= 64; ++count) {
        for (size_t shift = 0; shift < 4; ++shift) {
          expect_fill_matches(plan, static_cast<uint8_t>(random()), count, bytes, shift);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(ConvertPlan, IndexPlansTakeThePaletteDeliveredBeforeThem) {
  // A load delivers the file's palette into the palette its plan reads, then makes the plan.
  uint32_t entries[256] = {};
  entries[7] = 0x001080FF;
  const ConvertPlan packed = convert_plan_make({4, true}, 4, kNoMasks, {entries, 0xFF});
  const ConvertPlan indices = convert_plan_make({8}, 2, kNoMasks, {entries, 0xFF});
  const uint8_t packed_row = 0x77, index = 7;
  uint8_t out32[8], out16[2];
  packed.convert(&packed_row, out32, 2);
  indices.convert(&index, out16, 1);
  const uint8_t want32[8] = {0x10, 0x80, 0xFF, 0xFF, 0x10, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(out32, want32, 8), 0);
  EXPECT_EQ(out16[0] | out16[1] << 8, 0xFC02);
  EXPECT_EQ(indices.index_pixels()[7], 0xFC02u);
  EXPECT_EQ(convert_plan_make({16}, 2, {0xF800, 0x7E0, 0x1F, 0}).index_pixels(), nullptr);
}

TEST(ConvertPlan, CommonLayoutsGetTheirKernelOnEveryInstructionSet) {
  struct Choice {
    PixelSource source;
    int32_t bytes;
    uint32_t masks[4];
    RowConverter kernel;
    bool vector_only;  // the scalar build takes the generic converter instead
    bool direct;
  };
  const Choice choices[] = {
      {{8}, 1, {0, 0, 0, 0}, convert_index_kernel_8, true, false},
      {{8}, 2, {0, 0, 0, 0}, convert_index_kernel_16, false, false},
      {{4}, 4, {0, 0, 0, 0}, convert_index_kernel_32, false, false},
      {{1, true}, 1, {0, 0, 0, 0}, convert_packed1_to_8, false, false},
      {{2, true}, 2, {0, 0, 0, 0}, convert_packed2_to_16, false, false},
      {{4, true}, 4, {0, 0, 0, 0}, convert_packed4_to_32, false, false},
      {{16}, 2, {0xF800, 0x7E0, 0x1F, 0}, convert_copy_16, false, true},
      {{16}, 2, {0x7C00, 0x3E0, 0x1F, 0}, convert_16_kernel_16, true, false},
      {{16}, 4, {0x7C00, 0x3E0, 0x1F, 0}, convert_16_kernel_32, true, false},
      {{24}, 2, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, convert_24_bgr_to_16, true, false},
      {{24}, 4, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, convert_24_bgr_to_32, true, false},
      {{24}, 4, {0xFF, 0xFF00, 0xFF0000, 0}, convert_24_to_32, false, false},
      {{32}, 2, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, convert_32_kernel_16, true, false},
      {{32}, 4, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, convert_copy_32, false, true},
      {{32}, 4, {0xFF0000, 0xFF00, 0xFF, 0}, convert_32_bytes_to_32, true, false},
      {{32}, 4, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, convert_32_bytes_to_32, true, false},
      {{32}, 4, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, convert_32_kernel_32, true, false},
  };
  for (int64_t target : convert_kernel_targets()) {
    PinnedTarget pinned(target);
    SCOPED_TRACE(std::string("instruction set ") + hwy::TargetName(target));
    for (const Choice& c : choices) {
      RowConverter generic = nullptr;
      ASSERT_EQ(row_converter_choose(c.source.bits, c.bytes, &generic), ERROR_OK);
      const ConvertPlan plan = convert_plan_make(c.source, c.bytes, c.masks);
      const RowConverter want = c.vector_only && !convert_kernels_vector() ? generic : c.kernel;
      EXPECT_EQ(plan.row, want) << c.source.bits << " bits onto " << c.bytes << ", " << masks_name(c.masks);
      EXPECT_EQ(plan.direct, c.direct) << c.source.bits << " bits onto " << c.bytes << ", " << masks_name(c.masks);
    }
  }
}

TEST(ConvertPlan, RefusedSourcesGetAPlanThatWritesNothing) {
  struct Refusal {
    PixelSource source;
    int32_t bytes;
    int32_t error;
  };
  const Refusal refusals[] = {
      {{24}, 1, ERROR_ILLEGAL_FUNCTION_CALL}, {{8}, 3, ERROR_ILLEGAL_FUNCTION_CALL},
      {{0}, 4, ERROR_FILE_IO},                {{33}, 4, ERROR_FILE_IO},
      {{3, true}, 4, ERROR_OK},  // no packed layout of 3 bits: a plan that writes nothing too
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(convert_plan_check(r.source.bits, r.bytes), r.error) << r.source.bits << " bits onto " << r.bytes;
    const uint8_t source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    uint8_t target[16] = {};
    convert_plan_make(r.source, r.bytes, kNoMasks).convert(source, target, 4);
    EXPECT_EQ(std::count(std::begin(target), std::end(target), 0), 16) << r.source.bits << " bits onto " << r.bytes;
  }
}

}  // namespace
}  // namespace bp
