// Code page 437, the character set of the screen's font and of the key codes: conversion from
// Unicode (what SDL's text input and a UTF-8 terminal deliver).
#pragma once
#include <cstddef>
#include <cstdint>

namespace bp {

// The code page 437 code of a Unicode character, or -1 when it has no form there. Codes 1-31
// and 127 stand for their graphic forms (a smiley, arrows, a house); controls map to themselves.
int32_t cp437_from_unicode(uint32_t code_point);

// Decodes the UTF-8 character at text[0..length); returns the bytes it takes (0 when length is
// 0). A malformed or cut-off sequence takes one byte and gives U+FFFD.
size_t utf8_decode(const char* text, size_t length, uint32_t* code_point);

}  // namespace bp
