// The program's command line for real use:
//   bildpuffer [OPTIONS] INPUT [OUTPUT]
//   bildpuffer [OPTIONS] -d DIR INPUT...
// Without any argument the program runs its fixed main sequence instead (app/main.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bildpuffer/picture.h"

namespace bp {

struct CommandLine {
  std::vector<std::string> inputs;
  std::string output;       // the one input's output as given; empty: named after the input;
                            // "-": standard output
  bool output_given = false;
  std::string output_dir;   // -d DIR; empty: no folder given
  PictureKind format = PictureKind::none;  // --format; none: each output's extension decides
  bool size_auto = true;    // the buffer takes each picture's own size; --size WxH fixes it
  int32_t width = 800, height = 600;
  int32_t screen_width = 800, screen_height = 600;
  bool size_given = false, screen_given = false;  // --size WxH or --screen on the command line
  int32_t depth = 32;
  uint64_t max_pixels = uint64_t{1} << 28;
  uint64_t max_memory = uint64_t{1} << 30;  // what a picture's decoding may take beside its buffer
  bool headless = false, no_wait = false, quiet = false;
  bool show = false;        // --show: a window even for a run that names its outputs
  bool no_sync = false;     // saves skip their syncs: a crash may lose the outputs
  bool no_orient = false;   // pictures keep their stored rows (no EXIF orientation applied)
  std::string screenshot;   // empty: none
  int32_t jobs = 0;         // -j N: conversions at once; 0: one per core
};

enum class CommandAction { convert, help, version, usage_error };

struct ParsedCommand {
  CommandAction action = CommandAction::usage_error;
  CommandLine line;
  std::string error;  // for usage_error: what was wrong, in one line without the program's name
};

// Parses with getopt_long (GNU conventions: options and operands in any order, "--" ends the
// options, "-" is an operand like any other). Writes nothing.
ParsedCommand command_line_parse(int argc, char** argv);

// The --help text and the --version line, each ending with a line end.
const char* command_line_usage();
std::string command_line_version();

// The name a save writes to for an output as given: standard output for "-", else the name.
std::string command_line_save_name(const std::string& output);
// The output as messages name it: "standard output" for "-", else the name quoted.
std::string command_line_shown_name(const std::string& output);

// Where an input's conversion goes: OUTPUT as given; else the input with its extension (the
// last '.' of its file name, unless the name starts there) replaced by the extension of the kind
// --format names (.bsv without one), in DIR when -d names one.
std::string command_line_output_for(const CommandLine& line, const std::string& input);

// Whether the run shows its pictures in a window: --show, or inputs without OUTPUT and without
// -d (a run that names where its outputs go converts without one), never with --headless.
bool command_line_wants_window(const CommandLine& line);

}  // namespace bp
