// LOGCONV: brings a revenue log written before the user-number field existed
// up to the current line layout. The sysop runs it by hand; it asks for the
// log's name, writes the converted copy to tabslog2.tmp in the current
// directory, keeps the old log there as old21log.tab and puts the copy in the
// log's place.
//
// Standard output is written byte for byte: the texts already carry CR LF,
// and a Linux terminal turns a bare LF into CR LF by itself.
//
// The first argument --help (-h) or --version (-V) prints the help or the
// version instead and ends with 0; an argument that begins with '-' and is
// neither is refused with the usage on standard error and exit code 2; any
// other argument is ignored, as before.
//
// Exit codes: 0 when the log was converted or needed nothing, 1 when nothing
// could be done or a rename failed (the message then says where the files
// are), 2 for an unknown option.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "convert.h"
#include "files.h"
#include "text_stream.h"

namespace {

const std::string TMP_NAME = "tabslog2.tmp";  // the converted copy, until renamed
const std::string OLD_NAME = "old21log.tab";  // the old log, kept until the next conversion

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

// One line of standard input without its line end (LF or CR LF).
std::string read_log_name() {
  std::string name;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    name.push_back(char(c));
  }
  if (!name.empty() && name.back() == '\r') name.pop_back();
  return name;
}

// Full path of a working file, for the messages.
std::string working_path(const std::string& name) {
  std::string dir = files_current_dir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name;
}

// Checks that the log may be converted at all; says why not and returns
// false otherwise.
bool log_name_usable(const std::string& name) {
  if (name.empty()) {
    say("\r\nNo log file name was given. Nothing was changed.\r\n");
    return false;
  }
  if (files_same(name, TMP_NAME) || files_same(name, OLD_NAME)) {
    say("\r\n%s is one of LOGCONV's working files (%s, %s); rename the log and run LOGCONV "
        "again. Nothing was changed.\r\n",
        name.c_str(), TMP_NAME.c_str(), OLD_NAME.c_str());
    return false;
  }
  return true;
}

// Moves the old log to OLD_NAME and the converted copy into its place. Each
// rename is atomic and the copy is already on disk, so after a crash or a
// failure at any point the old log is under one of the two names.
int put_copy_in_place(const std::string& name) {
  if (!files_rename(name, OLD_NAME)) {
    say("\r\nCannot rename %s to %s: %s.\r\nThe log is unchanged; its converted copy is %s.\r\n",
        name.c_str(), OLD_NAME.c_str(), files_failure_reason(), working_path(TMP_NAME).c_str());
    return 1;
  }
  files_sync_dir_of(OLD_NAME);
  files_sync_dir_of(name);
  if (!files_rename(TMP_NAME, name)) {
    say("\r\nCannot rename %s to %s: %s.\r\nThe old log is now %s; its converted copy is %s.\r\n",
        TMP_NAME.c_str(), name.c_str(), files_failure_reason(), working_path(OLD_NAME).c_str(),
        working_path(TMP_NAME).c_str());
    return 1;
  }
  files_sync_dir_of(name);
  files_sync_dir_of(TMP_NAME);
  return 0;
}

int convert_named_log(const std::string& name) {
  if (!log_name_usable(name)) return 1;
  std::string raw;
  file_keeps keeps;
  if (!files_read(name, raw, keeps)) {
    say("\r\nCannot read the log file %s: %s. Nothing was changed.\r\n", name.c_str(),
        files_failure_reason());
    return 1;
  }
  const log_conversion converted = convert_log(text_stream_read(raw));
  if (converted.lines_converted == 0) {
    // Already converted (or empty): leaving it alone also keeps the old log
    // of the earlier conversion in OLD_NAME.
    say("\r\n%s holds no line without a user number; it was left as it was.\r\n", name.c_str());
    return 0;
  }
  if (!files_write_new(TMP_NAME, text_stream_write(converted.text), keeps)) {
    say("\r\nCannot write %s: %s. Nothing was changed.\r\n", working_path(TMP_NAME).c_str(),
        files_failure_reason());
    return 1;
  }
  return put_copy_in_place(name);
}

const char USAGE_TEXT[] =
    "Usage: logconv\n"
    "       logconv --help | --version\n";
const char HELP_TEXT[] =
    "\n"
    "Converts a TOLLDOOR revenue log written before the user-number field\n"
    "existed to the current line layout: every line gets \" #0000\" after its\n"
    "date and time. It asks for the log's name on standard input; the\n"
    "converted copy is written to tabslog2.tmp in the current directory, the\n"
    "old log is kept there as old21log.tab, and the copy takes the log's place.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "Exit codes: 0 converted (or nothing to convert), 1 nothing could be done\n"
    "or a rename failed (the message says where the files are), 2 an unknown\n"
    "option.\n"
    "The manual page logconv(1) tells the rest.\n";

// True when the first argument asked for the help or the version, which
// has then been printed.
bool answer_info_option(int argc, char** argv) {
  if (argc < 2) return false;
  const std::string_view option = argv[1];
  if (option == "--help" || option == "-h") {
    std::fputs(USAGE_TEXT, stdout);
    std::fputs(HELP_TEXT, stdout);
    return true;
  }
  if (option == "--version" || option == "-V") {
    std::printf("logconv %s\n", TOLLDOOR_VERSION);
    return true;
  }
  return false;
}

// True when an argument that begins with '-' is none of the options: the
// usage has then gone to standard error. Other arguments are ignored.
bool refuse_unknown_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    std::fprintf(stderr, "logconv: unknown option %s\n%sTry 'logconv --help'.\n", argv[i],
                 USAGE_TEXT);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answer_info_option(argc, argv)) return 0;
  if (refuse_unknown_option(argc, argv)) return 2;
  say("Please enter name of TOLLDOOR log file: ");
  const int result = convert_named_log(read_log_name());
  if (result == 0) say("\r\nDone!\r\n");
  return result;
}
