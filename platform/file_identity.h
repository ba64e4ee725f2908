// Whether two names lead to one file, so a conversion never writes over the picture it reads.
#pragma once

namespace bp {

// True when both names exist and lead to the same file (through links, "." and ".." alike).
bool file_same(const char* a, const char* b);

}  // namespace bp
