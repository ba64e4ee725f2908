// The schedule of the conversions: stretches of inputs that touch no file of one another, their
// jobs prepared and finished in input order on the main thread and run by any thread between.
#include <filesystem>
#include <system_error>

#include "app/conversion_parts.h"
#include "image/picture_save.h"
#include "platform/threads_run.h"
#include "screen/graphics_screen.h"

namespace bp::conversion {

namespace {

// A name as one file of the file system, for telling whether two conversions touch one file:
// links and "." and ".." resolved as far as the name exists.
std::string file_key(const std::string& name) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::weakly_canonical(name, error);
  if (error) path = std::filesystem::absolute(name, error).lexically_normal();
  return error ? name : path.string();
}

}  // namespace

// The inputs from `first` on, up to the first that touches a file of an earlier one of the
// stretch, converted by up to jobs_ threads (this one among them); returns where it stopped.
size_t Conversion::run_stretch(size_t first) {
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
size_t Conversion::dispatch(Stretch& s, size_t first) {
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

size_t Conversion::unfinished(Stretch& s) {
  std::lock_guard<std::mutex> hold(s.lock);
  return s.jobs.size();
}

// Finishes the oldest job once it is done; with `wait`, runs queued jobs or waits until it
// is. False when there is none to finish (or, without `wait`, it is not done yet).
bool Conversion::finish_next(Stretch& s, bool wait) {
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
bool Conversion::run_oldest_queued(Stretch& s, std::unique_lock<std::mutex>& hold) {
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
void Conversion::work_on(Stretch& s) {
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

Turn::Turn(Stretch& s, size_t turn) : s_(s) {
  std::unique_lock<std::mutex> hold(s.lock);
  s.changed.wait(hold, [&] { return s.next_turn == turn; });
}

Turn::~Turn() {
  {
    std::lock_guard<std::mutex> hold(s_.lock);
    ++s_.next_turn;
  }
  s_.changed.notify_all();
}

}  // namespace bp::conversion
