#include "image/raw_image.h"

#include "app/runtime_error.h"

namespace bp {

int32_t raw_image_read(PlatformFile*, int, ImageBuffer*, int64_t, uint32_t*) { return ERROR_FILE_IO; }

int32_t raw_image_write(PlatformFile*, const ImageBuffer*, uint32_t, const uint32_t*) { return ERROR_FILE_IO; }

}  // namespace bp
