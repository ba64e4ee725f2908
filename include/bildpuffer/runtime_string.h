// Runtime strings: counted text whose length word carries a temporary mark in its top bit.
//
// Ownership: an operation handed a temporary owns it and releases it before it returns, on every
// way out (picture_load, picture_save, picture_info, print_text, string_concat's parts).
// Releasing frees the characters when the mark is set, and frees a descriptor that
// string_temp_text or string_temp_copy made.
// So a string returned by string_temp_text, string_temp_copy or exe_path is passed on exactly
// once, or released with string_release; it is never used after it was passed on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bildpuffer/export.h"

namespace bp {

struct RtString {
  const char* chars = nullptr;  // not zero-terminated; owned by the string when it is marked
  uint32_t length = 0;          // bit 31: temporary mark (characters owned by the string)
  uint32_t capacity = 0;
  bool pooled = false;          // descriptor made by string_temp_text or string_temp_copy, freed by its release
};

constexpr uint32_t STRING_TEMPORARY = 0x80000000u;
// Size argument of string_concat that says "this part is a runtime string".
constexpr int32_t STRING_SIZE_RUNTIME = -1;

// Characters in the string, without the mark.
BILDPUFFER_API uint32_t string_length(const RtString* s);
// A view of the characters; valid while the string is neither released nor passed on.
BILDPUFFER_API std::string_view string_text(const RtString* s);

// One part of string_concat: a runtime string, which the concatenation releases afterwards, or a
// text buffer of the caller's, which it only reads.
struct StringPart {
  StringPart(std::nullptr_t) {}
  StringPart(RtString* s) : string(s) {}
  StringPart(const char* t) : text(t) {}
  RtString* string = nullptr;
  const char* text = nullptr;
};

// Writes left followed by right into destination, marked temporary, and returns destination.
// A part's type tells its kind: a runtime string (passed with size STRING_SIZE_RUNTIME) is read
// whole and released afterwards, unless it is the destination itself; a text buffer of `size`
// bytes is read up to its terminator (a size of 0 or less reads nothing) and left alone. The
// destination is the caller's descriptor: marked characters it held before are freed, and the
// result's characters belong to it until it is released or passed on.
BILDPUFFER_API RtString* string_concat(RtString* destination, StringPart left, int32_t left_size, StringPart right,
                                       int32_t right_size);

// A new descriptor (pooled: freed by its release) for characters that stay where they are (no
// mark, nothing copied): they must outlive the descriptor, and nothing writes to them.
BILDPUFFER_API RtString* string_temp_text(const char* chars, int32_t length);

// A new pooled, marked descriptor holding its own copy of the characters. Never null: when no
// string can be made it gives the empty string.
BILDPUFFER_API RtString* string_temp_copy(const char* chars, size_t length);

// The release rule: frees marked characters and pooled descriptors. Null is ignored.
BILDPUFFER_API void string_release(RtString* s);

}  // namespace bp
