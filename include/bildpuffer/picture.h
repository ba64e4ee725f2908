// Picture files. The kinds read are BMP, PNG, JPEG, GIF and raw image files (this library's own
// format: 0xFE, a 32-bit length, then an image buffer byte for byte, header included); the kinds
// written are BMP (.bmp), PNG (.png) and raw image files (.bsv). picture_load and picture_save
// (and their _native forms) keep to the runtime's own kinds: they read BMP and raw files, and
// write a BMP for a name ending in ".bmp" and a raw file for any other name. Every other
// operation here reads every kind, writes the kind the name's extension asks for (raw for a name
// without one), and refuses an extension no kind has before any file is touched.
//
// Ownership: each operation takes the path string (a temporary from string_temp_copy,
// string_temp_text, exe_path or string_concat) and releases it on every way out; the caller must
// not use it afterwards. Files are opened and closed within the call. Buffers and palettes stay
// the caller's and are used only during the call. Paths use '/' or '\' as separators; at most
// 259 characters are used. Threads: bildpuffer/screen.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bildpuffer/export.h"
#include "bildpuffer/image_buffer.h"
#include "bildpuffer/runtime_string.h"

namespace bp {

// Reads the picture into `destination` or, for null, onto the screen's work page. A BMP needs an
// open screen (its pixel size and palette take part in the conversion). The top-left part of the picture
// that fits is converted into the buffer's pixel format; the rest of the buffer keeps what it
// holds. A raw file brings its own header and geometry into the buffer, within the memory the
// buffer owns. `palette`, when given, receives the file's palette (6-bit components) instead of
// the screen's device palette: the 2^bits entries of a BMP of 8 bits per pixel or fewer, and the
// trailer's entries of a raw file read onto a screen of 8 bits or fewer; the entries behind them,
// and the whole table for any other file, keep what they held. `header_flag` decides which header a
// destination without a usable one gets (1: ImageHeader, 0: LegacyImageHeader).
// `destination_size` states how many bytes the caller's memory holds from its first byte;
// buffers made by image_create know their own size. Returns and records ERROR_OK,
// ERROR_FILE_NOT_FOUND (no such file), ERROR_FILE_IO (not a picture, damaged, cut short, a
// variant no reader takes) or ERROR_ILLEGAL_FUNCTION_CALL (no screen, a destination that cannot
// take the picture, pixels of more than 8 bits into 1-byte pixels);
// error_reason() then says more where it can.
BILDPUFFER_API int32_t picture_load(RtString* path, ImageBuffer* destination, uint32_t* palette, int32_t header_flag,
                                    int64_t destination_size = IMAGE_CAPACITY_UNKNOWN);

// Writes `source` (null: the screen's work page) to the file, as a BMP when the text after the
// path's last '.' is "bmp" in any case, else as a raw file of `size` payload bytes (the whole
// buffer is the size image_info reports). `palette` (256 entries, 6-bit components) is used by a
// raw save of the screen and by 8-bit BMP output; null takes the screen's. Returns and records
// the error number, as picture_load does (a raw save of a buffer with `size` 0 records
// ERROR_FILE_NOT_FOUND and writes nothing).
//
// What a save promises. After ERROR_OK the whole file and its name are on the disk: the file was
// written under a temporary name beside its target (".NAME.xxxxxxxxxxxx", readable by its owner
// alone), its data synced, renamed over the target and the folder synced, so a crash or power
// loss afterwards finds the new file (picture_save_sync_set(false) drops the syncs for scratch
// output). After any other number the file of that name is as it was before the call, byte for
// byte, and a name that did not exist is not made; a process killed during a save leaves the
// old file whole too (and perhaps the temporary). The exceptions: when the folder refuses to
// sync after the rename, the new file stands and the failure says why; and the in-place writes
// below. A replaced file keeps its owner, group, extended attributes and ACLs and permission
// bits, but never setuid, setgid or file capabilities (security.capability); where its owner
// cannot be kept but its group is, the group keeps its rights, and a group that cannot be kept
// gets none. A new file gets 0666 less the umask (without /proc too). Other hard links to the old
// file keep the old content. A symbolic link in any part of the path is followed, but not one
// planted by another user in a sticky folder open to all, and a file or FIFO such a user laid
// there under the name is not written: "permission denied", and nothing is written. A name of
// one of the process's own descriptors open for writing (/dev/stdout, /proc/self/fd/N) is
// written through it as a stream: at its offset, appended where it appends, never truncated.
//
// In place. A file that exists but cannot be replaced by a rename, because the folder refuses us a
// new file in it (EACCES or EPERM) or a file system is mounted over its name, is written in place:
// the new bytes gather in memory, and only once the file-size limit and the disk have room for them
// are they written over the old ones and synced. ERROR_OK then says the whole file is on the disk,
// as above; a failure writes the old bytes back (which a failing disk may refuse too). Writing in
// place cannot be atomic: a process killed during that write (by any signal), a crash or a power
// loss can leave the file partly new and partly old, and readers meanwhile may see it so. Every
// hard link sees the new content, and inside a batch such a save is written at once, not at the
// commit. The name of another descriptor (one open only for reading, another process's) is
// written in place too; a pipe, socket or terminal is written as a stream, which cannot take back
// what it was given when a save fails.
BILDPUFFER_API int32_t picture_save(RtString* path, const ImageBuffer* source, uint32_t size, const uint32_t* palette);

// Whether saves sync their data and folder before they report success (process-wide; on by
// default). Off is for scratch output that may be lost in a crash: then a save's ERROR_OK says
// the file is complete in the system's cache, not on the disk.
BILDPUFFER_API void picture_save_sync_set(bool sync);

// Many saves for the price of few disk flushes (the calling thread's; for a conversion of many
// files): between picture_save_batch_begin and picture_save_batch_end, a save's ERROR_OK says the
// file is complete and on its way to the disk, and its target is replaced when the batch
// commits: at most 64 saves wait, then all are synced at once, renamed and their folders synced;
// the rest at the end. Until then the old file stands. The waiting saves of all threads hold one
// open file each, together at most 256 and a quarter of the process's limit of open files
// (RLIMIT_NOFILE): a save that would pass that commits its thread's batch first, or else is
// synced alone. Where a file system's sync fails, each of its files is synced alone. A save that
// fails at the commit keeps its old file and is told to `failed` (the path as given, the reason
// in words); picture_save_batch_end returns ERROR_OK when none failed, else records
// ERROR_FILE_IO. Saves through picture_save (not _native) are told by their name as cut to a
// file name.
BILDPUFFER_API void picture_save_batch_begin(void (*failed)(const char* path, const char* reason, void* context),
                                             void* context);
BILDPUFFER_API int32_t picture_save_batch_end();

// picture_load and picture_save with a name of this platform's file system, used as it stands:
// no cut to 259 characters and no separator mapping (a path a user typed). The name stays the
// caller's; null or empty names no file.
BILDPUFFER_API int32_t picture_load_native(const char* path, ImageBuffer* destination, uint32_t* palette,
                                           int32_t header_flag, int64_t destination_size = IMAGE_CAPACITY_UNKNOWN);
BILDPUFFER_API int32_t picture_save_native(const char* path, const ImageBuffer* source, uint32_t size,
                                           const uint32_t* palette);

// What a picture file says of its geometry, read without decoding it, so that a buffer can be
// sized for it (or the picture refused) before anything is allocated. picture_load and
// picture_save know BMP and raw files only; picture_info, picture_decode_* and the program read
// every kind below (PNG through libspng, JPEG through libjpeg-turbo, GIF through giflib).
enum class PictureKind : int32_t { none = 0, bmp = 1, raw = 2, png = 3, jpeg = 4, gif = 5 };

// picture_load_native of a file of any kind read (BMP, PNG, JPEG, GIF, raw): the top-left part of
// the picture converted into the buffer's pixel format, as picture_load reads a BMP (a raw file
// brings its own header). A picture without alpha of its own (a 32-bit BMP without an alpha mask
// among them) is read opaque. `palette`, when given, receives the file's palette entries as
// picture_load's does (6-bit components): a BMP's as there, a palette PNG's PLTE entries, and a
// GIF's colour table when it is read into 1-byte pixels; the rest of the table keeps what it held.
// Returns and records the error numbers of picture_load, and ERROR_ILLEGAL_FUNCTION_CALL where
// the kind's picture library cannot be loaded (error_cause() then says missing_library).
BILDPUFFER_API int32_t picture_load_any_kind_native(const char* path, ImageBuffer* destination, uint32_t* palette);
// picture_save_native through every kind written: `kind` (PictureKind::none: the kind the name's
// extension asks for, raw for a name without one) writes a BMP, a PNG or a raw file of `size`
// payload bytes; `palette` means what it means to picture_save. An extension of no kind written
// (".jpg") is refused with ERROR_ILLEGAL_FUNCTION_CALL before any file is touched, and the reason
// lists the kinds written; a kind without a writer writes raw. A PNG whose library cannot be
// loaded is refused with ERROR_ILLEGAL_FUNCTION_CALL too, and nothing is written.
BILDPUFFER_API int32_t picture_save_any_kind_native(const char* path, const ImageBuffer* source, uint32_t size,
                                                    const uint32_t* palette, PictureKind kind = PictureKind::none);

struct PictureInfo {
  PictureKind kind = PictureKind::none;
  // As the file states them, in 64 bits (a raw file's header may hold any 32-bit value). A BMP's
  // height is made positive; a raw file gives its stored header's geometry, its pixel size in bits
  // (bytes per pixel x 8; a legacy header's own pixel size, which may be 0); a PNG its bits per
  // stored pixel (bit depth x channels: 1 to 64); a JPEG 8 x its components; a GIF the bits of its
  // global colour table (8 without one).
  int64_t width = 0, height = 0, bits = 0;
  // How the stored rows are to be turned to be shown, as an EXIF orientation: 1 (as stored) to 8;
  // width and height above are the stored ones. Kinds without such a tag give 1.
  int32_t orientation = 1;
};

// The size a picture is shown at: width and height swapped for the orientations that turn it a
// quarter (5 to 8), unless the stored order is kept.
constexpr void picture_info_shown_size(const PictureInfo& info, bool stored_order, int64_t* width, int64_t* height) {
  const bool turned = !stored_order && info.orientation >= 5 && info.orientation <= 8;
  *width = turned ? info.height : info.width;
  *height = turned ? info.width : info.height;
}

// Reads the headers of the file as a load reads them. Returns and records ERROR_OK,
// ERROR_FILE_NOT_FOUND (no such file, or no regular file), ERROR_FILE_IO (no picture of a kind
// above, or headers that are damaged or cut short) or ERROR_ILLEGAL_FUNCTION_CALL (a null
// record, or a PNG, JPEG or GIF whose picture library cannot be loaded); error_reason() then says
// more. A BMP's header passes the load's own header checks, but those alone: a bit count the
// header allows and the pixel reader refuses (48, 64) is told here and refused by a load or a
// decode. On failure the record is left empty. Needs no screen; takes and releases the path as
// picture_load does.
BILDPUFFER_API int32_t picture_info(RtString* path, PictureInfo* info);
// The same with a name used as it stands, as picture_load_native takes it.
BILDPUFFER_API int32_t picture_info_native(const char* path, PictureInfo* info);

// Decoding without a screen: a picture file of any kind picture_info knows (BMP, PNG, JPEG, GIF, raw), or its bytes in
// memory, into a new buffer of the picture's own size in `format`, through the same readers as
// picture_load for BMP and raw files. Palette pictures (PNG, GIF) go into `indexed8` with their
// palette; other kinds of more than 8 bits per pixel are refused there, as a 24-bit BMP is.
// Opaque pictures get alpha 0xFF in bgra8888, as a 24-bit BMP does; a picture's own alpha is
// kept. Colour profiles and gamma chunks are not applied. A picture whose
// width x height passes `max_pixels` is refused before anything is allocated. Nothing global
// changes: no screen, device palette, drawing target, thread, signal handler or terminal mode is
// touched and standard input is not read, so decodes may run in several threads at once (each
// with its own buffers). On ERROR_OK, *image is the new buffer (the caller's, freed with
// image_destroy). A damaged or cut picture whose header could be read also leaves its buffer in
// *image, holding what was decoded and the default colour elsewhere; otherwise *image is null.
// `palette`, when given, receives 256 entries as 0x00BBGGRR with 8-bit components: a BMP's
// palette, a palette PNG's PLTE entries and, decoded into indexed8, a GIF's colour table; zero
// behind them and for every other picture (a GIF into more than 1-byte pixels, a raw file, whose
// palette trailer is not read). Returns and records ERROR_OK, ERROR_FILE_NOT_FOUND,
// ERROR_FILE_IO (not a picture, damaged, cut short, a variant no reader takes, more pixels than
// max_pixels, more memory than the limit below, a raw file's pixels into or out of indexed8) or
// ERROR_ILLEGAL_FUNCTION_CALL (a null output, an unknown pixel format, no memory, pixels of more
// than 8 bits into indexed8, a picture library that cannot be loaded); error_reason() then tells
// more. The bytes in memory are only read, during the call.
BILDPUFFER_API int32_t picture_decode_native(const char* path, PixelFormat format, int64_t max_pixels,
                                             ImageBuffer** image, uint32_t* palette);
BILDPUFFER_API int32_t picture_decode_memory(const void* bytes, size_t size, PixelFormat format, int64_t max_pixels,
                                             ImageBuffer** image, uint32_t* palette);

// The same with the options a decode may take beyond the pixel limit: `stored_order` keeps the
// rows as stored where the file asks for them to be turned (an EXIF orientation), and the new
// buffer then has the stored width and height. `max_memory` bounds what the decode takes beside
// the new buffer: the picture library's own buffers (a JPEG's coefficients, a PNG's rows, its
// kept chunks) and the reader's (row tables, rows to turn or convert). A picture that would need
// more is refused with ERROR_FILE_IO before any of them is allocated, and the reason names the
// need and the limit ("needs 2.0 GiB of memory to decode, over the 1 GiB limit"). The need is
// reckoned from the headers and errs on the high side (a library's buffers it cannot see are
// counted as the largest they may be). Each decode has the whole limit to itself: decodes in
// several threads may take it each.
struct DecodeOptions {
  int64_t max_pixels = int64_t{1} << 28;
  bool stored_order = false;
  int64_t max_memory = int64_t{1} << 30;
};
BILDPUFFER_API int32_t picture_decode_native_with(const char* path, PixelFormat format, const DecodeOptions& options,
                                                  ImageBuffer** image, uint32_t* palette);
BILDPUFFER_API int32_t picture_decode_memory_with(const void* bytes, size_t size, PixelFormat format,
                                                  const DecodeOptions& options, ImageBuffer** image, uint32_t* palette);

// Saves a buffer without a screen: a BMP or PNG file for a name ending in ".bmp" or ".png" (in
// any case), a raw file of the whole buffer for ".bsv" or a name without an extension; any other
// extension is refused as picture_save_any_kind_native refuses it. `palette` (256 entries 0x00BBGGRR, 8-bit
// components, as picture_decode gives them) is written for 1-byte pixels, which a BMP or PNG
// cannot be saved without. A PNG whose library cannot be loaded is refused with
// ERROR_ILLEGAL_FUNCTION_CALL. Changes no drawing target and takes no screen lock. Safe from any
// thread.
BILDPUFFER_API int32_t picture_save_image(const char* path, const ImageBuffer* source, const uint32_t* palette);

}  // namespace bp
