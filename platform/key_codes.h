// Key codes as the KeyBuffer holds them: 0-255 a code page 437 character, k * 256 + 255 an
// extended key with the PC BIOS keyboard code k, and the window's close request.
// key_extended and KEY_CLOSE_REQUEST are in bildpuffer/keys.h, with the key wait.
#pragma once
#include "bildpuffer/keys.h"
