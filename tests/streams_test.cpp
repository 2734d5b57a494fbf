// Started with standard streams closed, as daemons and some schedulers start
// programs: no file of the run may take their numbers, so no progress text
// can land in the display file.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e_support.h"
#include "testing/as_another_user.h"

namespace kelvor::e2e {
namespace {

const std::string kScreen = "\x1b[1;33mHello\x1b[0m \x1b[D\r\nBye\r\n";
const std::string kDisplay = "\x02\x1b[1;33mHello\x1b[0m\r\nBye";  // with /C

struct ClosedCase {
  const char* label;
  Streams streams;
};

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedStreams, ACompleteRunWritesOnlyTheDisplayFile) {
  ScratchFolder dir;
  dir.write("S.ANS", kScreen);
  EXPECT_EQ(run_kelvor({"S.ANS", "/C"}, dir.path(), GetParam().streams).status, 0);
  EXPECT_EQ(dir.read("S.ANS"), kDisplay);
  EXPECT_EQ(dir.read("S.BAK"), kScreen);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"S.ANS", "S.BAK"}));
}

// The failure that used to lose the original: the report went into the
// "empty" target, and the next run took that for a screen and rotated the
// only copy away. Now the name keeps the original, whatever the streams.
TEST_P(ClosedStreams, AScreenTooLargeLeavesTheTargetWholeRunAfterRun) {
  ScratchFolder dir;
  const std::string big(9u << 20, 'x');
  dir.write("BIG.ANS", big);
  EXPECT_EQ(run_kelvor({"BIG.ANS"}, dir.path(), GetParam().streams).status, 1);
  EXPECT_TRUE(dir.read("BIG.ANS") == big);

  EXPECT_EQ(run_kelvor({"BIG.ANS"}, dir.path(), GetParam().streams).status, 1);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"BIG.ANS", "BIG.BAK"}));
  EXPECT_TRUE(dir.read("BIG.ANS") == big);
  EXPECT_TRUE(dir.read("BIG.BAK") == big);
}

// Every file the run opens in its folder, as the kernel numbered it: none
// may take the number of a standard stream, whichever of them are closed
// and whatever the order of the opens (the lock, the screen, its backup,
// the new screen's temporary file).
TEST_P(ClosedStreams, NoFileOfTheRunTakesAStandardStreamsNumber) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing (Debian package strace)";
  ScratchFolder dir;
  ScratchFolder log_folder;
  dir.write("S.ANS", kScreen);
  const std::string log = log_folder / "opens";
  // No leak check: it cannot run under a tracer.
  const RunResult r = run_program("/usr/bin/strace",
                                  {"-f", "-qq", "-e", "trace=open,openat,creat", "-e", "status=successful", "-E",
                                   "ASAN_OPTIONS=detect_leaks=0", "-o", log, KELVOR_BINARY, "S.ANS", "/C"},
                                  dir.path(), GetParam().streams);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("S.ANS"), kDisplay);
  std::ifstream in(log);
  std::stringstream opens;
  opens << in.rdbuf();
  // The loader's and the sanitizers' opens name absolute paths and close
  // again at once; the run's own name the folder's entries.
  const std::regex open_line(R"re(open(at)?\((AT_FDCWD, )?"([^"/][^"]*)".* = (\d+))re");
  int seen = 0;
  std::string line;
  while (std::getline(opens, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, open_line)) continue;
    ++seen;
    EXPECT_GT(std::stoi(m[4].str()), 2) << line;
  }
  EXPECT_GE(seen, 3) << opens.str();  // the lock, the screen, the new file at least
  EXPECT_NE(opens.str().find(".kelvor-"), std::string::npos) << opens.str();
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedStreams,
                         ::testing::Values(ClosedCase{"input_alone", {false, true, true}},
                                           ClosedCase{"output_alone", {true, false, true}},
                                           ClosedCase{"errors_alone", {true, true, false}},
                                           ClosedCase{"input_and_output", {false, false, true}},
                                           ClosedCase{"output_and_errors", {true, false, false}},
                                           ClosedCase{"all_three", {false, false, false}}),
                         [](const ::testing::TestParamInfo<ClosedCase>& info) {
                           return std::string(info.param.label);
                         });

// In a folder its user may write but not read, the lock is a file of its
// own that the run creates for writing. With standard output closed that
// file would take its number, and the run's progress lines would land in
// it: the lock file stays empty. So too where there is no /dev/null to
// hold the number (a bare chroot or container; here a private mount
// namespace with an empty /dev).
TEST(ClosedStreamsLockFile, ProgressLinesNeverLandInTheLockFile) {
  if (const std::string why = why_not_as_another_user(); !why.empty()) GTEST_SKIP() << why;
  // The build's program may sit in a folder only its owner may enter (a clone
  // in /root): the other user runs a copy of it from a scratch folder.
  ScratchFolder program_folder;
  const std::string program = program_folder / "kelvor";
  std::filesystem::copy_file(KELVOR_BINARY, program);
  ASSERT_EQ(::chmod(program_folder.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  if (const std::string why = why_cannot_reach({}, program); !why.empty()) GTEST_SKIP() << why;
  constexpr int kNoNamespace = 90;
  for (const bool dev_null : {true, false}) {
    for (const Streams streams : {Streams{true, false, true}, Streams{true, false, false}}) {
      const std::string context = std::string(dev_null ? "with" : "without") + " /dev/null, standard errors " +
                                  (streams.errors ? "open" : "closed");
      ScratchFolder dir;
      dir.make_folder("drop");
      const std::string folder = dir / "drop";
      dir.write("drop/S.ANS", kScreen, 0666);
      ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);
      if (const std::string why = why_cannot_reach({}, folder); !why.empty()) GTEST_SKIP() << why;
      auto convert = [&] { return run_program(program, {"S.ANS", "/C"}, folder, streams).status; };
      // Without /dev/null: root first, to set up the namespace, then nobody in it.
      const StepAsUser step = dev_null ? run_as_user({}, convert) : run_as_user({0, 0, {}}, [&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
          return kNoNamespace;
        }
        const StepAsUser nobody = run_as_user({}, convert);
        return nobody.ran ? nobody.answer : StepAsUser::kStepCrashed;
      });
      if (!step.ran) GTEST_SKIP() << step.why_not;
      if (step.answer == kNoNamespace) GTEST_SKIP() << "no private mount namespace here";
      EXPECT_EQ(step.answer, 0) << context;
      EXPECT_EQ(dir.read("drop/.kelvor.lock"), "") << context;
      EXPECT_EQ(dir.read("drop/S.ANS"), kDisplay) << context;
      EXPECT_EQ(dir.read("drop/S.BAK"), kScreen) << context;
    }
  }
}

}  // namespace
}  // namespace kelvor::e2e
