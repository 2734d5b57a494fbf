// Screens whose display files go to new files (-n IN OUT, -t DIR, -r): what
// a run leaves, what stands at OUT and what the run makes of it, and that
// IN never changes and OUT holds what it held, or the whole new display
// file, whatever single call fails and wherever the process is killed.

#include "run/new_file_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>

#include "testing/files_fixture.h"
#include "testing/killed_run.h"
#include "testing/play_run.h"

namespace kelvor {
namespace {

using ::testing::HasSubstr;
using Names = std::vector<std::string>;

// Starts with a letter, so trimming the old framing leaves it whole.
const std::string kScreen = pattern_bytes(10000, 'A');
// A display file of another screen, as an earlier run left it.
const std::string kOldDisplay = "\x02" "an older display file";

std::int64_t modified_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void set_modified(const std::string& path, std::int64_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class NewFiles : public ::testing::Test {
 protected:
  ScratchFolder dir;
  PosixFileSystem real;
  FaultyFileSystem fs{real};

  RunOutcome run(std::vector<std::string> arguments) {
    arguments.push_back("/C");
    return play_command(fs, arguments);
  }
};

TEST_F(NewFiles, OutBecomesTheDisplayFileOfInAndInStaysAsItIs) {
  dir.write("S.ANS", kScreen, 0640);
  set_modified(dir / "S.ANS", 1000000000);
  const std::uint64_t inode = inode_of(dir / "S.ANS");
  const RunOutcome run = this->run({"-n", dir / "S.ANS", dir / "OUT.ANS"});
  ASSERT_TRUE(run.finished) << run.errors_text;
  EXPECT_EQ(dir.read("OUT.ANS"), "\x02" + kScreen);
  EXPECT_EQ(dir.read("S.ANS"), kScreen);
  EXPECT_EQ(inode_of(dir / "S.ANS"), inode);
  EXPECT_EQ(modified_of(dir / "S.ANS"), 1000000000LL * 1000000000);
  EXPECT_EQ(dir.names(), (Names{"OUT.ANS", "S.ANS"})) << "no backup, nothing left over";
  EXPECT_EQ(dir.permissions("OUT.ANS"), 0640u) << "the screen's bits";
  const std::string in = upper_case(dir / "S.ANS");
  const std::string out = upper_case(dir / "OUT.ANS");
  EXPECT_EQ(run.lines, (Names{"Opening " + in + " for INPUT", "Opening " + out + " for OUTPUT", "Closing " + in,
                              "Closing " + out}));
  // No second name of anything, one rename: the new file's.
  EXPECT_EQ(fs.calls(FsOp::HardLink) + fs.calls(FsOp::Rename), 0);
  EXPECT_EQ(fs.calls(FsOp::RenameReplace), 1);
  for (const FsCall& call : fs.log()) {
    if (call.op == FsOp::LockFolder) {
      EXPECT_EQ(call.path, dir.path() + "/") << "the folder written to is locked";
    }
  }
}

// What stands at OUT, and what the run makes of it: only nothing, an empty
// file or a display file is replaced; the rest stays as it is, refused
// before any change with a line that says why.
TEST_F(NewFiles, WhatStandsAtOutDecides) {
  struct Case {
    const char* label;
    std::function<void(const ScratchFolder&)> set_up;
    const char* out;  // as typed
    std::optional<ErrorNumber> refusal;
    const char* hint = "";
  };
  const auto file = [](const char* name, std::string bytes) {
    return [=](const ScratchFolder& d) { d.write(name, bytes); };
  };
  const Case cases[] = {
      {"absent", [](const ScratchFolder&) {}, "OUT.ANS", std::nullopt},
      {"empty", file("OUT.ANS", ""), "OUT.ANS", std::nullopt},
      {"a_display_file", file("OUT.ANS", kOldDisplay), "OUT.ANS", std::nullopt},
      {"in_other_letter_case", file("out.ans", kOldDisplay), "OUT.ANS", std::nullopt},
      {"another_screens_original", file("OUT.ANS", "the artist's original"), "OUT.ANS", ErrorNumber::FileAlreadyExists,
       "OUT.ANS holds something other than a display file (a screen's original?)"},
      {"in_itself", [](const ScratchFolder&) {}, "s.ans", ErrorNumber::FileAlreadyExists,
       "s.ans is the screen itself (the same file, or a link to it)"},
      {"a_second_name_of_in",
       [](const ScratchFolder& d) { ASSERT_EQ(::link((d / "S.ANS").c_str(), (d / "OUT.ANS").c_str()), 0); }, "OUT.ANS",
       ErrorNumber::FileAlreadyExists, "OUT.ANS is the screen itself"},
      {"a_link_to_in", [](const ScratchFolder& d) { std::filesystem::create_symlink(d / "S.ANS", d / "OUT.ANS"); },
       "OUT.ANS", ErrorNumber::FileAlreadyExists, "OUT.ANS is the screen itself"},
      {"a_link_to_a_display_file",
       [](const ScratchFolder& d) {
         d.write("ELSE.ANS", kOldDisplay);
         std::filesystem::create_symlink(d / "ELSE.ANS", d / "OUT.ANS");
       },
       "OUT.ANS", ErrorNumber::PathFileAccessError, "OUT.ANS is a link; nothing is written through a link"},
      {"a_folder", [](const ScratchFolder& d) { d.make_folder("OUT.ANS"); }, "OUT.ANS", ErrorNumber::PathFileAccessError,
       "OUT.ANS is a folder"},
      {"no_such_folder", [](const ScratchFolder&) {}, "NOPE/OUT.ANS", ErrorNumber::PathNotFound,
       "the folder NOPE/OUT.ANS goes in is not there"},
      {"the_programs_own_name", [](const ScratchFolder&) {}, ".kelvor-77.tmp", ErrorNumber::BadFileName,
       "named as KELVOR's own temporary or lock files"},
  };
  for (const Case& c : cases) {
    ScratchFolder here;
    here.write("S.ANS", kScreen);
    c.set_up(here);
    const Names before = here.names();
    std::map<std::string, std::optional<std::string>> held;
    for (const std::string& name : before) {
      if (std::filesystem::is_regular_file(here / name)) held[name] = here.read(name);
    }
    ASSERT_EQ(::chdir(here.path().c_str()), 0);
    PosixFileSystem disk;
    RunOutcome run = play_command(disk, {"-n", "S.ANS", c.out, "/C"});
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(here.read("S.ANS"), kScreen) << c.label;
    if (!c.refusal) {
      EXPECT_TRUE(run.finished) << c.label << ": " << run.errors_text;
      const std::string out = here.exists("out.ans") ? "out.ans" : "OUT.ANS";
      EXPECT_EQ(here.read(out), "\x02" + kScreen) << c.label;
      continue;
    }
    EXPECT_FALSE(run.finished) << c.label;
    EXPECT_EQ(run.errors, std::vector<ErrorNumber>{*c.refusal}) << c.label;
    EXPECT_THAT(run.errors_text, HasSubstr(c.hint)) << c.label;
    EXPECT_EQ(here.names(), before) << c.label << ": nothing made";
    for (const auto& [name, bytes] : held) EXPECT_EQ(here.read(name), bytes) << c.label << ": " << name;
  }
}

TEST_F(NewFiles, EachScreenGoesIntoTheFolderUnderItsOwnName) {
  dir.write("A.ANS", kScreen);
  dir.write("b.ans", "second");
  dir.make_folder("OUT");
  dir.write("OUT/A.ANS", kOldDisplay);
  // Another spelling is another file: the name is the screen's own on disk,
  // not one typed.
  dir.write("OUT/B.ANS", "another screen's original");
  RunOutcome run = this->run({"-q", "-t", dir / "OUT", dir / "A.ANS", dir / "B.ANS"});
  ASSERT_TRUE(run.finished) << run.errors_text;
  EXPECT_EQ(dir.names("OUT"), (Names{"A.ANS", "B.ANS", "b.ans"})) << "the name on disk";
  EXPECT_EQ(dir.read("OUT/B.ANS"), "another screen's original");
  // B.ANS is found as typed names are, in its folder; OUT's folder is
  // never listed for a name made of one on disk.
  for (const FsCall& call : fs.log()) {
    if (call.op == FsOp::ListDirectory) {
      EXPECT_EQ(call.path.find("OUT"), std::string::npos) << call.path;
    }
  }
  EXPECT_EQ(dir.read("OUT/A.ANS"), "\x02" + kScreen);
  EXPECT_EQ(dir.read("OUT/b.ans"), "\x02" "second");
  EXPECT_EQ(dir.read("A.ANS"), kScreen);
  EXPECT_EQ(fs.calls(FsOp::LockFolder), 1) << "one folder written to, locked once";
}

// In one command a name is written once: again from the same screen it is
// skipped, from another screen it is refused, the first one kept.
TEST_F(NewFiles, ANewFileIsWrittenOnceInACommand) {
  dir.make_folder("ONE");
  dir.make_folder("TWO");
  dir.make_folder("OUT");
  dir.write("ONE/MENU.ANS", "one");
  dir.write("TWO/MENU.ANS", "two");
  RunOutcome run = this->run({"-q", "-t", dir / "OUT", dir / "ONE/MENU.ANS", dir / "one/menu.ans", dir / "TWO/MENU.ANS"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(dir.read("OUT/MENU.ANS"), "\x02" "one");
  EXPECT_THAT(run.transcript, HasSubstr(dir / "one/menu.ans: skipped, the same file as " + dir / "ONE/MENU.ANS"));
  EXPECT_THAT(run.errors_text, HasSubstr(dir / "OUT/MENU.ANS was written from " + dir / "ONE/MENU.ANS" +
                                         " earlier in this run"));
  EXPECT_THAT(run.transcript, HasSubstr("1 screen converted, 1 failed, 1 skipped"));
}

// The folder of -t is looked at before anything: missing, or not a folder,
// the run ends there and nothing is made.
TEST_F(NewFiles, TheFolderMustBeThereFirst) {
  dir.write("A.ANS", kScreen);
  dir.write("FILE", "not a folder");
  for (const auto& [folder, says] : {std::pair<std::string, std::string>{"NOPE", "Path not found (the folder of -t)"},
                                     {"NOPE/DEEPER", "Path not found (the folder of -t)"},
                                     {"FILE", "not a folder (the folder of -t)"}}) {
    RunOutcome run = this->run({"-t", dir / folder, dir / "A.ANS"});
    EXPECT_EQ(run.status, 1) << folder;
    EXPECT_EQ(run.errors_text, "kelvor: " + dir / folder + ": " + says + "\n");
    EXPECT_EQ(run.transcript, "") << "before the console";
    EXPECT_EQ(dir.names(), (Names{"A.ANS", "FILE"}));
  }
}

// -r -t: the tree mirrored under the folder, its folders made where
// missing; a link where one of them goes is never written through.
TEST_F(NewFiles, ATreeIsMirroredUnderTheFolder) {
  for (const char* name : {"ART/TOP.ANS", "ART/SUB/DEEP/X.ANS", "ART/SUB/notes.txt", "ART/EMPTY/none.txt"}) {
    dir.make_folder(std::filesystem::path(name).parent_path().string());
    dir.write(name, kScreen);
  }
  dir.make_folder("OUT");
  RunOutcome run = this->run({"-q", "-r", "-t", dir / "OUT", dir / "ART"});
  ASSERT_TRUE(run.finished) << run.errors_text;
  EXPECT_EQ(dir.names("OUT"), Names{"ART"});
  EXPECT_EQ(dir.names("OUT/ART"), (Names{"SUB", "TOP.ANS"})) << "no folder without a screen";
  EXPECT_EQ(dir.read("OUT/ART/SUB/DEEP/X.ANS"), "\x02" + kScreen);
  EXPECT_EQ(dir.read("ART/SUB/DEEP/X.ANS"), kScreen);
  EXPECT_EQ(fs.calls(FsOp::MakeFolder), 3);

  // Again: the display files are replaced, no folder is made.
  FaultyFileSystem again(real);
  ASSERT_TRUE(play_command(again, {"-q", "-r", "-t", dir / "OUT", dir / "ART", "/C"}).finished);
  EXPECT_EQ(again.calls(FsOp::MakeFolder), 0);

  // A link planted where a folder goes: those screens are refused.
  std::filesystem::remove_all(dir / "OUT/ART/SUB");
  dir.make_folder("ELSEWHERE");
  std::filesystem::create_directory_symlink(dir / "ELSEWHERE", dir / "OUT/ART/SUB");
  RunOutcome planted = play_command(real, {"-q", "-r", "-t", dir / "OUT", dir / "ART", "/C"});
  EXPECT_EQ(planted.status, 1);
  EXPECT_THAT(planted.errors_text, HasSubstr("a link stands where a folder of " + dir / "OUT/ART/SUB/DEEP/X.ANS" +
                                             " goes; nothing is written through a link"));
  EXPECT_TRUE(dir.names("ELSEWHERE").empty());
}

// The folder written to is never a part of the tree walked, whatever it
// holds from an earlier run.
TEST_F(NewFiles, TheFolderWrittenToIsLeftOutOfTheTree) {
  dir.make_folder("ART/OUT");
  dir.write("ART/A.ANS", kScreen);
  for (int round = 0; round < 2; ++round) {
    RunOutcome run = this->run({"-q", "-r", "-t", dir / "ART/OUT", dir / "ART"});
    ASSERT_TRUE(run.finished) << run.errors_text;
    EXPECT_THAT(run.transcript, HasSubstr("1 screen converted"));
  }
  EXPECT_EQ(dir.names("ART/OUT/ART"), Names{"A.ANS"});
}

// -r in place: every screen of the tree converted where it is, each
// folder's backups beside their screens; the backups are never screens.
TEST_F(NewFiles, ATreeConvertedInPlace) {
  for (const char* name : {"ART/A.ANS", "ART/SUB/b.ans"}) {
    dir.make_folder(std::filesystem::path(name).parent_path().string());
    dir.write(name, kScreen);
  }
  for (int round = 0; round < 2; ++round) {
    RunOutcome run = this->run({"-q", "-r", dir / "ART"});
    ASSERT_TRUE(run.finished) << run.errors_text;
    EXPECT_THAT(run.transcript, HasSubstr("2 screens converted\n"));
  }
  EXPECT_EQ(dir.names("ART/SUB"), (Names{"b.BAK", "b.ans"}));
  EXPECT_EQ(dir.read("ART/SUB/b.BAK"), kScreen);
}

// -k: the new file keeps the screen's modification time, in place, with -n
// and with -t; without it, the time of the run.
TEST_F(NewFiles, KeepDateKeepsTheScreensModificationTime) {
  const std::int64_t kThen = 1234567890;
  const std::int64_t kThenNs = kThen * 1000000000;
  dir.make_folder("OUT");
  for (const char* name : {"A.ANS", "B.ANS", "C.ANS", "D.ANS"}) {
    dir.write(name, kScreen);
    set_modified(dir / name, kThen);
  }
  ASSERT_TRUE(run({"-k", dir / "A.ANS"}).finished);
  EXPECT_EQ(modified_of(dir / "A.ANS"), kThenNs);
  EXPECT_EQ(modified_of(dir / "A.BAK"), kThenNs);
  ASSERT_TRUE(run({"--keep-date", "-n", dir / "B.ANS", dir / "OUT/NEW.ANS"}).finished);
  EXPECT_EQ(modified_of(dir / "OUT/NEW.ANS"), kThenNs);
  ASSERT_TRUE(run({"-k", "-t", dir / "OUT", dir / "C.ANS"}).finished);
  EXPECT_EQ(modified_of(dir / "OUT/C.ANS"), kThenNs);
  ASSERT_TRUE(run({"-t", dir / "OUT", dir / "D.ANS"}).finished);
  EXPECT_GT(modified_of(dir / "OUT/D.ANS"), kThenNs);
  // Set once a file, after its last write.
  EXPECT_EQ(fs.calls(FsOp::SetModificationTime), 3);
  int last_write = 0, dated = 0;
  for (const FsCall& call : fs.log()) {
    if (call.op == FsOp::Write) last_write = call.number;
    if (call.op == FsOp::SetModificationTime) {
      EXPECT_GT(call.number, last_write);
      dated = call.number;
    }
  }
  EXPECT_GT(dated, 0);
}

// --crlf in place: a re-run knows the display file made with it as one of
// its backup's screen, keeps the original, and makes the same file again.
TEST_F(NewFiles, ARerunKnowsADisplayFileWithMendedLineEnds) {
  const std::string original = "line one\nline two\n\n";
  dir.write("S.ANS", original);
  for (const std::vector<std::string>& switches : {Names{"--crlf"}, Names{"--crlf", "/M"}, Names{}}) {
    Names arguments = switches;
    arguments.push_back(dir / "S.ANS");
    ASSERT_TRUE(run(arguments).finished);
    EXPECT_EQ(dir.read("S.BAK"), original);
  }
  ASSERT_TRUE(run({"--crlf", dir / "S.ANS"}).finished);
  EXPECT_EQ(dir.read("S.ANS"), "\x02" "line one\r\nline two\r\n");
  EXPECT_EQ(dir.read("S.BAK"), original);
  ASSERT_TRUE(run({"--crlf", "-n", dir / "S.BAK", dir / "NEW.ANS"}).finished);
  EXPECT_EQ(dir.read("NEW.ANS"), "\x02" "line one\r\nline two\r\n");
}

// --- Data safety ---------------------------------------------------------

struct Layout {
  const char* label;
  std::vector<std::string> arguments;  // names in the scratch folder
  const char* out;                     // where the display file goes
  const char* out_holds;               // before the run; nullptr: absent
};

void PrintTo(const Layout& l, std::ostream* out) { *out << l.label; }

const Layout kLayouts[] = {
    {"new_file", {"-n", "S.ANS", "OUT.ANS"}, "OUT.ANS", nullptr},
    {"over_a_display_file", {"-n", "S.ANS", "OUT.ANS"}, "OUT.ANS", "\x02" "an older display file"},
    {"into_a_folder", {"-t", "DIR", "S.ANS"}, "DIR/S.ANS", nullptr},
    {"into_a_tree", {"-r", "-t", "DIR", "ART"}, "DIR/ART/SUB/S.ANS", nullptr},
    {"keeping_the_date", {"-k", "-n", "S.ANS", "OUT.ANS"}, "OUT.ANS", "\x02" "an older display file"},
};

void set_up(const ScratchFolder& dir, const Layout& l) {
  dir.write("S.ANS", kScreen);
  dir.make_folder("DIR");
  dir.make_folder("ART/SUB");
  dir.write("ART/SUB/S.ANS", kScreen);
  if (l.out_holds != nullptr) dir.write(l.out, l.out_holds);
}

std::vector<std::string> arguments_in(const ScratchFolder& dir, const Layout& l) {
  std::vector<std::string> arguments;
  for (const std::string& a : l.arguments) arguments.push_back(a.front() == '-' ? a : dir / a);
  arguments.push_back("/C");
  return arguments;
}

// Every entry under the scratch folder, recursively, but temporary files
// where `leftovers` allows them; IN's are as they were.
void expect_safe(const ScratchFolder& dir, const Layout& l, const std::string& context, bool finished,
                 bool leftovers) {
  EXPECT_TRUE(dir.read("S.ANS") == kScreen) << context << ": IN changed";
  EXPECT_TRUE(dir.read("ART/SUB/S.ANS") == kScreen) << context << ": IN changed";
  const std::optional<std::string> out = dir.read(l.out);
  const std::string display = "\x02" + kScreen;
  if (finished) {
    EXPECT_TRUE(out == display) << context << ": OUT is not the display file";
  } else {
    EXPECT_TRUE(out == (l.out_holds ? std::optional<std::string>(l.out_holds) : std::nullopt) || out == display)
        << context << ": OUT holds neither what it held nor the whole display file";
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (is_temporary_name(name)) {
      EXPECT_TRUE(leftovers) << context << ": stray " << entry.path();
      continue;
    }
    EXPECT_FALSE(name.find(".BAK") != std::string::npos) << context << ": a backup " << entry.path();
  }
}

void expect_retry_converts(const ScratchFolder& dir, const Layout& l, const std::string& context) {
  PosixFileSystem real;
  RunOutcome again = play_command(real, arguments_in(dir, l));
  EXPECT_TRUE(again.finished) << context << ": the retry: " << again.errors_text;
  expect_safe(dir, l, context + ": the retry", true, false);
}

std::vector<int> counts_of_clean_run(const Layout& l) {
  ScratchFolder dir;
  set_up(dir, l);
  PosixFileSystem real;
  FaultyFileSystem fs(real);
  EXPECT_TRUE(play_command(fs, arguments_in(dir, l)).finished) << l.label;
  return fs.call_counts();
}

class NewFileSafety : public ::testing::TestWithParam<Layout> {};

TEST_P(NewFileSafety, AnySingleFailure) {
  const Layout& l = GetParam();
  const int kErrors[] = {EIO, EACCES, ENOSPC, EEXIST, ENOENT, EROFS, EBUSY, EMFILE, EXDEV, ENOTDIR, EAGAIN, EDQUOT};
  const std::vector<int> counts = counts_of_clean_run(l);
  int runs = 0;
  for (int op_index = 0; op_index < kFsOpCount; ++op_index) {
    const FsOp op = static_cast<FsOp>(op_index);
    for (int nth = 1; nth <= counts[op_index]; ++nth) {
      std::vector<std::function<void(FaultyFileSystem&)>> faults;
      for (int error : kErrors) faults.push_back([=](FaultyFileSystem& fs) { fs.fail(op, nth, error); });
      if (op == FsOp::Write) faults.push_back([=](FaultyFileSystem& fs) { fs.short_write(nth, 100); });
      for (std::size_t f = 0; f < faults.size(); ++f) {
        ScratchFolder dir;
        set_up(dir, l);
        PosixFileSystem real;
        FaultyFileSystem fs(real);
        faults[f](fs);
        const RunOutcome run = play_command(fs, arguments_in(dir, l));
        const std::string context = std::string(fs_op_name(op)) + " #" + std::to_string(nth) + " fault " +
                                    std::to_string(f);
        // A folder gone between its listing and its look (a fault of
        // ENOENT there) holds no screen: nothing to convert, no failure.
        const bool converted = run.finished && run.transcript.find("0 screens converted") == std::string::npos;
        expect_safe(dir, l, context, converted, op == FsOp::Remove);
        // A run that did not convert says so, and why, on standard error.
        if (!run.finished) {
          EXPECT_THAT(run.errors_text, HasSubstr("kelvor: ")) << context;
        }
        expect_retry_converts(dir, l, context);
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 100);
}

TEST_P(NewFileSafety, KilledAtAnyPointThenRetried) {
  const Layout& l = GetParam();
  const std::vector<int> counts = counts_of_clean_run(l);
  int total = 0;
  for (int count : counts) total += count;
  for (int call = 1; call <= total; ++call) {
    for (bool after : {false, true}) {
      ScratchFolder dir;
      set_up(dir, l);
      const int status = run_killed_at(call, after, [&](FileSystem& fs) { play_command(fs, arguments_in(dir, l)); });
      ASSERT_NE(status, -1);
      const std::string context = "killed " + std::string(after ? "after" : "before") + " call " + std::to_string(call);
      EXPECT_TRUE(was_killed(status)) << context;
      expect_safe(dir, l, context, false, true);
      expect_retry_converts(dir, l, context);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NewFileSafety, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvor
