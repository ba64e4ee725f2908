// The parts of the program's conversions that its files share: one input's job, a stretch of
// jobs under way at once, and the run that schedules them (conversion.cpp, conversion_schedule.cpp),
// converts each input (conversion_job.cpp) and words what it tells (conversion_messages.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_line.h"
#include "image/image_buffer.h"
#include "image/picture_info.h"

namespace bp::conversion {

// "640 x 480".
std::string pixels_text(int64_t width, int64_t height);

// One input's conversion. The main thread prepares it (header, checks, names) and finishes it
// in input order (messages, the picture shown, the confirmation); in between any thread runs
// its buffer, load and save.
struct Job {
  std::string input, output;
  PictureInfo info;
  int64_t depth = 0;             // the buffer's bits per pixel; 0: the screen's
  bool one_byte = false;         // a buffer of 1-byte pixels: the screen's palette takes part
  size_t turn = 0;               // its place among the loads of its stretch
  ImageBuffer* image = nullptr;
  bool loaded = false, saved = false, save_failed = false;
  std::string messages;          // lines for standard error, told when the job is finished
  bool queued = false, done = false;  // under Stretch::lock
};

// Conversions that run at once, with no two touching one file (an output of one being an input
// or output of another): such a pair is split by the end of a stretch, where every save of the
// stretch has taken its place.
struct Stretch {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Job>> jobs;  // in input order, until finished
  bool closed = false;                    // no more jobs come: idle workers end
  size_t next_turn = 0;                   // the load whose turn it is
  std::set<std::string> inputs, outputs;  // file keys of the stretch's jobs
  size_t turns = 0;
};

// Loads happen in input order: a BMP hands its palette to the screen, which takes part in
// the conversion of indexed pixels and in 8-bit saves.
class Turn {
 public:
  Turn(Stretch& s, size_t turn);
  ~Turn();
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  Stretch& s_;
};

class Conversion {
 public:
  explicit Conversion(const CommandLine& line);
  int run();

 private:
  // The schedule (conversion_schedule.cpp).
  size_t run_stretch(size_t first);
  size_t dispatch(Stretch& s, size_t first);
  size_t unfinished(Stretch& s);
  bool finish_next(Stretch& s, bool wait);
  bool run_oldest_queued(Stretch& s, std::unique_lock<std::mutex>& hold);
  void work_on(Stretch& s);

  // One input's conversion (conversion_job.cpp).
  bool screen_ready(Job& job);
  bool prepare(Job& job);
  ImageBuffer* make_buffer(Job& job, int32_t* loaded);
  void work(Stretch& s, Job& job);
  void finish(Job& job);
  PictureKind save_kind(const std::string& output) const;
  void take_screenshot();

  // What it tells (conversion_messages.cpp).
  std::string load_reason(int32_t error, const PictureInfo& info, const ImageBuffer* image) const;
  std::string fitted_note(const Job& job, int64_t buffer_width, int64_t buffer_height) const;
  static int32_t buffer_bits(const ImageBuffer* image);

  static void commit_failed(const char* output, const char* reason, void* context);

  const CommandLine& line_;
  const bool headless_;
  // A page nobody sees and no screenshot takes is not drawn: in a headless batch that copy of
  // every picture would cost as much as a tenth of the run.
  const bool page_seen_ = !headless_ || !line_.screenshot.empty();
  int32_t jobs_ = 1;
  std::vector<std::string> confirmations_;  // outputs to confirm once the batch committed
  std::map<std::string, std::string> written_;  // output -> the input it came from
  bool converted_ = false, failed_ = false, screen_lost_ = false;
  // What batch commits on any thread report, under commit_lock_.
  std::mutex commit_lock_;
  std::map<std::string, size_t> save_order_;  // an output's save name -> its input's place
  std::vector<std::tuple<size_t, std::string, std::string>> commit_failures_;
  std::set<std::string> lost_;                // outputs whose commit failed
  bool commit_failed_ = false;
};

}  // namespace bp::conversion
