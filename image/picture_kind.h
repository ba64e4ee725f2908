// The kinds of picture file the library reads, in one table: how each is told by its first bytes,
// what its headers say (picture_info) and how its pixels go into a PictureTarget. picture_load
// keeps to the runtime's own kinds (BMP and raw, told by the first byte); picture_info,
// picture_decode_* and the program take every row.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bildpuffer/picture.h"
#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// What a read takes besides the file and the target.
struct PictureReadOptions {
  uint32_t* palette = nullptr;  // the caller's table for the file's palette (6-bit components), or null
  int32_t header_flag = 1;      // the header a destination without a usable one gets (see picture_load)
  bool stored_order = false;    // keep the stored rows where the file asks for them to be turned
};

struct PictureReader {
  PictureKind kind;
  const char* name;  // for messages: "PNG"
  // Whether the file's first bytes (`size` of them, fewer only for a shorter file) are this kind's.
  bool (*matches)(const uint8_t* bytes, size_t size);
  // The headers as picture_info reports them; reads nothing behind them.
  int32_t (*info)(PlatformFile* file, PictureInfo* info);
  // The pixels into the target; the target becomes the thread's drawing target once its header is
  // settled, as in bmp_read. Returns an error number, its reason given through picture_fail.
  int32_t (*read)(PlatformFile* file, PictureTarget& target, const PictureReadOptions& options);
  bool runtime;  // one of picture_load's kinds
  // The read itself fills a pending fill of the target (PictureTarget::fill_pending), only where
  // its picture leaves the target's pixels; otherwise the fill is done whole before the read.
  bool fills_what_it_leaves;
  // What picture_info says of headers `info` refused (null: the reader's own words).
  const char* info_refusal;
};

// The bytes every `matches` is given at most.
constexpr size_t PICTURE_SIGNATURE_BYTES = 16;

// The reader for the open file, told by its first bytes (read ahead a chunk, as the readers want
// them), or null for a file of no kind known (`runtime_only`: of neither runtime kind). `first`
// gets the first byte, -1 for an empty file.
const PictureReader* picture_reader_find(PlatformFile* file, bool runtime_only, int* first);

// A pending fill of the target (PictureTarget::fill_pending) done before a reader that writes its
// rows over whatever is there; a reader that fills what its picture leaves is left to it.
void picture_reader_fill_first(const PictureReader& reader, PictureTarget& target);

// Why a file found no reader: "an empty file", or "neither a BMP nor a raw image file" and behind
// it the other kinds known unless `runtime_only`.
const char* picture_kind_refusal(PlatformFile* file, int first, bool runtime_only);

}  // namespace bp
