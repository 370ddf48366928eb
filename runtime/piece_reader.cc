#include "runtime/piece_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// The LF bytes among eight bytes (exact: no byte is counted wrongly).
int lf_bytes(const char* p) {
  constexpr uint64_t ones = 0x0101010101010101ull, lows = 0x7F7F7F7F7F7F7F7Full;
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  uint64_t t = word ^ (ones * uint8_t('\n'));  // zero bytes where the LFs are
  uint64_t zero_high = ~(((t & lows) + lows) | t | lows);
  // One bit per LF at the bottom of its byte, summed into the top byte.
  return int((((zero_high >> 7) & ones) * ones) >> 56);
}

constexpr size_t TILE = 32;  // bytes looked at together for LFs

// The pieces of whole lines, [p, e) starting a line and ending with an LF,
// no Ctrl-Z among them: a line of c characters (CRs aside) makes
// c / max_chars + 1 pieces. Where every tile of a stretch holds an LF, no
// line in it reaches 2 * TILE - 1 bytes, so with pieces that long each of
// its lines is one piece and only its LFs are counted.
long whole_line_pieces(const char* p, const char* e, size_t max_chars) {
  long count = 0;
  const bool short_lines_are_one_piece = max_chars >= 2 * TILE;
  while (p < e) {
    if (short_lines_are_one_piece) {
      const char* q = p;
      long lfs = 0;
      for (; size_t(e - q) >= TILE; q += TILE) {
        int in_tile = lf_bytes(q) + lf_bytes(q + 8) + lf_bytes(q + 16) + lf_bytes(q + 24);
        if (in_tile == 0) break;
        lfs += in_tile;
      }
      if (q != p) {
        count += lfs;
        p = static_cast<const char*>(memrchr(p, '\n', size_t(q - p))) + 1;
        continue;
      }
    }
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(e - p)));
    size_t chars = size_t(lf - p) - size_t(std::count(p, lf, '\r'));
    count += long(chars / max_chars) + 1;
    p = lf + 1;
  }
  return count;
}

}  // namespace

bool piece_next_other(piece_reader& reader, text_piece& piece, size_t max_chars) {
  if (reader.ended) return false;
  const char* p = reader.next;
  const char* end = reader.end;
  std::string& text = reader.partial;
  piece.stored = {};
  if (!reader.held) {
    if (p == end) return false;
    // A run of plain characters at once; where it stops tells the rest.
    size_t limit = std::min(size_t(end - p), max_chars);
    size_t n = plain_run(p, limit);
    const char* after = p + n;
    while (after < end && *after == '\r') ++after;
    bool whole = n == max_chars || (after < end && *after == TEXT_END) ||
                 (after == end && reader.last);
    if (whole) {
      // A piece of max_chars characters, or one that the data's end or a
      // Ctrl-Z cuts off: in place too.
      reader.ended = n < max_chars && after < end;
      reader.next = n == max_chars ? p + n : end;
      reader.line_start = false;
      piece.text = std::string_view(p, n);
      piece.line_end = false;
      return n > 0;
    }
    // A CR inside the piece, or the block's end before the piece's: copied
    // without its CRs. (The usual piece never comes here: piece_next took
    // it.)
    text.assign(p, n);
    p = after;
    reader.held = true;
  }
  bool line_end = false;
  bool finished = false;
  while (p < end && text.size() < max_chars) {
    char c = *p++;
    if (c == '\r') continue;
    if (c == TEXT_END) {
      reader.ended = true;
      finished = true;
      break;
    }
    if (c == '\n') {
      line_end = true;
      finished = true;
      break;
    }
    text.push_back(c);
  }
  if (!finished && text.size() < max_chars && !reader.last) {
    reader.next = end;  // the piece goes on in the next block
    return false;
  }
  reader.held = false;
  reader.next = reader.ended ? end : p;
  reader.line_start = line_end;
  piece.text = text;
  piece.line_end = line_end;
  return !text.empty() || line_end;
}

long piece_count(piece_reader& reader, size_t max_chars) {
  long count = 0;
  text_piece piece;
  for (;;) {
    if (reader.line_start && !reader.held && !reader.ended && reader.next != reader.end) {
      // The lines that end in the block, up to a Ctrl-Z, at once.
      const char* ctrl_z = find_text_end(reader.next, reader.end);
      const char* stop = ctrl_z ? ctrl_z : reader.end;
      const void* last_lf = memrchr(reader.next, '\n', size_t(stop - reader.next));
      if (last_lf) {
        const char* after = static_cast<const char*>(last_lf) + 1;
        count += whole_line_pieces(reader.next, after, max_chars);
        reader.next = after;
      }
    }
    // The rest one piece at a time: a line that goes on past the block or
    // stops at a Ctrl-Z or the data's end.
    if (!piece_next(reader, piece, max_chars)) return count;
    ++count;
  }
}
