/*
 * Binds the PNG, JPEG and GIF libraries at run time, one process-wide function table for each.
 * picture_library_load picks the table, the library's name and the list of functions; load opens
 * the library, fills the table and turns a failure into an error with its reason. The accessors at
 * the end dereference their table unchecked, so a successful load of the same kind has to come
 * first.
 */
#include "image/picture_library.h"

#include "core/runtime_error.h"
#include "image/picture_library_gif.h"
#include "image/picture_library_jpeg.h"
#include "image/picture_library_png.h"
#include "image/picture_reason.h"
#include "platform/library_load.h"

namespace bp {

namespace {

LibraryTable<SpngFunctions> g_spng;
LibraryTable<JpegFunctions> g_jpeg;
LibraryTable<GifFunctions> g_gif;

// Opens `soname` into `loaded`'s table by `fill_table(LibraryFinder&, Table&)`; a library that
// cannot be used is given back and tried again by a later picture.
template <typename Table, typename FillTable>
int32_t load(LibraryTable<Table>& loaded, const char* kind, const char* soname, FillTable fill_table) {
  // Stays ERROR_OK when the table is already filled and the callback has nothing to do.
  int32_t failure = ERROR_OK;
  loaded.load([&](Table& table) {
    char why[120];
    const char* missing = nullptr;
    switch (library_fill(soname, why, sizeof why, &missing, [&](LibraryFinder& find) { fill_table(find, table); })) {
      case LibraryFill::complete:
        return true;
      case LibraryFill::unopened:
        // The loader's words begin with the file's name ("libspng.so.0: cannot open shared object file: ...").
        failure =
            picture_fail_as(ErrorCause::missing_library, ERROR_ILLEGAL_FUNCTION_CALL, "%s pictures need %s", kind, why);
        return false;
      case LibraryFill::incomplete:
        failure = picture_fail_as(ErrorCause::missing_library, ERROR_ILLEGAL_FUNCTION_CALL,
                                  "%s pictures need %s, which lacks %s", kind, soname, missing);
        return false;
    }
    return false;
  });
  return failure;
}

}  // namespace

int32_t picture_library_load(PictureKind kind) {
  switch (kind) {
    case PictureKind::png:
      return load(g_spng, "PNG", SPNG_LIBRARY_SONAME, [](LibraryFinder& find, SpngFunctions& table) {
        // The list that declares the table's members also drives the lookups, so a function added
        // to it gets both.
        BP_SPNG_FUNCTIONS(BP_LIBRARY_FIND)
      });
    case PictureKind::jpeg:
      return load(g_jpeg, "JPEG", JPEG_LIBRARY_SONAME, [](LibraryFinder& find, JpegFunctions& table) {
        BP_JPEG_FUNCTIONS(BP_LIBRARY_FIND)
      });
    case PictureKind::gif:
      return load(g_gif, "GIF", GIF_LIBRARY_SONAME, [](LibraryFinder& find, GifFunctions& table) {
        BP_GIF_FUNCTIONS(BP_LIBRARY_FIND)
      });
    // Kinds without a table here, such as BMP and raw, need no library and succeed at once.
    default:
      return ERROR_OK;
  }
}

const SpngFunctions& libspng() { return *g_spng.get(); }
const JpegFunctions& libjpeg() { return *g_jpeg.get(); }
const GifFunctions& giflib() { return *g_gif.get(); }

}  // namespace bp
