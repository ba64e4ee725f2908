#include "image/picture_save.h"

#include <cctype>
#include <cstring>
#include <string_view>

#include "core/runtime_error.h"
#include "image/picture_file.h"
#include "image/picture_path.h"
#include "image/picture_target.h"
#include "image/picture_writer.h"
#include "platform/file.h"

namespace bp {

namespace {

// The runtime's own choice: a BMP when the text after the last '.' of the whole path is "bmp"
// in any case (a '.' in a folder name counts too, so pics.bmp\picture is saved raw), else raw.
const PictureWriter& runtime_writer(std::string_view path) {
  size_t dot = path.rfind('.');
  bool bmp = dot != std::string_view::npos && path.size() - dot == 4;
  for (size_t i = 0; bmp && i < 3; ++i) {
    bmp = std::tolower(static_cast<unsigned char>(path[dot + 1 + i])) == "bmp"[i];
  }
  return picture_writer_of(bmp ? PictureKind::bmp : PictureKind::raw);
}

// The operation once the file's name is settled (null names no file), by the writer asked for.
int32_t save_target(const char* name, const PictureWriter& writer, const PictureTarget& target, uint32_t size,
                    const uint32_t* palette) {
  error_set(ERROR_OK);
  if (!target.buffer && !target.screen) return error_set(ERROR_ILLEGAL_FUNCTION_CALL);

  // Refusals come before the open, so a save that cannot be made leaves an existing file alone.
  int32_t refusal = writer.check(target, size, palette);
  if (refusal != ERROR_OK) return error_set(refusal);

  PlatformFile* file;
  if (int32_t e = picture_file_open(name, FileMode::create, &file)) return error_set(e);

  if (target.screen) picture_frame_select_screen();
  return error_set(picture_file_finish_save(file, writer.write(file, target, size, palette)));
}

int32_t save_named(const char* name, const PictureWriter& writer, const ImageBuffer* source, uint32_t size,
                   const uint32_t* palette) {
  return save_target(name, writer, picture_source_resolve(source), size, palette);
}

// The writer of `kind`, or by the name's extension for PictureKind::none; null after recording
// the refusal of an extension no writer has.
const PictureWriter* writer_asked(const char* path, PictureKind kind) {
  if (kind != PictureKind::none) return &picture_writer_of(kind);
  const PictureWriter* writer = picture_writer_for_name(path ? path : "");
  if (!writer) error_set(picture_writer_refusal(path));
  return writer;
}

}  // namespace

int32_t picture_save_image(const char* path, const ImageBuffer* source, const uint32_t* palette) {
  error_set(ERROR_OK);
  bool named = path && path[0];
  if (!source || image_read_u32(source, 0) != IMAGE_TYPE_7) {
    error_reason_set("no image buffer");
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }
  const PictureWriter* writer = writer_asked(path, PictureKind::none);
  if (!writer) return ERROR_ILLEGAL_FUNCTION_CALL;
  // The 8-bit entries stand where a screen's device palette would.
  uint32_t entries[256];
  if (palette) std::memcpy(entries, palette, sizeof entries);
  const PictureTarget target = picture_source_detached(source, palette ? entries : nullptr);
  const ImageGeometry g = image_geometry(source, 0);
  const auto size = static_cast<uint32_t>(g.header_size + g.height * g.pitch);
  if (writer->kind != PictureKind::raw && g.bytes_per_pixel == 1 && !palette) {
    error_reason_set(writer->kind == PictureKind::bmp ? "a BMP of 1-byte pixels needs a palette"
                                                      : "a PNG of 1-byte pixels needs a palette");
    return error_set(ERROR_ILLEGAL_FUNCTION_CALL);
  }
  return save_target(named ? path : nullptr, *writer, target, size, nullptr);
}

int32_t picture_save(RtString* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  // The format follows the whole path, before the cut.
  const PictureWriter& writer = runtime_writer(string_text(path));
  char name[PICTURE_PATH_BUFFER];
  // A path with no characters names no file.
  bool named = picture_path_copy(path, name);
  string_release(path);
  return save_named(named ? name : nullptr, writer, source, size, palette);
}

int32_t picture_save_native(const char* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette) {
  bool named = path && path[0];
  return save_named(named ? path : nullptr, runtime_writer(named ? path : ""), source, size, palette);
}

int32_t picture_save_any_kind_native(const char* path, const ImageBuffer* source, uint32_t size,
                                     const uint32_t* palette, PictureKind kind) {
  error_set(ERROR_OK);
  const PictureWriter* writer = writer_asked(path, kind);
  if (!writer) return ERROR_ILLEGAL_FUNCTION_CALL;
  bool named = path && path[0];
  return save_named(named ? path : nullptr, *writer, source, size, palette);
}

void picture_save_sync_set(bool sync) { file_sync_set(sync); }

void picture_save_batch_begin(void (*failed)(const char* path, const char* reason, void* context), void* context) {
  file_batch_begin(failed, context);
}

int32_t picture_save_batch_end() { return error_set(file_batch_end() == 0 ? ERROR_OK : ERROR_FILE_IO); }

}  // namespace bp
