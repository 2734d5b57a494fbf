// What a run keeps of a screen besides its bytes, and the backups of
// screens whose names share a backup name.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "e2e_support.h"
#include "testing/as_another_user.h"

namespace kelvor::e2e {
namespace {

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char block[512];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, n);
  ::pclose(pipe);
  return out;
}

// A named entry of the access control list lets the board's user read the
// screen; the new screen keeps the list, its mask and the extended
// attributes, as cp -a would.
TEST(FilesKept, TheAccessControlListAndExtendedAttributes) {
  if (std::system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setfacl and getfacl are missing (Debian package acl)";
  }
  ScratchFolder dir;
  dir.write("MENU.ANS", "menu\r\n", 0640);
  const std::string path = dir / "MENU.ANS";
  ASSERT_EQ(std::system(("setfacl -m u:nobody:r,m::r " + path).c_str()), 0);
  const bool user_attributes = ::setxattr(path.c_str(), "user.board", "node 3", 6, 0) == 0;
  const std::string before = command_output("getfacl -c " + path + " 2>/dev/null");
  ASSERT_NE(before.find("user:nobody:r--"), std::string::npos) << before;

  RunResult r = run_kelvor({"MENU.ANS", "/C"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("MENU.ANS"), "\x02menu");
  EXPECT_EQ(command_output("getfacl -c " + path + " 2>/dev/null"), before);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the group bits are the mask, as before
  if (user_attributes) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.board", value, sizeof value), 6);
    EXPECT_STREQ(value, "node 3");
  }
  // The board's user can still read the new screen.
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << "the board's read: " << why;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  if (const std::string why = why_cannot_reach({}, dir.path()); !why.empty()) {
    GTEST_SKIP() << "the board's read: " << why;
  }
  const StepAsUser step = run_as_user({}, [&] {
    const int fd = ::open(path.c_str(), O_RDONLY);
    char byte;
    return fd >= 0 && ::read(fd, &byte, 1) == 1 ? 0 : 1;
  });
  if (!step.ran) GTEST_SKIP() << "the board's read: " << step.why_not;
  EXPECT_EQ(step.answer, 0);
}

// A folder's default list would give the new file entries the screen never
// had; the new file has the screen's list, not the folder's.
TEST(FilesKept, NoAccessControlListTheScreenDidNotHave) {
  if (std::system("command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "setfacl and getfacl are missing (Debian package acl)";
  }
  ScratchFolder dir;
  dir.write("MENU.ANS", "menu\r\n", 0644);
  ASSERT_EQ(std::system(("setfacl -d -m u:nobody:rwx " + dir.path()).c_str()), 0);
  ASSERT_EQ(std::system(("setfacl -b " + (dir / "MENU.ANS")).c_str()), 0);
  RunResult r = run_kelvor({"MENU.ANS", "/C"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(command_output("getfacl -c " + (dir / "MENU.ANS") + " 2>/dev/null"), "user::rw-\ngroup::r--\nother::r--\n\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "MENU.ANS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// MENU.ANS and MENU.ASC share the backup name MENU.BAK; X.ANS and
// X.CP437.ANS do not (the last dot counts). Converted in any order and
// again, no run ever replaces one screen's original with another's: the
// second of the twins is refused while MENU.BAK holds the first one's.
// The twin's guard knows a converted screen's display file for what it is,
// also where converting it again would give another screen.
TEST(FilesKept, ATwinNeverTakesTheBackupOfAConvertedScreenEndingInTwoLineEnds) {
  ScratchFolder dir;
  dir.write("MENU.ANS", "ansi art\r\n\r\n");
  dir.write("MENU.ASC", "ascii twin\r\n");
  ASSERT_EQ(run_kelvor({"MENU.ANS"}, dir.path()).status, 0);
  RunResult r = run_kelvor({"MENU.ASC"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File already exists in module KELVOR at backup rotation"), std::string::npos) << r.out;
  EXPECT_EQ(dir.read("MENU.BAK"), "ansi art\r\n\r\n");
  EXPECT_EQ(dir.read("MENU.ASC"), "ascii twin\r\n");
}

TEST(FilesKept, ScreensSharingABackupNameNeverLoseTheirOriginals) {
  const std::map<std::string, std::string> originals = {
      {"X.ANS", "x ansi\r\n"}, {"X.CP437.ANS", "x cp437\r\n"}, {"MENU.ANS", "menu ansi\r\n"}, {"MENU.ASC", "menu ascii\r\n"}};
  auto display_of = [](const std::string& original) {
    std::string display(1, '\x02');
    display.append(original, 0, original.size() - 2);  // the CR LF goes with the old framing
    return display;
  };
  auto backup_of = [](const std::string& name) {
    return name == "X.CP437.ANS" ? std::string("X.CP437.BAK") : name.substr(0, name.find('.')) + ".BAK";
  };
  std::vector<std::string> order;
  for (const auto& [name, bytes] : originals) order.push_back(name);
  std::sort(order.begin(), order.end());
  int orders = 0;
  do {
    ScratchFolder dir;
    for (const auto& [name, bytes] : originals) dir.write(name, bytes);
    std::string label;
    for (const std::string& name : order) {
      label += name;
      label += ' ';
    }
    std::string first_menu;  // the twin converted first
    for (int round = 0; round < 2; ++round) {
      for (const std::string& name : order) {
        RunResult r = run_kelvor({name, "/C"}, dir.path());
        const bool twin = name.rfind("MENU.", 0) == 0;
        if (twin && first_menu.empty()) first_menu = name;
        if (twin && name != first_menu) {
          EXPECT_EQ(r.status, 1) << label << name;
          EXPECT_NE(r.out.find("File already exists in module KELVOR at backup rotation"), std::string::npos)
              << label << name << r.out;
          EXPECT_EQ(dir.read(name), originals.at(name)) << label << name;
        } else {
          EXPECT_EQ(r.status, 0) << label << name << r.out;
          EXPECT_EQ(dir.read(name), display_of(originals.at(name))) << label << name;
          // The backup is the original itself, also after the second round:
          // it holds the display file's own screen.
          EXPECT_EQ(dir.read(backup_of(name)), originals.at(name)) << label << name;
        }
      }
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"MENU.ANS", "MENU.ASC", "MENU.BAK", "X.ANS", "X.BAK",
                                                      "X.CP437.ANS", "X.CP437.BAK"}))
        << label;
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 24);
}

}  // namespace
}  // namespace kelvor::e2e
