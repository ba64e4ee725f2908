// The kinds of picture file the library writes, in one table beside the readers' (picture_kind.h):
// each with its name, its --format name, the file-name extensions that ask for it, and its check
// and write. picture_save keeps to the runtime's kinds (".bmp" a BMP, any other name raw); every
// other door takes the kind from the table by the name's extension and refuses one no row has.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bildpuffer/picture.h"
#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

struct PictureWriter {
  PictureKind kind;
  const char* name;       // for messages: "BMP"
  const char* listed;     // in the list of kinds written: "raw image files"
  const char* option;     // the program's --format name: "bmp"
  const char* extension;  // of the files it writes, without the dot: "bmp"
  // ERROR_OK when `source` can be written (`size`: a raw save's payload bytes); asked before
  // the file is opened, so a refused save leaves an existing file alone.
  int32_t (*check)(const PictureTarget& source, uint32_t size, const uint32_t* palette);
  int32_t (*write)(PlatformFile* file, const PictureTarget& source, uint32_t size, const uint32_t* palette);
};

std::span<const PictureWriter> picture_writers();
const PictureWriter& picture_writer_of(PictureKind kind);  // a kind without a writer gives raw's

// The writer a file name asks for by the extension of its last part (the text after its last
// '.', in any case; a name starting with '.' has none): raw for a name without one, null for an
// extension no writer has.
const PictureWriter* picture_writer_for_name(std::string_view path);
// The extension of the name's last part as the user wrote it, empty for none.
std::string_view picture_name_extension(std::string_view path);
// The writer of a --format name ("raw" names the raw image file too), or null.
const PictureWriter* picture_writer_for_option(std::string_view option);

// "BMP (.bmp), PNG (.png) and raw image files (.bsv)".
const std::string& picture_writers_text();
// "BMP, PNG, JPEG, GIF and raw image files".
const std::string& picture_readers_text();
// The refusal of a name whose extension no writer has: "cannot write a .jpg file: the kinds
// written are ..."; recorded as the thread's reason with ERROR_ILLEGAL_FUNCTION_CALL, returned.
int32_t picture_writer_refusal(std::string_view path);
std::string picture_writer_refusal_text(std::string_view path);

}  // namespace bp
