#include "image/picture_library.h"

#include <atomic>
#include <mutex>

#include "app/runtime_error.h"
#include "image/picture_reason.h"
#include "platform/library_load.h"

namespace bp {

namespace {

// One library's table, filled once under the lock and published by the pointer.
template <typename Table>
struct Loaded {
  std::mutex lock;
  Table table{};
  std::atomic<const Table*> ready{nullptr};
};

Loaded<SpngFunctions> g_spng;
Loaded<JpegFunctions> g_jpeg;
Loaded<GifFunctions> g_gif;

// Opens `soname` and fills the table by `fill`, which names the first function missing (or
// null); a library that cannot be used is tried again by a later picture.
template <typename Table, typename Fill>
int32_t load(Loaded<Table>& loaded, const char* kind, const char* soname, Fill fill) {
  if (loaded.ready.load(std::memory_order_acquire)) return ERROR_OK;
  std::lock_guard<std::mutex> hold(loaded.lock);
  if (loaded.ready.load(std::memory_order_acquire)) return ERROR_OK;
  char why[120];
  void* library = library_open(soname, why, sizeof why);
  // The loader's words begin with the file's name ("libspng.so.0: cannot open shared object file: ...").
  if (!library) return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "%s pictures need %s", kind, why);
  Table table{};
  if (const char* missing = fill(library, table)) {
    return picture_fail(ERROR_ILLEGAL_FUNCTION_CALL, "%s pictures need %s, which lacks %s", kind, soname, missing);
  }
  loaded.table = table;
  loaded.ready.store(&loaded.table, std::memory_order_release);
  return ERROR_OK;
}

#define BP_LIBRARY_FIND(name)                                                            \
  table.name = reinterpret_cast<decltype(table.name)>(library_symbol(library, #name)); \
  if (!table.name) return #name;

}  // namespace

int32_t picture_library_load(PictureKind kind) {
  switch (kind) {
    case PictureKind::png:
      return load(g_spng, "PNG", SPNG_LIBRARY_SONAME, [](void* library, SpngFunctions& table) -> const char* {
        BP_SPNG_FUNCTIONS(BP_LIBRARY_FIND)
        return nullptr;
      });
    case PictureKind::jpeg:
      return load(g_jpeg, "JPEG", JPEG_LIBRARY_SONAME, [](void* library, JpegFunctions& table) -> const char* {
        BP_JPEG_FUNCTIONS(BP_LIBRARY_FIND)
        return nullptr;
      });
    case PictureKind::gif:
      return load(g_gif, "GIF", GIF_LIBRARY_SONAME, [](void* library, GifFunctions& table) -> const char* {
        BP_GIF_FUNCTIONS(BP_LIBRARY_FIND)
        return nullptr;
      });
    default:
      return ERROR_OK;
  }
}

const SpngFunctions& libspng() { return *g_spng.ready.load(std::memory_order_acquire); }
const JpegFunctions& libjpeg() { return *g_jpeg.ready.load(std::memory_order_acquire); }
const GifFunctions& giflib() { return *g_gif.ready.load(std::memory_order_acquire); }

}  // namespace bp
