// Vector row converters for the layouts that files actually use, built for every instruction set
// the compiler can target and picked at run time for the CPU. Each writes exactly the bytes of the
// generic converter it stands in for (channel_convert.cpp); a load's plan chooses them
// (convert_plan.cpp). The kernels whose generic converter is their scalar form have no scalar
// build: on a CPU without vectors (convert_kernels_vector false) plans take the generic one.
#pragma once
#include <cstdint>
#include <vector>

#include "image/channel_convert.h"

namespace bp {

// Index rows, one index a byte (8-bit rows and run-length spans): the plan's finished pixels
// (onto 2 and 4 bytes, on every instruction set).
void convert_index_kernel_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_index_kernel_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_index_kernel_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// Index rows as the file packs them (leftmost pixel in the top bits of a byte), converted without
// unpacking them first: 1, 2 and 4 bits onto 1, 2 and 4 bytes per pixel, on every instruction set.
void convert_packed1_to_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed1_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed1_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed2_to_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed2_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed2_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed4_to_8(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed4_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_packed4_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// 16- and 32-bit pixels under any masks: every channel shifted, masked and scaled a vector at a time.
void convert_16_kernel_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_16_kernel_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_32_kernel_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_32_kernel_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// Whole-byte channels, which need no scaling: 32-bit pixels whose red, green, blue (and alpha, or
// none) are bytes in any order, and 24-bit pixels stored blue, green, red.
void convert_32_bytes_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_24_bgr_to_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_24_bgr_to_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// Rows that are already in the target's format (5-6-5 onto 2 bytes, blue-green-red-alpha onto 4):
// copies, on every instruction set.
void convert_copy_16(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);
void convert_copy_32(const uint8_t* source, uint8_t* target, int32_t count, const ChannelTables& tables);

// Rows of a 24-bit BMP (blue, green, red; 3 bytes a pixel, no pad bytes) from 4-byte pixels
// (blue, green, red, alpha) and from 5-6-5 ones, as bmp_row_from_32 and bmp_row_from_565 write them.
void convert_32_to_bgr24(const uint8_t* source, uint8_t* target, int32_t count);
void convert_565_to_bgr24(const uint8_t* source, uint8_t* target, int32_t count);

// Whether the instruction set the kernels use has the vector kernels (false: the scalar build).
bool convert_kernels_vector();

// The instruction sets (Highway target bits) that the kernels were built for and this CPU runs,
// best first; pinning one makes every kernel use it (0: the best again). For tests.
std::vector<int64_t> convert_kernel_targets();
void convert_kernel_pin_target(int64_t target);
// The instruction set that the kernels use (the CPU's best, or the pinned one).
int64_t convert_kernel_target();

}  // namespace bp
