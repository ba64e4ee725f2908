// The conversion of one load, worked out once before its first row: the row function (a vector
// kernel where one stands in for the generic converter, else the generic converter), the channel
// tables with the finished pixels of every index, and whether the source rows already are the
// target's pixels, so that the file can read them straight into the target.
#pragma once
#include <cstdint>

#include "image/channel_convert.h"

namespace bp {

// What a load's source rows hold: pixels of `bits` bits (1 to 32), one index a byte up to 8 bits,
// or, `packed`, indices of 1, 2 or 4 bits as files pack them (leftmost in a byte's top bits).
struct PixelSource {
  uint32_t bits;
  bool packed = false;
};

struct ConvertPlan {
  RowConverter row = nullptr;
  ChannelTables tables{};
  // Source rows hold the target's bytes (5-6-5 onto 2 bytes, blue-green-red-alpha onto 4): the
  // row function is a copy, and rows may be read straight into the target.
  bool direct = false;

  // Converts pixels 0..count-1 of the source row into pixels 0..count-1 of the target row.
  void convert(const uint8_t* source, uint8_t* target, int32_t count) const { row(source, target, count, tables); }
  // The finished pixel of every index (an index source), or null.
  const uint32_t* index_pixels() const { return tables.index_pixels.target_bytes != 0 ? tables.index_pixels.pixel : nullptr; }
};

// ERROR_OK when pixels of `bits` bits can go onto a target of `target_bytes` bytes per pixel,
// else the refusal of row_converter_choose. Readers ask before they take the lock.
int32_t convert_plan_check(uint32_t bits, int32_t target_bytes);

// The plan for rows of `source` onto a target of `target_bytes` bytes per pixel under the masks
// (red, green, blue, alpha) and the palette of the load. An index source's finished pixels are
// read from the palette here, so a load makes its plan once its palette has been delivered. A
// source that convert_plan_check refuses gets a plan that writes nothing.
ConvertPlan convert_plan_make(PixelSource source, int32_t target_bytes, const uint32_t (&masks)[CHANNEL_COUNT],
                              const IndexPalette& palette = {});

}  // namespace bp
