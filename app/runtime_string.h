// Runtime strings: counted text whose length word carries a temporary mark in its top bit.
// An operation handed a temporary owns it and releases it before it returns: the characters
// are freed when the mark is set, and a descriptor taken from the pool goes back to the pool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bp {

struct RtString {
  char* chars = nullptr;   // not zero-terminated
  uint32_t length = 0;     // bit 31: temporary mark (characters owned by the string)
  uint32_t capacity = 0;
  bool pooled = false;     // descriptor came from the pool of temporary descriptors
};

constexpr uint32_t STRING_TEMPORARY = 0x80000000u;
// Size argument of string_concat that says "this part is a runtime string".
constexpr int32_t STRING_SIZE_RUNTIME = -1;

// Characters in the string, without the mark.
uint32_t string_length(const RtString* s);
std::string_view string_text(const RtString* s);

// Writes left followed by right into destination, marked temporary, and returns destination.
// A size of -1 means the part is a RtString* (released afterwards); any other size means a
// text buffer of that many bytes whose text runs up to its terminator.
RtString* string_concat(RtString* destination, const void* left, int32_t left_size,
                        const void* right, int32_t right_size);

// A pooled descriptor for characters that stay where they are (no mark, nothing copied).
RtString* string_temp_text(const char* chars, int32_t length);

// A pooled, marked descriptor holding its own copy of the characters. Never null: when no
// string can be made it gives the empty string.
RtString* string_temp_copy(const char* chars, size_t length);

// The release rule: frees marked characters, gives pooled descriptors back. Null is ignored.
void string_release(RtString* s);

}  // namespace bp
