/*
 * Builds, joins and releases runtime strings, whose length field also carries the STRING_TEMPORARY
 * mark. The mark says that the characters are a malloc block owned by the string; the separate
 * pooled flag says that the descriptor itself came from new. string_release acts on each
 * independently, so a string can borrow its characters and still have its descriptor deleted.
 */
#include "bildpuffer/runtime_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace bp {

namespace {

// Handed out when memory runs short: empty, unmarked and not pooled, so releasing it is a no-op.
RtString g_empty_string;

RtString* descriptor_take() {
  RtString* s = new (std::nothrow) RtString;
  if (s) s->pooled = true;
  return s;
}

void descriptor_give_back(RtString* s) { delete s; }

// Marked characters are the string's own allocation, made writable by malloc; only the library
// frees them.
void free_characters(const char* chars) { std::free(const_cast<char*>(chars)); }

struct Part {
  const char* chars = nullptr;
  size_t length = 0;
  RtString* release = nullptr;
};

// A string takes precedence over plain text. Text ends at its first zero byte or after size bytes:
// "ab" in a 5-byte field gives length 2, a full field all 5.
Part part_of(StringPart part, int32_t size) {
  Part p;
  if (RtString* s = part.string) {
    p.chars = s->chars;
    p.length = string_length(s);
    p.release = s;
  } else if (part.text && size > 0) {
    p.chars = part.text;
    const void* end = std::memchr(p.chars, 0, static_cast<size_t>(size));
    p.length = end ? static_cast<size_t>(static_cast<const char*>(end) - p.chars)
                   : static_cast<size_t>(size);
  }
  return p;
}

}  // namespace

uint32_t string_length(const RtString* s) { return s ? (s->length & ~STRING_TEMPORARY) : 0; }

std::string_view string_text(const RtString* s) {
  if (!s || !s->chars) return {};
  return {s->chars, string_length(s)};
}

// The destination may also be a part, as in s = s + t: it is skipped in the releases, and its old
// characters are freed only after the copy. An empty, too long or unallocatable result leaves it
// empty.
RtString* string_concat(RtString* destination, StringPart left, int32_t left_size, StringPart right,
                        int32_t right_size) {
  Part a = part_of(left, left_size);
  Part b = part_of(right, right_size);
  size_t total = a.length + b.length;
  char* chars = nullptr;
  if (total > 0 && total < STRING_TEMPORARY) {
    chars = static_cast<char*>(std::malloc(total));
    if (chars) {
      if (a.length) std::memcpy(chars, a.chars, a.length);
      if (b.length) std::memcpy(chars + a.length, b.chars, b.length);
    }
  }
  // The parts are released only after their characters were copied.
  if (a.release && a.release != destination) string_release(a.release);
  // The same string on both sides must be released only once.
  if (b.release && b.release != destination && b.release != a.release) string_release(b.release);
  if (destination->length & STRING_TEMPORARY) free_characters(destination->chars);
  if (chars) {
    destination->chars = chars;
    destination->length = static_cast<uint32_t>(total) | STRING_TEMPORARY;
    destination->capacity = static_cast<uint32_t>(total);
  } else {
    destination->chars = nullptr;
    destination->length = 0;
    destination->capacity = 0;
  }
  return destination;
}

// Borrows the characters without the mark, so they must outlive the string and release leaves them
// alone.
RtString* string_temp_text(const char* chars, int32_t length) {
  RtString* s = descriptor_take();
  if (!s) return &g_empty_string;
  s->chars = chars;
  s->length = length > 0 ? static_cast<uint32_t>(length) : 0;
  s->capacity = s->length;
  return s;
}

RtString* string_temp_copy(const char* chars, size_t length) {
  if (length >= STRING_TEMPORARY) return &g_empty_string;
  RtString* s = descriptor_take();
  if (!s) return &g_empty_string;
  if (length > 0) {
    char* copy = static_cast<char*>(std::malloc(length));
    if (!copy) {
      descriptor_give_back(s);
      return &g_empty_string;
    }
    std::memcpy(copy, chars, length);
    s->chars = copy;
  }
  // Length 0 is marked too, with null characters, which free accepts.
  s->length = static_cast<uint32_t>(length) | STRING_TEMPORARY;
  s->capacity = static_cast<uint32_t>(length);
  return s;
}

// A descriptor that isn't pooled is only emptied, not deleted, so its holder can use it again.
void string_release(RtString* s) {
  if (!s || s == &g_empty_string) return;
  if (s->length & STRING_TEMPORARY) {
    free_characters(s->chars);
    s->chars = nullptr;
    s->length = 0;
    s->capacity = 0;
  }
  if (s->pooled) descriptor_give_back(s);
}

}  // namespace bp
