#include "image/picture_save.h"

#include "app/runtime_error.h"

namespace bp {

int32_t picture_save(RtString* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  (void)source;
  (void)size;
  (void)palette;
  string_release(path);
  return error_set(ERROR_FILE_NOT_FOUND);
}

}  // namespace bp
