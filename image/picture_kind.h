// The kinds of picture file the library reads, in one table: how each is told by its first bytes,
// what its headers say (picture_info) and how its pixels go into a PictureTarget. picture_load
// keeps to the runtime's own kinds (BMP and raw, told by the first byte); picture_info,
// picture_decode_* and the program take every row.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bildpuffer/picture.h"
#include "image/picture_shape.h"
#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// The default bound of a read's own buffers (DecodeOptions::max_memory).
constexpr int64_t PICTURE_MEMORY_LIMIT = int64_t{1} << 30;

// What a read takes besides the file and the target.
struct PictureReadOptions {
  uint32_t* palette = nullptr;  // the caller's table for the file's palette (6-bit components), or null
  int32_t header_flag = 1;      // the header a destination without a usable one gets (see picture_load)
  bool stored_order = false;    // keep the stored rows where the file asks for them to be turned
  // What the read's own buffers (its library's and the reader's, beside the target) may take,
  // of which the caller's own buffers for the read already hold `memory_taken`.
  int64_t max_memory = PICTURE_MEMORY_LIMIT;
  int64_t memory_taken = 0;
  // Words a refusal for memory ends with, in brackets ("see --max-memory"), or null.
  const char* memory_hint = nullptr;
  // A picture without alpha of its own is read opaque; off, a 32-bit BMP without an alpha mask
  // keeps its stored fourth bytes (picture_load's way).
  bool opaque = true;
};

// Refuses a read whose own buffers would take more than `max_memory` bytes, before any of them
// is made: ERROR_OK when `bytes` fit, else ERROR_FILE_IO with words that name the need and the
// limit ("needs 2.0 GiB of memory to decode, over the 1 GiB limit").
int32_t picture_memory_check(uint64_t bytes, int64_t max_memory, const char* hint);
// The refusal alone, for a need that a library found over the limit without telling how much:
// "needs more memory to decode than the 1 GiB limit".
int32_t picture_memory_refusal(int64_t max_memory, const char* hint);
// The same for a reader's buffers of `bytes` beside what the caller holds for the read.
inline int32_t picture_memory_check(uint64_t bytes, const PictureReadOptions& options) {
  const auto taken = static_cast<uint64_t>(std::max<int64_t>(options.memory_taken, 0));
  return picture_memory_check(bytes > UINT64_MAX - taken ? UINT64_MAX : bytes + taken, options.max_memory,
                              options.memory_hint);
}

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
  // Whether a read into a target of `shape` keeps to options.max_memory (picture_memory_check),
  // told from the headers before any buffer is made; null for kinds read straight into the target.
  int32_t (*memory)(PlatformFile* file, const PictureShape& shape, const PictureReadOptions& options);
  bool runtime;  // one of picture_load's kinds
  // The read itself fills a pending fill of the target (PictureTarget::fill_pending), only where
  // its picture leaves the target's pixels; otherwise the fill is done whole before the read.
  bool fills_what_it_leaves;
  // What picture_info says of headers `info` refused (null: the reader's own words).
  const char* info_refusal;
};

// The whole table, raw first.
std::span<const PictureReader> picture_readers();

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
