// The tables of a kernel's builds, for the part of a file of kernels that is compiled once (after
// Highway's headers, under HWY_ONCE).
#pragma once
#include <cstddef>

namespace bp {

// The entry of every kernel's table that runs: the build chosen for this CPU on first use, or the
// one tests pinned.
size_t convert_kernel_index();

}  // namespace bp

// One kernel's builds, one entry per instruction set in Highway's table order (the first entry,
// for an unchosen target, is never used: the choice is made before any index is taken).
#define BP_KERNEL_EXPORT(NAME)                                                                \
  static decltype(&HWY_STATIC_DISPATCH(NAME)) const kernels_##NAME[HWY_MAX_DYNAMIC_TARGETS + 2] = { \
      nullptr, HWY_CHOOSE_TARGET_LIST(NAME), HWY_CHOOSE_FALLBACK(NAME)}

// Kernels that have a generic form of their own have no scalar build: where the fallback build is
// the scalar one, their entry for it is null, and the generic form stands in.
#if (HWY_TARGETS & HWY_SCALAR) && !(HWY_TARGETS & HWY_EMU128)
#define BP_VECTOR_FALLBACK(NAME) nullptr
#else
#define BP_VECTOR_FALLBACK(NAME) HWY_CHOOSE_FALLBACK(NAME)
#endif
#define BP_VECTOR_KERNEL_EXPORT(NAME, TYPE)                                   \
  static TYPE const kernels_##NAME[HWY_MAX_DYNAMIC_TARGETS + 2] = {           \
      nullptr, HWY_CHOOSE_TARGET_LIST(NAME), BP_VECTOR_FALLBACK(NAME)}
