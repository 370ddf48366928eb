#include "store/locked_file.h"

#include <memory>

#include "runtime/interaction.h"

namespace {

constexpr size_t COPY_BLOCK = size_t(1) << 20;  // bytes moved per read of a file copied whole

constexpr uint32_t LOCK_QUIET_MS = 400;  // waited for before the caller is told
constexpr int LOCK_FILE_TRIES = 1000;    // locked files found deleted or replaced, at most

using lock_wait_fn = bool (*)(int fd, uint32_t wait_ms, plat_error* error);

// Waits for a lock on `fd`: quietly for a moment, then, when `show_wait`,
// telling the caller once why he waits.
bool wait_for_lock(visit_runtime& rt, lock_wait_fn take, int fd, const char* list_name,
                   uint32_t patience_ms, bool show_wait, bool& told, plat_error* error) {
  uint32_t quiet = patience_ms < LOCK_QUIET_MS ? patience_ms : LOCK_QUIET_MS;
  if (take(fd, quiet, error)) return true;
  if (show_wait && !told) {
    out_printf(rt, "\r\n\1h\1yOne moment, the %s code list is in use...\1n", list_name);
    out_flush(rt);
  }
  bool had = patience_ms > quiet && take(fd, patience_ms - quiet, error);
  if (show_wait && !told) out_printf(rt, "\r\n");
  told = true;
  return had;
}

// True while the open file `fd` is the one that `path` names, as the file
// system says: one look-up of the name (the door refuses a shared volume
// whose clients keep names or attributes, so it goes to the server). A
// name that no file has any more is made again by the next try.
bool still_named(int fd, std::string_view path) { return plat_same_file(fd, path); }

void discard(replacement_file& file) {
  file.file.reset();
  if (!file.path.empty()) plat_unlink(file.path);
  file.path.clear();
}

}  // namespace

replacement_file::~replacement_file() { discard(*this); }

bool replacement_begin(replacement_file& file, std::string_view base, plat_error* error) {
  discard(file);
  file.file.reset(plat_create_unique(base, &file.path, error));
  if (!file.file.is_open()) {
    file.path.clear();
    return false;
  }
  return true;
}

bool replacement_append(replacement_file& file, std::string_view bytes, plat_error* error) {
  if (!file.file.is_open()) return plat_fail(error, PLAT_FAILED);
  if (bytes.empty() ||
      plat_write(file.file.fd, bytes.data(), bytes.size(), error) == long(bytes.size()))
    return true;
  discard(file);
  return false;
}

bool replacement_append_file(replacement_file& file, int fd, plat_error* error) {
  // Not zero-filled: every byte written is one just read.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(COPY_BLOCK);
  for (;;) {
    long got = plat_read(fd, block.get(), COPY_BLOCK, error);
    if (got == 0) return true;
    if (got < 0) {
      discard(file);
      return false;
    }
    if (!replacement_append(file, std::string_view(block.get(), size_t(got)), error)) return false;
  }
}

bool replacement_flush(replacement_file& file, plat_error* error) {
  if (!file.file.is_open()) return plat_fail(error, PLAT_FAILED);
  if (plat_fsync(file.file.fd, error)) return true;
  discard(file);
  return false;
}

bool replacement_finish(replacement_file& file, plat_error* error) {
  if (!replacement_flush(file, error)) return false;
  file.file.reset();
  return true;
}

bool replacement_write(replacement_file& file, std::string_view base, std::string_view bytes,
                       plat_error* error) {
  return replacement_begin(file, base, error) && replacement_append(file, bytes, error) &&
         replacement_finish(file, error);
}

plat_error replacement_rename(replacement_file& file, std::string_view target, unsigned flags) {
  if (file.path.empty()) return PLAT_FAILED;
  plat_error error = plat_rename(file.path, target, flags);
  if (error != PLAT_OK) {
    discard(file);
    return error;
  }
  file.path.clear();  // it is the target now
  return PLAT_OK;
}

plat_error replacement_install(replacement_file& file, std::string_view target, unsigned flags) {
  plat_error error = PLAT_OK;
  if (file.file.is_open() && !replacement_finish(file, &error)) return error;
  error = replacement_rename(file, target, flags);
  if (error != PLAT_OK) return error;
  // Until the directory is on disk the rename may be undone by a power
  // cut: an install whose directory cannot be flushed has failed.
  if (plat_fsync_directory_of(target, &error)) return PLAT_OK;
  return plat_error_as(PLAT_NOT_DURABLE, error);
}

bool replace_file(std::string_view target, std::string_view base, std::string_view bytes,
                  plat_error* error) {
  replacement_file file;
  if (!replacement_write(file, base, bytes, error)) return false;
  plat_error installed = replacement_install(file, target);
  return installed == PLAT_OK || plat_fail(error, installed);
}

bool lock_named_file(visit_runtime& rt, std::string_view path, const char* list_name,
                     uint32_t patience_ms, bool show_wait, bool& told, file_descriptor& locked,
                     plat_error& failure, bool make_missing) {
  // Each new try follows a deletion or replacement of the file while this
  // node looked it up or waited for it: one or two at most on one machine,
  // unless a sysop clears lock files over and over; more on a shared file
  // system, whose names move under a machine that remembers them.
  for (int tries = 0; tries < LOCK_FILE_TRIES; ++tries) {
    // Opened as this machine knows the name: an old file costs one more
    // try once it is locked, a round trip saved on every other lock.
    plat_error error = PLAT_OK;
    file_descriptor file(plat_open(path, PLAT_READ_WRITE, PLAT_DENY_NONE, &error));
    if (!file.is_open()) {
      if (error != PLAT_NOT_FOUND && error != PLAT_MOVED)
        return plat_fail(&failure, plat_error_as(PLAT_UNLOCKABLE, error));
      if (error == PLAT_NOT_FOUND && !make_missing) return plat_fail(&failure, error);
      if (error == PLAT_MOVED && !make_missing) continue;
      // Missing, or moved between the look-up and the open: made when
      // missing, and the name learnt anew.
      bool created = false;
      error = plat_refresh_name(path, &created);
      if (error != PLAT_OK && error != PLAT_NOT_FOUND && error != PLAT_MOVED)
        return plat_fail(&failure, plat_error_as(PLAT_UNLOCKABLE, error));
      continue;
    }
    // A file that lost its name meanwhile cannot be locked on a shared
    // file system (its server has let it go): that is no busy lock.
    bool had = plat_lock_file(file.fd, 0, &failure);
    if (!had && !still_named(file.fd, path)) continue;
    if (!had && !wait_for_lock(rt, plat_lock_file, file.fd, list_name, patience_ms, show_wait, told,
                               &failure)) {
      if (!still_named(file.fd, path)) continue;
      return plat_fail(&failure, plat_error_as(PLAT_BUSY, failure));
    }
    if (still_named(file.fd, path)) {
      locked = std::move(file);
      return true;
    }
  }
  return plat_fail(&failure, plat_error_as(PLAT_BUSY, failure));
}

std::string stale_caches_text(const char* file) {
  std::string text = std::string(file) + ": " + plat_error_reason(PLAT_STALE_CACHES);
  std::string turned_off = stale_caches_commands(file);
  return turned_off.empty() ? text : text + " (" + turned_off + ")";
}

std::string stale_caches_commands(const char* file) {
  plat_volume_caching caching = plat_directory_caching(file);
  std::string volume = caching.volume.empty() ? "VOLUME" : caching.volume;
  std::string turned_off;
  if (!caching.options.empty()) {
    std::string options;
    for (const std::string& option : caching.options) options += " " + option;
    turned_off = "on the server: `for o in" + options + "; do gluster volume set " + volume +
                 " $o off; done`";
  }
  if (caching.kernel_caches) {
    std::string server = caching.server.empty() ? "SERVER" : caching.server;
    turned_off += std::string(turned_off.empty() ? "" : "; ") +
                  "on each machine that mounts it: `umount " + caching.mount +
                  " && mount -t glusterfs -o attribute-timeout=0,entry-timeout=0,"
                  "negative-timeout=0 " +
                  server + ":/" + volume + " " + caching.mount + "`";
  }
  return turned_off;
}
