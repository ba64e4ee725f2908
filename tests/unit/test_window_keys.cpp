/*
 * Feeds made-up SDL events to the keyboard translation and compares the codes it stores with those
 * of a PC keyboard. Each case is a list of steps; event_of turns a step into an event,
 * window_keys_from_event translates it, and store collects the result in g_stored. Modifiers reach
 * the translation both in the key event and through SDL's global state, so SDL must be loaded
 * before the first step. Two further tests check the code page 437 mapping and the UTF-8 decoder
 * by themselves.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/sdl_load.h"
#include "platform/window_keys.h"

namespace bp {
namespace {

// The translation takes a plain function to store through, so the collected codes live in a global
// that the test clears first.
std::vector<int32_t> g_stored;
void store(int32_t code) { g_stored.push_back(code); }

// One event as the window hands it over, with the modifiers held while SDL delivers it.
struct Step {
  enum Kind { down, repeat, text, up } kind;
  SDL_Keycode sym;
  SDL_Scancode scancode;
  uint16_t mod;
  const char* typed;
};

// The scancode is given only in the Alt cases with letters and digits; other keys are recognised
// with it left unknown.
Step down(SDL_Keycode sym, uint16_t mod = KMOD_NONE, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  return {Step::down, sym, scancode, mod, ""};
}
Step repeat(SDL_Keycode sym) { return {Step::repeat, sym, SDL_SCANCODE_UNKNOWN, KMOD_NONE, ""}; }
// SDL's text event has no modifier field, so the modifiers given here take effect only through
// SDL_SetModState in the test.
Step text(const char* typed, uint16_t mod = KMOD_NONE) {
  return {Step::text, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, mod, typed};
}
Step up(SDL_Keycode sym) { return {Step::up, sym, SDL_SCANCODE_UNKNOWN, KMOD_NONE, ""}; }

SDL_Event event_of(const Step& s) {
  // Zeroing the event also ends the text: strncpy leaves the last byte alone, so it stays 0 even
  // for a text that fills the buffer.
  SDL_Event e{};
  if (s.kind == Step::text) {
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, s.typed, sizeof e.text.text - 1);
  } else {
    // SDL reports an auto-repeat as another key-down event; only the repeat field tells the two
    // apart.
    e.type = s.kind == Step::up ? SDL_KEYUP : SDL_KEYDOWN;
    e.key.repeat = s.kind == Step::repeat;
    e.key.keysym.sym = s.sym;
    e.key.keysym.scancode = s.scancode;
    e.key.keysym.mod = s.mod;
  }
  return e;
}

struct KeyCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<int32_t> stored;
};
// Test names show the case name, not the bytes of the record.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class WindowKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowKeys, StoresThePcKeyboardsCodes) {
  PresentFailure why;
  ASSERT_NE(sdl_load(&why), nullptr) << why.text;  // the translation asks SDL for the modifiers
  g_stored.clear();
  // This event comes after the clear, so it must store nothing itself: a printable key without
  // modifiers waits for its text event.
  window_keys_from_event(event_of(down(SDLK_x)), store);  // no state left from another case
  for (const Step& s : GetParam().steps) {
    // Set before each step, because held modifiers may differ from step to step: Ctrl can be down
    // for a key and released before the next text arrives.
    SDL_SetModState(static_cast<SDL_Keymod>(s.mod));
    window_keys_from_event(event_of(s), store);
  }
  // The modifier state belongs to SDL, not to the test, and would carry over into whatever runs
  // next.
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(g_stored, GetParam().stored);
}

// Keys without a character put their scan code in the high byte and 255 in the low one: ext(0x48),
// cursor up, is 18687.
constexpr int32_t ext(int32_t scan) { return scan * 256 + 255; }

// A printable key stores nothing on key down; its text event does, so it is stored once. With Ctrl
// or left Alt it is the reverse: the key down stores the code and the text that follows is
// dropped, so Ctrl and minus give 31 alone. Ctrl with a letter gives its place in the alphabet, 1
// to 26, with or without Shift. The right Alt key counts as AltGr and lets its text through. Num
// Lock decides whether a keypad key acts as a cursor key or waits for its text.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowKeys,
    ::testing::Values(
        KeyCase{"printable_key_stores_its_text_once", {down(SDLK_a), text("a")}, {'a'}},
        KeyCase{"shifted_letter", {down(SDLK_a, KMOD_LSHIFT), text("A", KMOD_LSHIFT)}, {'A'}},
        KeyCase{"umlaut_typed_as_text_only", {text("ä")}, {0x84}},
        KeyCase{"sharp_s_and_e_acute", {text("ß"), text("é")}, {0xE1, 0x82}},
        KeyCase{"graphic_form_of_a_control_code", {text("☺")}, {1}},
        KeyCase{"characters_without_a_form_store_a_question_mark",
                {text("€"), text("ж"), text("ł"), text("\xff"), text("中")}, {'?', '?', '?', '?', '?'}},
        KeyCase{"several_characters_in_one_event", {text("aä!")}, {'a', 0x84, '!'}},
        KeyCase{"altgr_types_characters", {down(SDLK_q, KMOD_RALT), text("@", KMOD_RALT)}, {'@'}},
        KeyCase{"enter_escape_backspace_tab",
                {down(SDLK_RETURN), down(SDLK_KP_ENTER), down(SDLK_ESCAPE), down(SDLK_BACKSPACE), down(SDLK_TAB)},
                {13, 13, 27, 8, 9}},
        KeyCase{"shift_tab_and_ctrl_enter", {down(SDLK_TAB, KMOD_LSHIFT), down(SDLK_RETURN, KMOD_RCTRL)},
                {ext(0x0F), 10}},
        KeyCase{"ctrl_letters", {down(SDLK_a, KMOD_LCTRL), down(SDLK_z, KMOD_RCTRL), down(SDLK_c, KMOD_CTRL | KMOD_SHIFT)},
                {1, 26, 3}},
        KeyCase{"ctrl_key_whose_text_still_comes", {down(SDLK_MINUS, KMOD_LCTRL), text("-", KMOD_LCTRL)}, {31}},
        KeyCase{"alt_letter_and_digit",
                {down(SDLK_x, KMOD_LALT, SDL_SCANCODE_X), text("x", KMOD_LALT),
                 down(SDLK_1, KMOD_LALT, SDL_SCANCODE_1), text("1", KMOD_LALT), down(SDLK_0, KMOD_LALT, SDL_SCANCODE_0)},
                {ext(0x2D), ext(0x78), ext(0x81)}},
        KeyCase{"text_after_ctrl_was_released", {down(SDLK_a, KMOD_LCTRL), text("ä")}, {1, 0x84}},
        KeyCase{"cursor_keys_by_modifier",
                {down(SDLK_UP), down(SDLK_UP, KMOD_LSHIFT), down(SDLK_UP, KMOD_LCTRL), down(SDLK_UP, KMOD_LALT)},
                {ext(0x48), ext(0x48), ext(0x8D), ext(0x98)}},
        KeyCase{"cursor_block",
                {down(SDLK_HOME), down(SDLK_END), down(SDLK_PAGEUP), down(SDLK_PAGEDOWN), down(SDLK_INSERT),
                 down(SDLK_DELETE), down(SDLK_LEFT), down(SDLK_RIGHT), down(SDLK_DOWN)},
                {ext(0x47), ext(0x4F), ext(0x49), ext(0x51), ext(0x52), ext(0x53), ext(0x4B), ext(0x4D), ext(0x50)}},
        KeyCase{"function_keys_by_modifier",
                {down(SDLK_F1), down(SDLK_F1, KMOD_LSHIFT), down(SDLK_F1, KMOD_LCTRL), down(SDLK_F1, KMOD_LALT),
                 down(SDLK_F10), down(SDLK_F11), down(SDLK_F12, KMOD_RSHIFT), down(SDLK_F12, KMOD_LCTRL),
                 down(SDLK_F12, KMOD_LALT)},
                {ext(0x3B), ext(0x54), ext(0x5E), ext(0x68), ext(0x44), ext(0x85), ext(0x88), ext(0x8A), ext(0x8C)}},
        KeyCase{"keypad_without_num_lock_is_the_cursor_block", {down(SDLK_KP_8), down(SDLK_KP_PERIOD)},
                {ext(0x48), ext(0x53)}},
        KeyCase{"keypad_with_num_lock_types_digits", {down(SDLK_KP_8, KMOD_NUM), text("8", KMOD_NUM)}, {'8'}},
        KeyCase{"modifiers_and_locks_alone_store_nothing",
                {down(SDLK_LSHIFT, KMOD_LSHIFT), down(SDLK_RCTRL, KMOD_RCTRL), down(SDLK_LALT, KMOD_LALT),
                 down(SDLK_CAPSLOCK), down(SDLK_NUMLOCKCLEAR), down(SDLK_LGUI), up(SDLK_LSHIFT)},
                {}},
        KeyCase{"one_store_per_auto_repeat", {down(SDLK_DOWN), repeat(SDLK_DOWN), repeat(SDLK_DOWN)},
                {ext(0x50), ext(0x50), ext(0x50)}},
        KeyCase{"key_up_stores_nothing", {up(SDLK_RETURN), up(SDLK_F1)}, {}}),
    [](const ::testing::TestParamInfo<KeyCase>& param_info) { return std::string(param_info.param.name); });

TEST(CodePage437, EveryCodeComesBackFromItsUnicodeForm) {
  // The graphic forms of 1-31 and 127, then the upper half.
  const char32_t low[] = U"☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
  // The list starts with the form of code 1, hence the index code - 1; code 0 has no entry.
  for (int code = 1; code < 32; ++code) EXPECT_EQ(cp437_from_unicode(low[code - 1]), code);
  EXPECT_EQ(cp437_from_unicode(U'⌂'), 127);
  const char32_t high[] =
      U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
      U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
  // The first entry belongs to code 128 and the last, the no-break space, to 255, so the order of
  // the string is the mapping under test.
  for (int code = 128; code < 256; ++code) EXPECT_EQ(cp437_from_unicode(high[code - 128]), code) << code;
  EXPECT_EQ(cp437_from_unicode('A'), 'A');
  // The euro sign is not in the code page. The mapping answers -1, and the keyboard translation
  // above stores a question mark for it.
  EXPECT_EQ(cp437_from_unicode(0x20AC), -1);
}

// Bad input uses up one byte and yields U+FFFD, so a caller can go on with the next byte: after C3
// in C3 41, the A is still there to be decoded. The refused cases are a lead byte without its
// follower, an overlong zero (C0 80), a surrogate (ED A0 80) and a byte that UTF-8 never uses
// (FF). For valid input, C3 A4 gives 3 * 64 + 0x24 = 0xE4.
TEST(CodePage437, Utf8DecodingRefusesMalformedSequences) {
  struct Case {
    std::string bytes;
    size_t used;
    uint32_t code_point;
  } cases[] = {{"A", 1, 'A'},           {"\xC3\xA4", 2, 0xE4},      {"\xE2\x82\xAC", 3, 0x20AC},
               {"\xF0\x9F\x98\x80", 4, 0x1F600}, {"\xC3", 1, 0xFFFD}, {"\xC0\x80", 1, 0xFFFD},
               {"\xED\xA0\x80", 1, 0xFFFD},      {"\xFF", 1, 0xFFFD}, {"\xC3\x41", 1, 0xFFFD}};
  for (const Case& c : cases) {
    // No case expects 0, so a decoder that left the result unwritten would fail the comparison.
    uint32_t code_point = 0;
    EXPECT_EQ(utf8_decode(c.bytes.data(), c.bytes.size(), &code_point), c.used) << c.bytes;
    EXPECT_EQ(code_point, c.code_point) << c.bytes;
  }
}

}  // namespace
}  // namespace bp
