// A power cut at any instant of a sale or an import, on a file system that
// keeps no more than it must. The operation is traced whole once with
// every byte it writes (strace -e write=all); the trace becomes the list
// of its changes to the disk (a name made, renamed or removed, a directory
// made, bytes written, a file cut) and of its flushes. What a flush makes
// last, by the strict rules:
//
//   fsync of a file     its bytes and its length (not its name)
//   fsync of a directory the names made, renamed and removed in it
//
// At each point of the run the disk holds what was flushed and perhaps
// some of what was not. The states tried there: the flushed state alone;
// everything kept; every change not flushed lost with the rest kept, and
// kept alone; and every append not flushed torn (its first half, or its
// whole length with a zero tail), with the rest kept or lost. A file's own
// changes persist in their order (a later write kept means the earlier ones
// are); a rename persists whole or not at all. Each state is built as a
// real tree, the next tolldoor-codes command and the next door run on it
// (sweep_world's run_next), and then every code must be in exactly one
// place, nothing torn, and the next door must work (sweep_world.h). Once
// the caller was told that his sale, or the sysop that his import, is
// done, it must be on record: the code in the revenue log with its level
// granted, the ID file's codes in the list.
//
// The one excuse is the kill sweep's: by MODUSER.DAT's rename (from the
// record's grant line up to the flush of MODUSER.DAT's directory after the
// rename) the sale may come out
// granted with its code back in the list, or logged without MODUSER.DAT,
// as long as the code is in exactly one place and the caller was not told.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include "tests/e2e/sweep_world.h"

namespace {

using namespace sweep;
namespace fs = std::filesystem;

// ---- The disk as the model sees it -----------------------------------------

// Names (relative to the tree's root) of files by number, the files'
// bytes by number, and the directories.
struct disk {
  std::map<std::string, int> names;
  std::map<int, std::string> contents;
  std::set<std::string> dirs;
};

enum class change_kind { name, directory, write, truncate };

// One change to the disk that a flush makes last.
struct change {
  change_kind kind = change_kind::name;
  std::string path;   // name: the name given to `file` (or removed); directory: made
  std::string moved;  // name: the old name of a rename, removed with it
  int file = -1;      // name: the file now named (-1: the name removed); write, truncate
  int64_t at = 0;     // write: the offset; truncate: the new length
  std::string bytes;  // write
  bool append = false;
  std::string dir;  // name, directory: the directory whose flush makes it last
  bool moduser_rename = false;
  bool grant_line = false;  // the record's line of the grant, before MODUSER.DAT's rename
};

change change_of(change_kind kind, std::string path, int file = -1, int64_t at = 0) {
  change c;
  c.kind = kind;
  c.path = std::move(path);
  c.file = file;
  c.at = at;
  return c;
}

std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool is_data(const change& c) {
  return c.kind == change_kind::write || c.kind == change_kind::truncate;
}

// How a change is taken into a state.
enum class kept { lost, whole, first_half, zero_tail };

void apply(disk& d, const change& c, kept how = kept::whole) {
  if (how == kept::lost) return;
  switch (c.kind) {
    case change_kind::name:
      if (!c.moved.empty()) d.names.erase(c.moved);
      if (c.file < 0)
        d.names.erase(c.path);
      else
        d.names[c.path] = c.file;
      break;
    case change_kind::directory: d.dirs.insert(c.path); break;
    case change_kind::truncate: d.contents[c.file].resize(size_t(c.at)); break;
    case change_kind::write: {
      std::string bytes = c.bytes;
      size_t half = bytes.size() / 2;
      if (how == kept::first_half) bytes.resize(half);
      if (how == kept::zero_tail) std::fill(bytes.begin() + long(half), bytes.end(), '\0');
      std::string& content = d.contents[c.file];
      if (content.size() < size_t(c.at) + bytes.size()) content.resize(size_t(c.at) + bytes.size());
      std::copy(bytes.begin(), bytes.end(), content.begin() + c.at);
      break;
    }
  }
}

// The state as one string, to tell states apart.
std::string key_of(const disk& d) {
  std::string key;
  for (const std::string& dir : d.dirs) key += "D" + dir + '\0';
  for (const auto& [name, file] : d.names) {
    auto it = d.contents.find(file);
    const std::string& bytes = it == d.contents.end() ? std::string() : it->second;
    key += "F" + name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
  }
  return key;
}

// A name in a directory the state lacks (its own name lost) is reached by
// no path: that file is not in the tree.
bool reachable(const disk& d, const std::string& name) {
  for (std::string dir = parent_of(name); !dir.empty(); dir = parent_of(dir))
    if (!d.dirs.count(dir)) return false;
  return true;
}

void build_tree(const disk& d, const std::string& root) {
  for (const std::string& dir : d.dirs)
    if (reachable(d, dir)) fs::create_directories(root + "/" + dir);
  for (const auto& [name, file] : d.names) {
    if (!reachable(d, name)) continue;
    auto it = d.contents.find(file);
    write_file(root + "/" + name, it == d.contents.end() ? "" : it->second);
  }
}

disk read_tree(const std::string& root) {
  disk d;
  int next = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      d.dirs.insert(name);
    } else if (entry.is_regular_file()) {
      d.names[name] = next;
      d.contents[next++] = read_file(entry.path().string());
    }
  }
  return d;
}

// ---- The recording ---------------------------------------------------------

// One event of the run: a change, a flush, or the words that tell the
// caller his operation is done.
struct event {
  enum { changed, file_flushed, directory_flushed, told } what;
  change c;         // changed
  int file = -1;    // file_flushed
  std::string dir;  // directory_flushed
};

// A system call's line: "PID name(args) = result".
struct call_line {
  std::string name;
  std::vector<std::string> args;
  std::string result;
};

// The arguments, split at the commas outside quotes and brackets.
std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      current += c;
      if (c == '\\' && i + 1 < text.size())
        current += text[++i];
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '<' || c == '{' || c == '[' || c == '(') ++depth;
    if (c == '>' || c == '}' || c == ']' || c == ')') --depth;
    if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      if (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    current += c;
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

bool parse_call(const std::string& line, call_line& call) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return false;
  std::string rest = line.substr(line.find_first_not_of(' ', blank));
  // The result follows the last " = ", which strace pads to a column.
  size_t open = rest.find('(');
  size_t equals = rest.rfind(" = ");
  size_t close = equals == std::string::npos ? equals : rest.find_last_not_of(' ', equals);
  if (open == std::string::npos || close == std::string::npos || close < open || rest[close] != ')')
    return false;
  call.name = rest.substr(0, open);
  if (!std::all_of(call.name.begin(), call.name.end(),
                   [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; }))
    return false;
  call.args = split_args(rest.substr(open + 1, close - open - 1));
  call.result = rest.substr(equals + 3);
  return true;
}

// A quoted path argument, its escapes undone.
std::string unquote(const std::string& arg) {
  std::string out;
  size_t start = arg.find('"');
  if (start == std::string::npos) return out;
  for (size_t i = start + 1; i < arg.size() && arg[i] != '"'; ++i) {
    if (arg[i] != '\\' || i + 1 >= arg.size()) {
      out += arg[i];
      continue;
    }
    char e = arg[++i];
    if (e == 'x' && i + 2 < arg.size()) {
      out += char(std::stoi(arg.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
  }
  return out;
}

// "3</path>" or "AT_FDCWD</path>": the number (-1 for AT_FDCWD) and the path.
int fd_of(const std::string& arg, std::string* path = nullptr) {
  size_t lt = arg.find('<');
  if (path) *path = lt == std::string::npos ? "" : arg.substr(lt + 1, arg.rfind('>') - lt - 1);
  if (arg.rfind("AT_FDCWD", 0) == 0) return -1;
  try {
    return std::stoi(arg);
  } catch (const std::exception&) {
    return -2;
  }
}

long result_of(const std::string& result) {
  try {
    return std::stol(result);
  } catch (const std::exception&) {
    return -1;
  }
}

// The bytes of a write's hex dump lines (" | 00000  69 6d ...  ascii |").
void add_dump(const std::string& line, std::string& bytes) {
  for (int i = 0; i < 16; ++i) {
    size_t at = 10 + 3 * size_t(i) + (i >= 8 ? 1 : 0);
    if (at + 2 > line.size() || !std::isxdigit(uint8_t(line[at])) ||
        !std::isxdigit(uint8_t(line[at + 1])))
      return;
    bytes += char(std::stoi(line.substr(at, 2), nullptr, 16));
  }
}

struct open_file {
  int file = -1;  // -1: no file of the tree
  bool dir = false;
  std::string path;  // of a directory, relative to the root
  bool append = false;
  std::shared_ptr<int64_t> offset = std::make_shared<int64_t>(0);
};

// Reads the trace of a run in the tree at `root`, which held `initial`
// before it, into its events; `told` is what the door or tool writes
// when it tells that the operation is done.
class trace_reader {
 public:
  trace_reader(const std::string& root, disk initial, std::string told)
      : root_(root), now_(std::move(initial)), told_(std::move(told)) {
    for (const auto& [name, file] : now_.names) next_file_ = std::max(next_file_, file + 1);
  }

  std::vector<event> read(const std::string& trace) {
    std::vector<std::string> lines = split_lines(read_file(trace));
    for (size_t i = 0; i < lines.size(); ++i) {
      call_line call;
      if (!parse_call(lines[i], call)) continue;
      std::string dumped;
      while (i + 1 < lines.size() && lines[i + 1].rfind(" | ", 0) == 0)
        add_dump(lines[++i], dumped);
      take(call, dumped);
    }
    return std::move(events_);
  }
  // The disk as the run left it, by the trace.
  const disk& now() const { return now_; }

 private:
  // A path of the tree, relative to its root; empty for one outside it.
  std::string in_tree(const std::string& path, const std::string& base) {
    std::string full = path.empty() || path[0] == '/' ? path : base + "/" + path;
    std::string normal = fs::path(full).lexically_normal().string();
    if (normal.rfind(root_ + "/", 0) != 0) return "";
    return normal.substr(root_.size() + 1);
  }

  // The path of an "at" call's pair of arguments (a directory, a name).
  std::string at_path(const std::string& dir_arg, const std::string& name_arg) {
    std::string base;
    fd_of(dir_arg, &base);
    return in_tree(unquote(name_arg), base.empty() ? cwd_ : base);
  }

  void note_cwd(const std::string& arg) {
    std::string path;
    if (arg.rfind("AT_FDCWD<", 0) == 0 && fd_of(arg, &path) == -1) cwd_ = path;
  }

  void push(change c) {
    apply(now_, c);
    event e{event::changed, c, -1, ""};
    events_.push_back(std::move(e));
  }

  void name_change(const std::string& path, int file, const std::string& moved = "") {
    change c = change_of(change_kind::name, path, file);
    c.moved = moved;
    c.dir = parent_of(path);
    c.moduser_rename = !moved.empty() && path.find("MODUSER.DAT") != std::string::npos;
    push(c);
  }

  void opened(const std::string& path_arg, const std::string& flags, const std::string& result) {
    std::string real;
    int fd = fd_of(result, &real);
    if (fd < 0) return;
    open_file f;
    std::string path = in_tree(real, cwd_);
    if (path.empty() && real != root_) {
      files_[fd] = f;
      return;
    }
    (void)path_arg;
    f.path = path;
    f.append = flags.find("O_APPEND") != std::string::npos;
    if (flags.find("O_DIRECTORY") != std::string::npos || now_.dirs.count(path) || path.empty()) {
      f.dir = true;
    } else {
      auto it = now_.names.find(path);
      if (it == now_.names.end()) {
        f.file = next_file_++;
        now_.contents[f.file];
        name_change(path, f.file);
      } else {
        f.file = it->second;
        if (flags.find("O_TRUNC") != std::string::npos && !now_.contents[f.file].empty())
          push(change_of(change_kind::truncate, "", f.file, 0));
      }
    }
    files_[fd] = f;
  }

  void wrote(int fd, int64_t* at, const std::string& bytes) {
    auto it = files_.find(fd);
    if (it != files_.end() && it->second.dir) return;
    if (it == files_.end() || it->second.file < 0) {  // the terminal, a pipe: no file of the tree
      if (!told_.empty() && bytes.find(told_) != std::string::npos)
        events_.push_back({event::told, {}, -1, ""});
      return;
    }
    open_file& f = it->second;
    int64_t size = int64_t(now_.contents[f.file].size());
    int64_t pos = at ? *at : f.append ? size : *f.offset;
    change c = change_of(change_kind::write, "", f.file, pos);
    c.bytes = bytes;
    c.append = pos >= size;
    c.grant_line = bytes.rfind("grant ", 0) == 0;
    push(c);
    if (!at) *f.offset = pos + int64_t(bytes.size());
  }

  void take(const call_line& call, const std::string& dumped) {
    const std::string& n = call.name;
    const std::vector<std::string>& a = call.args;
    for (const std::string& arg : a) note_cwd(arg);
    long r = result_of(call.result);
    if (r < 0 || a.empty()) return;
    if (n == "openat" && a.size() >= 3) {
      opened(a[1], a[2], call.result);
    } else if (n == "open" && a.size() >= 2) {
      opened(a[0], a[1], call.result);
    } else if (n == "close") {
      files_.erase(fd_of(a[0]));
    } else if (n == "dup" || n == "dup2" || n == "dup3" ||
               (n == "fcntl" && a.size() >= 2 && a[1].rfind("F_DUPFD", 0) == 0)) {
      auto it = files_.find(fd_of(a[0]));
      if (it != files_.end()) files_[int(r)] = it->second;
    } else if (n == "read" || n == "readv") {
      auto it = files_.find(fd_of(a[0]));
      if (it != files_.end()) *it->second.offset += r;
    } else if (n == "lseek") {
      auto it = files_.find(fd_of(a[0]));
      if (it != files_.end()) *it->second.offset = r;
    } else if ((n == "write" || n == "pwrite64") && r > 0) {
      std::string bytes = dumped.substr(0, size_t(r));
      int64_t at = n == "pwrite64" && a.size() >= 4 ? std::stoll(a[3]) : 0;
      wrote(fd_of(a[0]), n == "pwrite64" ? &at : nullptr, bytes);
    } else if (n == "ftruncate" && a.size() >= 2) {
      auto it = files_.find(fd_of(a[0]));
      if (it != files_.end() && it->second.file >= 0)
        push(change_of(change_kind::truncate, "", it->second.file, std::stoll(a[1])));
    } else if (n == "fsync" || n == "fdatasync") {
      auto it = files_.find(fd_of(a[0]));
      if (it == files_.end()) return;
      if (it->second.dir)
        events_.push_back({event::directory_flushed, {}, -1, it->second.path});
      else if (it->second.file >= 0)
        events_.push_back({event::file_flushed, {}, it->second.file, ""});
    } else if (n == "rename" || n == "renameat" || n == "renameat2") {
      bool at = n != "rename";
      std::string from = at ? at_path(a[0], a[1]) : in_tree(unquote(a[0]), cwd_);
      std::string to = at ? at_path(a[2], a[3]) : in_tree(unquote(a[1]), cwd_);
      auto it = now_.names.find(from);
      if (!from.empty() && !to.empty() && it != now_.names.end()) name_change(to, it->second, from);
    } else if (n == "unlink" || n == "unlinkat") {
      std::string path = n == "unlink" ? in_tree(unquote(a[0]), cwd_) : at_path(a[0], a[1]);
      if (now_.names.count(path)) name_change(path, -1);
    } else if (n == "link" || n == "linkat") {
      bool at = n == "linkat";
      std::string from = at ? at_path(a[0], a[1]) : in_tree(unquote(a[0]), cwd_);
      std::string to = at ? at_path(a[2], a[3]) : in_tree(unquote(a[1]), cwd_);
      auto it = now_.names.find(from);
      if (!to.empty() && it != now_.names.end()) name_change(to, it->second);
    } else if (n == "mkdir" || n == "mkdirat") {
      std::string path = n == "mkdir" ? in_tree(unquote(a[0]), cwd_) : at_path(a[0], a[1]);
      if (!path.empty()) {
        change c = change_of(change_kind::directory, path);
        c.dir = parent_of(path);
        push(c);
      }
    }
  }

  std::string root_;
  disk now_;
  std::string told_;
  std::string cwd_;
  std::map<int, open_file> files_;
  int next_file_ = 0;
  std::vector<event> events_;
};

// ---- The states ------------------------------------------------------------

struct crash_state {
  disk d;
  bool told = false;       // the caller was told the operation is done
  bool excusable = false;  // by MODUSER.DAT's rename
  size_t point = 0;        // the event it was built at, from 1
  std::string how;         // which changes not flushed were kept
};

// The states a power cut may leave at one point: the flushed disk and the
// changes made since their flush.
void states_at(const disk& flushed, const std::vector<change>& pending, crash_state base,
               std::map<std::string, crash_state>& out) {
  size_t n = pending.size();
  auto add = [&](const std::vector<kept>& how, const std::string& words) {
    crash_state s = base;
    s.d = flushed;
    for (size_t i = 0; i < n; ++i) apply(s.d, pending[i], how[i]);
    s.how = words;
    std::string key = key_of(s.d) + (s.told ? "T" : "-");
    auto it = out.find(key);
    if (it == out.end())
      out.emplace(key, std::move(s));
    else if (!s.excusable)
      it->second.excusable = false;  // the stricter point decides
  };
  auto what = [&](size_t i) {
    const change& c = pending[i];
    return c.kind == change_kind::write ? "write of " + std::to_string(c.bytes.size()) + " bytes"
           : c.kind == change_kind::truncate  ? std::string("cut")
           : c.kind == change_kind::directory ? "mkdir " + c.path
           : c.file < 0                       ? "unlink " + c.path
           : c.moved.empty()                  ? "name " + c.path
                                              : "rename to " + c.path;
  };
  // A file's own changes persist in order: kept means its earlier ones
  // kept, lost its later ones lost.
  auto same_file_after = [&](size_t i, size_t j) {
    return j > i && is_data(pending[i]) && is_data(pending[j]) &&
           pending[i].file == pending[j].file;
  };
  add(std::vector<kept>(n, kept::lost), "nothing not flushed kept");
  add(std::vector<kept>(n, kept::whole), "everything kept");
  for (size_t i = 0; i < n; ++i) {
    std::vector<kept> all(n, kept::whole), alone(n, kept::lost);
    for (size_t j = 0; j < n; ++j) {
      if (same_file_after(i, j)) all[j] = kept::lost;
      if (same_file_after(j, i)) alone[j] = kept::whole;
    }
    all[i] = kept::lost;
    alone[i] = kept::whole;
    add(all, "all but the " + what(i) + " kept");
    add(alone, "only the " + what(i) + " kept");
    const change& c = pending[i];
    if (c.kind != change_kind::write || !c.append || c.bytes.size() < 2) continue;
    for (kept torn : {kept::first_half, kept::zero_tail}) {
      std::string words = torn == kept::first_half ? "its first half" : "a zero tail";
      all[i] = alone[i] = torn;
      add(all, "the " + what(i) + " torn (" + words + "), the rest kept");
      add(alone, "the " + what(i) + " torn (" + words + ") alone");
    }
  }
}

// Every state of every point of the run.
std::vector<crash_state> all_states(const disk& initial, const std::vector<event>& events) {
  disk flushed = initial;
  std::vector<change> pending;
  std::map<std::string, crash_state> out;
  bool told = false;
  // From the record's grant line up to the flush of MODUSER.DAT's
  // directory after its rename.
  std::vector<bool> excusable(events.size() + 1, false);
  size_t grant = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].what != event::changed) continue;
    if (events[i].c.grant_line) grant = i;
    if (!events[i].c.moduser_rename || grant == events.size()) continue;
    for (size_t j = grant; j < events.size(); ++j) {
      excusable[j + 1] = true;
      if (j > i && events[j].what == event::directory_flushed && events[j].dir == events[i].c.dir)
        break;
    }
  }
  for (size_t i = 0; i < events.size(); ++i) {
    const event& e = events[i];
    if (e.what == event::told) told = true;
    if (e.what == event::changed) pending.push_back(e.c);
    // What a flush makes last goes from the changes into the flushed disk.
    auto settle = [&](auto flushes) {
      std::vector<change> rest;
      for (const change& c : pending)
        if (flushes(c))
          apply(flushed, c);
        else
          rest.push_back(c);
      pending = std::move(rest);
    };
    if (e.what == event::file_flushed)
      settle([&](const change& c) { return is_data(c) && c.file == e.file; });
    if (e.what == event::directory_flushed)
      settle([&](const change& c) { return !is_data(c) && c.dir == e.dir; });
    crash_state base;
    base.told = told;
    base.excusable = excusable[i + 1];
    base.point = i + 1;
    states_at(flushed, pending, base, out);
  }
  std::vector<crash_state> states;
  for (auto& [key, s] : out) states.push_back(std::move(s));
  std::sort(states.begin(), states.end(),
            [](const crash_state& a, const crash_state& b) { return a.point < b.point; });
  return states;
}

// ---- The sweep -------------------------------------------------------------

std::string label_of(const crash_state& s) {
  return "point " + std::to_string(s.point) + (s.told ? " (told)" : "") + ", " + s.how;
}

// A sale or an import, and the tree it starts from.
struct power_cut_case {
  const char* label;
  const operation& (*op)();
  void (*prepare)(const bbs& tree);
  const char* told;  // what the program writes when it tells that it is done
};
void PrintTo(const power_cut_case& c, std::ostream* os) { *os << c.label; }

void fresh_tree(const bbs&) {}

// A board whose data directory has no msgs/ yet: the door makes it.
void tree_without_msgs(const bbs& tree) { fs::remove_all(tree.root + "/data/msgs"); }

// A board that has sold before: the revenue log and the sysop's telegram
// file are there, the telegram file with an earlier telegram in it.
void tree_with_logs(const bbs& tree) {
  write_file(tree.door_dir() + "/tolldoor.log", "");
  write_file(tree.root + "/data/msgs/0001.msg", "A telegram of an earlier day\r\n");
}

// Is the operation done, as its caller was told? The sale's code in the
// revenue log, its level granted; the ID file's codes in the list.
bool on_record(const operation& op, const placement& p) {
  if (op.sells)
    return p.granted && p.places.at(SOLD_CODE) == std::vector<std::string>{"the revenue log"};
  for (const char* code : {"NEW0001", "NEW0002", "NEW0003"})
    if (p.places.at(code) != std::vector<std::string>{"the $10 list"}) return false;
  return true;
}

outcome try_state(const operation& op, const crash_state& s) {
  scratch_dir dir("power-cut");
  bbs tree{dir.root()};
  build_tree(s.d, tree.root);
  std::string next = run_next(tree, op);
  placement after = look(tree, op);
  outcome o;
  o.v = verdict_of(after, next, false, s.excusable && !s.told);
  if (o.v == verdict::safe && s.told && !on_record(op, after)) o.v = verdict::untold;
  if (o.v != verdict::safe) o.detail = label_of(s) + ": " + after.describe() + next;
  return o;
}

class PowerCutSweep : public ::testing::TestWithParam<power_cut_case> {
 protected:
  void SetUp() override {
    std::string why;
    if (!strace_works(why)) GTEST_SKIP() << why;
  }
};

TEST_P(PowerCutSweep, EveryStateKeepsEveryCodeOnce) {
  const power_cut_case& c = GetParam();
  const operation& op = c.op();

  // The recording: the operation whole, every byte it writes traced.
  scratch_dir dir("power-cut-recording");
  bbs tree{dir.root() + "/bbs"};
  fs::create_directories(tree.root);
  lay_out_tree(tree);
  c.prepare(tree);
  disk initial = read_tree(tree.root);
  std::string trace = dir.path("trace");
  op_result ran = run_operation(tree, op,
                                {"strace", "-f", "-qq", "-y", "-o", trace, "-e",
                                 "trace=file,desc,fsync,fdatasync", "-e", "write=all"});
  ASSERT_EQ(exited_with(0), ran.status) << escape_bytes(ran.shown) << escape_bytes(ran.errors);
  trace_reader reader(tree.root, initial, c.told);
  std::vector<event> events = reader.read(trace);
  // The recording must have seen every change: the tree it ends with is the
  // tree the run left.
  ASSERT_EQ(escape_bytes(key_of(read_tree(tree.root))), escape_bytes(key_of(reader.now())))
      << "the trace's changes do not make the tree the run left";
  auto count = [&](auto what) { return std::count_if(events.begin(), events.end(), what); };
  ASSERT_GT(count([](const event& e) { return e.what == event::changed; }), 5)
      << "the trace holds too few changes to be the operation's";
  ASSERT_EQ(1, count([](const event& e) { return e.what == event::told; }))
      << "the run never told that it was done, in the words \"" << c.told << "\"";

  std::vector<crash_state> states = all_states(initial, events);
  std::vector<outcome> outcomes = sweep_points(
      states.size(), [&](size_t i) { return try_state(op, states[i]); },
      [&](size_t i) { return label_of(states[i]); },
      "power cut of the " + std::string(op.name) + " (" + c.label + "), " +
          std::to_string(events.size()) + " events",
      "states");
  for (verdict v : {verdict::lost, verdict::doubled, verdict::broken, verdict::untold})
    EXPECT_EQ(0, count_of(outcomes, v)) << verdict_name(v) << " states (listed above)";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PowerCutSweep,
    ::testing::Values(power_cut_case{"FirstSale", sale, fresh_tree, "granted"},
                      power_cut_case{"LaterSale", sale, tree_with_logs, "granted"},
                      power_cut_case{"FirstSaleNoMsgs", sale, tree_without_msgs, "granted"},
                      power_cut_case{"ToolImport", tool_import, fresh_tree, "imported "},
                      power_cut_case{"KeyImport", key_import, fresh_tree, "Finished Importing"}),
    [](const ::testing::TestParamInfo<power_cut_case>& info) {
      return std::string(info.param.label);
    });

}  // namespace
