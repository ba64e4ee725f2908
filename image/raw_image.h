// Raw image files: 0xFE, a 32-bit payload length, then the payload (an image buffer byte for
// byte, header included, or the screen's work page followed by its palette). Files starting
// with 0xFD (short form: four skipped bytes, a 16-bit length) are read too.
#pragma once
#include <cstdint>

#include "image/image_buffer.h"
#include "image/picture_target.h"
#include "platform/file.h"

namespace bp {

// Reads the file header behind the first byte (0xFE or 0xFD) and gives the payload length it
// states; the file then stands at the payload. Returns an error number.
int32_t raw_image_read_length(PlatformFile* file, int first_byte, uint64_t* length);

// Whether a raw file's headers describe a picture that the file holds, told from them alone
// before anything is allocated: the payload length within the file, a stored header of a known
// type and pixel size (1, 2 or 4 bytes), at least one row and column, a pitch that holds a row,
// and every row within the payload. Gives the stored header's geometry; the words of a refusal
// are the same for picture_info, the decodes and the program. Returns an error number.
int32_t raw_image_header_check(PlatformFile* file, int first_byte, ImageGeometry* geometry);

// Reads the rest of a raw file (whose first byte, 0xFE or 0xFD, the frame has read) into the
// target's buffer, or into the screen's work page. A buffer holds the memory its caller stated,
// and a buffer of image_create no more than the size image_info reports for it (memory the
// library did not make and nobody stated is trusted only as far as its present header reaches).
// A payload longer than that is refused with ERROR_FILE_IO before anything is read into the
// buffer, and so is one that would leave the buffer no usable header: a header of no known type
// or pixel size, part of a header over one of another type, or one that describes more memory.
// Returns an error number.
int32_t raw_image_read(PlatformFile* file, int first_byte, const PictureTarget& target, uint32_t* palette);

// ERROR_OK when a raw save of `size` bytes from the source may go ahead; ERROR_ILLEGAL_FUNCTION_CALL
// when the screen it needs is not open, or `size` runs past the memory the library made for it.
int32_t raw_image_write_check(const PictureTarget& source, uint32_t size);

// Writes the long form: `size` payload bytes from the source buffer, or from the screen's work
// page (then a palette trailer for screens of 8 bits or less). Returns an error number.
int32_t raw_image_write(PlatformFile* file, const PictureTarget& source, uint32_t size, const uint32_t* palette);

}  // namespace bp
