#include "runtime/message_files.h"

#include <cstdio>
#include <vector>

#include "runtime/error_log.h"
#include "runtime/open_file.h"
#include "runtime/node_records.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/text_file.h"

namespace {

// How long the lock of a file of another spelling is waited for: an older
// door holds it for one append. One still busy is moved at a later message.
constexpr uint32_t OTHER_SPELLING_WAIT_MS = 200;

constexpr const char* MESSAGE_DIRECTORY = "msgs";

std::string file_name(message_file_kind kind, unsigned number) {
  char name[16];
  std::snprintf(name, sizeof name, kind == TELEGRAM_FILE ? "%4.4u.msg" : "n%3.3u.msg", number);
  return name;
}

// The data directory as it is spelled on disk (the host names it; the
// sysop's older settings may spell it in another case), ending in '/'.
std::string data_directory(const session_info& session) {
  std::string path = plat_resolve_path(session.data_path);
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Moves the bytes of the file `other` into the host's file `fd`; see
// absorb_other_spellings.
void absorb_file(error_log_target log, int fd, const std::string& other,
                 const std::string& host_path) {
  // On a file system without letter case the other spelling is the host's
  // file itself: nothing to move.
  if (plat_same_file(fd, other)) return;
  file_descriptor old(
      plat_open(other, PLAT_READ_WRITE | PLAT_EXACT_NAME, PLAT_DENY_NONE, DISCARD_ERROR));
  if (!old.is_open()) return;
  // Under its lock, and still under its name: another door may have moved
  // it meanwhile, then its name is gone and it is left alone.
  if (!plat_lock_file(old.fd, OTHER_SPELLING_WAIT_MS, DISCARD_ERROR) ||
      !plat_same_file(old.fd, other))
    return;
  std::string bytes;
  if (!read_all(old.fd, bytes, DISCARD_ERROR)) return;
  // The bytes are on disk in the host's file (append_whole flushes it)
  // before the old one goes: a crash in between leaves its messages twice,
  // never none.
  plat_error error;
  if (!bytes.empty() && !append_whole(fd, bytes, false, &error)) {
    log_error(log, "Messages of %s not moved into %s: %s", other.c_str(), host_path.c_str(),
              plat_error_reason(error));
    return;
  }
  plat_unlink(other);
}

}  // namespace

std::string message_file_path(const session_info& session, message_file_kind kind,
                              unsigned number) {
  return data_directory(session) + MESSAGE_DIRECTORY + "/" + file_name(kind, number);
}

bool make_message_directory(const session_info& session, plat_error* error) {
  plat_error made = plat_make_directory(data_directory(session) + MESSAGE_DIRECTORY);
  return made == PLAT_OK || plat_fail(error, made);
}

std::vector<std::string> other_spellings(const session_info& session, message_file_kind kind,
                                         unsigned number) {
  std::string data = data_directory(session);
  std::string name = file_name(kind, number);
  std::string host_path = message_file_path(session, kind, number);
  std::vector<std::string> others;
  for (const std::string& dir : plat_names_like(data, MESSAGE_DIRECTORY))
    for (const std::string& file : plat_names_like(data + dir, name)) {
      std::string other = data + dir + "/" + file;
      if (other != host_path) others.push_back(other);
    }
  return others;
}

void absorb_other_spellings(error_log_target log, int fd, const std::vector<std::string>& others,
                            message_file_kind kind, unsigned number) {
  std::string host_path = message_file_path(log.session, kind, number);
  for (const std::string& other : others) absorb_file(log, fd, other, host_path);
}

bool send_telegram(visit_runtime& rt, uint16_t user, std::string_view text, uint32_t lock_wait_ms,
                   plat_error* error) {
  if (!make_message_directory(rt.session, error)) return false;
  std::vector<std::string> others = other_spellings(rt.session, TELEGRAM_FILE, user);
  file_descriptor file(
      plat_open(message_file_path(rt.session, TELEGRAM_FILE, user),
                PLAT_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_EXACT_NAME | PLAT_DURABLE_NAME,
                PLAT_DENY_NONE, error));
  if (!file.is_open() || !plat_lock_file(file.fd, lock_wait_ms, error)) return false;
  absorb_other_spellings(rt, file.fd, others, TELEGRAM_FILE, user);
  if (!append_whole(file.fd, text_to_disk(text), false, error)) return false;
  // The flag goes on once the telegram is in the file and the file's lock
  // is let go, so the host, seeing it, finds the telegram there.
  file.reset();
  flag_nodes_of_user(rt, user, NODE_TELEGRAM_WAITING);
  return true;
}
