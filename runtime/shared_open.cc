#include "runtime/shared_open.h"

#include <utility>

#include "runtime/open_file.h"
#include "runtime/interaction.h"

namespace {

constexpr int MAX_RETRIES = 50;  // after the first attempt: 51 in all
constexpr int RETRIES_WITHOUT_PAUSE = 10;
constexpr uint16_t RETRY_PAUSE_MS = 50;
constexpr int NOTICE_FROM = 26;  // refusals that earn the collision notice
constexpr int NOTICE_TO = 50;

}  // namespace

int open_shared(visit_runtime& rt, std::string_view path, unsigned access, plat_error* failure) {
  // Readers let other readers in; anything that writes keeps everybody out.
  plat_share share = (access & PLAT_READ_WRITE) == PLAT_READ ? PLAT_DENY_WRITE : PLAT_DENY_ALL;
  int refusals = 0;
  plat_error error = PLAT_OK;
  // Owned until it is handed over: the notice below can end the visit, and
  // a descriptor left open then would keep its sharing lock through the
  // closing, which may need the same file.
  file_descriptor opened;
  for (;;) {
    opened.reset(plat_open(path, access, share, &error));
    if (opened.is_open() || error != PLAT_ACCESS_DENIED) break;
    if (refusals == MAX_RETRIES) {
      ++refusals;
      break;
    }
    ++refusals;
    if (refusals > RETRIES_WITHOUT_PAUSE) wait_ms(RETRY_PAUSE_MS);
  }
  if (refusals >= NOTICE_FROM && refusals <= NOTICE_TO) {
    std::string shown(path);
    out_printf(rt, "\r\nNOPEN COLLISION - File: %s Count: %d\r\n", shown.c_str(), refusals);
  }
  if (!opened.is_open() && error == PLAT_ACCESS_DENIED)
    out_text(rt, "\a\r\nNOPEN: ACCESS DENIED\r\n\a");
  if (failure) *failure = error;
  return std::exchange(opened.fd, -1);
}
