// A board on two machines sharing the door's directory over a network file
// system: a GlusterFS volume served from this machine and mounted twice,
// each mount from a network namespace of its own (two clients, each with
// its own caches and local locks), set up by the shared_volume script
// beside this file. Doors redeem from one list on both mounts while the
// sysop imports and adds codes with his door on one mount and with
// tolldoor-codes on the other, and another process deletes the list's
// lock file again and again: afterwards every code was sold once or is
// still listed, no revenue-log line is torn, and no caller was refused for
// want of the list. That with the clients' caches off; with the volume's
// default options the door must refuse every change instead, the list
// kept as it was. Skipped where the machine cannot set the volume up (not
// root, GlusterFS not installed, no FUSE, no network namespaces).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/lock_file_deleter.h"
#include "tests/e2e/sale_nodes.h"
#include "tests/e2e/shared_volume.h"
#include "store/revenue_log.h"
#include "tests/support/host_double.h"

namespace {

using namespace support;
using namespace std::chrono_literals;

constexpr int CALLER_NODES = 8;  // half on each mount
constexpr int SYSOP_NODE = CALLER_NODES + 1;
constexpr int CODES = 300;
constexpr int ATTEMPTS = 6;  // per caller's node, codes picked at random
constexpr int ID_FILES = 4;  // half imported by the door, half by the tool
constexpr int CODES_PER_ID_FILE = 5;
constexpr int ADDED_CODES = 6;  // half added by the door, half by the tool

// Deletions of the lock file come every 20 ms: each deletion (and each new
// lock file) takes the volume a round trip, so that much more often would
// leave the doors no time to lock at all.
constexpr std::chrono::microseconds LOCK_FILE_DELETIONS = 20ms;

std::string code(const char* prefix, int n) {
  char text[16];
  snprintf(text, sizeof text, "%s%04d", prefix, n);
  return text;
}

// What one thread saw; checked on the test's own thread.
struct node_report {
  std::vector<std::string> sold;      // codes the door accepted
  std::vector<std::string> rejected;  // codes it found not in the list
  int refused = 0;                    // attempts refused: the list not available
  std::string failure;                // empty when every step went as expected
};

const std::string REFUSED = "codes is not available right now";

// Visits of one caller, each ending after a sale.
void caller(const process_options& base, int node, const std::vector<std::string>& codes,
            node_report& r) {
  std::mt19937 random{unsigned(node)};
  for (int k = 0; k < ATTEMPTS && r.failure.empty();) {
    sale::redeeming_door d(base);
    if (!d.at_menu()) {
      r.failure = "no menu: " + escape_bytes(d.door.transcript());
      return;
    }
    for (bool sold = false; k < ATTEMPTS && !sold; ++k) {
      std::string c = codes[random() % codes.size()];
      if (!d.send_code(c)) {
        r.failure = "no code prompt: " + escape_bytes(d.door.transcript());
        return;
      }
      // A door that found the list in use may wait up to the lock's
      // patience (30 s) for it, and across two loaded mounts it sometimes
      // does: the attempt is given as long as the sysop's steps below.
      sale::outcome o = d.finish_attempt(60s);
      bool refused = d.door.transcript().find(REFUSED, d.attempt_start) != std::string::npos;
      if (refused) {
        ++r.refused;
        ++k;
        break;  // the menu waits behind the pause: this visit is over
      }
      if (o == sale::outcome::none) {
        r.failure = "the attempt with " + c +
                    " ended nowhere: " + escape_bytes(d.door.transcript());
        return;
      }
      sold = o == sale::outcome::accepted;
      (sold ? r.sold : r.rejected).push_back(c);
    }
    if (!d.quit()) r.failure = "no exit 0 after Q: " + escape_bytes(d.door.transcript());
  }
}

// Waits until `text` has come after offset `from`; the offset past it, or
// npos after the time-out.
size_t await(door_process& door, std::string_view text, size_t from) {
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    size_t at = door.transcript().find(text, from);
    if (at != std::string::npos) return at + text.size();
    if (std::chrono::steady_clock::now() >= deadline || !door.running()) return std::string::npos;
    door.read_available(20ms);
  }
}

// The sysop at his door: imports ID files (@, Ctrl-X, the name) and adds
// codes ({), each followed by the pause.
void sysop_door(const process_options& options, const std::vector<std::string>& id_files,
                const std::vector<std::string>& added, node_report& r) {
  door_process door(options);
  size_t at = await(door, "Your choice? ", 0);
  std::vector<std::pair<std::string, std::string>> steps;
  for (const std::string& name : id_files)
    steps.push_back({"@\x18" + name + "\r", "Finished Importing New $10 IDs"});
  for (const std::string& c : added) steps.push_back({"{" + c + "\r", "New Code Added."});
  for (const auto& [keys, until] : steps) {
    if (at == std::string::npos) break;
    door.send(keys);
    at = await(door, until, at);
    if (at == std::string::npos) break;
    door.send(" ");
    at = await(door, "Your choice? ", at);
  }
  if (at == std::string::npos) {
    r.failure = "the sysop's door: " + escape_bytes(door.transcript());
    return;
  }
  door.send("Q");
  if (door.wait_exit(20s) != exited_with(0)) r.failure = "the sysop's door: no exit 0 after Q";
}

// The sysop's tool, once per item: `tolldoor-codes COMMAND --price 10 ITEM`.
void sysop_tool(const std::string& cwd, const std::string& command,
                const std::vector<std::string>& items, node_report& r) {
  for (const std::string& item : items) {
    process_options options;
    options.argv = {codes_path(), command, "--price", "10", item};
    options.cwd = cwd;
    run_result run = run_program(options, {}, 60s);
    if (run.status != exited_with(0)) {
      r.failure = "tolldoor-codes " + command + " " + item + ": " + describe(run.status) + ": " +
                  escape_bytes(run.err);
      return;
    }
  }
}

// A volume and the tree on it: the nodes' drop files, a $10 list, the ID
// files to import and the codes to add.
struct shared_board {
  shared_volume& volume;
  std::vector<std::string> original;
  std::optional<scratch_tree> made;
  std::set<std::string> expected;  // every code that must be sold or listed
  std::vector<std::string> id_files, added;

  explicit shared_board(shared_volume& v) : volume(v) {
    setenv("TMPDIR", volume.mount(1).c_str(), 1);  // the scratch tree on the volume
    made.emplace(sale::many_node_tree(SYSOP_NODE, CODES, original));
    unsetenv("TMPDIR");
    xtrn_fields sysop;
    sysop.node_number = SYSOP_NODE;
    sysop.node_count = SYSOP_NODE;
    sysop.terminal = "N";
    write_file(tree().node_dir(SYSOP_NODE) + "/xtrn.dat", make_xtrn(sysop));
    expected.insert(original.begin(), original.end());
    for (int f = 0; f < ID_FILES; ++f) {
      std::string name = "SID" + std::to_string(10000 + f) + ".TAB";
      std::string text;
      for (int i = 0; i < CODES_PER_ID_FILE; ++i) {
        std::string c = code("IMP", f * CODES_PER_ID_FILE + i);
        expected.insert(c);
        text += c + "\r\n";
      }
      write_file(tree().door_dir() + "/" + name, text);
      id_files.push_back(name);
    }
    for (int i = 0; i < ADDED_CODES; ++i) {
      added.push_back(code("ADD", i));
      expected.insert(added.back());
    }
  }
  ~shared_board() { made.reset(); }  // off the volume before it goes

  const scratch_tree& tree() const { return *made; }
  // Node n's door, on the first mount for odd n, the second for even.
  process_options door_for(int node) const {
    process_options options = door_options(tree(), "../node" + std::to_string(node) + "/",
                                           io_mode::pipes);
    if (node % 2 == 0) options.cwd = volume.on_second(options.cwd);
    return options;
  }
  std::string door_dir_on_second() const { return volume.on_second(tree().door_dir()); }
  void show_error_log() const {
    std::string path = tree().door_dir() + "/TOLLERR.LOG";
    if (::testing::Test::HasFailure() && std::filesystem::exists(path))
      printf("The door's error log:\n%s", read_file(path).c_str());
  }
};

std::vector<std::string> half(const std::vector<std::string>& all, int which) {
  long middle = long(all.size() / 2);
  return which == 0 ? std::vector<std::string>(all.begin(), all.begin() + middle)
                    : std::vector<std::string>(all.begin() + middle, all.end());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The clients' caches off: the doors, the sysop's door and his tool all
// work, on both mounts at once.
TEST(SharedDirectory, CachesOffEveryCodeSoldOnceOrStillListedAcrossTwoMounts) {
  shared_volume volume("caches-off");
  if (!volume.skip_reason.empty()) GTEST_SKIP() << volume.skip_reason;
  ASSERT_EQ("", volume.failure);
  shared_board board(volume);
  const scratch_tree& tree = board.tree();

  auto start = std::chrono::steady_clock::now();
  std::vector<node_report> reports(CALLER_NODES + 3);
  {
    lock_file_deleter deleter(board.door_dir_on_second() + "/1000zuzi.lck", LOCK_FILE_DELETIONS);
    std::vector<std::thread> threads;
    for (int n = 1; n <= CALLER_NODES; ++n)
      threads.emplace_back(caller, board.door_for(n), n, std::cref(board.original),
                           std::ref(reports[size_t(n - 1)]));
    // The sysop's door on the first mount, his tool on the second.
    threads.emplace_back(sysop_door, board.door_for(SYSOP_NODE), half(board.id_files, 0),
                         half(board.added, 0), std::ref(reports[CALLER_NODES]));
    threads.emplace_back(sysop_tool, board.door_dir_on_second(), "import", half(board.id_files, 1),
                         std::ref(reports[CALLER_NODES + 1]));
    threads.emplace_back(sysop_tool, board.door_dir_on_second(), "add", half(board.added, 1),
                         std::ref(reports[CALLER_NODES + 2]));
    for (std::thread& t : threads) t.join();
  }
  double seconds = seconds_since(start);

  std::map<std::string, int> sold;
  std::set<std::string> rejected;
  int refused = 0;
  for (size_t r = 0; r < reports.size(); ++r) {
    SCOPED_TRACE("report " + std::to_string(r));
    EXPECT_EQ("", reports[r].failure);
    for (const std::string& c : reports[r].sold) ++sold[c];
    rejected.insert(reports[r].rejected.begin(), reports[r].rejected.end());
    refused += reports[r].refused;
  }
  std::vector<std::string> left = sale::codes_left(tree);
  std::set<std::string> left_set(left.begin(), left.end());
  EXPECT_EQ(left.size(), left_set.size()) << "a code is in the list twice";
  std::set<std::string> all = left_set;
  for (const auto& [c, times] : sold) {
    EXPECT_EQ(1, times) << c << " was sold more than once";
    EXPECT_EQ(0u, left_set.count(c)) << c << " was sold and is back in the list";
    all.insert(c);
  }
  EXPECT_EQ(board.expected, all) << "codes lost, or codes in the list that never were";
  EXPECT_EQ(0, refused) << "callers refused: the list was not available";
  for (const std::string& c : rejected)
    EXPECT_EQ(1u, sold.count(c)) << c << " was found not valid, yet no one had sold it";
  EXPECT_GT(sold.size(), size_t(CALLER_NODES));  // the doors really competed for codes
  for (const std::string& name : board.id_files)
    EXPECT_FALSE(std::filesystem::exists(tree.door_dir() + "/" + name)) << name << " not deleted";

  std::vector<std::string> log = split_lines(read_file(tree.door_dir() + "/tolldoor.log"));
  EXPECT_EQ(sold.size(), log.size());
  for (const std::string& line : log) {
    revenue_entry entry;
    EXPECT_TRUE(parse_revenue_line(line, entry)) << "a torn revenue-log line: " << line;
    EXPECT_EQ(1u, sold.count(entry.code)) << line;
  }
  printf("caches off: %zu sold, %zu rejected, %d refused in %.1f s\n", sold.size(), rejected.size(),
         refused, seconds);
  board.show_error_log();

  // The sysop's check finds no cache to switch off on either mount.
  for (const std::string& dir : {board.tree().door_dir(), board.door_dir_on_second()}) {
    process_options check{.argv = {codes_path(), "check"}, .cwd = dir};
    run_result checked = run_program(check, {}, 60s);
    EXPECT_EQ(std::string::npos, checked.out.find("shared volume")) << dir << ": " << checked.out;
  }
}

// A door on the second mount waits for the list's lock, which a process on
// the first holds: the wait is a blocking lock call to the volume, and the
// host's hang-up still ends it at once, with the code still listed.
TEST(SharedDirectory, AHangUpEndsTheWaitForALockHeldOnTheOtherMachine) {
  shared_volume volume("caches-off");
  if (!volume.skip_reason.empty()) GTEST_SKIP() << volume.skip_reason;
  ASSERT_EQ("", volume.failure);
  shared_board board(volume);
  held_lock other_machine(board.tree().door_dir() + "/1000zuzi.lck");
  sale::redeeming_door d(board.door_for(2));
  ASSERT_TRUE(d.at_menu());
  ASSERT_TRUE(d.send_code(board.original[0]));
  ASSERT_EQ(0, d.wait_any(d.attempt_start, {"code list is in use..."}));
  auto start = std::chrono::steady_clock::now();
  d.door.signal(SIGHUP);
  EXPECT_EQ(exited_with(0), d.door.wait_exit(10s));
  EXPECT_LT(seconds_since(start), 1.0);
  other_machine.release();
  EXPECT_EQ(board.original, sale::codes_left(board.tree()));
  board.show_error_log();
}

// The volume's default options: each machine's client keeps names and
// contents for a while, so no lock makes what a door reads current. The
// door sees the caches in the client's graph and changes nothing: every
// caller is refused with his code kept, the sysop's tool says why, and the
// list is as it was.
TEST(SharedDirectory, DefaultOptionsTheDoorRefusesRatherThanSellFromAnOldCopy) {
  shared_volume volume("default");
  if (!volume.skip_reason.empty()) GTEST_SKIP() << volume.skip_reason;
  ASSERT_EQ("", volume.failure);
  shared_board board(volume);
  std::string list_before = read_file(board.tree().door_dir() + "/1000zuzi.dat");

  std::vector<node_report> reports(CALLER_NODES);
  std::vector<std::thread> threads;
  for (int n = 1; n <= CALLER_NODES; ++n)
    threads.emplace_back(caller, board.door_for(n), n, std::cref(board.original),
                         std::ref(reports[size_t(n - 1)]));
  process_options tool;
  tool.argv = {codes_path(), "add", "--price", "10", board.added[0]};
  tool.cwd = board.door_dir_on_second();
  run_result added = run_program(tool, {}, 60s);
  for (std::thread& t : threads) t.join();

  for (size_t r = 0; r < reports.size(); ++r) {
    SCOPED_TRACE("node " + std::to_string(r + 1));
    EXPECT_EQ("", reports[r].failure);
    EXPECT_EQ(std::vector<std::string>{}, reports[r].sold);
    EXPECT_EQ(ATTEMPTS, reports[r].refused);
  }
  // The sysop is told the commands that turn the caches off: the volume's
  // options on the server, the mount options on each machine.
  std::string name = volume.name();
  std::string on_server =
      "on the server: `for o in performance.stat-prefetch performance.quick-read "
      "performance.write-behind performance.open-behind; do gluster volume set " +
      name + " $o off; done`";
  auto remount = [&](int mount) {
    return "on each machine that mounts it: `umount " + volume.mount(mount) +
           " && mount -t glusterfs -o attribute-timeout=0,entry-timeout=0,negative-timeout=0 "
           "10.223.0.1:/" +
           name + " " + volume.mount(mount) + "`";
  };
  EXPECT_EQ(exited_with(1), added.status);
  EXPECT_EQ(
      "tolldoor-codes: 1000zuzi.dat: the directory is on a shared volume whose clients "
      "keep caches of it (" +
          on_server + "; " + remount(2) + "); nothing was added\n",
      added.err);
  EXPECT_BYTES_EQ(list_before, read_file(board.tree().door_dir() + "/1000zuzi.dat"));
  std::string log = read_file(board.tree().door_dir() + "/TOLLERR.LOG");
  for (int mount : {1, 2})
    EXPECT_NE(std::string::npos,
              log.find("keep caches of it (" + on_server + "; " + remount(mount) + ")"))
        << "mount " << mount;
  board.show_error_log();

  // The sysop's check says so too, with the options to set.
  process_options check{.argv = {codes_path(), "check"}, .cwd = board.door_dir_on_second()};
  run_result checked = run_program(check, {}, 60s);
  EXPECT_EQ(exited_with(1), checked.status);
  EXPECT_NE(std::string::npos,
            checked.out.find(": on a shared volume whose clients keep caches of it: the doors "
                             "refuse every sale there; turn the caches off " +
                             on_server + "; " + remount(2) + "\n"))
      << checked.out;
}

}  // namespace
