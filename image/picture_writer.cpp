/*
 * Picks the writer for a picture from a file name, a kind or an option word, and builds the texts
 * that list the kinds or refuse one. The lookups return references or pointers into one constant
 * table, so callers own nothing and a row stays valid for the whole run. Thin adapters drop the
 * arguments a format has no use for, which lets BMP, PNG and raw share one signature. A refusal
 * reuses the extension parser and the writers' list, so its words follow the table.
 */
#include "image/picture_writer.h"

#include <cctype>
#include <vector>

#include "core/runtime_error.h"
#include "image/bmp_write.h"
#include "image/picture_kind.h"
#include "image/picture_reason.h"
#include "image/png_write.h"
#include "image/raw_image.h"

namespace bp {

namespace {

// The payload size matters to this check alone; the palette is ignored. The raw write function
// already fits the table's signature and goes in without an adapter.
int32_t raw_check(const PictureTarget& source, uint32_t size, const uint32_t*) {
  return raw_image_write_check(source, size);
}
int32_t bmp_check(const PictureTarget& source, uint32_t, const uint32_t* palette) {
  return bmp_write_check(source, palette);
}
int32_t png_check(const PictureTarget& source, uint32_t, const uint32_t* palette) {
  return png_write_check(source, palette);
}
int32_t bmp_write_any(PlatformFile* file, const PictureTarget& source, uint32_t, const uint32_t* palette) {
  return bmp_write(file, source, palette);
}
int32_t png_write_any(PlatformFile* file, const PictureTarget& source, uint32_t, const uint32_t* palette) {
  return png_write(file, source, palette);
}

// Raw first: the kind of a name without an extension and of any kind without a writer.
const PictureWriter kWriters[] = {
    {PictureKind::raw, "raw image file", "raw image files", "bsv", "bsv", raw_check, raw_image_write},
    {PictureKind::bmp, "BMP", "BMP", "bmp", "bmp", bmp_check, bmp_write_any},
    {PictureKind::png, "PNG", "PNG", "png", "png", png_check, png_write_any},
};

bool same_text(std::string_view typed, std::string_view wanted) {
  if (typed.size() != wanted.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    // Only the typed side is lowered, so the table's extensions must be lower case. The cast is
    // needed because tolower is undefined for negative char values other than EOF.
    if (std::tolower(static_cast<unsigned char>(typed[i])) != wanted[i]) return false;
  }
  return true;
}

// "A, B and C" of the texts the function gives for the rows.
template <class Rows, class Text>
std::string listed(const Rows& rows, Text text) {
  std::string out;
  const size_t count = std::size(rows);
  for (size_t i = 0; i < count; ++i) {
    // With two rows this gives "A and B"; a single row gets no separator.
    if (i > 0) out += i + 1 == count ? " and " : ", ";
    out += text(rows[i]);
  }
  return out;
}

}  // namespace

std::span<const PictureWriter> picture_writers() { return kWriters; }

const PictureWriter& picture_writer_of(PictureKind kind) {
  for (const PictureWriter& writer : kWriters) {
    if (writer.kind == kind) return writer;
  }
  return kWriters[0];
}

std::string_view picture_name_extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // The dot must lie inside the last part, past its first character: in "a.b/pic" it is at 1 while
  // the part starts at 4. "pic." passes but yields an empty text, so it gets the raw writer as
  // well.
  if (dot == std::string_view::npos || dot <= start) return {};
  return path.substr(dot + 1);
}

const PictureWriter* picture_writer_for_name(std::string_view path) {
  const std::string_view extension = picture_name_extension(path);
  if (extension.empty()) return &kWriters[0];
  for (const PictureWriter& writer : kWriters) {
    if (same_text(extension, writer.extension)) return &writer;
  }
  return nullptr;
}

const PictureWriter* picture_writer_for_option(std::string_view option) {
  // The raw row's own option is "bsv", so this second word needs its own test. Options match case
  // exactly, unlike extensions.
  if (option == "raw") return &picture_writer_of(PictureKind::raw);
  for (const PictureWriter& writer : kWriters) {
    if (option == writer.option) return &writer;
  }
  return nullptr;
}

const std::string& picture_writers_text() {
  // Listed as the readers are: the picture kinds first, the raw image file last.
  static const std::string text = [] {
    std::vector<const PictureWriter*> rows;
    for (const PictureWriter& writer : kWriters) {
      if (writer.kind != PictureKind::raw) rows.push_back(&writer);
    }
    // Relies on raw being the table's first row, as the fallbacks above do.
    rows.push_back(&kWriters[0]);
    return listed(rows, [](const PictureWriter* w) { return std::string(w->listed) + " (." + w->extension + ")"; });
  }();
  return text;
}

const std::string& picture_readers_text() {
  static const std::string text = [] {
    std::vector<std::string> names;
    for (const PictureReader& reader : picture_readers()) {
      if (reader.kind != PictureKind::raw) names.emplace_back(reader.name);
    }
    names.emplace_back(picture_writer_of(PictureKind::raw).listed);
    return listed(names, [](const std::string& name) { return name; });
  }();
  return text;
}

std::string picture_writer_refusal_text(std::string_view path) {
  // A typed extension may be long: the words stay within the thread's reason.
  std::string extension(picture_name_extension(path).substr(0, 24));
  // The words reach terminals: nothing but printable ASCII of a name anyone may have typed.
  for (char& c : extension) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, the second catches them.
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return "cannot write a ." + extension + " file: the kinds written are " + picture_writers_text();
}

int32_t picture_writer_refusal(std::string_view path) {
  error_reason_set(picture_writer_refusal_text(path).c_str());
  error_cause_set(ErrorCause::unsupported);
  return ERROR_ILLEGAL_FUNCTION_CALL;
}

}  // namespace bp
