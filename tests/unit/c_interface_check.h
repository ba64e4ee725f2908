/* What tests/unit/c_interface_check.c offers the C++ tests. */
#ifndef BP_TEST_C_INTERFACE_CHECK_H
#define BP_TEST_C_INTERFACE_CHECK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes `from` as bgra8888, tells its size and first pixel (0xAARRGGBB), saves it to `to`. */
int c_check_decode_and_save(const char* from, const char* to, int32_t* width, int32_t* height,
                            uint32_t* first_pixel);
/* 1 when the key macros give the runtime's codes. */
int c_check_key_names(void);

#ifdef __cplusplus
}
#endif

#endif
