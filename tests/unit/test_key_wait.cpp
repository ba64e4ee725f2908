#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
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
  // The headless presentation reads keys from standard input: an open, silent pipe keeps its
  // input from ending, so the wait depends on the key buffer alone.
  Pipe input_;
  StdinSwap swap_{input_.fds[0]};
  void SetUp() override {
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
    platform_console_restore();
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

TEST_F(TerminalTest, ClosingAHeadlessScreenGivesTheTerminalBack) {
  screen_presentation_set(PresentationKind::headless);
  ASSERT_EQ(screen_open(16, 16, 32, 1, 0, 0), 0);
  type("k");
  wait_for_key(-1);  // the screen's key reader has made the terminal raw to read this key
  EXPECT_FALSE(canonical());
  screen_close();
  EXPECT_TRUE(canonical());
}

TEST_F(TerminalTest, KeyPressesBecomeKeyCodes) {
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
}

}  // namespace
}  // namespace bp
