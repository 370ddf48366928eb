// Doors on two machines sharing the door's directory, against the same
// load on one machine's local directory, whole runs side by side.
//
// First one sale with nobody else on the board, on the local directory and
// on the volume with its clients' caches off: the door's system calls by
// kind (traced with strace -f -C -w, start-up to exit, a separate visit;
// TOLLDOOR_KEEP_TRACE=DIR keeps each whole trace in DIR, on the file
// system of /tmp), the wall time spent in each kind, the metadata calls
// (stat, open, directory read, access) together, and a visit's time
// untraced (the mean of a few visits) with its ratio to the local one;
// and, from a second sale traced with strace -f -tt -T, how long the
// list's lock was held and the calls made under it
// (TOLLDOOR_SHOW_LOCK_CALLS set in the environment prints them, as traced,
// on standard error, and keeps the whole trace, naming its file there).
// The sale on the volume is made through the second mount, the one across
// the link.
//
// Then the load: DOORS doors (40, or the first argument) each make VISITS
// visits (25, or the second) that redeem one code each from one list of
// CODES codes (10,000, or the third), every visit its own code, all doors
// at once. On the shared directory (a GlusterFS volume served from this
// machine and mounted twice, each mount from a network namespace of its
// own, see tests/e2e/shared_volume) the doors alternate between the two
// mounts. It runs with the volume's default options, on a replica-2 volume
// (each file on two bricks) with its default options, and with the
// clients' caches off; the last also with a delay of 0.5 ms each way on the
// link between the two machines (DELAY_MS, the fourth argument), as a
// network between real machines adds it.
//
// For each run: codes sold, sold twice, sold yet back in the list, visits
// refused ("not available"), the whole run's time and a visit's mean time;
// then the ratio of the shared runs' times to the local one. A run whose
// doors did not go through their visits ends the benchmark with the reason
// and exit code 1, before any ratio. Needs root (network namespaces,
// mounts) and GlusterFS, and strace for the count; without them only the
// local runs are made.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/sale_nodes.h"
#include "tests/e2e/shared_volume.h"

namespace {

using namespace support;
using clock_type = std::chrono::steady_clock;

struct run_figures {
  int sold = 0, sold_twice = 0, back_in_list = 0, refused = 0;
  double seconds = 0, visit_ms = 0;
  std::string failure;
};

const std::string REFUSED = "codes is not available right now";

// One door's visits, each with its own code; what they sold and how long
// each took.
struct door_visits {
  std::vector<std::string> sold;
  int refused = 0;
  double visit_ms = 0;  // sum
  std::string failure;
};

// One visit that redeems `code`, added to r; false (r.failure set) when the
// door did not go through it.
bool one_visit(const process_options& options, const std::string& code, door_visits& r) {
  auto start = clock_type::now();
  sale::redeeming_door d(options);
  if (!d.at_menu() || !d.send_code(code)) {
    r.failure = "no menu or code prompt: " + escape_bytes(d.door.transcript());
    return false;
  }
  // A door may wait up to 30 seconds for the list's lock, then refuses.
  sale::outcome o = d.finish_attempt(std::chrono::seconds(40));
  if (d.door.transcript().find(REFUSED, d.attempt_start) != std::string::npos)
    ++r.refused;
  else if (o == sale::outcome::accepted)
    r.sold.push_back(code);
  else {
    r.failure = code + " neither sold nor refused: " + escape_bytes(d.door.transcript());
    return false;
  }
  if (!d.quit()) {
    r.failure = "no exit 0 after Q";
    return false;
  }
  r.visit_ms += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  return true;
}

void visit_all(process_options options, std::vector<std::string> codes, door_visits& r) {
  for (const std::string& code : codes)
    if (!one_visit(options, code, r)) return;
}

// ---- One sale, its calls counted ------------------------------------------

// The calls of one kind: how many, and the wall time spent in them.
struct call_kind {
  long calls = 0;
  double ms = 0;
};
using call_counts = std::map<std::string, call_kind>;

// The kind a system call counts under: the calls that look a name or a
// file up on the file system (a round trip each on a network volume) in a
// few groups, every other call under its own name.
std::string kind_of_call(const std::string& call) {
  static const std::map<std::string, std::string> groups = {
      {"stat", "stat"},         {"lstat", "stat"},          {"fstat", "stat"},
      {"newfstatat", "stat"},   {"statx", "stat"},          {"statfs", "stat"},
      {"fstatfs", "stat"},      {"open", "open"},           {"openat", "open"},
      {"creat", "open"},        {"getdents64", "dir read"}, {"getdents", "dir read"},
      {"access", "access"},     {"faccessat", "access"},    {"faccessat2", "access"},
      {"readlink", "readlink"}, {"readlinkat", "readlink"}, {"renameat", "rename"},
      {"renameat2", "rename"},  {"linkat", "link"},         {"unlinkat", "unlink"},
      {"mkdirat", "mkdir"},
  };
  auto found = groups.find(call);
  return found == groups.end() ? call : found->second;
}

bool is_metadata(const std::string& kind) {
  return kind == "stat" || kind == "open" || kind == "dir read" || kind == "access" ||
         kind == "readlink";
}

// The summary that strace -c -w wrote: "% time, seconds, usecs/call,
// calls, [errors], syscall" lines between the dashed rules.
bool read_trace(const std::string& path, call_counts& counts) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char line[512];
  bool any = false;
  while (fgets(line, sizeof line, f)) {
    double percent, seconds;
    long usecs, calls, errors;
    char name[128];
    if (sscanf(line, "%lf %lf %ld %ld %ld %127s", &percent, &seconds, &usecs, &calls, &errors,
               name) != 6 &&
        sscanf(line, "%lf %lf %ld %ld %127s", &percent, &seconds, &usecs, &calls, name) != 5)
      continue;
    if (std::string(name) == "total") continue;
    call_kind& kind = counts[kind_of_call(name)];
    kind.calls += calls;
    kind.ms += seconds * 1000;
    any = true;
  }
  fclose(f);
  return any;
}

// The calls a sale makes while it holds the list's lock, read from a trace
// of strace -f -tt -T: from the call that took the lock file's lock (an
// fcntl on the descriptor 1000zuzi.lck was opened as) to the close of that
// descriptor, which lets the lock go. Every door waits out this time, so
// under load it bounds the number of sales a second. The same trace gives
// the metadata calls of the whole second sale, start-up to exit: a sale on
// a board in use (the revenue log, the backup and the sysop's telegram
// there already), where the first sale's count includes making them.
struct lock_hold {
  double ms = 0;
  call_counts counts;              // the calls between, by kind, with their own times
  std::vector<std::string> lines;  // as traced, for TOLLDOOR_SHOW_LOCK_CALLS
  long sale_metadata = 0;          // metadata calls of the whole sale
};

// "HH:MM:SS.uuuuuu" as seconds since midnight.
bool trace_time(const std::string& line, size_t at, double& seconds) {
  int h, m;
  double s;
  if (sscanf(line.c_str() + at, "%d:%d:%lf", &h, &m, &s) != 3) return false;
  seconds = h * 3600.0 + m * 60.0 + s;
  return true;
}

bool read_lock_hold(const std::string& path, lock_hold& hold) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char buffer[4096];
  std::string lock_fd;  // the lock file's descriptor, once opened
  double taken = -1;    // when its lock was taken
  bool released = false;
  while (fgets(buffer, sizeof buffer, f)) {
    std::string line = buffer;
    // "[PID ]HH:MM:SS.uuuuuu call(args) = result <seconds>"
    size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    if (at == 0 || at >= line.size() || line[at] != ' ') at = 0;
    while (at > 0 && at < line.size() && line[at] == ' ') ++at;
    double when;
    if (!trace_time(line, at, when)) continue;
    size_t call_at = line.find(' ', at) + 1;
    size_t paren = line.find('(', call_at);
    if (paren == std::string::npos) continue;
    std::string call = line.substr(call_at, paren - call_at);
    if (is_metadata(kind_of_call(call))) hold.sale_metadata += 1;
    if (released) continue;
    size_t equals = line.rfind(" = ");
    std::string result = equals == std::string::npos ? "" : line.substr(equals + 3);
    std::string value = result.substr(0, result.find(' '));
    double spent = 0;
    size_t lt = line.rfind('<');
    if (lt != std::string::npos) spent = atof(line.c_str() + lt + 1);
    std::string first_arg = line.substr(paren + 1, line.find_first_of(",)", paren) - paren - 1);
    if (taken < 0) {
      if (call == "openat" && line.find(".lck\"", paren) != std::string::npos && value != "-1")
        lock_fd = value;
      else if (call == "fcntl" && !lock_fd.empty() && first_arg == lock_fd &&
               line.find("F_WRLCK") != std::string::npos && value == "0")
        taken = when;
      continue;
    }
    if (call == "close" && first_arg == lock_fd) {
      hold.ms = (when + spent - taken) * 1000;
      released = true;
      continue;
    }
    call_kind& kind = hold.counts[kind_of_call(call)];
    kind.calls += 1;
    kind.ms += spent * 1000;
    hold.lines.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
  }
  fclose(f);
  return released;
}

// One sale on a tree at `base` (nobody else on the board): the calls of a
// traced visit, the list's lock in a second traced one, then the mean time
// of `untimed` visits without the trace.
struct sale_figures {
  call_counts counts;
  lock_hold hold;
  double visit_ms = 0;
  std::string failure;
};

// A file for a trace, its name in `path`; false when none can be made.
bool trace_file(std::string& path) {
  char name[] = "/tmp/tolldoor-calls-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return false;
  close(fd);
  path = name;
  return true;
}

sale_figures one_sale(const std::string& base, int untraced) {
  setenv("TMPDIR", base.c_str(), 1);
  std::vector<std::string> list;
  scratch_tree tree = sale::many_node_tree(1, untraced + 2, list);
  unsetenv("TMPDIR");
  sale_figures f;
  process_options options = door_options(tree, "../node1/", io_mode::pipes);
  std::string counted_path, timed_path;
  if (!trace_file(counted_path) || !trace_file(timed_path)) {
    f.failure = "no file for the trace";
    return f;
  }
  // -C: the summary the counts are read from follows the calls one by one,
  // each with its time and the files of its descriptors, which
  // TOLLDOOR_KEEP_TRACE=DIR keeps there (a file for each traced sale) for
  // reading what every call is for.
  process_options counted = options, timed_calls = options;
  counted.argv.insert(counted.argv.begin(),
                      {"strace", "-f", "-C", "-w", "-tt", "-T", "-y", "-o", counted_path});
  timed_calls.argv.insert(timed_calls.argv.begin(),
                          {"strace", "-f", "-tt", "-T", "-o", timed_path});
  door_visits r;
  if (!one_visit(counted, list[0], r) || !one_visit(timed_calls, list[1], r) ||
      r.sold.size() != 2) {
    f.failure = r.failure.empty() ? "a traced visit sold nothing" : r.failure;
  } else if (!read_trace(counted_path, f.counts)) {
    f.failure = "no call counts in " + counted_path;
  } else if (!read_lock_hold(timed_path, f.hold)) {
    f.failure = "no lock taken and let go in " + timed_path;
  }
  const char* keep = getenv("TOLLDOOR_KEEP_TRACE");
  std::string kept = keep ? std::string(keep) + "/sale-XXXXXX.trace" : std::string();
  int kept_fd = keep ? mkstemps(kept.data(), 6) : -1;
  if (kept_fd >= 0) close(kept_fd);
  if (kept_fd < 0 || rename(counted_path.c_str(), kept.c_str()) != 0) unlink(counted_path.c_str());
  if (getenv("TOLLDOOR_SHOW_LOCK_CALLS"))
    fprintf(stderr, "the whole trace of the second sale: %s\n", timed_path.c_str());
  else
    unlink(timed_path.c_str());
  if (!f.failure.empty()) return f;
  door_visits timed;
  for (int v = 2; v < untraced + 2; ++v)
    if (!one_visit(options, list[size_t(v)], timed)) {
      f.failure = timed.failure;
      return f;
    }
  if (timed.sold.size() != size_t(untraced)) f.failure = "an untraced visit sold nothing";
  f.visit_ms = timed.visit_ms / untraced;
  return f;
}

// The calls under the list's lock by kind, in one line.
std::string hold_calls(const lock_hold& hold) {
  std::string text;
  long calls = 0;
  for (const auto& [kind, figures] : hold.counts) {
    text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(figures.calls);
    calls += figures.calls;
  }
  return std::to_string(calls) + " calls (" + text + ")";
}

// The calls of both sales side by side, the kinds that took the volume
// longest first, then the metadata calls together and the visits' times.
void print_sales(const sale_figures& local, const sale_figures& shared, const char* name) {
  std::set<std::string> kinds;
  for (const auto& [kind, figures] : local.counts) kinds.insert(kind);
  for (const auto& [kind, figures] : shared.counts) kinds.insert(kind);
  std::vector<std::string> order(kinds.begin(), kinds.end());
  auto at = [](const call_counts& counts, const std::string& kind) {
    auto found = counts.find(kind);
    return found == counts.end() ? call_kind{} : found->second;
  };
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    return at(shared.counts, a).ms > at(shared.counts, b).ms;
  });
  printf("one sale, calls by kind (start-up to exit): local directory | %s\n", name);
  printf("%-16s %8s %10s | %8s %10s\n", "kind", "calls", "time", "calls", "time");
  call_kind local_meta, shared_meta, local_all, shared_all;
  for (const std::string& kind : order) {
    call_kind l = at(local.counts, kind), s = at(shared.counts, kind);
    printf("%-16s %8ld %7.2f ms | %8ld %7.2f ms\n", kind.c_str(), l.calls, l.ms, s.calls, s.ms);
    for (auto [sum, one] : {std::pair{&local_all, l}, std::pair{&shared_all, s}}) {
      sum->calls += one.calls;
      sum->ms += one.ms;
    }
    if (!is_metadata(kind)) continue;
    for (auto [sum, one] : {std::pair{&local_meta, l}, std::pair{&shared_meta, s}}) {
      sum->calls += one.calls;
      sum->ms += one.ms;
    }
  }
  printf("%-16s %8ld %7.2f ms | %8ld %7.2f ms\n", "metadata", local_meta.calls, local_meta.ms,
         shared_meta.calls, shared_meta.ms);
  printf("%-16s %8ld %7.2f ms | %8ld %7.2f ms\n", "all calls", local_all.calls, local_all.ms,
         shared_all.calls, shared_all.ms);
  printf("the list's lock held (a second sale): local directory %.2f ms, %s | %s %.2f ms, %s\n",
         local.hold.ms, hold_calls(local.hold).c_str(), name, shared.hold.ms,
         hold_calls(shared.hold).c_str());
  if (getenv("TOLLDOOR_SHOW_LOCK_CALLS"))
    for (const sale_figures* sale : {&local, &shared})
      for (const std::string& line : sale->hold.lines) fprintf(stderr, "%s\n", line.c_str());
  printf("metadata calls of the second sale (start-up to exit): local directory %ld | %s %ld\n",
         local.hold.sale_metadata, name, shared.hold.sale_metadata);
  printf("a visit, untraced: local directory %.1f ms, %s %.1f ms: %.1f times\n", local.visit_ms,
         name, shared.visit_ms, shared.visit_ms / local.visit_ms);
}

// The load on a tree at `first` (the door directories of odd nodes) and
// `second` (of even nodes): the same directory by two names, or one.
run_figures run_load(const std::string& tmpdir, const std::string* second_mount, int doors,
                     int visits, int codes) {
  setenv("TMPDIR", tmpdir.c_str(), 1);
  std::vector<std::string> list;
  scratch_tree tree = sale::many_node_tree(doors, codes, list);
  unsetenv("TMPDIR");
  std::vector<door_visits> results(static_cast<size_t>(doors));
  auto start = clock_type::now();
  std::vector<std::thread> threads;
  for (int n = 1; n <= doors; ++n) {
    process_options options = door_options(tree, "../node" + std::to_string(n) + "/",
                                           io_mode::pipes);
    if (second_mount && n % 2 == 0) options.cwd = *second_mount + options.cwd.substr(tmpdir.size());
    std::vector<std::string> mine;
    for (int v = 0; v < visits; ++v) mine.push_back(list[size_t(v * doors + n - 1)]);
    threads.emplace_back(visit_all, options, mine, std::ref(results[size_t(n - 1)]));
  }
  for (std::thread& t : threads) t.join();
  run_figures f;
  f.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  std::map<std::string, int> sold;
  for (const door_visits& r : results) {
    if (!r.failure.empty() && f.failure.empty()) f.failure = r.failure;
    for (const std::string& c : r.sold) ++sold[c];
    f.refused += r.refused;
    f.visit_ms += r.visit_ms;
  }
  f.visit_ms /= double(doors * visits);
  std::vector<std::string> left = sale::codes_left(tree);
  std::set<std::string> left_set(left.begin(), left.end());
  for (const auto& [c, times] : sold) {
    f.sold += 1;
    if (times > 1) ++f.sold_twice;
    if (left_set.count(c)) ++f.back_in_list;
  }
  return f;
}

void print_row(const char* name, const run_figures& f) {
  printf("%-34s %5d %11d %13d %8d %8.1f s %9.1f ms\n", name, f.sold, f.sold_twice, f.back_in_list,
         f.refused, f.seconds, f.visit_ms);
}

// True (after saying why) when the run's doors did not go through their
// visits.
bool failed(const std::string& name, const run_figures& f) {
  if (f.failure.empty()) return false;
  fprintf(stderr, "%s: %s\n", name.c_str(), f.failure.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int doors = argc > 1 ? atoi(argv[1]) : 40;
  int visits = argc > 2 ? atoi(argv[2]) : 25;
  int codes = argc > 3 ? atoi(argv[3]) : 10000;
  std::string delay = argc > 4 ? argv[4] : "0.5";
  if (doors < 1 || visits < 1 || codes < doors * visits || atof(delay.c_str()) <= 0) {
    fprintf(stderr,
            "usage: %s [DOORS VISITS CODES [DELAY_MS]], CODES at least DOORS * VISITS, "
            "DELAY_MS above 0\n",
            argv[0]);
    return 2;
  }
  // The untraced visits of the single sale whose mean is its time.
  constexpr int SALE_VISITS = 5;
  sale_figures local_sale = one_sale("/tmp", SALE_VISITS);
  if (!local_sale.failure.empty()) {
    fprintf(stderr, "one sale, local directory: %s\n", local_sale.failure.c_str());
    return 1;
  }
  run_figures local = run_load("/tmp", nullptr, doors, visits, codes);
  if (failed("local directory", local)) return 1;
  // The volume's options as the shared_volume script names them, the
  // delay each way on the link, the row's name, and whether the single
  // sale is measured there too.
  struct volume_run {
    const char* options;
    std::string delay_ms;
    std::string name;
    bool sale;
  };
  const volume_run volumes[] = {
      {"default", "0", "two mounts, default options", false},
      {"replica-2", "0", "two mounts, replica-2, default", false},
      {"caches-off", "0", "two mounts, client caches off", true},
      {"caches-off", delay, "caches off, " + delay + " ms delay", true},
  };
  std::vector<std::pair<std::string, sale_figures>> sales;
  std::vector<std::pair<std::string, run_figures>> shared;
  std::string no_volume;
  for (const volume_run& run : volumes) {
    shared_volume volume(run.options, run.delay_ms);
    if (!volume.skip_reason.empty()) {
      no_volume = volume.skip_reason;
      break;
    }
    if (!volume.failure.empty()) {
      fprintf(stderr, "%s\n", volume.failure.c_str());
      return 1;
    }
    // Returning, not exiting: the volume is taken down as it goes.
    if (run.sale) {
      sale_figures f = one_sale(volume.mount(2), SALE_VISITS);
      if (!f.failure.empty()) {
        fprintf(stderr, "one sale, %s: %s\n", run.name.c_str(), f.failure.c_str());
        return 1;
      }
      sales.emplace_back(run.name, f);
    }
    std::string second = volume.mount(2);
    run_figures f = run_load(volume.mount(1), &second, doors, visits, codes);
    if (failed(run.name, f)) return 1;
    shared.emplace_back(run.name, f);
  }
  for (const auto& [name, f] : sales) {
    print_sales(local_sale, f, name.c_str());
    printf("\n");
  }
  if (sales.empty()) printf("a visit, untraced: local directory %.1f ms\n\n", local_sale.visit_ms);
  printf("%d doors, %d visits each, one code per visit, a list of %d codes\n", doors, visits,
         codes);
  printf("%-34s %5s %11s %13s %8s %10s %12s\n", "run", "sold", "sold twice", "back in list",
         "refused", "time", "a visit");
  print_row("local directory", local);
  for (const auto& [name, f] : shared) print_row(name.c_str(), f);
  if (!no_volume.empty()) printf("no shared volume: %s\n", no_volume.c_str());
  for (const auto& [name, f] : shared)
    printf("%s / local directory: whole run %.1f times, a visit %.1f times\n", name.c_str(),
           f.seconds / local.seconds, f.visit_ms / local.visit_ms);
  return 0;
}
