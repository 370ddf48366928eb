// Doors on two machines sharing the door's directory, against the same
// load on one machine's local directory, whole runs side by side: DOORS
// doors (40, or the first argument) each make VISITS visits (25, or the
// second) that redeem one code each from one list of CODES codes (10,000,
// or the third), every visit its own code, all doors at once. On the
// shared directory (a GlusterFS volume served from this machine and
// mounted twice, each mount from a network namespace of its own, see
// tests/e2e/shared_volume) the doors alternate between the two mounts. It
// runs with the volume's default options, on a replica-2 volume (each file
// on two bricks) with its default options, and with the clients' caches
// off.
//
// For each run: codes sold, sold twice, sold yet back in the list, visits
// refused ("not available"), the whole run's time and a visit's mean time;
// then the ratio of the shared runs' times to the local one. A run whose
// doors did not go through their visits ends the benchmark with the reason
// and exit code 1, before any ratio. Needs root (network namespaces,
// mounts) and GlusterFS; without them only the local run is made.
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

void visit_all(process_options options, std::vector<std::string> codes, door_visits& r) {
  for (const std::string& code : codes) {
    auto start = clock_type::now();
    sale::redeeming_door d(options);
    if (!d.at_menu() || !d.send_code(code)) {
      r.failure = "no menu or code prompt: " + escape_bytes(d.door.transcript());
      return;
    }
    // A door may wait up to 30 seconds for the list's lock, then refuses.
    sale::outcome o = d.finish_attempt(std::chrono::seconds(40));
    if (d.door.transcript().find(REFUSED, d.attempt_start) != std::string::npos)
      ++r.refused;
    else if (o == sale::outcome::accepted)
      r.sold.push_back(code);
    else {
      r.failure = code + " neither sold nor refused: " + escape_bytes(d.door.transcript());
      return;
    }
    if (!d.quit()) {
      r.failure = "no exit 0 after Q";
      return;
    }
    r.visit_ms += std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
  }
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
  if (doors < 1 || visits < 1 || codes < doors * visits) {
    fprintf(stderr, "usage: %s [DOORS VISITS CODES], CODES at least DOORS * VISITS\n", argv[0]);
    return 2;
  }
  printf("%d doors, %d visits each, one code per visit, a list of %d codes\n", doors, visits,
         codes);
  printf("%-34s %5s %11s %13s %8s %10s %12s\n", "run", "sold", "sold twice", "back in list",
         "refused", "time", "a visit");
  run_figures local = run_load("/tmp", nullptr, doors, visits, codes);
  if (failed("local directory", local)) return 1;
  print_row("local directory", local);
  std::vector<std::pair<std::string, run_figures>> shared;
  // The volume's options as the shared_volume script names them, and the
  // row's name.
  const std::pair<const char*, const char*> volumes[] = {
      {"default", "two mounts, default options"},
      {"replica-2", "two mounts, replica-2, default"},
      {"caches-off", "two mounts, client caches off"},
  };
  for (const auto& [options, name] : volumes) {
    shared_volume volume(options);
    if (!volume.skip_reason.empty()) {
      printf("no shared volume: %s\n", volume.skip_reason.c_str());
      return 0;
    }
    if (!volume.failure.empty()) {
      fprintf(stderr, "%s\n", volume.failure.c_str());
      return 1;
    }
    std::string second = volume.mount(2);
    run_figures f = run_load(volume.mount(1), &second, doors, visits, codes);
    // Returning, not exiting: the volume is taken down as it goes.
    if (failed(name, f)) return 1;
    print_row(name, f);
    shared.emplace_back(name, f);
  }
  for (const auto& [name, f] : shared)
    printf("%s / local directory: whole run %.1f times, a visit %.1f times\n", name.c_str(),
           f.seconds / local.seconds, f.visit_ms / local.visit_ms);
  return 0;
}
