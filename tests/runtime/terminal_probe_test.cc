#include "runtime/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixture/runtime_fixture.h"

namespace {

class TerminalProbeTest : public RuntimeTest {};

const std::string PROBE = "\r\xc3\xa9\x1b[6n";  // "é" in UTF-8, then: where is the cursor?
const std::string ERASE = "\r\x1b[K";

struct probe_case {
  const char* name;
  std::string before;    // what the terminal sends, then a pause of before_idle
  int64_t before_idle;
  std::string answer;    // then this
  bool utf8;
  std::string keys;      // the keys that reach the door afterwards (before "#")
  int64_t took_ms;
};

TEST_F(TerminalProbeTest, AnswerDecidesAndTypedKeysAreKept) {
  const probe_case cases[] = {
      {"UTF-8: one column for two bytes", "", 0, "\x1b[12;2R", true, "", 0},
      {"single bytes: two columns", "", 0, "\x1b[12;3R", false, "", 0},
      {"keys typed before the answer", "ab", 0, "\x1b[1;2R", true, "ab", 0},
      {"a key sequence typed before the answer", "\x1b[D", 0, "\x1b[1;2R", true, "\x1d", 0},
      {"UTF-8 typed before the answer is decoded", "\xc3\xa9", 0, "\x1b[1;2R", true, "\x82", 0},
      {"the same bytes for a single-byte terminal", "\xc3\xa9", 0, "\x1b[1;3R", false, "\xc3\xa9", 0},
      {"no answer", "", PROBE_WAIT_MS + 500, "", false, "", PROBE_WAIT_MS},
      {"half an answer: given up, and it types nothing", "\x1b[5;", PROBE_WAIT_MS + 500, "", false, "", PROBE_WAIT_MS},
      {"an answer after the wait types nothing", "", PROBE_WAIT_MS + 200, "\x1b[5;2R", false, "", PROBE_WAIT_MS},
  };
  for (const probe_case& c : cases) {
    SCOPED_TRACE(c.name);
    keys_reset();
    fixture::script.clear();
    fixture::now_ms = 0;
    session.utf8_terminal = false;
    type(c.before);
    if (c.before_idle) idle(c.before_idle);
    type(c.answer);
    bool utf8 = probe_utf8_terminal();
    EXPECT_EQ(c.utf8, utf8);
    EXPECT_EQ(c.took_ms, fixture::now_ms);
    EXPECT_BYTES_EQ(PROBE + ERASE, take_output());
    session.utf8_terminal = utf8;
    type("#");
    std::string got;
    for (uint8_t key = get_key(0); key != '#'; key = get_key(0)) got += char(key);
    EXPECT_BYTES_EQ(c.keys, got);
  }
}

}  // namespace
