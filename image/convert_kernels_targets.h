// The instruction sets the vector kernels are built for, set before any of Highway's headers: every
// file of kernels includes this first, so that all of them number their builds alike and one
// choice of build (convert_kernel_index) serves them all.
#pragma once

// Highway's internal checks call into its shared library, which the library does not link (see
// cpu_targets in convert_kernels.cpp); the kernels are held to the generic converters by their
// tests instead.
#ifndef HWY_IS_DEBUG_BUILD
#define HWY_IS_DEBUG_BUILD 0
#endif

// Also a build for AVX-512 with byte permutes (Highway leaves it out unless asked): the index
// kernels look 64 indices up per instruction there.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
