// What the program tells its user: the confirmation drawn after a save (or its failure), and the
// one line on standard error that names a file and says in words why it failed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/quote_name.h"
#include "core/runtime_error.h"

namespace bp {

inline constexpr char kConfirmation[] = "Bildpuffer erfolgreich gespeichert.";
inline constexpr char kNotSaved[] = "Bildpuffer konnte nicht gespeichert werden.";

// Why the operation that just ended failed: the words recorded with its number where there are
// any (the system's reason), else the number's own text. Read before the next operation.
inline std::string failure_words(int32_t error) { return *error_reason() ? error_reason() : error_text(error); }

// "bildpuffer: cannot load photo.bmp: no such file or directory\n"; the name quoted where it
// holds what a terminal would act on.
inline std::string failure_line_shown(const char* what, const std::string& shown, const std::string& why) {
  return std::string("bildpuffer: ") + what + " " + shown + ": " + why + "\n";
}
inline std::string failure_line(const char* what, const std::string& file, const std::string& why) {
  return failure_line_shown(what, quote_name(file), why);
}

// The same line written to standard error.
inline void report_failure_shown(const char* what, const std::string& shown, const std::string& why) {
  std::fputs(failure_line_shown(what, shown, why).c_str(), stderr);
}
inline void report_failure(const char* what, const std::string& file, const std::string& why) {
  report_failure_shown(what, quote_name(file), why);
}

}  // namespace bp
