#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/console.h"
#include "platform/console.h"
#include "screen/graphics_screen.h"
#include "screen/key_buffer.h"
#include "test_support.h"

namespace bp {
namespace {

// Puts another file descriptor on standard input for the life of the object.
class StdinSwap {
 public:
  explicit StdinSwap(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~StdinSwap() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    close_write();
    ::close(fds[0]);
  }
  void write(const std::string& bytes) { EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void close_write() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
};

// Every pause the key wait takes, instead of sleeping; a key can be pressed during the nth one.
std::vector<int32_t> g_pauses;
size_t g_press_at = 0;
void record_pause(int32_t ms) {
  g_pauses.push_back(ms);
  if (g_pauses.size() == g_press_at) {
    screen_lock();
    key_buffer_push('k');
    screen_unlock(1, 0);
  }
}

class KeyWaitTest : public test::ScreenTest {
 protected:
  // The headless presentation reads keys from standard input, as the program's does: an open,
  // silent pipe keeps its input from ending, so the wait depends on the key buffer alone.
  Pipe input_;
  StdinSwap swap_{input_.fds[0]};
  void SetUp() override {
    screen_headless_keys_set(HeadlessKeys::standard_input);
    test::ScreenTest::SetUp();
    while (key_buffer_pop() != 0) {
    }
    g_pauses.clear();
    g_press_at = 0;
    platform_pause_hook_set(record_pause);
  }
  void TearDown() override {
    platform_pause_hook_set(nullptr);
    test::ScreenTest::TearDown();
    screen_headless_keys_set(HeadlessKeys::none);
  }
};

struct WaitCase {
  const char* name;
  int32_t milliseconds;
  size_t press_at;  // a key comes during this pause (0: none)
  std::vector<int32_t> pauses;
  int32_t flag_after;  // the key-pressed flag when the wait is over
};
// Test names show the case name, not the bytes of the record.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class KeyWaitCases : public KeyWaitTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(KeyWaitCases, PausesInFiftyMillisecondStepsUntilAKeyOrTheTimeIsUp) {
  const WaitCase& c = GetParam();
  g_press_at = c.press_at;
  wait_for_key(c.milliseconds);
  EXPECT_EQ(g_pauses, c.pauses);
  EXPECT_EQ(key_buffer().key_pressed, c.flag_after);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyWaitCases,
    ::testing::Values(WaitCase{"ms_120_without_a_key", 120, 0, {50, 50, 20}, 0},
                      WaitCase{"ms_120_key_in_the_first_pause", 120, 1, {50}, 0},
                      WaitCase{"ms_100", 100, 0, {50, 50}, 0},
                      WaitCase{"ms_99_looks_at_no_key", 99, 1, {99}, 1},
                      WaitCase{"ms_1", 1, 0, {1}, 0},
                      WaitCase{"ms_0", 0, 0, {}, 0},
                      WaitCase{"ms_minus_2", -2, 0, {}, 0}),
    [](const ::testing::TestParamInfo<WaitCase>& param_info) { return std::string(param_info.param.name); });

// Runs wait_for_key(-1) while another thread, once the wait sleeps, does what the window's
// thread does on a key (stores the code under the lock) or what the headless reader does at the
// end of its input. False when the wait ended before it slept.
bool wait_while_another_thread(void (*act)()) {
  std::atomic<bool> returned{false}, slept{false};
  std::thread other([&] {
    while (!returned.load()) {
      if (key_buffer_sleepers() > 0) {
        slept = true;
        act();
        return;
      }
      std::this_thread::yield();
    }
  });
  wait_for_key(-1);
  returned = true;
  other.join();
  return slept;
}

void store_k() {
  std::lock_guard<std::mutex> guard(screen_current()->presentation_lock);
  key_buffer_push('k');
}

TEST_F(KeyWaitTest, WaitWithoutLimitSleepsUntilAKeyIsStored) {
  EXPECT_TRUE(wait_while_another_thread(store_k));
  EXPECT_TRUE(g_pauses.empty()) << "it slept instead of pausing";
  EXPECT_EQ(key_buffer().key_pressed, 0) << "the wait took the flag";
  EXPECT_EQ(key_buffer_pop(), 'k');
}

TEST_F(KeyWaitTest, WaitWithoutLimitEndsWhenHeadlessInputEnds) {
  static Pipe* input;
  input = &input_;
  EXPECT_TRUE(wait_while_another_thread([] { input->close_write(); }));
  EXPECT_EQ(key_buffer_pop(), 0) << "no key came";
}

TEST_F(KeyWaitTest, StoredKeysEndTheWaitAtOnceAndStayInTheRing) {
  screen_lock();
  for (int32_t code : {int32_t{'a'}, 0x48FF, KEY_CLOSE_REQUEST}) key_buffer_push(code);
  screen_unlock(1, 0);
  wait_for_key(-1);
  EXPECT_TRUE(g_pauses.empty());
  // The flag was taken: this one sleeps until a new key.
  EXPECT_TRUE(wait_while_another_thread(store_k));
  for (int32_t code : {int32_t{'a'}, 0x48FF, KEY_CLOSE_REQUEST, int32_t{'k'}, 0}) EXPECT_EQ(key_buffer_pop(), code);
}

// The drawing thread draws and marks rows under the lock during a timed wait's pauses, typing one
// key after its first row, while the library's headless key reader, a thread of its own, reads
// standard input and stores the key under the same lock. Every key arrives once, in its wait, and
// the visible page shows every row drawn, flagged as changed. ThreadSanitizer watches the
// two threads share only through the lock.
struct Drawing {
  int32_t next_row = 0;
  uint32_t colour = 0;
  Pipe* input = nullptr;
  std::string key;  // typed once the first row of the pause is drawn
};
Drawing g_drawing;
void draw_until_a_key(int32_t ms) {
  g_pauses.push_back(ms);
  GraphicsScreen* s = screen_current();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (bool pressed = false; !pressed && std::chrono::steady_clock::now() < deadline;) {
    screen_lock();
    const int32_t row = g_drawing.next_row++ % s->height;
    auto* pixels = reinterpret_cast<uint32_t*>(s->framebuffer + int64_t{row} * s->pitch);
    for (int32_t x = 0; x < s->width; ++x) pixels[x] = g_drawing.colour;
    screen_mark_rows(s, row, row);
    pressed = key_buffer().key_pressed != 0;
    screen_unlock(1, 0);
    if (!g_drawing.key.empty()) {
      g_drawing.input->write(g_drawing.key);
      g_drawing.key.clear();
    }
  }
}

TEST_F(KeyWaitTest, DrawingAndTheKeyReaderShareOnlyThroughTheLock) {
  GraphicsScreen* s = screen_current();
  const std::string keys = "drawing under the lock";
  platform_pause_hook_set(draw_until_a_key);
  g_drawing = {};
  g_drawing.input = &input_;
  for (size_t i = 0; i < keys.size(); ++i) {
    g_drawing.colour = 0xFF000000u | static_cast<uint32_t>(i * 0x0A0B0C);
    g_drawing.key = keys.substr(i, 1);
    const int32_t first_row = g_drawing.next_row;
    g_pauses.clear();
    wait_for_key(1000);
    ASSERT_EQ(g_pauses.size(), 1u) << "the key came during the first pause";
    EXPECT_EQ(key_buffer_pop(), static_cast<uint8_t>(keys[i])) << i;
    EXPECT_EQ(key_buffer_pop(), 0) << "one key a wait";
    ScreenLockGuard lock;
    for (int32_t row = first_row; row < g_drawing.next_row && row < first_row + s->height; ++row) {
      const int32_t y = row % s->height;
      const auto* pixels = reinterpret_cast<const uint32_t*>(s->framebuffer + int64_t{y} * s->pitch);
      ASSERT_EQ(pixels[0], g_drawing.colour) << "row " << y;
      ASSERT_EQ(pixels[s->width - 1], g_drawing.colour) << "row " << y;
      ASSERT_NE(s->dirty_rows[y], 0) << "row " << y;
    }
  }
}

// Without a screen the wait reads the process's own standard input.
TEST(ConsoleKeyWait, OneBytePerWaitFromAPipeAndNoWaitAtItsEnd) {
  screen_close();
  Pipe input;
  StdinSwap swap(input.fds[0]);
  input.write("ab");
  wait_for_key(-1);
  bool ended = false;
  KeyPress k = platform_console_key_press(0, &ended);
  EXPECT_TRUE(k.pressed) << "the second byte is left for later";
  EXPECT_EQ(k.code, 'b');
  input.close_write();
  wait_for_key(-1);  // returns: nothing can come any more
  platform_console_key_press(0, &ended);
  EXPECT_TRUE(ended);
}

// The bytes a pipe still holds, read without blocking once its writing end is closed.
std::string left_in(Pipe& pipe) {
  pipe.close_write();
  std::string bytes;
  char buffer[64];
  ssize_t n;
  while ((n = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

size_t thread_count() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// A host's standard input is its own while no key wait reads it: a headless screen, drawn on
// and closed, takes no byte and runs no thread, whether or not its waits may read standard input.
TEST(HeadlessStandardInput, UnreadWithoutAKeyWaitAndOneKeyAWaitWhenAskedFor) {
  for (HeadlessKeys keys : {HeadlessKeys::none, HeadlessKeys::standard_input}) {
    SCOPED_TRACE(keys == HeadlessKeys::none ? "no keyboard" : "keys from standard input");
    Pipe input;
    StdinSwap swap(input.fds[0]);
    input.write("host data");
    size_t threads = thread_count();
    screen_headless_keys_set(keys);
    screen_presentation_set(PresentationKind::headless);
    ASSERT_EQ(screen_open(64, 64, 32, 1, 0, 0), 0);
    EXPECT_EQ(thread_count(), threads) << "a thread of the screen's runs while nobody waits";
    print_text(0, test::temp_string("drawn"), 1);
    wait_for_key(50);  // a pause, too short to look at keys
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen_close();
    EXPECT_EQ(thread_count(), threads);
    EXPECT_EQ(left_in(input), "host data");
  }
  // Asked for, each wait takes one key; without, a wait ends at once and reads nothing.
  for (HeadlessKeys keys : {HeadlessKeys::none, HeadlessKeys::standard_input}) {
    Pipe input;
    StdinSwap swap(input.fds[0]);
    input.write("ab");
    screen_headless_keys_set(keys);
    screen_presentation_set(PresentationKind::headless);
    ASSERT_EQ(screen_open(64, 64, 32, 1, 0, 0), 0);
    wait_for_key(-1);
    int32_t code = key_buffer_pop();
    screen_close();
    EXPECT_EQ(code, keys == HeadlessKeys::none ? 0 : 'a');
    EXPECT_EQ(left_in(input), keys == HeadlessKeys::none ? "ab" : "b");
  }
  screen_headless_keys_set(HeadlessKeys::none);
}

// A pseudo-terminal stands in for the user's terminal.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    swap_ = new StdinSwap(slave_);
  }
  void TearDown() override {
    screen_close();
    screen_headless_keys_set(HeadlessKeys::none);
    delete swap_;
    ::close(slave_);
    ::close(master_);
  }
  void type(const std::string& bytes) { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  bool canonical() {
    termios t;
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }
  // Types the key once the terminal is raw, from another thread: the wait makes it raw itself.
  std::thread type_when_raw(std::string key) {
    return std::thread([this, key] {
      for (int i = 0; i < 5000 && canonical(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      type(key);
    });
  }
  int master_ = -1, slave_ = -1;
  StdinSwap* swap_ = nullptr;
};

TEST_F(TerminalTest, WaitTakesOneKeyPressWithoutEnterAndRestoresTheTerminal) {
  ASSERT_TRUE(canonical());
  type("\x1b[A");  // cursor up: three bytes, one key
  wait_for_key(-1);
  EXPECT_TRUE(canonical()) << "the terminal's settings are back";
  type("x");
  bool ended = false;
  KeyPress k = platform_console_key_press(1000, &ended);
  EXPECT_EQ(k.code, 'x') << "nothing of the cursor key was left over";
}

// What a key wait may change of the process: the terminal's settings and signal dispositions.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The C library adds its own return trampoline (SA_RESTORER) to every action it sets, the default
// too; a disposition never set has it clear. It is no part of what the signal does.
constexpr int kLibraryTrampoline = 0x04000000;

struct HostState {
  termios terminal;
  struct sigaction actions[std::size(kSignals)];
};

HostState host_state(int terminal) {
  HostState h{};
  tcgetattr(terminal, &h.terminal);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &h.actions[i]);
  return h;
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kMasksAsSet = false;
#else
constexpr bool kMasksAsSet = true;
#endif

void expect_same(const HostState& before, const HostState& after) {
  EXPECT_EQ(before.terminal.c_iflag, after.terminal.c_iflag);
  EXPECT_EQ(before.terminal.c_oflag, after.terminal.c_oflag);
  EXPECT_EQ(before.terminal.c_cflag, after.terminal.c_cflag);
  EXPECT_EQ(before.terminal.c_lflag, after.terminal.c_lflag);
  EXPECT_EQ(0, std::memcmp(before.terminal.c_cc, after.terminal.c_cc, sizeof before.terminal.c_cc));
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    SCOPED_TRACE(strsignal(kSignals[i]));
    const struct sigaction &b = before.actions[i], &a = after.actions[i];
    EXPECT_EQ(reinterpret_cast<void*>(b.sa_handler), reinterpret_cast<void*>(a.sa_handler));
    EXPECT_EQ(b.sa_flags & ~kLibraryTrampoline, a.sa_flags & ~kLibraryTrampoline);
    // ThreadSanitizer keeps the handlers' masks itself and reports them altered; elsewhere they
    // must come back exactly.
    if (kMasksAsSet) {
      for (int n = 1; n < NSIG; ++n) EXPECT_EQ(sigismember(&b.sa_mask, n), sigismember(&a.sa_mask, n)) << n;
    }
  }
}

// A host's own handlers: SIGHUP's notes whether the terminal was given back before it ran.
std::atomic<int> g_hangups{0};
std::atomic<bool> g_canonical_at_hangup{false};
int g_hangup_terminal = -1;
void host_hangup(int) {
  termios t;
  g_canonical_at_hangup = tcgetattr(g_hangup_terminal, &t) == 0 && (t.c_lflag & ICANON);
  ++g_hangups;
}
void host_detailed(int, siginfo_t*, void*) {}

// The host's dispositions for the test's life: a plain handler of SIGHUP, SIGTERM ignored, a
// handler that takes the details on SIGQUIT, the default elsewhere.
class HostHandlers {
 public:
  explicit HostHandlers(int terminal) {
    g_hangup_terminal = terminal;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], nullptr, &saved_[i]);
    struct sigaction hangup {};
    hangup.sa_handler = host_hangup;
    sigemptyset(&hangup.sa_mask);
    sigaddset(&hangup.sa_mask, SIGUSR1);
    hangup.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &hangup, nullptr);
    ::signal(SIGTERM, SIG_IGN);
    struct sigaction detailed {};
    detailed.sa_sigaction = host_detailed;
    detailed.sa_flags = SA_SIGINFO;
    sigemptyset(&detailed.sa_mask);
    sigaction(SIGQUIT, &detailed, nullptr);
  }
  ~HostHandlers() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[std::size(kSignals)];
};

// Raw mode and the handlers are the wait's alone, with a screen (headless, keys from standard
// input) and without one: before and after it the terminal and the dispositions are the host's,
// exactly; during it the terminal is raw and a signal reaches the host's handler after the
// terminal was given back.
TEST_F(TerminalTest, TerminalAndSignalHandlersAreTheWaitsOnly) {
  HostHandlers host(slave_);
  for (bool with_screen : {false, true}) {
    SCOPED_TRACE(with_screen ? "headless screen" : "no screen");
    if (with_screen) {
      screen_headless_keys_set(HeadlessKeys::standard_input);
      screen_presentation_set(PresentationKind::headless);
      ASSERT_EQ(screen_open(16, 16, 32, 1, 0, 0), 0);
    }
    HostState before = host_state(slave_);
    ASSERT_TRUE(canonical());
    std::thread typist = type_when_raw("k");
    wait_for_key(-1);
    typist.join();
    expect_same(before, host_state(slave_));
    if (with_screen) {
      EXPECT_EQ(key_buffer_pop(), 'k');
    }

    // A hang-up during the wait: the terminal comes back, then the host's handler runs.
    g_hangups = 0;
    std::thread hangup([this] {
      for (int i = 0; i < 5000 && canonical(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ::kill(::getpid(), SIGHUP);
      for (int i = 0; i < 5000 && g_hangups == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      type("h\n");  // the terminal is canonical again: a line ends the wait
    });
    wait_for_key(-1);
    hangup.join();
    EXPECT_EQ(g_hangups, 1);
    EXPECT_TRUE(g_canonical_at_hangup) << "the host's handler ran before the terminal was given back";
    expect_same(before, host_state(slave_));
    tcflush(slave_, TCIFLUSH);  // the line's end, which no wait took
    screen_close();
  }
}

TEST_F(TerminalTest, KeyPressesBecomeKeyCodes) {
  platform_console_keys_begin();  // raw from the first byte typed on
  struct Case {
    std::string bytes;
    int32_t code;
  } cases[] = {{"a", 'a'},           {"\r", 13},          {"\x7f", 127},       {"\x1b[B", 0x50FF},
               {"\x1bOP", 0x3BFF},   {"\x1b[24~", 0x86FF}, {"\x1b[1;5C", 0x4DFF}, {"\x1b[3;2~", 0x53FF},
               {"\xc3\xa4", 0x84},   {"\xe2\x82\xac", '?'}, {"\xd0\xb6", '?'}, {"\x1bx", -1}};
  for (const Case& c : cases) {
    type(c.bytes);
    bool ended = false;
    KeyPress k = platform_console_key_press(1000, &ended);
    EXPECT_TRUE(k.pressed);
    EXPECT_EQ(k.code, c.code) << c.bytes.substr(1);
  }
  type("\x1b");  // Esc alone: nothing follows it
  bool ended = false;
  EXPECT_EQ(platform_console_key_press(1000, &ended).code, 27);
  platform_console_keys_end();
  EXPECT_TRUE(canonical());
}

}  // namespace
}  // namespace bp
