#include "platform/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <cstdint>

namespace bp {

#if defined(__x86_64__) || defined(__i386__)
namespace {

bool has(uint32_t reg, int bit) { return (reg >> bit) & 1u; }

// The register state the system saves (XCR0); only asked once the CPU says it can be.
uint64_t saved_state() {
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

}  // namespace

CpuVectorSupport cpu_vector_support() {
  CpuVectorSupport s;
  uint32_t a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return s;
  const uint32_t c1 = c, d1 = d;
  const bool sse2 = has(d1, 26);
  s.ssse3 = sse2 && has(c1, 0) && has(c1, 9);
  s.sse4 = s.ssse3 && has(c1, 19) && has(c1, 20) && has(c1, 1) && has(c1, 25);
  // Without the system saving the wider registers, using them would corrupt other threads' state.
  const bool os_saves = has(c1, 27);
  const uint64_t state = os_saves ? saved_state() : 0;
  const bool ymm = (state & 0x6) == 0x6;
  const bool zmm = (state & 0xE6) == 0xE6;
  uint32_t b7 = 0, c7 = 0;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    b7 = b;
    c7 = c;
  }
  s.avx2 = s.sse4 && ymm && has(c1, 28) && has(c1, 12) && has(c1, 29) && has(b7, 5) && has(b7, 3) && has(b7, 8);
  s.avx512 = s.avx2 && zmm && has(b7, 16) && has(b7, 17) && has(b7, 30) && has(b7, 31);
  // VBMI 1, VBMI2 6, VAES 9, VPCLMULQDQ 10, VNNI 11, BITALG 12, VPOPCNTDQ 14
  s.avx512_dl = s.avx512 && has(c7, 1) && has(c7, 6) && has(c7, 9) && has(c7, 10) && has(c7, 11) && has(c7, 12) &&
                has(c7, 14);
  return s;
}
#else
CpuVectorSupport cpu_vector_support() { return {}; }
#endif

}  // namespace bp
