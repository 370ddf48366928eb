// Who owns what the platform creates when the process runs as root: a new
// file takes its directory's owner and group (the door's user, so that a
// sysop's tool run as root never leaves a file the doors cannot open),
// while files found under the name, and whatever a link points to, keep
// theirs.
#include "runtime/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace {

constexpr uid_t DOOR_UID = 4242;  // the directory's owner; needs no account
constexpr gid_t DOOR_GID = 4343;

struct owner {
  uid_t uid;
  gid_t gid;
  bool operator==(const owner&) const = default;
};
void PrintTo(const owner& o, std::ostream* os) { *os << o.uid << ":" << o.gid; }

owner owner_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {uid_t(-1), gid_t(-1)};
  return {st.st_uid, st.st_gid};
}

class FileOwner : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a file to another user";
    ASSERT_EQ(0, chown(dir.root().c_str(), DOOR_UID, DOOR_GID));
  }
  support::scratch_dir dir{"owner"};
};

TEST_F(FileOwner, EveryWayOfCreatingAFileGivesItTheDirectorysOwner) {
  struct creation {
    const char* what;
    unsigned access;
  };
  const creation cases[] = {
      {"lock file", PLAT_READ_WRITE | PLAT_CREATE},
      {"log appended to", PLAT_WRITE | PLAT_CREATE | PLAT_APPEND},
      {"file written afresh", PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE},
      {"log whose new name is flushed", PLAT_WRITE | PLAT_CREATE | PLAT_APPEND | PLAT_DURABLE_NAME},
  };
  for (const creation& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.path(std::string(c.what) + ".new");
    int fd = plat_open(path, c.access, PLAT_DENY_NONE, nullptr);
    ASSERT_GE(fd, 0);
    plat_close(fd);
    EXPECT_EQ((owner{DOOR_UID, DOOR_GID}), owner_of(path));
  }
  std::string made;
  int fd = plat_create_unique(dir.path("1000zuzi.tmp"), &made, nullptr);
  ASSERT_GE(fd, 0);
  plat_close(fd);
  EXPECT_EQ((owner{DOOR_UID, DOOR_GID}), owner_of(made)) << "a temporary file, renamed later";
  ASSERT_EQ(PLAT_OK, plat_make_directory(dir.path("msgs")));
  EXPECT_EQ((owner{DOOR_UID, DOOR_GID}), owner_of(dir.path("msgs"))) << "a directory (msgs/)";
}

TEST_F(FileOwner, AFileThatExistsOrALinkKeepsItsOwner) {
  // A root-owned file found under the name stays root's: opening is no
  // reason to give it away.
  std::string existing = dir.path("TOLLERR.LOG");
  int fd = plat_open(existing, PLAT_WRITE | PLAT_CREATE, PLAT_DENY_NONE, nullptr);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, fchown(fd, 0, 0));
  plat_close(fd);
  fd = plat_open(existing, PLAT_WRITE | PLAT_CREATE | PLAT_APPEND, PLAT_DENY_NONE, nullptr);
  ASSERT_GE(fd, 0);
  plat_close(fd);
  EXPECT_EQ((owner{0, 0}), owner_of(existing));

  // A link that the directory's owner put under a name the door creates:
  // the file it points to, outside the directory, must not become his.
  support::scratch_dir elsewhere{"owner-target"};
  std::string target = elsewhere.path("root-file");
  std::string link = dir.path("badcodes.log");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  fd = plat_open(link, PLAT_WRITE | PLAT_CREATE | PLAT_APPEND, PLAT_DENY_NONE, nullptr);
  ASSERT_GE(fd, 0) << "the logs are opened through links, as named";
  plat_close(fd);
  EXPECT_EQ((owner{0, 0}), owner_of(target));
}

}  // namespace
