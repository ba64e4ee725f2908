#include "image/bmp_read.h"

#include "app/runtime_error.h"

namespace bp {

int32_t bmp_read(PlatformFile*, ImageBuffer*, int64_t, uint32_t*, int32_t) { return ERROR_FILE_IO; }

}  // namespace bp
