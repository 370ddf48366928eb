// One redemption, whole process against whole process, for code lists of
// 10^4 to 10^7 codes (or the sizes given as arguments):
//
//   door     the real door on the sample caller's node, its keys from a
//            file: key 1, the code (typed in lower case), Enter, level 1,
//            Enter; it takes the code out of 1000zuzi.dat, writes the
//            level's MODUSER.DAT, finds no more keys and ends, recording
//            the sale (a visit that ends before a level is chosen puts the
//            code back). Timed from its start to its exit.
//   grep+mv  the shell way of taking one line out of a file,
//              sh -c 'grep -v -i -x -F -e "$1" 1000zuzi.dat > 1000zuzi.tmp
//                     && mv 1000zuzi.tmp 1000zuzi.dat' sh "CODE<CR><CR>"
//            (the list's lines end CR CR LF, so the pattern carries the
//            CRs: without them -x matches no line and nothing is removed).
//   floor    redeem_floor, the least a safe sale does: read, write the
//            list without the line, fsync, the old list kept as the backup
//            by a link, rename, fsync the directory; then the caller's
//            MODUSER.DAT written, flushed and renamed into place with its
//            directory flushed, and the revenue-log line and the sysop's
//            telegram appended, each flushed (and its directory, the file
//            being new): the door's durable job without its lock, its
//            record of the sale, its look-ups and its screens.
//   ref      with --reference PATH only: another build of the door (an
//            earlier release, say) doing the same sale, so that what a
//            change costs a sale is seen side by side, as the ratio d/ref.
//
// The door does more than the floor (the list's lock, the record of the
// sale, start-up, the screens), and grep+mv less (no flush to disk, no
// backup, no records). All three work on the
// same file in the same directory, with the same fresh list each time,
// written and flushed to disk before the clock starts (so no run pays for
// what the benchmark wrote) and read from the page cache. In the door's
// runs the backup of an earlier redemption is there too, as on a board in
// use. Runs are interleaved, their order turning each round; the medians
// are printed, and the peak memory (maximum resident set) of each from one
// more, untimed run under the peak_memory launcher.
//
// The list is as the door leaves it after any redemption (CR CR LF line
// ends), so all of them write the same bytes. After every run the list is
// checked: it must be the list it was, byte for byte, without the redeemed
// code's line; after a door's run (this one's or the reference's) and the
// floor's the revenue log, empty before, must hold the sale's one line,
// the sysop's telegram file the sale, and the caller's MODUSER.DAT, gone
// before, must be there. A run that did other work than that ends the benchmark with
// the reason and exit code 1, before any ratio. Prints figures; asserts no
// times.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "benchmarks/bench_compare.h"
#include "benchmarks/bench_lists.h"
#include "benchmarks/bench_process.h"
#include "benchmarks/bench_timing.h"
#include "tests/support/harness.h"

namespace {

using bench::code_at;
using bench::LINE_BYTES;
using bench::make_list;
using bench::median;

// Rounds per list size: more where a round is short, so a busy machine
// moves the medians less.
int rounds_for(long count) { return count >= 10000000 ? 7 : 15; }
const std::vector<long> DEFAULT_SIZES = {10000, 100000, 1000000, 10000000};

// Empty when `bytes` is `list` without the line of code `sold`, byte for
// byte; otherwise what is wrong.
std::string check_list(const std::string& bytes, const std::string& list, long sold) {
  size_t cut = size_t(sold) * LINE_BYTES;
  std::string expected = list.substr(0, cut) + list.substr(cut + LINE_BYTES);
  if (bytes == expected) return "";
  std::string sold_code = code_at(uint64_t(sold));
  if (bytes.find(sold_code) != std::string::npos)
    return "the redeemed code " + sold_code + " is still in the list";
  return bench::difference(expected, bytes);
}

struct contestant {
  const char* name;
  std::vector<double> ms = {};
  double peak_kb = 0;
};

struct setup {
  support::scratch_tree& tree;
  std::string list_path, backup_path, temp_path, keys_path, screen_path, memory_report;
  std::string log_path, telegram_dir, user_path;
  std::string reference;  // the other build of the door; empty: none
};

enum { DOOR, SHELL, FLOOR, REFERENCE, CONTESTANTS };

bool is_door(int who) { return who == DOOR || who == REFERENCE; }
// The contestants that make the whole sale's records, not only the list.
bool records_sale(int who) { return is_door(who) || who == FLOOR; }

// The telegram file under whichever letter case the build writes it.
std::string telegram_text(const setup& s) {
  std::string text;
  for (const std::string& name : support::list_dir(s.telegram_dir))
    text += support::read_file(s.telegram_dir + "/" + name);
  return text;
}

// Empty when the door recorded the sale of `typed` at level 1 once.
std::string check_records(const setup& s, const std::string& typed) {
  std::string log = support::file_exists(s.log_path) ? support::read_file(s.log_path) : "";
  std::vector<std::string> lines = support::split_lines(log);
  if (lines.size() != 1 || !lines[0].ends_with(" " + typed + "  1  $10.00  $07.50"))
    return "the revenue log is not the sale's one line: " + log;
  if (telegram_text(s).find("ZUZI code \1h\1y" + typed + " ") == std::string::npos)
    return "the sysop's telegram does not tell of the sale";
  if (!support::file_exists(s.user_path)) return "no MODUSER.DAT for the caller";
  return "";
}

// Lays out a fresh copy of the list for contestant `who` and returns the
// command that takes `typed` out of it.
std::vector<std::string> prepare(int who, const setup& s, const std::string& list,
                                 const std::string& typed) {
  support::write_file(s.list_path, list);
  support::remove_file(s.temp_path);
  if (records_sale(who)) {
    support::write_file(s.backup_path, list);
    support::write_file(s.keys_path, "1" + typed + "\r1\r");
    support::remove_file(s.log_path);
    support::remove_file(s.user_path);
    for (const std::string& name : support::list_dir(s.telegram_dir))
      support::remove_file(s.telegram_dir + "/" + name);
  }
  sync();
  if (who == DOOR) return {support::door_path(), "../node2/"};
  if (who == REFERENCE) return {s.reference, "../node2/"};
  if (who == SHELL)
    return {"sh", "-c",
            "grep -v -i -x -F -e \"$1\" 1000zuzi.dat > 1000zuzi.tmp"
            " && mv 1000zuzi.tmp 1000zuzi.dat",
            "sh", typed + "\r\r"};
  // Lines of the sizes the door writes: the new level's MODUSER.DAT, the
  // log line and the telegram's sale line.
  return {TOLLDOOR_BUILD_DIR "/redeem_floor",
          "1000zuzi.dat",
          "1000zuzi.tmp",
          typed,
          "1000zuzi.!!!",
          s.user_path,
          "0\r\r\n50\r\r\n\r\r\nAB\r\r\nV\r\r\nT\r\r\n\r\r\n6b61c6f0\r\r\n",
          "tolldoor.log",
          "01-03-27 00:00 #0001 CALLER 1                  " + typed + "  1  $10.00  $07.50\r\n",
          s.telegram_dir + "/0001.msg",
          "\1h\1yCALLER 1 \1n\1gredeemed ZUZI code \1h\1y" + typed +
              " \1n\1gfor choice #\1h\1y1 \1n\1gon \1h\1y01-03 \1n\1gat \1h\1y00:00\1n\r\n"};
}

// One run of contestant `who` on a fresh copy of the list, timed or (when
// `for_memory`) under the memory launcher; ends the benchmark when the
// program failed or the list is not as it must be afterwards.
void run_once(int who, contestant& c, const setup& s, const std::string& list, long sold,
              bool for_memory) {
  std::string typed = code_at(uint64_t(sold));
  for (char& ch : typed) ch = char(tolower(static_cast<unsigned char>(ch)));
  std::vector<std::string> command = prepare(who, s, list, typed);
  bench::child_io io;
  if (is_door(who)) io = {.in_path = s.keys_path, .out_path = s.screen_path};
  std::string dir = s.tree.door_dir();
  int status;
  if (for_memory) {
    bench::memory_run run = bench::run_for_memory(command, dir, io, s.memory_report);
    c.peak_kb = double(run.peak_kb);
    status = run.status;
  } else {
    bench::finished_run run = bench::run_measured(command, dir, io);
    c.ms.push_back(run.ms);
    status = run.status;
  }
  std::string problem = bench::exited_zero(status)
                            ? check_list(support::read_file(s.list_path), list, sold)
                            : "it ended with " + bench::describe_status(status);
  if (problem.empty() && records_sale(who)) problem = check_records(s, typed);
  if (!problem.empty()) {
    fprintf(stderr, "%s, list of %zu codes, redeeming %s: %s\n", c.name, list.size() / LINE_BYTES,
            typed.c_str(), problem.c_str());
    exit(1);
  }
}

void measure(const setup& s, long count) {
  std::string list = make_list(count);
  contestant all[CONTESTANTS] = {{"door"}, {"grep+mv"}, {"floor"}, {"ref"}};
  const int taking_part = s.reference.empty() ? REFERENCE : CONTESTANTS;
  long sold = count - 1;
  int rounds = rounds_for(count);
  for (int round = 0; round < rounds; ++round) {
    sold = count - 1 - (long(round) * 7919) % count;  // from the last part, new each round
    for (int k = 0; k < taking_part; ++k) {
      int who = (round + k) % taking_part;
      run_once(who, all[who], s, list, sold, false);
    }
  }
  for (int who = 0; who < taking_part; ++who) run_once(who, all[who], s, list, sold, true);
  double d = median(all[DOOR].ms), g = median(all[SHELL].ms), f = median(all[FLOOR].ms);
  printf("%9ld %10zu %6d %9.2f %9.2f %9.2f %7.2f %7.2f %8.1f %8.1f %8.1f", count, list.size(),
         rounds, d, g, f, d / f, d / g, all[DOOR].peak_kb / 1024, all[SHELL].peak_kb / 1024,
         all[FLOOR].peak_kb / 1024);
  if (taking_part == CONTESTANTS) {
    double r = median(all[REFERENCE].ms);
    printf(" %9.2f %7.2f", r, d / r);
  }
  printf("\n");
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench::list_arguments args = bench::parse_list_arguments(argc, argv, DEFAULT_SIZES,
                                                           "redeem_perftest [--reference DOOR] "
                                                           "[codes...]   (each at least 1)");
  const std::vector<long>& sizes = args.sizes;
  const std::string& reference = args.reference;
  setenv("LC_ALL", "C", 1);  // grep at its fastest, as a sysop's script would run it

  support::scratch_tree tree = support::make_scratch_tree();
  setup s{tree,
          tree.path("door/1000zuzi.dat"),
          tree.path("door/1000zuzi.!!!"),
          tree.path("door/1000zuzi.tmp"),
          tree.path("keys.txt"),
          tree.path("screen.txt"),
          tree.path("peak.txt"),
          tree.path("door/tolldoor.log"),
          tree.data_dir() + "/msgs",
          tree.node_dir(2) + "/MODUSER.DAT",
          reference};
  printf("one redemption, whole process; medians of the rounds, times in ms, peak memory in MB\n");
  printf("%9s %10s %6s %9s %9s %9s %7s %7s %8s %8s %8s", "codes", "bytes", "rounds", "door",
         "grep+mv", "floor", "d/floor", "d/grep", "door MB", "grep MB", "floor MB");
  printf(reference.empty() ? "\n" : " %9s %7s\n", "ref", "d/ref");
  fflush(stdout);
  for (long size : sizes) measure(s, size);
  printf("goals: door at most 1.25 x floor at 10^6 and 10^7 codes; door peak at most 8 MB\n");
  return 0;
}
