#include "platform/window_keys.h"

#include <cstring>
#include <iterator>

#include "platform/cp437.h"
#include "bildpuffer/keys.h"
#include "platform/sdl_load.h"

namespace bp {

namespace {

// Modifier states of the PC keyboard, in the order its BIOS gives them precedence.
enum Shift { kPlain, kShift, kCtrl, kAlt };

// Right Alt is AltGr on many layouts, where it types characters; only left Alt makes Alt codes.
Shift shift_state(uint16_t mod) {
  if (mod & KMOD_LALT) return kAlt;
  if (mod & KMOD_CTRL) return kCtrl;
  if (mod & KMOD_SHIFT) return kShift;
  return kPlain;
}

bool combination(uint16_t mod) { return (mod & (KMOD_LALT | KMOD_CTRL)) != 0; }

// Codes by modifier state (plain, Shift, Ctrl, Alt); 0 where the PC keyboard gives none.
struct KeyCodes {
  SDL_Keycode key;
  int32_t codes[4];
};

const KeyCodes kKeys[] = {
    {SDLK_F1, {key_extended(0x3B), key_extended(0x54), key_extended(0x5E), key_extended(0x68)}},
    {SDLK_F2, {key_extended(0x3C), key_extended(0x55), key_extended(0x5F), key_extended(0x69)}},
    {SDLK_F3, {key_extended(0x3D), key_extended(0x56), key_extended(0x60), key_extended(0x6A)}},
    {SDLK_F4, {key_extended(0x3E), key_extended(0x57), key_extended(0x61), key_extended(0x6B)}},
    {SDLK_F5, {key_extended(0x3F), key_extended(0x58), key_extended(0x62), key_extended(0x6C)}},
    {SDLK_F6, {key_extended(0x40), key_extended(0x59), key_extended(0x63), key_extended(0x6D)}},
    {SDLK_F7, {key_extended(0x41), key_extended(0x5A), key_extended(0x64), key_extended(0x6E)}},
    {SDLK_F8, {key_extended(0x42), key_extended(0x5B), key_extended(0x65), key_extended(0x6F)}},
    {SDLK_F9, {key_extended(0x43), key_extended(0x5C), key_extended(0x66), key_extended(0x70)}},
    {SDLK_F10, {key_extended(0x44), key_extended(0x5D), key_extended(0x67), key_extended(0x71)}},
    {SDLK_F11, {key_extended(0x85), key_extended(0x87), key_extended(0x89), key_extended(0x8B)}},
    {SDLK_F12, {key_extended(0x86), key_extended(0x88), key_extended(0x8A), key_extended(0x8C)}},
    {SDLK_HOME, {key_extended(0x47), key_extended(0x47), key_extended(0x77), key_extended(0x97)}},
    {SDLK_UP, {key_extended(0x48), key_extended(0x48), key_extended(0x8D), key_extended(0x98)}},
    {SDLK_PAGEUP, {key_extended(0x49), key_extended(0x49), key_extended(0x84), key_extended(0x99)}},
    {SDLK_LEFT, {key_extended(0x4B), key_extended(0x4B), key_extended(0x73), key_extended(0x9B)}},
    {SDLK_RIGHT, {key_extended(0x4D), key_extended(0x4D), key_extended(0x74), key_extended(0x9D)}},
    {SDLK_END, {key_extended(0x4F), key_extended(0x4F), key_extended(0x75), key_extended(0x9F)}},
    {SDLK_DOWN, {key_extended(0x50), key_extended(0x50), key_extended(0x91), key_extended(0xA0)}},
    {SDLK_PAGEDOWN, {key_extended(0x51), key_extended(0x51), key_extended(0x76), key_extended(0xA1)}},
    {SDLK_INSERT, {key_extended(0x52), key_extended(0x52), key_extended(0x92), key_extended(0xA2)}},
    {SDLK_DELETE, {key_extended(0x53), key_extended(0x53), key_extended(0x93), key_extended(0xA3)}},
    // Keys that yield a character on a PC keyboard but no text event here.
    {SDLK_RETURN, {13, 13, 10, key_extended(0x1C)}},
    {SDLK_KP_ENTER, {13, 13, 10, key_extended(0xA6)}},
    {SDLK_ESCAPE, {27, 27, 27, key_extended(0x01)}},
    {SDLK_BACKSPACE, {8, 8, 127, key_extended(0x0E)}},
    {SDLK_TAB, {9, key_extended(0x0F), key_extended(0x94), key_extended(0xA5)}},
};

// The keypad with Num Lock off: the cursor block's codes (its 5 has one of its own).
const KeyCodes kKeypad[] = {
    {SDLK_KP_7, {key_extended(0x47), key_extended(0x47), key_extended(0x77), 0}},
    {SDLK_KP_8, {key_extended(0x48), key_extended(0x48), key_extended(0x8D), 0}},
    {SDLK_KP_9, {key_extended(0x49), key_extended(0x49), key_extended(0x84), 0}},
    {SDLK_KP_4, {key_extended(0x4B), key_extended(0x4B), key_extended(0x73), 0}},
    {SDLK_KP_5, {key_extended(0x4C), key_extended(0x4C), key_extended(0x8F), 0}},
    {SDLK_KP_6, {key_extended(0x4D), key_extended(0x4D), key_extended(0x74), 0}},
    {SDLK_KP_1, {key_extended(0x4F), key_extended(0x4F), key_extended(0x75), 0}},
    {SDLK_KP_2, {key_extended(0x50), key_extended(0x50), key_extended(0x91), 0}},
    {SDLK_KP_3, {key_extended(0x51), key_extended(0x51), key_extended(0x76), 0}},
    {SDLK_KP_0, {key_extended(0x52), key_extended(0x52), key_extended(0x92), 0}},
    {SDLK_KP_PERIOD, {key_extended(0x53), key_extended(0x53), key_extended(0x93), 0}},
};

// BIOS codes of the letter keys A to Z, by position, for Alt + letter.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

int32_t code_from(const KeyCodes* begin, const KeyCodes* end, SDL_Keycode key, Shift shift) {
  for (const KeyCodes* k = begin; k != end; ++k) {
    if (k->key == key) return k->codes[shift];
  }
  return 0;
}

// Ctrl with the keys whose control characters the PC keyboard types.
int32_t ctrl_code(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return key - SDLK_a + 1;
  switch (key) {
    case SDLK_LEFTBRACKET: return 27;
    case SDLK_BACKSLASH: return 28;
    case SDLK_RIGHTBRACKET: return 29;
    case SDLK_6: return 30;
    case SDLK_MINUS: return 31;
    case SDLK_2: return key_extended(0x03);
    default: return 0;
  }
}

// Alt with a letter, digit, '-' or '=' key, by the key's position.
int32_t alt_code(SDL_Scancode scan) {
  if (scan >= SDL_SCANCODE_A && scan <= SDL_SCANCODE_Z) return key_extended(kLetterScan[scan - SDL_SCANCODE_A]);
  if (scan >= SDL_SCANCODE_1 && scan <= SDL_SCANCODE_0) return key_extended(0x78 + (scan - SDL_SCANCODE_1));
  if (scan == SDL_SCANCODE_MINUS) return key_extended(0x82);
  if (scan == SDL_SCANCODE_EQUALS) return key_extended(0x83);
  return 0;
}

int32_t key_down_code(const SDL_Keysym& keysym) {
  Shift shift = shift_state(keysym.mod);
  if (int32_t code = code_from(std::begin(kKeys), std::end(kKeys), keysym.sym, shift)) return code;
  if (!(keysym.mod & KMOD_NUM)) {
    if (int32_t code = code_from(std::begin(kKeypad), std::end(kKeypad), keysym.sym, shift)) return code;
  }
  if (shift == kCtrl) return ctrl_code(keysym.sym);
  if (shift == kAlt) return alt_code(keysym.scancode);
  return 0;
}

// A key pressed with Ctrl or left Alt was stored as its PC code; the text SDL may still send for
// it (Alt+A gives "a") is not stored a second time.
bool g_combination_pressed = false;

void from_text(const char* text, void (*push)(int32_t code)) {
  bool drop = g_combination_pressed && combination(static_cast<uint16_t>(sdl().SDL_GetModState()));
  g_combination_pressed = false;
  if (drop) return;
  size_t length = std::strlen(text);
  for (size_t at = 0; at < length;) {
    uint32_t code_point = 0;
    at += utf8_decode(text + at, length - at, &code_point);
    // A character the font cannot show is still a key press: it stores '?'.
    int32_t code = cp437_from_unicode(code_point);
    push(code >= 0 ? code : '?');
  }
}

}  // namespace

void window_keys_from_event(const SDL_Event& event, void (*push)(int32_t code)) {
  if (event.type == SDL_TEXTINPUT) {
    from_text(event.text.text, push);
  } else if (event.type == SDL_KEYDOWN) {
    g_combination_pressed = combination(event.key.keysym.mod);
    if (int32_t code = key_down_code(event.key.keysym)) push(code);
  }
}

}  // namespace bp
