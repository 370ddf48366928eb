// Showing a whole file to the caller, and user names from the host's
// USER/NAME.DAT.
//
// USER/NAME.DAT: one record per user, user 1 first, no header. A record is
// the name, name_length bytes (25 or 30, see load_session), padded after the
// name with 03h bytes, then CR LF. A name whose first byte is 03h belongs to a
// deleted user.
#include "runtime/file_display.h"

#include <cstring>
#include <string>

#include "runtime/open_file.h"
#include "runtime/interaction.h"
#include "runtime/page_buffer.h"
#include "runtime/platform.h"
#include "runtime/session.h"
#include "runtime/shared_open.h"
#include "runtime/text_file.h"

namespace {

// The largest file shown (it is held whole in memory where it cannot be
// mapped); anything larger gets the allocation message.
constexpr int64_t SHOW_FILE_LIMIT = int64_t(64) << 20;  // 64 MiB

constexpr size_t NAME_READ = 25;  // only a name's first 25 bytes are ever read
constexpr char NAME_PAD = 0x03;

// Reads up to length bytes from the start of fd; returns the count.
int64_t read_whole(int fd, char* buffer, int64_t length) {
  int64_t done = 0;
  while (done < length) {
    long got = plat_read(fd, buffer + done, size_t(length - done), DISCARD_ERROR);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// How a file's text reaches the screen.
using text_shower = void (*)(visit_runtime& rt, std::string_view text);
void show_as_it_is(visit_runtime& rt, std::string_view text) { out_text_bytes(rt, text); }
void show_wrapped(visit_runtime& rt, std::string_view text) {
  out_text(rt, wrap_lines(text, LOG_CONTINUATION_INDENT).c_str());
}

void show_file_with(visit_runtime& rt, char* path, text_shower show) {
  upper_case_in_place({path, std::strlen(path)});
  out_char(rt, '\n');
  file_descriptor file(open_shared(rt, path, PLAT_READ, DISCARD_ERROR));
  if (!file.is_open()) {
    out_printf(rt, "File not Found: %s\r\n", path);
    return;
  }
  int64_t length = plat_file_length(file.fd, DISCARD_ERROR);
  if (length < 0) length = 0;
  auto no_memory = [&] {
    file.reset();
    out_printf(rt, "\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n",
               static_cast<unsigned long>(length + 1), path);
  };
  if (length > SHOW_FILE_LIMIT) return no_memory();
  // The file is looked at through a mapping where it can be: nothing is
  // copied, and the deny-write lock goes with the descriptor as soon as the
  // mapping stands, as it would once the file were read. Where it cannot
  // be mapped, it is read whole into memory of its own.
  file_map mapped(file.fd, size_t(length));
  std::string_view text(mapped.data, mapped.size);
  page_buffer buffer;
  if (length > 0 && !mapped.data) {
    buffer = page_buffer(size_t(length));
    if (!buffer.data) return no_memory();
    text = std::string_view(buffer.data, size_t(read_whole(file.fd, buffer.data, length)));
  }
  file.reset();
  show(rt, text);
  rt.output.abort_flag = 0;  // an abort ends this display only
}

}  // namespace

void show_file(visit_runtime& rt, char* path) { show_file_with(rt, path, show_as_it_is); }

void show_file(visit_runtime& rt, std::string& path) {
  // Upper-cased in the caller's own text, as with the char* form.
  upper_case_in_place(path);
  show_file(rt, path.data());
}

void show_wrapped_file(visit_runtime& rt, std::string& path) {
  show_file_with(rt, path.data(), show_wrapped);
}

std::string user_name_of(visit_runtime& rt, uint16_t user) {
  if (user == 0) {
    out_text(rt, "\ausername: called with zero usernumber\r\n");
    return "UNKNOWN USER";
  }
  std::string path = rt.session.data_path + USER_NAMES_FILE;
  file_descriptor names(open_shared(rt, path, PLAT_READ | PLAT_LOWER_CASE_FIRST, DISCARD_ERROR));
  if (!names.is_open()) {
    out_printf(rt, "\ausername: couldn't open %s\r\n", path.c_str());
    return "UNKNOWN USER";
  }
  uint32_t offset = uint32_t(user - 1) * uint32_t(rt.session.name_length + 2);
  if (int64_t(offset) >= plat_file_length(names.fd, DISCARD_ERROR) ||
      !plat_seek(names.fd, offset, DISCARD_ERROR))
    return "UNKNOWN USER";
  char bytes[NAME_READ];
  long got = plat_read(names.fd, bytes, sizeof bytes, DISCARD_ERROR);
  names.reset();
  size_t length = 0;
  while (got > 0 && length < size_t(got) && bytes[length] != NAME_PAD) ++length;
  if (length == 0) return "DELETED USER";
  char name[NAME_READ + 1];
  std::memcpy(name, bytes, length);
  name[length] = 0;
  strip_control_bytes(name);
  return name[0] == 0 ? "UNKNOWN USER" : name;  // nothing but control bytes: unknown
}
