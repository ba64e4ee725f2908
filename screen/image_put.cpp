#include "screen/image_put.h"

#include "app/runtime_error.h"

namespace bp {

void copy_putter(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const void*, const void*) {}
void alpha_channel_putter(const uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const void*,
                          const void*) {}

int32_t image_put(ImageBuffer*, float, float, const ImageBuffer*, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, PutterFn, int32_t, const void*, const void*) {
  return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
}

}  // namespace bp
