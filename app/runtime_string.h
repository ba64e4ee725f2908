// Runtime strings: bildpuffer/runtime_string.h holds all of them; the library has nothing more.
#pragma once
#include "bildpuffer/runtime_string.h"
