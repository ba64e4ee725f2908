#include "image/picture_library.h"

#include "core/runtime_error.h"
#include "image/picture_reason.h"
#include "platform/library_load.h"

namespace bp {

namespace {

LibraryTable<SpngFunctions> g_spng;
LibraryTable<JpegFunctions> g_jpeg;
LibraryTable<GifFunctions> g_gif;

// Opens `soname` into `loaded`'s table by `find`, which names the first function missing (or
// null); a library that cannot be used is given back and tried again by a later picture.
template <typename Table, typename Find>
int32_t load(LibraryTable<Table>& loaded, const char* kind, const char* soname, Find find) {
  int32_t failure = ERROR_OK;
  loaded.load([&](Table& table) {
    char why[120];
    void* library = library_open(soname, why, sizeof why);
    // The loader's words begin with the file's name ("libspng.so.0: cannot open shared object file: ...").
    if (!library) {
      failure =
          picture_fail_as(ErrorCause::missing_library, ERROR_ILLEGAL_FUNCTION_CALL, "%s pictures need %s", kind, why);
      return false;
    }
    if (const char* missing = find(library, table)) {
      failure = picture_fail_as(ErrorCause::missing_library, ERROR_ILLEGAL_FUNCTION_CALL,
                                "%s pictures need %s, which lacks %s", kind, soname, missing);
      library_close(library);
      return false;
    }
    return true;
  });
  return failure;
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

const SpngFunctions& libspng() { return *g_spng.get(); }
const JpegFunctions& libjpeg() { return *g_jpeg.get(); }
const GifFunctions& giflib() { return *g_gif.get(); }

}  // namespace bp
