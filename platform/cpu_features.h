// What vector instructions this CPU runs and the system saves across thread switches, asked once.
// The row converters pick their build by it (image/convert_kernels.cpp).
#pragma once

namespace bp {

// Each level includes the ones before it; all false where the CPU is not x86-64.
struct CpuVectorSupport {
  bool ssse3 = false;
  bool sse4 = false;    // SSE4.1, SSE4.2, carry-less multiply, AES
  bool avx2 = false;    // AVX, AVX2, BMI1/2, FMA, F16C, with the 256-bit registers saved by the system
  bool avx512 = false;  // AVX-512 F, VL, DQ, BW, with the 512-bit and mask registers saved
  // AVX-512 VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ with VAES and VPCLMULQDQ (byte permutes)
  bool avx512_dl = false;
};

CpuVectorSupport cpu_vector_support();

}  // namespace bp
