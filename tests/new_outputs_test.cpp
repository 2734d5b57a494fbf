// The new ways in and out, as a sysop's make rule or script runs them: a new
// file (-n), a folder (-t), a tree (-r), a pipe ('-'), the date kept (-k),
// line ends mended (--crlf); and the command lines that make no sense,
// refused before anything is touched.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

using ::testing::HasSubstr;

const std::string kClear = "\x1b[0m\x0c";
const std::string kScreen = "menu \x1b[D\r\n";
const std::string kDisplay = kClear + "\x02menu";

// Every file under a folder with its bytes, folders as "/".
std::map<std::string, std::string> everything(const std::string& top) {
  std::map<std::string, std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string name = std::filesystem::relative(entry.path(), top).string();
    found[name] = entry.is_directory() ? "/" : contents(entry.path().string());
  }
  return found;
}

// The folder every case starts from: a screen, an ART tree, a folder to
// write into, a file named as a single-dash option.
void fill(const ScratchFolder& dir) {
  dir.write("MENU.ANS", kScreen);
  dir.make_folder("ART/SUB");
  dir.write("ART/A.ANS", kScreen);
  dir.write("ART/SUB/b.ans", "deep\n");
  dir.make_folder("OUT");
  dir.write("-x", kScreen);
}

// Each bad command line: exit 2, its line on standard error, and not one
// file touched or made.
TEST(NewOutputs, BadCommandLinesChangeNothing) {
  const std::string kTry = "\nTry 'kelvor --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-n", "MENU.ANS"}, "kelvor: -n takes names in pairs, IN OUT: 1 name was given" + kTry},
      {{"-n", "MENU.ANS", "OUT/M.ANS", "ART/A.ANS"}, "kelvor: -n takes names in pairs, IN OUT: 3 names were given" + kTry},
      {{"-n", "-t", "OUT", "MENU.ANS", "X.ANS"},
       "kelvor: -n and -t do not go together: -n names each new file, -t one folder for them all" + kTry},
      {{"-", "-"}, "kelvor: '-' (standard input) is named more than once" + kTry},
      {{"MENU.ANS", "-"},
       "kelvor: '-' converts standard input to standard output and goes alone: no other FILE, no -n or -t" + kTry},
      {{"-k", "-"}, "kelvor: -k keeps a screen file's date, and '-' has no file to take it from" + kTry},
      {{"MENU.ANS", "-t"}, "kelvor: option '-t' needs a folder: -t DIR" + kTry},
      {{"--check", "-r", "ART"}, "kelvor: option '-r' goes with a conversion, not with --check" + kTry},
      {{"-x"},
       "kelvor: unknown option '-x'\nA file named '-x' is reached as 'kelvor -- -x' or 'kelvor ./-x'." + kTry},
      {{"MENU.ANS", "-qq"},
       "kelvor: unknown option '-qq'\nA file named '-qq' is reached as 'kelvor -- -qq' or 'kelvor ./-qq'." + kTry},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    fill(dir);
    const auto before = everything(dir.path());
    const Captured run = run_captured(c.args, dir.path());
    std::string label;
    for (const std::string& a : c.args) label += "[" + a + "]";
    EXPECT_EQ(run.status, 2) << label;
    EXPECT_EQ(run.err, c.err) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_EQ(everything(dir.path()), before) << label;
  }
}

// A file named as an option is reached as the hint says.
TEST(NewOutputs, AFileNamedAsAnOptionAfterDoubleDashOrAsAPath) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-q", "--", "-x"}, {"-q", "./-x"}}) {
    ScratchFolder dir;
    fill(dir);
    const Captured run = run_captured(args, dir.path());
    EXPECT_EQ(run.status, 0) << args.back();
    EXPECT_EQ(dir.read("-x"), kDisplay) << args.back();
  }
}

// /N typed for /M: the screen converts as before, and one line says the
// letter was not taken.
TEST(NewOutputs, AnUnknownSwitchLetterIsNamed) {
  ScratchFolder dir;
  fill(dir);
  const Captured run = run_captured({"-q", "MENU.ANS", "/N", "/g/Q"}, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "kelvor: unknown switches /N /Q are ignored (the switches are /A, /C, /G and /M)\n");
  EXPECT_EQ(dir.read("MENU.ANS"), kClear + "\x02\x07menu");
}

TEST(NewOutputs, ANewFileMadeOfAScreen) {
  ScratchFolder dir;
  fill(dir);
  const Captured run = run_captured({"-n", "MENU.ANS", "OUT/MENU.ANS", "ART/A.ANS", "ART/A.NEW", "/M"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("OUT/MENU.ANS"), kDisplay + "\r\n\x13\x10");
  EXPECT_EQ(dir.read("ART/A.NEW"), kDisplay + "\r\n\x13\x10");
  EXPECT_EQ(dir.read("MENU.ANS"), kScreen);
  EXPECT_FALSE(dir.exists("MENU.BAK"));
  EXPECT_THAT(run.out, HasSubstr("Opening MENU.ANS for INPUT\r\nOpening OUT/MENU.ANS for OUTPUT\r\n"));
  EXPECT_THAT(run.out, HasSubstr("2 screens converted"));

  // Again: a display file is replaced; a screen's original is not.
  dir.write("OUT/MENU.ANS", "an original");
  const Captured again = run_captured({"-q", "-n", "MENU.ANS", "OUT/MENU.ANS"}, dir.path());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "kelvor: MENU.ANS: File already exists (at the check of the new file); OUT/MENU.ANS holds "
                       "something other than a display file (a screen's original?); move it aside or name another "
                       "file\n");
  EXPECT_EQ(dir.read("OUT/MENU.ANS"), "an original");
  // An OUT folder that is not there.
  const Captured nowhere = run_captured({"-q", "-n", "MENU.ANS", "NOPE/MENU.ANS"}, dir.path());
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err, "kelvor: MENU.ANS: Path not found (at the check of the new file); the folder "
                         "NOPE/MENU.ANS goes in is not there\n");
}

TEST(NewOutputs, IntoAFolderAndATreeMirrored) {
  ScratchFolder dir;
  fill(dir);
  const auto before = everything(dir.path() + "/ART");
  Captured run = run_captured({"-q", "-t", "OUT", "MENU.ANS", "ART/A.ANS"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "MENU.ANS: converted\nART/A.ANS: converted\n2 screens converted\n");
  EXPECT_EQ(dir.names("OUT"), (std::vector<std::string>{"A.ANS", "MENU.ANS"}));

  run = run_captured({"-q", "-r", "--crlf", "--target-directory=OUT", "ART"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "ART/A.ANS: converted\nART/SUB/b.ans: converted\n2 screens converted\n");
  EXPECT_EQ(dir.read("OUT/ART/SUB/b.ans"), kClear + "\x02" "deep") << "mended, then trimmed";
  EXPECT_EQ(everything(dir.path() + "/ART"), before) << "the tree is left as it is";

  // A folder without -r: that screen's failure, with the hint.
  run = run_captured({"-q", "-t", "OUT", "ART"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvor: ART: Path/File access error (at the check of the target); ART is a folder: -r converts "
                     "the screens in its tree\n");
  // A folder that is not there: before any screen.
  run = run_captured({"-q", "-t", "NOPE", "MENU.ANS"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvor: NOPE: Path not found (the folder of -t)\n");
  EXPECT_EQ(run.out, "");
}

TEST(NewOutputs, ATreeConvertedInPlaceWithItsDates) {
  ScratchFolder dir;
  fill(dir);
  struct timespec then[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "ART/SUB/b.ans").c_str(), then, 0), 0);
  const Captured run = run_captured({"-q", "-r", "-k", "ART"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.names("ART/SUB"), (std::vector<std::string>{"b.BAK", "b.ans"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "ART/SUB/b.ans").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
}

// kelvor - < S > O: the display file, and nothing else in the folder; the
// check and the view read standard input too.
TEST(NewOutputs, ThroughAPipe) {
  ScratchFolder dir;
  fill(dir);
  const auto before = everything(dir.path());
  Captured run = run_captured({"-", "/C"}, dir.path(), dir / "MENU.ANS");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "\x02menu");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(everything(dir.path()), before) << "no lock file, no backup, nothing made";

  run = run_captured({"--check", "-"}, dir.path(), dir / "MENU.ANS");
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("-: 10 bytes; 10 once converted without switches"));

  dir.write("EMPTY", "");
  run = run_captured({"-"}, dir.path(), dir / "EMPTY");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvor: -: standard input is empty: no screen to convert\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kelvor::e2e
