#include "runtime/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixture/exit_capture.h"
#include "tests/fixture/runtime_fixture.h"

namespace {

class TerminalProbeTest : public RuntimeTest {};

using namespace support;

const std::string PROBE = "\r\xc3\xa9" + CURSOR_QUERY;  // "é" in UTF-8, then: where is the cursor?
const std::string ERASE = "\r" + ERASE_EOL;

struct probe_case {
  const char* name;
  std::string before = "";  // what the terminal sends, then a pause of before_idle
  int64_t before_idle = 0;
  std::string answer = "";  // then this
  bool utf8 = false;
  std::string keys = "";  // the keys that reach the door afterwards (before "#")
  int64_t took_ms = 0;
};

TEST_F(TerminalProbeTest, AnswerDecidesAndTypedKeysAreKept) {
  const probe_case cases[] = {
      {.name = "UTF-8: one column for two bytes", .answer = cursor_report(12, 2), .utf8 = true},
      {.name = "single bytes: two columns", .answer = cursor_report(12, 3)},
      {.name = "keys typed before the answer",
       .before = "ab",
       .answer = cursor_report(1, 2),
       .utf8 = true,
       .keys = "ab"},
      {.name = "a key sequence typed before the answer",
       .before = VT_LEFT,
       .answer = cursor_report(1, 2),
       .utf8 = true,
       .keys = "\x1d"},
      {.name = "UTF-8 typed before the answer is decoded",
       .before = "\xc3\xa9",
       .answer = cursor_report(1, 2),
       .utf8 = true,
       .keys = "\x82"},
      {.name = "PC characters for a single-byte terminal",
       .before = "\x82\x8a",
       .answer = cursor_report(1, 3),
       .keys = "\x82\x8a"},
      {.name = "no answer", .before_idle = PROBE_WAIT_MS + 500, .took_ms = PROBE_WAIT_MS},
      {.name = "half an answer: given up, and it types nothing",
       .before = ESC + "[5;",
       .before_idle = PROBE_WAIT_MS + 500,
       .took_ms = PROBE_WAIT_MS},
      {.name = "an answer after the wait types nothing",
       .before_idle = PROBE_WAIT_MS + 200,
       .answer = cursor_report(5, 2),
       .took_ms = PROBE_WAIT_MS},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.keys = key_state{};
    fixture::script.clear();
    fixture::now_ms = 0;
    rt.session.utf8_terminal = false;
    type(c.before);
    if (c.before_idle) idle(c.before_idle);
    type(c.answer);
    bool utf8 = probe_utf8_terminal(rt);
    EXPECT_EQ(c.utf8, utf8);
    EXPECT_EQ(c.took_ms, fixture::now_ms);
    EXPECT_BYTES_EQ(PROBE + ERASE, take_output());
    rt.session.utf8_terminal = utf8;
    type("#");
    std::string got;
    for (uint8_t key = get_key(rt, 0); key != '#'; key = get_key(rt, 0)) got += char(key);
    EXPECT_BYTES_EQ(c.keys, got);
  }
}

// Keys that come just before the input ends (a script on pipes) reach the
// door as they would without the probe; the end of the input then ends it.
TEST_F(TerminalProbeTest, KeysBeforeTheEndOfInputAreKept) {
  exit_capture run = run_to_exit(rt, [&] {
    type("ab");
    fixture::hangup_at_end = true;
    out_char(rt, probe_utf8_terminal(rt) ? 'U' : '-');
    for (;;) out_char(rt, get_key(rt, 0));
  });
  EXPECT_EQ(0, run.exit_code);
  EXPECT_BYTES_EQ(PROBE + ERASE + "-ab", run.output);
}

}  // namespace
