// out_text writes stretches of ordinary bytes in bulk. These tests hold it
// to the byte-at-a-time way (out_char on every byte, apply_code on every
// code): the same bytes to the sink, cut into the same pieces, and the same
// line records, automatic pauses and abort.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/interaction.h"
#include "tests/fixture/runtime_fixture.h"

namespace {

// out_text one byte at a time, as the runtime did before the bulk path.
void out_text_bytewise(visit_runtime& rt, const char* text) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (;;) {
    if (*p == 0 || rt.output.abort_flag) return;
    if (*p == 0x01) {
      if (p[1] == 0) return;
      apply_code(rt, p[1]);
      p += 2;
    } else {
      out_char(rt, *p++);
    }
  }
}

// Pieces the sink was handed, to compare where the flushes fell.
std::vector<size_t> pieces;
bool recording_sink(const uint8_t* data, size_t length) {
  pieces.push_back(length);
  return fixture::output_sink(data, length);
}

struct outcome {
  std::string bytes;
  std::vector<size_t> pieces;
  output_state state;
  uint8_t abort;
  size_t keys_left;
};

class OutputRunsTest : public RuntimeTest {
 protected:
  outcome run(void (*writer)(visit_runtime&, const char*), const std::string& text,
              uint8_t terminal, uint8_t rows, const std::string& keys) {
    rt.output = output_state{};
    rt.keys = key_state{};
    rt.session.terminal_flags = terminal;
    rt.session.screen_rows = rows;
    fixture::script.clear();
    fixture::captured.clear();
    type(keys);
    platform.output_sink = recording_sink;
    pieces.clear();
    writer(rt, text.c_str());
    outcome result;
    result.bytes = take_output();
    result.pieces = pieces;
    result.state = rt.output;
    result.abort = rt.output.abort_flag;
    result.keys_left = fixture::script.size();
    return result;
  }

  // Returns the byte-at-a-time outcome, so a test can see that its case
  // came about (pauses taken, an abort).
  outcome expect_same(const std::string& text, uint8_t terminal, uint8_t rows,
                      const std::string& keys) {
    outcome slow = run(out_text_bytewise, text, terminal, rows, keys);
    outcome fast = run(out_text, text, terminal, rows, keys);
    EXPECT_EQ(slow.bytes, fast.bytes);
    EXPECT_EQ(slow.pieces, fast.pieces);
    EXPECT_EQ(0, std::memcmp(slow.state.line_buffer, fast.state.line_buffer,
                             sizeof slow.state.line_buffer));
    EXPECT_EQ(slow.state.line_length, fast.state.line_length);
    EXPECT_EQ(slow.state.line_count, fast.state.line_count);
    EXPECT_EQ(slow.state.line_start_attr, fast.state.line_start_attr);
    EXPECT_EQ(slow.state.current_attr, fast.state.current_attr);
    EXPECT_EQ(slow.abort, fast.abort);
    EXPECT_EQ(slow.keys_left, fast.keys_left);
    return slow;
  }
};

// Texts mixing long ordinary stretches (past line_buffer's 512 bytes and
// past the bulk chunk) with every byte that out_char treats on its own.
std::string random_text(std::mt19937& random, size_t length) {
  static const std::string specials[] = {"\n",
                                         "\r\n",
                                         "\f",
                                         "\b",
                                         "\b\b\b",
                                         support::ESC + "[",
                                         "\1h",
                                         "\1r",
                                         "\1n",
                                         "\1"
                                         "4",
                                         "\1\x84",
                                         "\1q",
                                         "\1-",
                                         "\xe9\xff",
                                         "\t"};
  std::string text;
  while (text.size() < length) {
    unsigned pick = random() % 10;
    if (pick < 6) {
      static const size_t run_lengths[] = {1, 3, 40, 511, 512, 513, 1500, 5000};
      size_t run = run_lengths[random() % 8];
      for (size_t i = 0; i < run; ++i) text += char('!' + random() % 90);
    } else {
      text += specials[random() % (sizeof specials / sizeof specials[0])];
    }
  }
  return text;
}

// Lines of such text, some longer than line_buffer, each ending in a LF.
std::string random_lines(std::mt19937& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += random_text(random, random() % 700) + "\n";
  return text;
}

TEST_F(OutputRunsTest, BulkStretchesMatchByteAtATime) {
  std::mt19937 random(1994);
  const uint8_t terminals[] = {TERM_PLAIN, TERM_MONO, TERM_COLOUR};
  const uint8_t rows[] = {0, 3, 24};
  size_t pauses = 0;
  for (int i = 0; i < 60; ++i) {
    std::string text = i % 2 ? random_text(random, 200 + random() % 20000)
                             : random_lines(random, 40);
    uint8_t terminal = terminals[i % 3];
    uint8_t screen = rows[(i / 3) % 3];
    SCOPED_TRACE("text " + std::to_string(i));
    outcome slow = expect_same(text, terminal, screen, std::string(4000, ' '));
    pauses += 4000 - slow.keys_left;
  }
  EXPECT_GT(pauses, 100u);  // the automatic pause came inside the texts
}

// A Ctrl-C at an automatic pause stops the text at the same byte.
TEST_F(OutputRunsTest, AbortAtAPauseStopsAtTheSameByte) {
  std::mt19937 random(7);
  for (int i = 0; i < 10; ++i) {
    std::string text = random_lines(random, 30);
    std::string keys(size_t(1 + i % 4), ' ');
    keys += '\x03';
    SCOPED_TRACE("text " + std::to_string(i));
    outcome slow = expect_same(text, TERM_COLOUR, 4, keys);
    EXPECT_EQ(1, slow.abort);
    EXPECT_EQ(0u, slow.keys_left);
  }
}

// The sink gets 8 KiB pieces from a long stretch, as byte by byte.
TEST_F(OutputRunsTest, LongStretchWithoutLineEnd) {
  std::string text(100000, 'x');
  text[0] = 'a';
  text[99999] = 'z';
  expect_same(text, TERM_PLAIN, 24, "");
  outcome fast = run(out_text, text, TERM_PLAIN, 24, "");
  EXPECT_EQ(text, fast.bytes);
  EXPECT_EQ(100000 % 512, fast.state.line_length);
}

}  // namespace
