#include "runtime/piece_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/byte_diff.h"
#include "tests/support/piece_model.h"

namespace {

using support::model_piece;

// The pieces and the count of `bytes` fed in blocks of `block` bytes (0:
// all at once): the reading one by one (piece_next), a block at a time
// (piece_each) and the count, each over the same blocks.
struct read_result {
  std::vector<model_piece> pieces, each;
  long counted = 0;
};
read_result read_in_blocks(std::string_view bytes, size_t max_chars, size_t block) {
  read_result out;
  piece_reader reader, counter, each;
  text_piece piece;
  size_t at = 0;
  do {
    size_t take = block == 0 ? bytes.size() : std::min(block, bytes.size() - at);
    std::string_view part = bytes.substr(at, take);
    at += take;
    piece_feed(reader, part, at == bytes.size());
    piece_feed(counter, part, at == bytes.size());
    piece_feed(each, part, at == bytes.size());
    while (piece_next(reader, piece, max_chars))
      out.pieces.push_back({std::string(piece.text), piece.line_end});
    piece_each(each, max_chars, [&](const text_piece& got) {
      out.each.push_back({std::string(got.text), got.line_end});
    });
    out.counted += piece_count(counter, max_chars);
    EXPECT_EQ(piece_wants_more(reader), piece_wants_more(counter));
    EXPECT_EQ(piece_wants_more(reader), piece_wants_more(each));
  } while (piece_wants_more(reader));
  return out;
}

struct piece_case {
  const char* name;
  std::string bytes;
  size_t max_chars;
  std::vector<model_piece> pieces;
};

const std::string seventy_eight(78, 'A'), seventy_nine(79, 'B');

// The cuts that decide a list's codes, written out by hand.
const piece_case piece_cases[] = {
    {"LF, CR LF and CR CR LF alike; a last line without one",
     "AB\nCD\r\nEF\r\r\nG",
     79,
     {{"AB", true}, {"CD", true}, {"EF", true}, {"G", false}}},
    {"a CR inside a line is dropped", "A\rB\r\n", 79, {{"AB", true}}},
    {"Ctrl-Z ends the data, even inside a line",
     "AB\nC\x1a"
     "D\n",
     79,
     {{"AB", true}, {"C", false}}},
    {"Ctrl-Z after CRs alone makes no piece",
     "AB\n\r\r\x1a"
     "CD",
     79,
     {{"AB", true}}},
    {"blank lines are pieces; CRs at the end are none", "\n\r\n\r\r", 79, {{"", true}, {"", true}}},
    {"78 characters and the LF are one piece",
     seventy_eight + "\r\r\n",
     79,
     {{seventy_eight, true}}},
    {"79 characters leave the LF for a piece of its own",
     seventy_nine + "\r\nX",
     79,
     {{seventy_nine, false}, {"", true}, {"X", false}}},
    {"CRs do not count toward the limit", "A\r\r\r\n", 2, {{"A", true}}},
    {"a long line in pieces of the limit",
     "ABCDEFG\n",
     3,
     {{"ABC", false}, {"DEF", false}, {"G", true}}},
    {"nothing", "", 79, {}},
};

TEST(PieceReader, CutsAsATextStreamWhateverTheBlocks) {
  for (const piece_case& c : piece_cases) {
    SCOPED_TRACE(c.name);
    for (size_t block : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(79), size_t(80)}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      read_result got = read_in_blocks(c.bytes, c.max_chars, block);
      EXPECT_EQ(c.pieces, got.pieces);
      EXPECT_EQ(c.pieces, got.each);
      EXPECT_EQ(long(c.pieces.size()), got.counted);
    }
  }
}

// The usual line is cut in place: its stored bytes are the block's own,
// which the list's rewrite writes back as they stand.
TEST(PieceReader, UsualPieceIsCutInPlace) {
  const std::string bytes = "ABC1234\r\r\nAB\rC\n";
  piece_reader reader;
  piece_feed(reader, bytes, true);
  text_piece piece;
  ASSERT_TRUE(piece_next(reader, piece, 79));
  EXPECT_EQ(bytes.data(), piece.text.data());
  EXPECT_EQ(std::string_view(bytes).substr(0, 10), piece.stored);
  ASSERT_TRUE(piece_next(reader, piece, 79));  // a CR inside: copied, not stored
  EXPECT_EQ("ABC", piece.text);
  EXPECT_TRUE(piece.stored.empty());
  EXPECT_FALSE(piece_next(reader, piece, 79));
}

// Random bytes of the list format's kinds, held to the plain model, fed in
// blocks of random sizes: every cut of a piece by a block's end must come
// out as if the bytes had come whole.
TEST(PieceReader, AgreesWithThePlainModelOnAnyBytes) {
  std::mt19937 random(7);
  const char alphabet[] = {'A', 'b', '7', ' ', '\t', '\r', '\r', '\n', '\n', '\x1a', '\xe9'};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    size_t length = random() % 400;
    bool long_runs = round % 3 == 0;
    for (size_t i = 0; i < length; ++i)
      bytes.push_back(long_runs && random() % 8 ? 'A' : alphabet[random() % sizeof alphabet]);
    if (round % 5 != 0) std::erase(bytes, '\x1a');
    size_t max_chars = round % 4 == 0 ? 1 + random() % 90 : 79;
    size_t block = random() % 100;
    read_result got = read_in_blocks(bytes, max_chars, block);
    std::vector<model_piece> expected = support::model_pieces(bytes, max_chars);
    ASSERT_EQ(expected, got.pieces)
        << support::escape_bytes(bytes) << " max " << max_chars << " blocks " << block;
    ASSERT_EQ(expected, got.each) << support::escape_bytes(bytes) << " max " << max_chars
                                  << " blocks " << block;
    ASSERT_EQ(long(expected.size()), got.counted) << support::escape_bytes(bytes);
  }
}

}  // namespace
