#include "image/picture_save.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "app/runtime_error.h"
#include "image/bmp_write.h"
#include "image/png_write.h"
#include "image/picture_file.h"
#include "image/picture_path.h"
#include "image/picture_target.h"
#include "image/raw_image.h"
#include "platform/file.h"

namespace bp {

namespace {

// `extension` ("bmp") in any case after the last '.' of the whole path: a '.' in a folder name
// counts too, so pics.bmp\picture is saved raw.
bool names_extension(std::string_view path, const char* extension) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot != 4) return false;
  for (size_t i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(path[dot + 1 + i])) != extension[i]) return false;
  }
  return true;
}

bool names_bmp(std::string_view path) { return names_extension(path, "bmp"); }

enum class SaveFormat { raw, bmp, png };

// The runtime's formats by name, and PNG where `png` allows it.
SaveFormat format_named(const char* path, bool png) {
  if (!path || !path[0]) return SaveFormat::raw;
  if (names_bmp(path)) return SaveFormat::bmp;
  return png && names_extension(path, "png") ? SaveFormat::png : SaveFormat::raw;
}

int32_t write_check(SaveFormat format, const PictureTarget& target, uint32_t size, const uint32_t* palette) {
  switch (format) {
    case SaveFormat::bmp: return bmp_write_check(target, palette);
    case SaveFormat::png: return png_write_check(target, palette);
    default: return raw_image_write_check(target, size);
  }
}

int32_t write(SaveFormat format, PlatformFile* file, const PictureTarget& target, uint32_t size,
              const uint32_t* palette) {
  switch (format) {
    case SaveFormat::bmp: return bmp_write(file, target, palette);
    case SaveFormat::png: return png_write(file, target, palette);
    default: return raw_image_write(file, target, size, palette);
  }
}

// The operation once the file's name is settled (null names no file), in the format asked for.
int32_t save_target(const char* name, SaveFormat format, const PictureTarget& target, uint32_t size,
                    const uint32_t* palette) {
  error_set(ERROR_OK);
  if (!target.buffer && !target.screen) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  // Refusals come before the open, so a save that cannot be made leaves an existing file alone.
  int32_t refusal = write_check(format, target, size, palette);
  if (refusal != ERROR_OK) return error_set(refusal);

  PlatformFile* file;
  if (int32_t e = picture_file_open(name, FileMode::create, &file)) return error_set(e);

  if (target.screen) picture_frame_select_screen();
  return error_set(picture_file_finish_save(file, write(format, file, target, size, palette)));
}

int32_t save_named(const char* name, SaveFormat format, const ImageBuffer* source, uint32_t size,
                   const uint32_t* palette) {
  return save_target(name, format, picture_source_resolve(source), size, palette);
}

}  // namespace

int32_t picture_save_image(const char* path, const ImageBuffer* source, const uint32_t* palette) {
  bool named = path && path[0];
  if (!source || image_read_u32(source, 0) != IMAGE_TYPE_7) {
    error_reason_set("no image buffer");
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }
  // The 8-bit entries stand where a screen's device palette would.
  uint32_t entries[256];
  if (palette) std::memcpy(entries, palette, sizeof entries);
  const PictureTarget target = picture_source_detached(source, palette ? entries : nullptr);
  const ImageGeometry g = image_geometry(source, 0);
  const auto size = static_cast<uint32_t>(g.header_size + g.height * g.pitch);
  const SaveFormat format = format_named(path, true);
  if (format != SaveFormat::raw && g.bytes_per_pixel == 1 && !palette) {
    error_reason_set(format == SaveFormat::bmp ? "a BMP of 1-byte pixels needs a palette"
                                               : "a PNG of 1-byte pixels needs a palette");
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }
  return save_target(named ? path : nullptr, format, target, size, nullptr);
}

int32_t picture_save(RtString* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  // The format follows the whole path, before the cut.
  const SaveFormat format = names_bmp(string_text(path)) ? SaveFormat::bmp : SaveFormat::raw;
  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  string_release(path);
  return save_named(named ? name : nullptr, format, source, size, palette);
}

int32_t picture_save_native(const char* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  bool named = path && path[0];
  return save_named(named ? path : nullptr, format_named(path, false), source, size, palette);
}

int32_t picture_save_any_native(const char* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  bool named = path && path[0];
  return save_named(named ? path : nullptr, format_named(path, true), source, size, palette);
}

void picture_save_sync_set(bool sync) { file_sync_set(sync); }

void picture_save_batch_begin(void (*failed)(const char* path, const char* reason, void* context), void* context) {
  file_batch_begin(failed, context);
}

int32_t picture_save_batch_end() { return error_set(file_batch_end() == 0 ? ERROR_OK : ERROR_FILE_IO); }

}  // namespace bp
