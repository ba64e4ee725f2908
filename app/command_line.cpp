/*
 * Turns the arguments into a CommandLine in two stages. command_line_parse takes one option after
 * another from getopt_long and hands it to take_option, which stores the value; check_line then
 * judges what the options say together, as that can be known only at the end. Errors travel as
 * strings, where an empty one means that all is well, and usage_error wraps the first one found
 * for the caller, so nothing is printed here. The functions behind the parser answer the run's
 * later questions about a finished line: whether a window is wanted, where an input's output goes
 * and how it is named.
 */
#include "app/command_line.h"

#include "app/quote_name.h"
#include "image/picture_writer.h"

#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

namespace bp {

namespace {

// Long options without a short form take values from here on, so none collides with a character.
enum LongOnly : int {
  kFormat = 256,
  kSize,
  kMaxPixels,
  kMaxMemory,
  kDepth,
  kScreen,
  kHeadless,
  kShow,
  kNoWait,
  kNoSync,
  kNoOrient,
  kScreenshot,
  kVersion,
};

// The null third field makes getopt_long return the fourth, so -q and --quiet reach the same case
// in take_option. The messages look names up here too. The row of zeros ends the table for
// getopt_long; the loops over the whole array must skip it by its null name.
const option kOptions[] = {
    {"output-dir", required_argument, nullptr, 'd'},
    {"jobs", required_argument, nullptr, 'j'},
    {"format", required_argument, nullptr, kFormat},
    {"size", required_argument, nullptr, kSize},
    {"max-pixels", required_argument, nullptr, kMaxPixels},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {"depth", required_argument, nullptr, kDepth},
    {"screen", required_argument, nullptr, kScreen},
    {"headless", no_argument, nullptr, kHeadless},
    {"show", no_argument, nullptr, kShow},
    {"no-wait", no_argument, nullptr, kNoWait},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"no-orient", no_argument, nullptr, kNoOrient},
    {"screenshot", required_argument, nullptr, kScreenshot},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The most conversions at once that -j takes.
constexpr uint64_t kJobsMost = 256;

// A leading ':' makes a missing argument ':' rather than '?'.
const char kShortOptions[] = ":d:j:qh";

// The help, with the kinds read and written and the --format names taken from the tables.
std::string usage_text() {
  std::string formats;
  const auto writers = picture_writers();
  for (size_t i = 0; i < writers.size(); ++i) {
    // Three writers a, b and c give "a, b or c". The first is tested before the last, so a single
    // writer gets no " or " in front.
    formats += i == 0 ? "" : i + 1 == writers.size() ? " or " : ", ";
    formats += writers[i].option;
    if (writers[i].kind == PictureKind::raw) formats += " (or raw)";
  }
  // The defaults told here are plain text, while the real ones are the initial values in
  // CommandLine: 268435456 is 1 << 28, 1G is 1 << 30. Whoever changes one must change the other,
  // and the same goes for the option table.
  return std::string(
             "Usage: bildpuffer [OPTIONS] INPUT [OUTPUT]\n"
             "       bildpuffer [OPTIONS] -d DIR INPUT...\n"
             "       bildpuffer\n"
             "Loads a picture into an image buffer of its own size and saves the buffer as the kind\n"
             "OUTPUT's extension names, or --format names; OUTPUT - is standard output (raw unless\n"
             "--format names another kind). A run that names OUTPUT or DIR needs no window; with INPUT\n"
             "alone it shows the picture in a window and waits for a key. Without arguments the\n"
             "program converts beispiel.bmp beside itself to beispiel.bsv in an 800 x 600 window.\n"
             "Kinds read: ") +
         picture_readers_text() + ".\nKinds written: " + picture_writers_text() +
         ".\n"
         "\n"
         "  -d, --output-dir DIR  convert every INPUT to DIR/NAME.bsv (or the extension of --format);\n"
         "                        DIR is made where it is missing\n"
         "      --format KIND     the kind written: " + formats + "; outputs\n"
         "                        named after their input take its extension (default bsv)\n"
         "  -j, --jobs N          convert up to N inputs at once (default: one per core); outputs,\n"
         "                        messages and exit status are those of -j 1\n"
         "      --size WxH|auto   an image buffer of WxH for every picture, cut or padded to it (told on\n"
         "                        standard error); auto, the default: each picture's own size\n"
         "      --max-pixels N    refuse pictures and sizes of more than N pixels (default 268435456)\n"
         "      --max-memory N    refuse pictures whose decoding needs more than N bytes beside the\n"
         "                        image buffer; N may end in K, M or G (1024 bytes, and so on;\n"
         "                        default 1G)\n"
         "      --depth 8|16|32   the screen's bits per pixel, and so the buffer's (default 32)\n"
         "      --screen WxH      the screen's size (default 800x600)\n"
         "      --show            show the pictures in a window (and wait for a key) also when OUTPUT\n"
         "                        or DIR is named\n"
         "      --headless        no window and no key wait, also for INPUT alone; confirmations go to\n"
         "                        standard output\n"
         "      --no-wait         end without waiting for a key in the window\n"
         "      --no-sync         do not wait for outputs to reach the disk (scratch output)\n"
         "      --no-orient       keep a JPEG's stored rows, not turned as its EXIF orientation says\n"
         "      --screenshot FILE save the screen as shown, text included, after the last input (the\n"
         "                        kind its extension names, or --format)\n"
         "  -q, --quiet           no confirmations on standard output, no note of a picture cut or\n"
         "                        padded to --size\n"
         "  -h, --help            show this help and end\n"
         "      --version         show the version and end\n"
         "\n"
         "Exit status: 0 every output was written; 1 a conversion failed (or no display could be\n"
         "reached without --headless); 2 the command line was not understood.\n";
}

// Why a file the line names to be written cannot be, or empty: a name without an extension, or
// with one of no kind written, unless --format names the kind. "-" is written raw.
std::string output_refusal(const CommandLine& line, const std::string& name, const char* what) {
  if (line.format != PictureKind::none || name == "-") return {};
  if (picture_name_extension(name).empty()) {
    return std::string(what) + " " + quote_name(name) +
           " has no extension to tell the kind to write; add one or name the kind with --format";
  }
  if (picture_writer_for_name(name)) return {};
  return picture_writer_refusal_text(name) + "; --format names the kind for another name";
}

// What the user typed, between quotes in a message; in the $'...' form where it holds control
// characters.
std::string in_quotes(std::string_view typed) {
  std::string quoted = quote_name(typed);
  // A text already in the $'...' form gets no second pair of quotes, and an empty one stays as
  // quote_name gives it.
  return quoted.rfind("$'", 0) == 0 || typed.empty() ? quoted : "'" + quoted + "'";
}

// A number from 1 to the limit, digits only.
bool parse_count(std::string_view text, uint64_t limit, uint64_t* value) {
  // The empty text must be refused before its first character is read.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // "12x" fails because reading stops before the end, and a number too large for 64 bits comes
  // back as an error. A 0 or a number over the limit has already been stored in *value when false
  // is returned, so callers must not use it then.
  return error == std::errc() && end == text.data() + text.size() && *value >= 1 && *value <= limit;
}

// A count of bytes from 1 to INT64_MAX: digits, perhaps followed by K, M, G or T (binary).
bool parse_bytes(std::string_view text, uint64_t* value) {
  static constexpr char kUnits[] = "KMGT";
  int shift = 0;
  const char last = text.empty() ? 0 : text.back();
  for (int i = 0; kUnits[i]; ++i) {
    // K, M, G and T, in either case, shift by 10, 20, 30 and 40 bits. An empty text gives last =
    // 0, which matches no unit.
    if (last == kUnits[i] || last == kUnits[i] - 'A' + 'a') shift = 10 * (i + 1);
  }
  if (shift) text.remove_suffix(1);
  // The limit is shifted down first, so that shifting the number up cannot pass INT64_MAX; the
  // conversion later casts the result to int64_t. "512M" is 512 << 20 = 536870912. A lone "K"
  // leaves an empty text, which parse_count refuses.
  if (!parse_count(text, uint64_t(INT64_MAX) >> shift, value)) return false;
  *value <<= shift;
  return true;
}

// Splits at the first 'x', so "640x480x2" fails on the height "480x2". Both sides are at least 1
// and fit an int32_t, and the results are written only when both are right: after a failure the
// old sizes stand.
bool parse_geometry(std::string_view text, int32_t* width, int32_t* height) {
  size_t x = text.find('x');
  uint64_t w, h;
  if (x == std::string_view::npos || !parse_count(text.substr(0, x), INT32_MAX, &w) ||
      !parse_count(text.substr(x + 1), INT32_MAX, &h)) {
    return false;
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  return true;
}

// The option for messages: a long option's name as the user typed it (perhaps abbreviated), a
// short one as its letter.
std::string typed_option(const char* text, int short_option) {
  std::string_view typed(text);
  // "--size=3" is told as "--size"; without a '=' find gives npos and the whole text stays.
  if (typed.substr(0, 2) == "--") return std::string(typed.substr(0, typed.find('=')));
  return std::string("-") + static_cast<char>(short_option);
}

// The full name of a long-only option, for messages about its value.
std::string option_name(int code) {
  for (const option& o : kOptions) {
    if (o.name && o.val == code) return std::string("--") + o.name;
  }
  return {};
}

// getopt_long tells an unknown long option, an ambiguous abbreviation and a value given to an
// option without one apart only in its own messages: look at the name instead.
std::string unknown_option(const char* text, int short_option) {
  std::string typed = typed_option(text, short_option);
  if (typed.substr(0, 2) != "--") return "unknown option " + in_quotes(typed);
  std::string_view name = std::string_view(typed).substr(2);
  // Counts the table's names that begin with what was typed, which is how getopt_long accepts
  // abbreviations. "--no" begins no-wait, no-sync and no-orient, so it is ambiguous; "--qui=1"
  // begins quiet alone, so only its value can have been the trouble.
  int matches = 0;
  bool exact = false;
  for (const option& o : kOptions) {
    if (!o.name || std::strncmp(o.name, name.data(), name.size()) != 0) continue;
    ++matches;
    // A full name outranks the count, since it may also begin a longer one, as screen begins
    // screenshot.
    exact = exact || std::strlen(o.name) == name.size();
  }
  if (exact || matches == 1) return "option " + in_quotes(typed) + " takes no value";
  if (matches > 1) return "ambiguous option " + in_quotes(typed);
  return "unknown option " + in_quotes(typed);
}

// Names the option in full from the table, even where the user typed an abbreviation.
std::string bad_value(int code, const char* value, const char* wanted) {
  return option_name(code) + " takes " + wanted + ", not " + in_quotes(value);
}

// --format: one of the writers' option names.
std::string take_format(const char* value, CommandLine* line) {
  const PictureWriter* writer = picture_writer_for_option(value);
  if (!writer) {
    std::string names;
    for (const PictureWriter& w : picture_writers()) names += std::string(w.option) + ", ";
    // Each name was added with ", " behind it, so the last two characters give way to " or raw":
    // "a, b, " becomes "a, b or raw". This needs at least one writer in the table.
    names.replace(names.size() - 2, 2, " or raw");
    return bad_value(kFormat, value, names.c_str());
  }
  line->format = writer->kind;
  return {};
}

// One option's value into the line; an empty string when it was fine, else what was wrong.
std::string take_option(int code, const char* value, CommandLine* line) {
  // The value is getopt_long's optarg, which is null for an option declared with no_argument; only
  // cases whose row says required_argument may read it.
  switch (code) {
    case 'd':
      // An empty output_dir means that no folder was given, so -d "" would otherwise pass
      // unnoticed as no -d at all.
      if (!*value) return "-d needs a folder, not an empty name";
      line->output_dir = value;
      return {};
    case 'j': {
      uint64_t jobs = 0;
      // 0 is refused here, as the field's 0 stands for one conversion per core.
      if (!parse_count(value, kJobsMost, &jobs)) {
        return std::string("-j takes a number of conversions from 1 to ") + std::to_string(kJobsMost) + ", not " +
               in_quotes(value);
      }
      line->jobs = static_cast<int32_t>(jobs);
      return {};
    }
    case kFormat:
      return take_format(value, line);
    case kSize:
      // The last --size wins: auto after 640x480 clears size_given again, so check_line no longer
      // holds the leftover width and height to the limit.
      line->size_auto = std::strcmp(value, "auto") == 0;
      if (!line->size_auto && !parse_geometry(value, &line->width, &line->height)) {
        return bad_value(code, value, "WIDTHxHEIGHT (e.g. 640x480) or auto");
      }
      line->size_given = !line->size_auto;
      return {};
    case kMaxPixels:
      if (!parse_count(value, UINT64_MAX, &line->max_pixels)) return bad_value(code, value, "a positive number");
      return {};
    case kMaxMemory:
      if (!parse_bytes(value, &line->max_memory)) return bad_value(code, value, "a positive number of bytes (e.g. 512M)");
      return {};
    case kDepth:
      if (std::strcmp(value, "8") == 0) line->depth = 8;
      else if (std::strcmp(value, "16") == 0) line->depth = 16;
      else if (std::strcmp(value, "32") == 0) line->depth = 32;
      else return bad_value(code, value, "8, 16 or 32");
      return {};
    case kScreen:
      if (!parse_geometry(value, &line->screen_width, &line->screen_height)) {
        return bad_value(code, value, "WIDTHxHEIGHT (e.g. 1024x768)");
      }
      line->screen_given = true;
      return {};
    case kScreenshot:
      // Empty stands for no screenshot in CommandLine, as with -d.
      if (!*value) return "--screenshot needs a file name, not an empty one";
      line->screenshot = value;
      return {};
    case kHeadless: line->headless = true; return {};
    case kShow: line->show = true; return {};
    case kNoWait: line->no_wait = true; return {};
    case kNoSync: line->no_sync = true; return {};
    case kNoOrient: line->no_orient = true; return {};
    case 'q': line->quiet = true; return {};
    // The parser handles help and version itself, so this is reached only by an option that has a
    // row in the table but no case here.
    default: return "unknown option";
  }
}

std::string pixels_text(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// What the options say together, once all are read.
std::string check_line(const CommandLine& line) {
  // The first rule broken is the one told, so the order of these tests decides the message.
  if (line.inputs.empty()) return "no INPUT file given";
  bool folder = !line.output_dir.empty();
  // The parser has already moved the second of two operands to output, so without a folder more
  // than one input means three or more operands, and inputs[2] is the first too many.
  if (!folder && line.inputs.size() > 2) {
    return "more than INPUT and OUTPUT given (" + quote_name(line.inputs[2]) + "); use -d DIR for several inputs";
  }
  // output_given tells an OUTPUT typed as "" from none at all; the empty string alone could not.
  if (line.output_given && line.output.empty()) return "OUTPUT needs a file name, not an empty one";
  if (line.show && line.headless) return "--show asks for a window, --headless for none";
  if (!line.output.empty()) {
    if (std::string why = output_refusal(line, line.output, "OUTPUT"); !why.empty()) return why;
  }
  if (!line.screenshot.empty()) {
    if (std::string why = output_refusal(line, line.screenshot, "--screenshot"); !why.empty()) return why;
  }
  // Sizes given are held to the limit too; the defaults are not, whatever limit is given.
  uint64_t buffer = uint64_t(line.width) * uint64_t(line.height);
  // This waits for the last option because --max-pixels may follow --size. Each side is at most
  // INT32_MAX, so the 64-bit product cannot overflow. 20000x20000 is 400000000 pixels and fails
  // against the default limit.
  if (line.size_given && buffer > line.max_pixels) {
    return "--size " + pixels_text(line.width, line.height) + " is more than --max-pixels " +
           std::to_string(line.max_pixels) + " pixels";
  }
  if (line.screen_given && uint64_t(line.screen_width) * uint64_t(line.screen_height) > line.max_pixels) {
    return "--screen " + pixels_text(line.screen_width, line.screen_height) + " is more than --max-pixels " +
           std::to_string(line.max_pixels) + " pixels";
  }
  return {};
}

// The action keeps its initial value, usage_error, and the line holds only defaults: what was read
// before the error is dropped.
ParsedCommand usage_error(std::string error) {
  ParsedCommand parsed;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

// Options are handled in the order typed and the first that ends the parse wins: "-h --depth 7"
// shows the help, "--depth 7 -h" is an error. getopt_long may reorder the caller's argv as it
// goes.
ParsedCommand command_line_parse(int argc, char** argv) {
  ParsedCommand parsed;
  CommandLine& line = parsed.line;
  opterr = 0;  // every message is this program's own, in one line
  optind = 0;  // 0 starts GNU getopt afresh, should anything have parsed before
  for (;;) {
    int index = -1;
    int code = getopt_long(argc, argv, kShortOptions, kOptions, &index);
    if (code == -1) break;
    const char* text = argv[optind - 1];
    if (code == '?') return usage_error(unknown_option(text, optopt));
    if (code == ':') return usage_error("option " + in_quotes(typed_option(text, optopt)) + " needs a value");
    if (code == 'h') return {CommandAction::help, {}, {}};
    if (code == kVersion) return {CommandAction::version, {}, {}};
    std::string error = take_option(code, optarg, &line);
    if (!error.empty()) return usage_error(error);
  }
  // getopt_long has moved the operands behind the options by now, so all from optind on are
  // operands, those after "--" included.
  for (int i = optind; i < argc; ++i) line.inputs.emplace_back(argv[i]);
  // Only now is it known whether -d was given, perhaps behind the operands. "a.bmp b.bsv" is an
  // input and its output; with -d both are inputs.
  if (line.output_dir.empty() && line.inputs.size() == 2) {
    line.output_given = true;
    line.output = line.inputs.back();
    line.inputs.pop_back();
  }
  std::string error = check_line(line);
  if (!error.empty()) return usage_error(error);
  parsed.action = CommandAction::convert;
  return parsed;
}

const char* command_line_usage() {
  // Built at the first call and kept until the program ends, so the pointer returned stays valid.
  static const std::string usage = usage_text();
  return usage.c_str();
}

std::string command_line_version() { return std::string("bildpuffer ") + BP_VERSION + "\n"; }

// The run also looks up failed commits by this name, as the saves know an output by it; messages
// take command_line_shown_name instead.
std::string command_line_save_name(const std::string& output) {
  // Written through the descriptor as a stream, at its offset and never replaced: a pipe, a
  // socket, a terminal or a file that the shell opened (with > or >>) keeps what it held.
  return output == "-" ? "/dev/stdout" : output;
}

std::string command_line_shown_name(const std::string& output) {
  return output == "-" ? "standard output" : quote_name(output);
}

bool command_line_wants_window(const CommandLine& line) {
  // Tested before show, so headless wins even for a line that did not pass check_line, which
  // refuses the two together.
  if (line.headless) return false;
  return line.show || (!line.output_given && line.output_dir.empty());
}

std::string command_line_output_for(const CommandLine& line, const std::string& input) {
  // The parser sets output only when there is a single input, so no two inputs can share it.
  if (!line.output.empty()) return line.output;
  size_t name_start = input.rfind('/');
  name_start = name_start == std::string::npos ? 0 : name_start + 1;
  size_t dot = input.rfind('.');
  // The dot counts only inside the file name and not at its start: in "pics/a.b/photo" the name
  // starts at 9 and the last dot is at 6, so nothing is cut, and ".bmp" stays whole as well.
  size_t stem_end = dot != std::string::npos && dot > name_start ? dot : input.size();
  std::string stem = input.substr(0, stem_end);
  std::string extension = std::string(".") + picture_writer_of(line.format).extension;
  // The stem still holds the input's folder here, so the output lands beside the input.
  if (line.output_dir.empty()) return stem + extension;
  std::string folder = line.output_dir;
  if (folder.back() != '/') folder += '/';
  // With -d out, "pics/foto.jpg" gives "out/foto.bsv". Inputs of the same name from different
  // folders get the same output; the run refuses the later one once the earlier has been saved.
  return folder + stem.substr(name_start) + extension;
}

}  // namespace bp
