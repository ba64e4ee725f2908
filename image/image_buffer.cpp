#include "image/image_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "core/runtime_error.h"
#include "image/picture_screen.h"
#include "image/picture_target.h"
#include "platform/memory.h"

namespace bp {

namespace {

// Block layout: [allocation ... 8-byte prefix (allocation address) | header (16-aligned) | rows].
// The prefix replaces the 4-byte address slot before the header, which cannot hold a 64-bit
// address; it is not part of the buffer's bytes.
constexpr size_t kPrefix = 16;
static_assert(kImageRowsInBlock == kPrefix + sizeof(ImageHeader));

struct Allocation {
  void* block;
  size_t block_size;  // as asked of memory_allocate
  int64_t capacity;  // bytes from the header's first byte to the end of the block
  uint64_t serial;
};

// Live buffers by header address: lets loaders ask how much memory a buffer really has
// without reading outside memory that a caller passed in.
std::mutex g_registry_lock;
std::unordered_map<const void*, Allocation>& registry() {
  static auto* map = new std::unordered_map<const void*, Allocation>;
  return *map;
}
std::atomic<uint64_t> g_next_serial{1};

}  // namespace

namespace {

// The default fill of a pixel size: magenta for 2 and 4 bytes, index 0 for 1.
uint32_t default_fill(int32_t bytes) { return bytes == 1 ? 0u : bytes == 2 ? 0xF81Fu : 0xFFFF00FFu; }

// A registered type-7 block of `bytes` (1, 2 or 4) per pixel whose rows are not filled yet (they
// may hold a freed buffer's bytes), or null (a size below 1, one whose total does not fit
// image_info's 32-bit size, no memory). Every byte outside the rows is written.
uint8_t* make_buffer(int32_t width, int32_t height, int32_t bytes, int64_t* pixel_count) {
  if (width < 1 || height < 1) return nullptr;
  int64_t pitch = image_pitch(width, bytes);
  int64_t area = pitch * height;
  // The total size must fit the signed 32-bit size that image_info reports.
  if (area > INT32_MAX - 32) return nullptr;

  size_t block_size = static_cast<size_t>(area) + sizeof(ImageHeader) + kPrefix + 15;
  auto* block = static_cast<uint8_t*>(memory_allocate(block_size));
  if (!block) return nullptr;
  auto address = reinterpret_cast<uintptr_t>(block) + kPrefix;
  auto* header = reinterpret_cast<uint8_t*>((address + 15) & ~uintptr_t{15});
  std::memset(block, 0, static_cast<size_t>(header - block));
  std::memcpy(header - sizeof(void*), &block, sizeof(void*));

  Allocation entry{block, block_size, static_cast<int64_t>(block + block_size - header), g_next_serial.fetch_add(1)};
  try {
    std::lock_guard<std::mutex> guard(g_registry_lock);
    registry()[header] = entry;
  } catch (...) {  // the registry could not grow: no memory
    memory_release(block, block_size);
    return nullptr;
  }

  store_le32(header + 0, IMAGE_TYPE_7);
  store_le32(header + 4, static_cast<uint32_t>(bytes));
  store_le32(header + 8, static_cast<uint32_t>(width));
  store_le32(header + 12, static_cast<uint32_t>(height));
  store_le32(header + 16, static_cast<uint32_t>(pitch));
  std::memset(header + 20, 0, 12);
  // The alignment spare behind the rows is zeroed, so no uninitialised byte can reach a file.
  uint8_t* end_of_rows = header + sizeof(ImageHeader) + area;
  std::memset(end_of_rows, 0, static_cast<size_t>(block + block_size - end_of_rows));
  *pixel_count = area / bytes;
  return header;
}

}  // namespace

uint8_t* image_make_for_screen(int32_t width, int32_t height, uint32_t colour, int32_t depth, int32_t flags,
                               int32_t screen_bytes, uint32_t* fill, int64_t* pixels) {
  if (screen_bytes == 0) return nullptr;
  if (width < 1 || height < 1) return nullptr;

  int32_t bytes = depth <= 0 ? screen_bytes : static_cast<int32_t>((int64_t{depth} + 7) >> 3);
  if (!pixel_size_usable(bytes)) return nullptr;

  *fill = colour;
  if (flags < 0) {
    *fill = default_fill(bytes);
  } else if (bytes == 2) {
    *fill = ((colour & 0xFC00u) >> 5) | ((colour & 0xF8u) >> 3) | ((colour & 0xF80000u) >> 8);
  }
  return make_buffer(width, height, bytes, pixels);
}

ImageBuffer* image_create_unfilled(int32_t width, int32_t height, int32_t depth, uint32_t* fill) {
  const PictureScreen* screen = picture_screen();
  int64_t pixels = 0;
  uint8_t* header =
      image_make_for_screen(width, height, 0, depth, -1, screen ? screen->pixel_size() : 0, fill, &pixels);
  if (header) screen->adopt(header);
  return header;
}

ImageBuffer* image_create_format(int32_t width, int32_t height, PixelFormat format) {
  uint32_t fill = 0;
  ImageBuffer* header = image_create_format_unfilled(width, height, format, &fill);
  if (header) {
    const auto bytes = static_cast<int32_t>(format);
    picture_target_fill(header, fill, image_pitch(width, bytes) * height / bytes);
  }
  return header;
}

ImageBuffer* image_create_format_unfilled(int32_t width, int32_t height, PixelFormat format, uint32_t* fill) {
  const auto bytes = static_cast<int32_t>(format);
  if (!pixel_size_usable(bytes)) return nullptr;
  int64_t pixels = 0;
  *fill = default_fill(bytes);
  return make_buffer(width, height, bytes, &pixels);
}

void image_destroy(ImageBuffer* buffer) {
  if (!buffer) return;
  void* block = nullptr;
  size_t block_size = 0;
  {
    std::lock_guard<std::mutex> guard(g_registry_lock);
    auto it = registry().find(buffer);
    if (it == registry().end()) return;
    block = it->second.block;
    block_size = it->second.block_size;
    registry().erase(it);
  }
  picture_target_forget(buffer);
  memory_release(block, block_size);
}

int64_t image_capacity(const ImageBuffer* buffer) {
  if (!buffer) return IMAGE_CAPACITY_UNKNOWN;
  std::lock_guard<std::mutex> guard(g_registry_lock);
  auto it = registry().find(buffer);
  return it == registry().end() ? IMAGE_CAPACITY_UNKNOWN : it->second.capacity;
}

uint64_t image_serial(const ImageBuffer* buffer) {
  if (!buffer) return 0;
  std::lock_guard<std::mutex> guard(g_registry_lock);
  auto it = registry().find(buffer);
  return it == registry().end() ? 0 : it->second.serial;
}

void image_info(const ImageBuffer* buffer, int32_t* width, int32_t* height, int32_t* bytes_per_pixel,
                int32_t* pitch, const uint8_t** pixels, int32_t* size) {
  if (!buffer || image_read_u32(buffer, 0) == 0) {
    *width = *height = *bytes_per_pixel = *pitch = *size = -1;
    *pixels = nullptr;
    error_set(ERROR_ILLEGAL_FUNCTION_CALL);
    return;
  }
  const ImageGeometry g = image_geometry(buffer, legacy_bytes_per_pixel(buffer));
  *bytes_per_pixel = static_cast<int32_t>(g.bytes_per_pixel);
  *width = static_cast<int32_t>(g.width);
  *height = static_cast<int32_t>(g.height);
  *pitch = static_cast<int32_t>(g.pitch);
  *pixels = static_cast<const uint8_t*>(buffer) + g.header_size;
  // Headers read from files may hold anything: the size wraps like the 32-bit field it is.
  *size = static_cast<int32_t>(static_cast<uint32_t>(g.header_size) +
                               static_cast<uint32_t>(g.height) * static_cast<uint32_t>(g.pitch));
  error_set(ERROR_OK);
}

// A writable buffer gives writable pixels: the same offset from the caller's own pointer.
void image_info(ImageBuffer* buffer, int32_t* width, int32_t* height, int32_t* bytes_per_pixel, int32_t* pitch,
                uint8_t** pixels, int32_t* size) {
  const uint8_t* start = nullptr;
  image_info(static_cast<const ImageBuffer*>(buffer), width, height, bytes_per_pixel, pitch, &start, size);
  *pixels = start ? static_cast<uint8_t*>(buffer) + (start - static_cast<const uint8_t*>(buffer)) : nullptr;
}

}  // namespace bp
