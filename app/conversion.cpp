// The run as a whole: the folder for the outputs, the stretches in turn, then what is told once
// every conversion has ended (commit failures, confirmations, the screenshot, the key wait).
#include "app/conversion.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "app/conversion_parts.h"
#include "app/program_messages.h"
#include "bildpuffer/keys.h"
#include "image/picture_save.h"
#include "platform/file.h"
#include "platform/threads_run.h"
#include "screen/graphics_screen.h"

namespace bp {
namespace conversion {

namespace {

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

}  // namespace

Conversion::Conversion(const CommandLine& line)
    : line_(line),
      headless_(!command_line_wants_window(line) || screen_presentation_get() == PresentationKind::headless) {
  if (headless_) screen_presentation_set(PresentationKind::headless);
  if (line.no_sync) picture_save_sync_set(false);
  jobs_ = threads_within_open_files(line.jobs > 0 ? line.jobs : threads_core_count());
}

int Conversion::run() {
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

// A save that failed as its batch committed (on the thread that saved it): the old file stays.
void Conversion::commit_failed(const char* output, const char* reason, void* context) {
  auto* self = static_cast<Conversion*>(context);
  std::lock_guard<std::mutex> hold(self->commit_lock_);
  auto order = self->save_order_.find(output);
  self->commit_failures_.emplace_back(order == self->save_order_.end() ? SIZE_MAX : order->second, output, reason);
  self->lost_.insert(output);
  self->commit_failed_ = true;
}

}  // namespace conversion

int conversion_run(const CommandLine& line) { return conversion::Conversion(line).run(); }

}  // namespace bp
