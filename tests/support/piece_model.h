// The plain model of the door's text-stream pieces, byte at a time from the
// format's rules, that the tests and fuzz targets hold the one piece reader
// (runtime/piece_reader.h) to: every CR is dropped, a Ctrl-Z ends the data,
// a piece ends after its LF or once it holds `max_chars` characters
// counting the LF, and an empty rest is no piece.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The text a DOS text stream reads from `bytes`: every CR dropped, a Ctrl-Z
// (1Ah) ends it.
inline std::string text_stream_model(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c != '\r') text.push_back(c);
  }
  return text;
}

struct model_piece {
  std::string text;  // without CRs and without the LF
  bool line_end = false;
  bool operator==(const model_piece&) const = default;
};

inline std::vector<model_piece> model_pieces(std::string_view bytes, size_t max_chars) {
  std::vector<model_piece> pieces;
  model_piece piece;
  for (char c : text_stream_model(bytes)) {
    if (c == '\n') {
      piece.line_end = true;
      pieces.push_back(piece);
      piece = {};
      continue;
    }
    piece.text.push_back(c);
    if (piece.text.size() == max_chars) {  // no room left for the LF
      pieces.push_back(piece);
      piece = {};
    }
  }
  if (!piece.text.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace support
