// The host's message files in its data directory: a telegram file per user
// (msgs/0001.msg for user 1) and a node message file per node
// (msgs/n002.msg for whoever is on node 2). Messages are appended as they
// are, with no header or separator; reading and emptying them is the
// host's business.
//
// Today's host on Linux opens exactly these lower-case names and no other
// spelling; the host of old, on a file system without letter case, finds
// them under any spelling. So the door writes these names, creating msgs/
// when it is missing. A file of another spelling (MSGS/0001.MSG, left by an
// older door, which the host never reads) is emptied into the host's file
// at the next message to the same file, so none of its messages is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error_log.h"
#include "runtime/platform.h"
#include "runtime/session_state.h"
#include "runtime/visit_runtime.h"

enum message_file_kind {
  TELEGRAM_FILE,      // numbered by user
  NODE_MESSAGE_FILE,  // numbered by node
};

// The file's path as the host spells it: the data directory as found on
// disk, then msgs/ and the name exactly.
std::string message_file_path(const session_info& session, message_file_kind kind, unsigned number);

// Makes msgs/ in the data directory when it is missing. False when it
// cannot be made, *error (may be null) saying why.
bool make_message_directory(const session_info& session, plat_error* error);

// The files of another spelling of the host's file (in msgs/ of any
// spelling), read from the directories now: other doors' files count.
// Read before the host's file is opened, the same read of msgs/ tells
// that open whether the host's file is there, so that a missing one is
// made by the first call.
std::vector<std::string> other_spellings(const session_info& session, message_file_kind kind,
                                         unsigned number);

// With the host's file open and under its whole-file write lock (`fd`,
// opened for appending): moves the bytes of every file of `others` (from
// other_spellings) into it, each under its own lock, and removes that
// file once its bytes are on disk in the host's file. A file that cannot
// be locked in a moment, read or moved whole is left as it is, for the
// next message; a failure here never keeps the new message out.
void absorb_other_spellings(error_log_target log, int fd, const std::vector<std::string>& others,
                            message_file_kind kind, unsigned number);

// Appends `text` to user `user`'s telegram file as a text stream (each LF
// becomes CR LF), whole or not at all, under the file's lock, and then sets
// the telegram-waiting flag on every node where that user is on line, as
// the host does for its own telegrams, so he sees it at once. False when
// the file could not be written (it is then as it was; no node flagged).
// The lock is waited for `lock_wait_ms` at most: the host and the other
// nodes hold it for one append at a time.
constexpr uint32_t TELEGRAM_LOCK_WAIT_MS = 5000;
// *error (may be null) says why a telegram was not written.
bool send_telegram(visit_runtime& rt, uint16_t user, std::string_view text, uint32_t lock_wait_ms,
                   plat_error* error);
