// The one reader of the door's line formats: bytes of a DOS text stream
// taken in pieces, block by block. The code lists and the ID files are read
// with it directly, the settings, level and drop files through text_file.h.
//
// The format, as a text stream reads it: every CR is dropped, a Ctrl-Z
// (1Ah) ends the data, and a piece holds at most `max_chars` characters
// counting its LF, ending early after an LF. So a line of max_chars - 1
// characters or more comes back as more than one piece: a piece of
// max_chars characters holds no LF, and the LF right after it comes back
// as a piece of its own, empty with a line end. Nothing at all, or only
// CRs, after the last LF is no piece.
//
// The bytes come in blocks of any size (piece_feed). A piece cut by the end
// of a block is held by the reader and finished from the next block, so
// every split of the same bytes gives the same pieces. The usual piece (its
// characters, then CRs and its LF, all in one block) is cut in place and
// never copied; that path is inline here, as the list's rewrite takes it
// once per code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The rule itself, for a reader of the door's files that takes no pieces
// (the revenue log's, whose lines have no length limit and whose money is
// read across CRs): a Ctrl-Z ends the data, and a CR is no character.
constexpr char TEXT_END = 0x1A;

// The first Ctrl-Z of [p, end), or null: where the data ends.
inline const char* find_text_end(const char* p, const char* end) {
  return static_cast<const char*>(std::memchr(p, TEXT_END, size_t(end - p)));
}

// The index of the first byte at or after `i` that is no CR, or the text's
// size when there is none.
inline size_t skip_crs(std::string_view text, size_t i) {
  while (i < text.size() && text[i] == '\r') ++i;
  return i;
}

struct text_piece {
  std::string_view text;    // its characters, without CRs and without its LF
  bool line_end = false;    // it ended with an LF
  std::string_view stored;  // for the usual piece, its bytes as they stand in the block,
                            // from its first character to its LF; empty for any other
};

struct piece_reader {
  const char* next = nullptr;  // the first unread byte of the block fed
  const char* end = nullptr;   // the end of that block
  bool last = true;            // that block is the end of the data
  bool ended = false;          // a Ctrl-Z was seen: nothing after it is read
  bool line_start = true;      // the next piece starts a line
  bool held = false;           // `partial` holds a piece begun in an earlier block
  std::string partial;         // that piece's characters so far; also the text of a piece
                               // that had to be copied (a CR inside it)
};

// The next block of the data; `last` when nothing follows it. The block must
// stay as it is while its pieces are read. After a Ctrl-Z nothing more is
// read, whatever is fed.
inline void piece_feed(piece_reader& reader, std::string_view block, bool last) {
  reader.next = block.data();
  reader.end = block.data() + block.size();
  reader.last = last;
}

// True while the data goes on past the block fed: its pieces are read, then
// the next block is fed.
inline bool piece_wants_more(const piece_reader& reader) { return !reader.ended && !reader.last; }

// The bytes that end a run of a piece's plain characters: LF, CR, Ctrl-Z.
inline constexpr struct piece_run_enders {
  bool table[256] = {};
  constexpr piece_run_enders() {
    table[uint8_t('\n')] = table[uint8_t('\r')] = table[uint8_t(TEXT_END)] = true;
  }
  constexpr bool operator[](char c) const { return table[uint8_t(c)]; }
} piece_ends_run;

// The plain characters from `start`, at most `limit`. One by one: in a
// list of codes of one length the loop's end is foreseen by the processor,
// which a word-at-a-time search, whose end hangs on the bytes, is not.
inline size_t plain_run(const char* start, size_t limit) {
  size_t n = 0;
  while (n < limit && !piece_ends_run[start[n]]) ++n;
  return n;
}

// Every piece but the usual one (see piece_next).
bool piece_next_other(piece_reader& reader, text_piece& piece, size_t max_chars);

// The usual piece at `p`: plain characters, then CRs and the LF (room for
// the LF: fewer than max_chars characters), all before `end`. Sets `piece`
// and returns the byte after the LF; null for any other piece.
inline const char* usual_piece(const char* p, const char* end, size_t max_chars,
                               text_piece& piece) {
  size_t room = size_t(end - p);
  size_t n = plain_run(p, room < max_chars ? room : max_chars);
  const char* lf = p + n;
  while (lf < end && *lf == '\r') ++lf;
  if (n == max_chars || lf == end || *lf != '\n') return nullptr;
  piece.text = std::string_view(p, n);
  piece.line_end = true;
  piece.stored = std::string_view(p, size_t(lf + 1 - p));
  return lf + 1;
}

// The next piece of the block fed, its text valid until the next call or
// feed. False when the block holds no more whole piece: the next block is
// wanted (piece_wants_more), or the data are at their end.
inline bool piece_next(piece_reader& reader, text_piece& piece, size_t max_chars) {
  if (!reader.held && !reader.ended) {
    if (const char* after = usual_piece(reader.next, reader.end, max_chars, piece)) {
      reader.next = after;
      reader.line_start = true;
      return true;
    }
  }
  return piece_next_other(reader, piece, max_chars);
}

// Calls `use(piece)` for each piece of the block fed, in order, as
// piece_next gives them: the loop for a block of long lists, whose run of
// usual pieces keeps its place in the block in a register of its own.
template <typename Use>
void piece_each(piece_reader& reader, size_t max_chars, Use&& use) {
  text_piece piece;
  for (;;) {
    if (!reader.held && !reader.ended) {
      text_piece usual;
      const char* p = reader.next;
      while (const char* after = usual_piece(p, reader.end, max_chars, usual)) {
        p = after;
        use(static_cast<const text_piece&>(usual));
      }
      if (p != reader.next) reader.line_start = true;
      reader.next = p;
    }
    if (!piece_next_other(reader, piece, max_chars)) return;
    use(static_cast<const text_piece&>(piece));
  }
}

// How many pieces piece_next would still give from the block fed, read
// past without their text; the reader is left as those calls would leave
// it. The lines that end in the block are counted in bulk, from their
// lengths alone.
long piece_count(piece_reader& reader, size_t max_chars);
