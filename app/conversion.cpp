#include "app/conversion.h"

#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "core/console.h"
#include "app/program_messages.h"
#include "app/quote_name.h"
#include "core/runtime_error.h"
#include "image/image_buffer.h"
#include "image/picture_info.h"
#include "image/picture_load.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "platform/file_identity.h"
#include "platform/threads_run.h"
#include "screen/graphics_screen.h"
#include "screen/image_put.h"

namespace bp {

namespace {

// A save of the screen's page takes all of it.
constexpr uint32_t kWholePage = 0xFFFFFFFFu;

// A conversion under way holds a few descriptors (its input, the old output and the new one, a
// folder's for a moment), beside those of the saves waiting for their commit (up to a quarter of
// the limit of open files): more threads than the rest of the limit holds would only fail saves
// with "too many open files".
int32_t threads_within_open_files(int32_t jobs) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return jobs;
  const rlim_t rest = limit.rlim_cur - limit.rlim_cur / 4, kept = 16, each = 4;
  const rlim_t fit = rest > kept ? (rest - kept) / each : 0;
  return static_cast<int32_t>(std::clamp<rlim_t>(fit, 1, static_cast<rlim_t>(jobs)));
}

std::string pixels_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// A name as one file of the file system, for telling whether two conversions touch one file:
// links and "." and ".." resolved as far as the name exists.
std::string file_key(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
  if (error) path = std::filesystem::absolute(name, error).lexically_normal();
  return error ? name : path.string();
}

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

class Conversion {
 public:
  explicit Conversion(const CommandLine& line)
      : line_(line),
        headless_(!command_line_wants_window(line) || screen_presentation_get() == PresentationKind::headless) {
    if (headless_) screen_presentation_set(PresentationKind::headless);
    if (line.no_sync) picture_save_sync_set(false);
    jobs_ = threads_within_open_files(line.jobs > 0 ? line.jobs : threads_core_count());
  }

  int run() {
    // A folder named for the outputs is made where it is missing, as a user asking for one expects.
    if (!line_.output_dir.empty()) {
      if (file_folder_make(line_.output_dir.c_str()) != 0) {
        report_failure("cannot make the folder", line_.output_dir, file_reason());
        return 1;
      }
    }
    size_t next = 0;
    while (next < line_.inputs.size() && !screen_lost_) next = run_stretch(next);
    if (commit_failed_) failed_ = true;
    // A save that failed as its batch committed, in input order.
    std::sort(commit_failures_.begin(), commit_failures_.end());
    for (const auto& [order, output, reason] : commit_failures_) report_failure("cannot save", output, reason);
    // On standard error where standard output carries the picture.
    for (const std::string& output : confirmations_) {
      if (lost_.count(command_line_save_name(output))) continue;
      std::fprintf(output == "-" ? stderr : stdout, "%s: %s\n", command_line_shown_name(output).c_str(), kConfirmation);
    }
    if (screen_lost_) return 1;
    if (!line_.screenshot.empty() && screen_current()) take_screenshot();
    if (converted_ && !headless_ && !line_.no_wait) wait_for_key(-1);
    return failed_ ? 1 : 0;
  }

 private:
  // The inputs from `first` on, up to the first that touches a file of an earlier one of the
  // stretch, converted by up to jobs_ threads (this one among them); returns where it stopped.
  size_t run_stretch(size_t first) {
    Stretch s;
    size_t next = first;
    threads_run(jobs_, [&](int32_t index) {
      if (index != 0) return work_on(s);
      // Without a window the outputs take their names' places together, for a few disk flushes
      // instead of one each, and each is confirmed once it did. A window confirms each save on
      // the screen as it ends, so there every save is whole on the disk before it returns.
      if (headless_) picture_save_batch_begin(&Conversion::commit_failed, this);
      next = dispatch(s, first);
      while (finish_next(s, true)) {
      }
      {
        std::lock_guard<std::mutex> hold(s.lock);
        s.closed = true;
      }
      s.changed.notify_all();
      if (headless_) picture_save_batch_end();
    });
    return next;
  }

  // Prepares the inputs in order and hands them on, keeping at most twice as many conversions
  // under way as threads; returns the first input it left for the next stretch.
  size_t dispatch(Stretch& s, size_t first) {
    const size_t most = 2 * static_cast<size_t>(jobs_);
    for (size_t i = first; i < line_.inputs.size(); ++i) {
      const std::string& input = line_.inputs[i];
      const std::string output = command_line_output_for(line_, input);
      const std::string in_key = file_key(input), out_key = file_key(command_line_save_name(output));
      if (i > first && (s.outputs.count(in_key) || s.outputs.count(out_key) || s.inputs.count(out_key))) return i;
      auto job = std::make_unique<Job>();
      job->input = input;
      job->output = output;
      const bool runs = prepare(*job);
      if (runs) {
        std::lock_guard<std::mutex> hold(commit_lock_);
        save_order_[command_line_save_name(output)] = i;
      }
      {
        std::lock_guard<std::mutex> hold(s.lock);
        if (runs) {
          s.inputs.insert(in_key);
          s.outputs.insert(out_key);
          job->turn = s.turns++;
          job->queued = true;
        } else {
          job->done = true;
        }
        s.jobs.push_back(std::move(job));
      }
      if (runs) s.changed.notify_all();
      if (screen_lost_) return line_.inputs.size();
      while (unfinished(s) >= most && finish_next(s, true)) {
      }
      while (finish_next(s, false)) {
      }
    }
    return line_.inputs.size();
  }

  size_t unfinished(Stretch& s) {
    std::lock_guard<std::mutex> hold(s.lock);
    return s.jobs.size();
  }

  // Finishes the oldest job once it is done; with `wait`, runs queued jobs or waits until it
  // is. False when there is none to finish (or, without `wait`, it is not done yet).
  bool finish_next(Stretch& s, bool wait) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> hold(s.lock);
      for (;;) {
        if (s.jobs.empty()) return false;
        if (s.jobs.front()->done) break;
        if (!wait) return false;
        if (!run_oldest_queued(s, hold)) s.changed.wait(hold);
      }
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
    }
    finish(*job);
    return true;
  }

  // Runs the oldest queued job, without the lock meanwhile (`hold` holds s.lock before and
  // after); false when none is queued. The oldest is the one whose load's turn comes first, so
  // running it always moves on.
  bool run_oldest_queued(Stretch& s, std::unique_lock<std::mutex>& hold) {
    Job* oldest = nullptr;
    for (auto& j : s.jobs) {
      if (j->queued) {
        oldest = j.get();
        break;
      }
    }
    if (!oldest) return false;
    oldest->queued = false;
    hold.unlock();
    work(s, *oldest);
    hold.lock();
    oldest->done = true;
    s.changed.notify_all();
    return true;
  }

  // A thread of its own: runs the oldest queued job until the stretch is closed.
  void work_on(Stretch& s) {
    if (headless_) picture_save_batch_begin(&Conversion::commit_failed, this);
    std::unique_lock<std::mutex> hold(s.lock);
    for (;;) {
      if (run_oldest_queued(s, hold)) continue;
      if (s.closed) break;
      s.changed.wait(hold);
    }
    hold.unlock();
    if (headless_) picture_save_batch_end();
  }

  // Loads happen in input order: a BMP hands its palette to the screen, which takes part in
  // the conversion of indexed pixels and in 8-bit saves.
  class Turn {
   public:
    Turn(Stretch& s, size_t turn) : s_(s) {
      std::unique_lock<std::mutex> hold(s.lock);
      s.changed.wait(hold, [&] { return s.next_turn == turn; });
    }
    ~Turn() {
      {
        std::lock_guard<std::mutex> hold(s_.lock);
        ++s_.next_turn;
      }
      s_.changed.notify_all();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    Stretch& s_;
  };

  // The screen opens with the first picture that can be loaded, so a run whose inputs are all
  // missing opens no window.
  bool screen_ready(Job& job) {
    if (screen_current()) return true;
    if (screen_open(line_.screen_width, line_.screen_height, line_.depth, 0, 0, 0) == ERROR_OK) return true;
    if (headless_) {
      job.messages += "bildpuffer: no screen of " + pixels_text(line_.screen_width, line_.screen_height) + " pixels at " +
                      std::to_string(line_.depth) + " bits could be made in memory\n";
    } else {
      // The screen's own words: no display reachable, or SDL2 missing.
      const char* why = error_reason();
      job.messages +=
          std::string("bildpuffer: no window can open: ") + (why && *why ? why : "no display reachable") +
          (line_.show ? " (without --show it converts without one)\n" : " (--headless converts without one)\n");
    }
    screen_lost_ = true;
    return false;
  }

  // Header, size check, names and screen, on the main thread in input order: false when the
  // conversion ends here (its messages are in the job).
  bool prepare(Job& job) {
    const std::string& input = job.input;
    if (int32_t e = picture_info_native(input.c_str(), &job.info)) {
      job.messages += failure_line("cannot load", input, failure_words(e));
      return false;
    }
    const PictureInfo& info = job.info;
    if (uint64_t(info.width) * uint64_t(info.height) > line_.max_pixels) {
      job.messages += failure_line("cannot load", input,
                                   "the picture has " + pixels_text(info.width, info.height) +
                                       " pixels, more than --max-pixels " + std::to_string(line_.max_pixels));
      return false;
    }
    const std::string& output = job.output;
    // Whether named after its input (--format bmp on a .bmp file) or given as OUTPUT under
    // another name or through a link, an output that is the input would replace the picture.
    if (file_same(input.c_str(), command_line_save_name(output).c_str())) {
      job.messages += failure_line_shown("cannot save", command_line_shown_name(output),
                                         "that is the input itself, which stays as it is");
      return false;
    }
    auto earlier = written_.find(output);
    if (earlier != written_.end()) {
      job.messages += failure_line_shown("cannot save", command_line_shown_name(output),
                                         "written from " + quote_name(earlier->second) + " already in this run");
      return false;
    }
    if (!screen_ready(job)) return false;
    if (line_.size_auto && info.kind == PictureKind::raw) job.depth = info.bits;
    job.one_byte = (job.depth > 0 ? job.depth : screen_current()->bytes_per_pixel * 8) == 8;
    return true;
  }

  // The buffer for one picture, with the picture loaded into it (`*loaded`: the load's error
  // number): the picture's own size (and a raw file's own pixel size, as its stored header will
  // take the buffer over) or the size given, the default colour where the picture does not reach.
  ImageBuffer* make_buffer(Job& job, int32_t* loaded) {
    int64_t width = line_.width, height = line_.height;
    if (line_.size_auto) picture_info_shown_size(job.info, line_.no_orient, &width, &height);
    ImageBuffer* image = nullptr;
    if (width <= INT32_MAX && height <= INT32_MAX && job.depth <= 32) {
      image = picture_load_new(job.input.c_str(), static_cast<int32_t>(width), static_cast<int32_t>(height),
                               static_cast<int32_t>(job.depth), loaded,
                               {nullptr, 1, line_.no_orient, static_cast<int64_t>(line_.max_memory), 0,
                                "see --max-memory"});
    }
    if (!image) {
      int64_t bits = job.depth > 0 ? job.depth : screen_current()->bytes_per_pixel * 8;
      job.messages += failure_line("cannot load", job.input,
                                   "no image buffer of " + pixels_text(width, height) + " pixels at " +
                                       std::to_string(bits) + " bits can be made for it");
    }
    return image;
  }

  // The runtime's reason, or what the options did to cause the refusal and can do about it.
  std::string load_reason(int32_t error, const PictureInfo& info, const ImageBuffer* image) const {
    std::string why = failure_words(error);  // before buffer_bits, an operation of its own
    // Only a buffer of 1-byte pixels refuses pictures for their depth; any other refusal of this
    // number keeps the reader's words (no memory, or a picture kind's library missing).
    if (error == ERROR_ILLEGAL_FUNCTION_CALL && buffer_bits(image) == 8 && info.bits > 8) {
      return "a picture of " + std::to_string(info.bits) +
             " bits per pixel does not go into an image buffer of 8 (see --depth)";
    }
    if (error == ERROR_FILE_IO && info.kind == PictureKind::raw && !line_.size_auto) {
      why += " (a raw file brings its own size, which may not fit the buffer: see --size auto)";
    }
    return why;
  }

  // A line saying that the picture lost rows or columns to the buffer, or that the buffer's
  // default colour fills what the picture does not reach; empty when the picture fills it exactly
  // (a raw file's stored header takes the buffer over, so it never is cut).
  std::string fitted_note(const Job& job, int64_t buffer_width, int64_t buffer_height) const {
    int64_t width = 0, height = 0;
    picture_info_shown_size(job.info, line_.no_orient, &width, &height);
    const bool cut = width > buffer_width || height > buffer_height;
    const bool padded = width < buffer_width || height < buffer_height;
    if (!cut && !padded) return {};
    const char* fate = cut && padded ? (width > buffer_width ? "cut in width and padded in height"
                                                             : "padded in width and cut in height")
                       : cut         ? "cut"
                                     : "padded";
    return "bildpuffer: " + quote_name(job.input) + ": the " + pixels_text(width, height) + " picture is " + fate +
           " to the " + pixels_text(buffer_width, buffer_height) + " buffer\n";
  }

  static int32_t buffer_bits(const ImageBuffer* image) {
    int32_t width, height, bytes_per_pixel = 0, pitch, size;
    const uint8_t* pixels;
    image_info(image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
    return 8 * bytes_per_pixel;
  }

  // Buffer and load, then save, on any thread. Loads take turns in input order; a buffer of
  // 1-byte pixels goes through its whole conversion in its turn, as the screen's palette decides
  // its colours and its BMP's palette.
  void work(Stretch& s, Job& job) {
    std::unique_ptr<Turn> whole;
    if (job.one_byte) whole = std::make_unique<Turn>(s, job.turn);
    std::unique_ptr<Turn> load_turn;
    if (!whole) load_turn = std::make_unique<Turn>(s, job.turn);
    int32_t loaded = ERROR_OK;
    job.image = make_buffer(job, &loaded);
    if (!job.image) return;
    // A picture that cannot be loaded is not saved, so an existing output stays as it was.
    if (loaded != ERROR_OK) {
      job.messages += failure_line("cannot load", job.input, load_reason(loaded, job.info, job.image));
      return;
    }
    load_turn.reset();
    job.loaded = true;
    int32_t width = 0, height = 0, bytes_per_pixel = 0, pitch = 0, size = 0;
    const uint8_t* pixels = nullptr;
    image_info(job.image, &width, &height, &bytes_per_pixel, &pitch, &pixels, &size);
    if (!line_.quiet) job.messages += fitted_note(job, width, height);
    const int32_t saved = picture_save_any_kind_native(command_line_save_name(job.output).c_str(), job.image,
                                                       static_cast<uint32_t>(size), nullptr, save_kind(job.output));
    if (saved != ERROR_OK) {
      job.messages += failure_line_shown("cannot save", command_line_shown_name(job.output), failure_words(saved));
      job.save_failed = true;
      return;
    }
    job.saved = true;
  }

  // On the main thread, in input order: the messages, the picture shown, the confirmation.
  void finish(Job& job) {
    std::fputs(job.messages.c_str(), stderr);
    if (job.loaded && page_seen_) {
      image_put(nullptr, 0.0f, 0.0f, job.image, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, IMAGE_PUT_WHOLE, 0, 1,
                copy_putter, -1, nullptr, nullptr);
    }
    if (job.image) image_destroy(job.image);
    job.image = nullptr;
    if (job.save_failed && page_seen_) print_text(0, string_temp_text(kNotSaved, sizeof kNotSaved - 1), 1);
    if (!job.saved) {
      failed_ = true;
      return;
    }
    if (page_seen_) print_text(0, string_temp_text(kConfirmation, sizeof kConfirmation - 1), 1);
    // Without a window the page is seen by nobody: the confirmation is told instead, once the
    // batch has put the file in its place.
    if (headless_ && !line_.quiet) confirmations_.push_back(job.output);
    written_.emplace(job.output, job.input);
    converted_ = true;
  }

  // The kind an output is written as: --format's, raw for standard output, else its extension's.
  PictureKind save_kind(const std::string& output) const {
    if (line_.format != PictureKind::none) return line_.format;
    return output == "-" ? PictureKind::raw : PictureKind::none;
  }

  // The visible page as it stands, text included; a .bmp or .png name gives a picture of it.
  void take_screenshot() {
    std::string name = command_line_save_name(line_.screenshot);
    std::string why;
    for (const std::string& input : line_.inputs) {
      if (file_same(input.c_str(), name.c_str())) {
        why = "that is an input itself, which stays as it is";
        break;
      }
    }
    if (why.empty()) {
      if (int32_t e =
              picture_save_any_kind_native(name.c_str(), nullptr, kWholePage, nullptr, save_kind(line_.screenshot))) {
        why = failure_words(e);
      }
    }
    if (!why.empty()) {
      report_failure_shown("cannot save", command_line_shown_name(line_.screenshot), why);
      failed_ = true;
    }
  }

  // A save that failed as its batch committed (on the thread that saved it): the old file stays.
  static void commit_failed(const char* output, const char* reason, void* context) {
    auto* self = static_cast<Conversion*>(context);
    std::lock_guard<std::mutex> hold(self->commit_lock_);
    auto order = self->save_order_.find(output);
    self->commit_failures_.emplace_back(order == self->save_order_.end() ? SIZE_MAX : order->second, output, reason);
    self->lost_.insert(output);
    self->commit_failed_ = true;
  }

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

}  // namespace

int conversion_run(const CommandLine& line) { return Conversion(line).run(); }

}  // namespace bp
