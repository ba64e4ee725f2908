#include "image/picture_load.h"

#include "app/runtime_error.h"

namespace bp {

int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                     int64_t destination_size) {
  (void)destination;
  (void)palette;
  (void)header_flag;
  (void)destination_size;
  string_release(path);
  return error_set(ERROR_FILE_NOT_FOUND);
}

}  // namespace bp
