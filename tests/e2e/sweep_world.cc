#include "tests/e2e/sweep_world.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "store/revenue_log.h"
#include "tests/e2e/screens.h"

namespace sweep {

namespace fs = std::filesystem;

namespace {

const std::string PAUSE = "[Hit a key] ";
constexpr milliseconds STALL{2000};  // no output and no step's text for this long: off the script
constexpr milliseconds END_WAIT{8000};
constexpr milliseconds TOOL_WAIT{40000};  // beyond the tool's 30 s wait for a busy list

// The environment of a program run under a tracer: the leak checker of a
// sanitizer build cannot work under one (the rest of the suite checks for
// leaks).
std::vector<std::pair<std::string, std::string>> traced_env(
    const std::vector<std::string>& prefix) {
  if (prefix.empty()) return {};
  const char* asan = getenv("ASAN_OPTIONS");
  return {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
}

std::vector<std::string> codes_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::string line : split_lines(text))
    if (!line.empty()) out.push_back(line);
  return out;
}

// Waits for `text`, pressing a key at any pause on the way that the script
// does not wait for. False when the output ended, or stalled, first.
bool await(door_process& door, const std::string& text) {
  auto quiet_since = std::chrono::steady_clock::now();
  size_t seen = door.transcript().size();
  size_t answered = std::string::npos;  // the pause last answered
  for (;;) {
    if (door.expect(text, milliseconds{100})) return true;
    const std::string& all = door.transcript();
    if (all.size() != seen) {
      seen = all.size();
      quiet_since = std::chrono::steady_clock::now();
    }
    size_t pause = all.rfind(PAUSE);
    if (text != PAUSE && pause != std::string::npos && pause + PAUSE.size() == all.size() &&
        pause != answered && pause >= door.read_position()) {
      answered = pause;
      door.send(" ");
    }
    if (!door.running()) return door.expect(text, milliseconds{0});
    if (std::chrono::steady_clock::now() - quiet_since > STALL) return false;
  }
}

op_result run_door(const bbs& tree, const operation& op, const std::vector<std::string>& prefix) {
  process_options options;
  options.argv = prefix;
  options.argv.push_back(door_path());
  options.argv.push_back("../node" + std::to_string(op.node) + "/");
  options.cwd = tree.door_dir();
  options.unset_env = {"SBBSNODE"};
  options.set_env = traced_env(prefix);
  door_process door(options);
  bool on_script = true;
  for (const step& s : op.script) {
    if (!(on_script = await(door, s.wait))) break;
    door.send(s.keys);
  }
  op_result r;
  std::optional<exit_status> status = door.wait_exit(on_script ? END_WAIT : milliseconds{0});
  if (!status) {
    // A caller who gets no answer hangs up; the door must then end by itself.
    door.hang_up();
    status = door.wait_exit(END_WAIT);
  }
  r.hung = !status;
  r.status = status ? *status : killed_by(SIGKILL);
  r.shown = door.transcript();
  return r;
}

op_result run_tool(const bbs& tree, const std::vector<std::string>& args,
                   const std::vector<std::string>& prefix) {
  process_options options;
  options.argv = prefix;
  options.argv.push_back(codes_path());
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = tree.door_dir();
  options.mode = io_mode::pipes;
  options.set_env = traced_env(prefix);
  support::run_result ran = run_program(options, {}, TOOL_WAIT);
  return {ran.out, ran.err, ran.status, ran.timed_out};
}

bool is_code(const std::string& line) {
  return line.size() == 7 &&
         std::all_of(line.begin(), line.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The codes of a list; anything but whole code lines is a fault.
std::vector<std::string> read_list(const std::string& path, std::vector<std::string>& corrupt) {
  if (!fs::exists(path)) return {};
  std::string bytes = read_file(path);
  if (!bytes.empty() && bytes.back() != '\n') corrupt.push_back(path + ": no line end at its end");
  std::vector<std::string> codes;
  for (const std::string& line : split_lines(bytes)) {
    if (is_code(line))
      codes.push_back(line);
    else
      corrupt.push_back(path + ": a line that is no code: " + escape_bytes(line));
  }
  return codes;
}

// The code of each line of the revenue log; a line not of the log's form
// is a fault.
std::vector<std::string> read_revenue_log(const std::string& path,
                                          std::vector<std::string>& corrupt) {
  if (!fs::exists(path)) return {};
  std::string bytes = read_file(path);
  if (!bytes.empty() && bytes.back() != '\n') corrupt.push_back(path + ": a torn last line");
  std::vector<std::string> codes;
  for (const std::string& line : split_lines(bytes)) {
    revenue_entry entry;
    if (parse_revenue_line(line, entry))
      codes.push_back(entry.code);
    else
      corrupt.push_back(path + ": not a revenue-log line: " + escape_bytes(line));
  }
  return codes;
}

// MODUSER.DAT as the host needs it: its first ten lines ended (the
// eleventh may or may not have a line end) and line 8 an expiry date in
// hexadecimal, perhaps with a blank after it. A file cut short on its way
// in (a full disk) fails this.
bool is_whole_moduser(const std::string& bytes) {
  static const std::regex expiry("[0-9a-f]{1,8} ?");
  std::vector<std::string> lines = split_lines(bytes);
  return std::count(bytes.begin(), bytes.end(), '\n') >= 10 && lines.size() >= 8 &&
         std::regex_match(lines[7], expiry);
}

// The telegram lines that tell the sysop of the sale of `code` (other
// telegrams, of a code put back for instance, name it too). A sale's line
// not of the telegram's whole form, or a zero byte, is a fault: a telegram
// torn on its way in and then kept.
int sale_telegrams(const std::string& path, const std::string& code,
                   std::vector<std::string>& corrupt) {
  static const std::regex telegram_form(
      "\\x01h\\x01y[^\\x01]+ \\x01n\\x01gredeemed ZUZI code \\x01h\\x01y\\S{7} \\x01n\\x01gfor "
      "choice "
      "#\\x01h\\x01y\\d+ \\x01n\\x01gon \\x01h\\x01y\\d\\d-\\d\\d \\x01n\\x01gat "
      "\\x01h\\x01y\\d\\d:\\d\\d\\x01n");
  std::string text = read_file(path);
  if (text.find('\0') != std::string::npos) corrupt.push_back(path + ": zero bytes in a telegram");
  int n = 0;
  for (std::string line : split_lines(text)) {
    if (line.find("redeemed") == std::string::npos) continue;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    // A sale's telegram starts with the caller's name in yellow (a
    // problem's, in red, names the sale too).
    if (line.rfind("\x01h\x01y", 0) == 0 && !std::regex_match(line, telegram_form))
      corrupt.push_back(path + ": a torn telegram: " + escape_bytes(line));
    if (line.find(code) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace

void lay_out_tree(const bbs& tree) {
  for (const auto& entry : fs::directory_iterator(sample_dir()))
    if (entry.is_directory())
      fs::copy(entry.path(), tree.root + "/" + entry.path().filename().string(),
               fs::copy_options::recursive);
  fs::create_directories(tree.root + "/data/msgs");
  for (int node : {1, 2})
    replace_line(tree.node_dir(node) + "/xtrn.dat", XTRN_TERMINAL,
                 screens::TERMINALS[2].xtrn_letter);
  write_file(tree.door_dir() + "/" + ID_FILE, ID_CODES);
}

const operation& sale() {
  static const operation op{"sale",
                            program::door,
                            true,
                            2,
                            {},
                            {{"Your choice? ", "1"},
                             {"Enter your 7 character code: ", SOLD_CODE + "\r"},
                             {"Your choice? ", "1\r"},
                             {PAUSE, " "},
                             {"Your choice? ", "Q"}}};
  return op;
}

const operation& tool_import() {
  static const operation op{"import by tolldoor-codes",
                            program::codes_tool,
                            false,
                            0,
                            {"import", "--price", "10", ID_FILE},
                            {}};
  return op;
}

const operation& key_import() {
  static const operation op{"import by key @",
                            program::door,
                            false,
                            1,
                            {},
                            {{"Your choice? ", "@"},
                             {"(SID#####.TAB).\r\r\n", ID_FILE + "\r"},
                             {PAUSE, " "},
                             {"Your choice? ", "Q"}}};
  return op;
}

op_result run_operation(const bbs& tree, const operation& op,
                        const std::vector<std::string>& prefix) {
  return op.runs == program::door ? run_door(tree, op, prefix) : run_tool(tree, op.args, prefix);
}

std::string run_next(const bbs& tree, const operation& op) {
  if (op.runs == program::codes_tool) {
    op_result count = run_tool(tree, {"count"}, {});
    if (count.status != exited_with(0))
      return "the next tolldoor-codes command ended with " + describe(count.status) + ": " +
             escape_bytes(count.errors);
  }
  static const operation next{"next door", program::door, false, 1, {}, {{"Your choice? ", "Q"}}};
  op_result r = run_door(tree, next, {});
  if (r.status != exited_with(0) || r.shown.find("Your choice? ") == std::string::npos)
    return "the next door ended with " + describe(r.status) + " after: " + escape_bytes(r.shown);
  // An ID file still there is imported again, as the sysop would: it must
  // then add only what is not in the list yet.
  if (!op.sells && fs::exists(tree.door_dir() + "/" + ID_FILE))
    run_tool(tree, tool_import().args, {});
  return {};
}

const char* verdict_name(verdict v) {
  static const char* const names[VERDICTS] = {"safe",   "lost",       "doubled",
                                              "broken", "unreported", "told, not on record",
                                              "excused"};
  return names[int(v)];
}

verdict verdict_of(const placement& after, const std::string& next, bool hung, bool excusable) {
  bool mismatch = after.grant_mismatch();
  bool rest_sound = after.lost() == 0 && after.doubled() == 0 && after.corrupt.empty() &&
                    next.empty() && !hung;
  if (mismatch && rest_sound && excusable) return verdict::excused;
  if (after.lost() > 0 || (mismatch && !after.granted)) return verdict::lost;
  if (after.doubled() > 0 || (mismatch && after.granted)) return verdict::doubled;
  if (!after.corrupt.empty() || !next.empty() || hung) return verdict::broken;
  return verdict::safe;
}

std::vector<outcome> sweep_points(size_t count, const std::function<outcome(size_t)>& try_point,
                                  const std::function<std::string(size_t)>& label,
                                  const std::string& title, const char* points) {
  std::vector<outcome> outcomes(count);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  // The machine is shared: a few runs at a time, each a process or two.
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < count;) {
        try {
          outcomes[i] = try_point(i);
        } catch (const std::exception& e) {
          outcomes[i] = {verdict::broken, label(i) + ": " + e.what()};
        }
      }
    });
  for (std::thread& t : workers) t.join();

  std::printf("\n%s: %zu %s tried", title.c_str(), count, points);
  for (int v = 0; v < VERDICTS; ++v)
    std::printf(", %d %s", count_of(outcomes, verdict(v)), verdict_name(verdict(v)));
  std::printf("\n");
  for (const outcome& o : outcomes)
    if (o.v != verdict::safe) std::printf("  %s: %s\n", verdict_name(o.v), o.detail.c_str());
  std::fflush(stdout);
  return outcomes;
}

int count_of(const std::vector<outcome>& outcomes, verdict v) {
  return int(
      std::count_if(outcomes.begin(), outcomes.end(), [&](const outcome& o) { return o.v == v; }));
}

bool strace_works(std::string& why) {
  process_options options;
  options.argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=getpid:error=EIO:when=1",
                  "true"};
  options.mode = io_mode::pipes;
  try {
    support::run_result r = run_program(options);
    if (r.status == exited_with(0)) return true;
    why = "strace cannot trace and inject here (" + describe(r.status) + "): " + r.err;
  } catch (const std::exception& e) {
    why = std::string("strace is not installed (run-tests installs it): ") + e.what();
  }
  return false;
}

std::vector<std::string> all_codes() {
  std::vector<std::string> out;
  for (const char* list : {"/door/1000zuzi.dat", "/door/2500zuzi.dat"})
    for (const std::string& code : codes_of(read_file(sample_dir() + list))) out.push_back(code);
  for (const std::string& code : codes_of(ID_CODES)) out.push_back(code);
  return out;
}

placement look(const bbs& tree, const operation& op) {
  placement p;
  for (const std::string& code : all_codes()) p.places[code];
  auto put = [&](const std::vector<std::string>& codes, const std::string& where) {
    for (const std::string& code : codes) {
      auto it = p.places.find(code);
      if (it == p.places.end())
        p.corrupt.push_back(where + " holds a code it never had: " + escape_bytes(code));
      else
        it->second.push_back(where);
    }
  };
  put(read_list(tree.door_dir() + "/1000zuzi.dat", p.corrupt), "the $10 list");
  put(read_list(tree.door_dir() + "/2500zuzi.dat", p.corrupt), "the $25 list");
  put(read_revenue_log(tree.door_dir() + "/tolldoor.log", p.corrupt), "the revenue log");
  std::string id_path = tree.door_dir() + "/" + ID_FILE;
  if (fs::exists(id_path)) {
    if (read_file(id_path) == ID_CODES)
      put(codes_of(ID_CODES), "the ID file");
    else
      p.corrupt.push_back(id_path + " changed: " + escape_bytes(read_file(id_path)));
  }
  p.sale = op.sells;
  if (op.sells) {
    std::string moduser = tree.moduser(op.node);
    p.granted = fs::exists(moduser);
    if (p.granted && !is_whole_moduser(read_file(moduser)))
      p.corrupt.push_back(moduser + " is cut short: " + escape_bytes(read_file(moduser)));
  }
  // The sysop's telegrams, under whichever letter case the door found or
  // made the file.
  std::string msgs = tree.root + "/data/msgs";
  if (fs::is_directory(msgs))
    for (const auto& entry : fs::directory_iterator(msgs))
      if (strcasecmp(entry.path().filename().c_str(), "0001.msg") == 0)
        p.telegrams_of_sale += sale_telegrams(entry.path().string(), SOLD_CODE, p.corrupt);
  return p;
}

bool placement::logged() const {
  if (!sale) return false;
  const std::vector<std::string>& where = places.at(SOLD_CODE);
  return std::count(where.begin(), where.end(), "the revenue log") > 0;
}

int placement::lost() const {
  int n = int(
      std::count_if(places.begin(), places.end(), [](const auto& e) { return e.second.empty(); }));
  return n + (logged() && telegrams_of_sale == 0 ? 1 : 0);
}

int placement::doubled() const {
  int n = int(std::count_if(places.begin(), places.end(),
                            [](const auto& e) { return e.second.size() > 1; }));
  return n + (telegrams_of_sale > 1 ? 1 : 0);
}

bool placement::grant_mismatch() const { return sale && logged() != granted; }

bool placement::same_outcome(const placement& other) const {
  return places == other.places && granted == other.granted;
}

std::string placement::describe() const {
  std::string out;
  for (const auto& [code, where] : places) {
    if (where.empty()) out += code + " is nowhere; ";
    if (where.size() > 1) {
      out += code + " is in " + where[0];
      for (size_t i = 1; i < where.size(); ++i) out += " and in " + where[i];
      out += "; ";
    }
  }
  if (telegrams_of_sale > 1)
    out += "the sale has " + std::to_string(telegrams_of_sale) + " telegrams; ";
  if (logged() && telegrams_of_sale == 0)
    out += "the sale is logged but the sysop has no telegram; ";
  if (grant_mismatch())
    out += granted ? "MODUSER.DAT is in place but the sale is in no log line; "
                   : "the sale is logged but MODUSER.DAT is not in place; ";
  for (const std::string& c : corrupt) out += c + "; ";
  return out;
}

}  // namespace sweep
