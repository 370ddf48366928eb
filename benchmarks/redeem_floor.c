/* The least a safe redemption has to do, as a program the redemption
 * benchmark times the door against:
 *
 *   redeem_floor LIST TEMP CODE [BACKUP USER USER_LINES LOG LOG_LINE TELEGRAM TELEGRAM_LINE]
 *
 * reads LIST through one fixed 1 MiB buffer, writes every line to TEMP but
 * those whose text (line end and trailing CRs left aside) equals CODE
 * without regard to letter case, flushes TEMP to disk, renames it over LIST
 * and flushes LIST's directory, so the new name survives a crash. Kept
 * lines are written byte for byte, in runs as long as the buffer allows.
 * With the seven more arguments it does the rest of a sale's durable job too:
 * the list it replaces stays as BACKUP (a link made before the rename), the
 * caller's new level goes to USER (USER_LINES written to USER.TMP, flushed,
 * renamed over USER, its directory flushed), and LOG_LINE and TELEGRAM_LINE
 * are appended to LOG and TELEGRAM, each flushed (and its directory when
 * the file is new). No lock, no record of the sale, no look-up of names:
 * what is left is reading, writing and the flushes. Plain C, so that its
 * start-up is that of the smallest program too. Exit 0 when it did all of
 * it (whether or not the code was there), 1 on any failure (TEMP is then
 * removed). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdbool.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { BUFFER_BYTES = 1 << 20, PATH_BYTES = 4096 };
static char buffer[BUFFER_BYTES];

static bool write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t done = write(fd, data, length);
    if (done <= 0) return false;
    data += done;
    length -= (size_t)done;
  }
  return true;
}

static bool is_code_line(const char* line, size_t length, const char* code, size_t code_length) {
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  return length == code_length && strncasecmp(line, code, code_length) == 0;
}

/* Copies `in` to `out` without the code's lines. */
static bool copy_without(int in, int out, const char* code) {
  size_t code_length = strlen(code);
  size_t held = 0; /* bytes in the buffer, a partial line at its start */
  for (;;) {
    ssize_t got = read(in, buffer + held, BUFFER_BYTES - held);
    if (got < 0) return false;
    held += (size_t)got;
    bool at_end = got == 0;
    size_t run = 0, position = 0; /* start of the kept run, start of the next line */
    while (position < held) {
      const char* lf = memchr(buffer + position, '\n', held - position);
      size_t end = lf ? (size_t)(lf - buffer) + 1 : held;
      if (!lf && !at_end) break; /* the rest of this line is still to be read */
      if (is_code_line(buffer + position, end - position, code, code_length)) {
        if (!write_all(out, buffer + run, position - run)) return false;
        run = end;
      }
      position = end;
    }
    if (position == 0 && held == BUFFER_BYTES) position = held; /* a line longer than the buffer */
    if (!write_all(out, buffer + run, position - run)) return false;
    memmove(buffer, buffer + position, held - position);
    held -= position;
    if (at_end) return true;
  }
}

/* Flushes the directory that holds `path`. */
static bool flush_directory_of(const char* path) {
  char dir[PATH_BYTES] = ".";
  const char* slash = strrchr(path, '/');
  if (slash) {
    size_t length = (size_t)(slash - path) + 1;
    if (length >= sizeof dir) return false;
    memcpy(dir, path, length);
    dir[length] = 0;
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

/* Writes `text` to a new file `path`.TMP, flushes it, renames it over
 * `path` and flushes the directory. */
static bool replace_file(const char* path, const char* text) {
  char temp[PATH_BYTES];
  if (snprintf(temp, sizeof temp, "%s.TMP", path) >= (int)sizeof temp) return false;
  int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, text, strlen(text)) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp, path) != 0) {
    unlink(temp);
    return false;
  }
  return flush_directory_of(path);
}

/* Appends `text` to `path` and flushes it, and its directory when the file
 * is new. */
static bool append_flushed(const char* path, const char* text) {
  bool made = access(path, F_OK) != 0;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, text, strlen(text)) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && (!made || flush_directory_of(path));
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 11) {
    fprintf(stderr,
            "usage: redeem_floor LIST TEMP CODE [BACKUP USER USER_LINES LOG LOG_LINE TELEGRAM "
            "TELEGRAM_LINE]\n");
    return 1;
  }
  const char* list = argv[1];
  const char* temp = argv[2];
  bool whole_sale = argc == 11;
  int in = open(list, O_RDONLY);
  if (in < 0) return 1;
  int out = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    close(in);
    return 1;
  }
  bool ok = copy_without(in, out, argv[3]) && fsync(out) == 0;
  close(in);
  ok = close(out) == 0 && ok;
  if (ok && whole_sale) {
    unlink(argv[4]);
    ok = link(list, argv[4]) == 0;
  }
  ok = ok && rename(temp, list) == 0;
  if (!ok) {
    unlink(temp);
    return 1;
  }
  if (!flush_directory_of(list)) return 1;
  if (!whole_sale) return 0;
  return replace_file(argv[5], argv[6]) && append_flushed(argv[7], argv[8]) &&
                 append_flushed(argv[9], argv[10])
             ? 0
             : 1;
}
