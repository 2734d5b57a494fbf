// Whole runs in this process over the Windows file system: a complete run,
// the Windows forms of a name, and any single failure of any call, after
// which the screen's bytes are still under the target's name or the
// backup's, and every handle the run opened is closed.

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "platform/windows_file_system.h"
#include "testing/faulty_file_system.h"
#include "testing/play_run.h"
#include "testing/scratch_folder.h"

namespace kelvor {
namespace {

// Starts with a letter, so trimming old framing leaves it whole; holds CR LF,
// a lone LF and bytes above 127, which no text mode may touch.
std::string screen_bytes() {
  std::string bytes = "Menu\r\n\x1b[1;33mYellow\n";
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<char>(i % 251 == 26 ? 27 : i % 251));
  bytes[5] = 'x';
  return bytes;
}
const std::string kScreen = screen_bytes();

std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

void expect_handles_closed(const FaultyFileSystem& fs, const std::string& context) {
  int opened = 0;
  int closed = 0;
  for (const FsCall& call : fs.log()) {
    const bool opens = call.op == FsOp::Open || call.op == FsOp::LockFolder || call.op == FsOp::CreateTemporary;
    if (opens && call.error == 0) ++opened;
    if (call.op == FsOp::Close || call.op == FsOp::UnlockFolder) ++closed;
  }
  EXPECT_EQ(opened, closed) << context;
}

TEST(WindowsRuns, EveryFormOfTheNameConvertsTheFile) {
  ScratchFolder dir;
  const std::string full = backslashed(dir / "SCREEN.ANS");
  for (const std::string& name : {full, backslashed(dir / "screen.ans"), dir.path() + "/Screen.Ans"}) {
    dir.write("SCREEN.ANS", kScreen);
    WindowsFileSystem real;
    FaultyFileSystem fs(real);
    RunOutcome run = play_run(fs, name);
    ASSERT_TRUE(run.finished) << name << ": " << run.transcript;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"SCREEN.ANS", "SCREEN.BAK"})) << name;
    EXPECT_EQ(dir.read("SCREEN.BAK"), kScreen) << name;
    EXPECT_EQ(dir.read("SCREEN.ANS"), run.display_file_of(kScreen)) << name;
    expect_handles_closed(fs, name);
    std::filesystem::remove(dir / "SCREEN.BAK");
  }
}

// What ReplaceFileW would keep: a hidden system screen stays so, and its
// backup (the old file itself) too.
TEST(WindowsRuns, TheNewScreenKeepsTheAttributesOfTheOld) {
  ScratchFolder dir;
  dir.write("SCREEN.ANS", kScreen);
  const std::wstring screen = std::filesystem::u8path(dir / "SCREEN.ANS").wstring();
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(::SetFileAttributesW(screen.c_str(), kKept | FILE_ATTRIBUTE_ARCHIVE));
  WindowsFileSystem real;
  FaultyFileSystem fs(real);
  RunOutcome run = play_run(fs, dir / "SCREEN.ANS");
  ASSERT_TRUE(run.finished) << run.transcript;
  EXPECT_EQ(dir.read("SCREEN.ANS"), run.display_file_of(kScreen));
  EXPECT_EQ(::GetFileAttributesW(screen.c_str()) & kKept, kKept);
  const std::wstring backup = std::filesystem::u8path(dir / "SCREEN.BAK").wstring();
  EXPECT_EQ(::GetFileAttributesW(backup.c_str()) & kKept, kKept);
  ::SetFileAttributesW(screen.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(backup.c_str(), FILE_ATTRIBUTE_NORMAL);
}

struct Scenario {
  const char* label;
  bool old_backup;  // a SCREEN.BAK from an earlier run is there
};

void set_up(const ScratchFolder& dir, const Scenario& s) {
  dir.write("SCREEN.ANS", kScreen);
  if (s.old_backup) dir.write("SCREEN.BAK", "an older backup");
}

void expect_safe(const ScratchFolder& dir, const std::string& context, bool leftovers = false) {
  bool kept = false;
  for (const std::string& name : dir.names()) {
    // Without a listing the run keeps the spelling typed, which Windows
    // finds all the same.
    const bool ours = upper_case(name) == "SCREEN.ANS" || upper_case(name) == "SCREEN.BAK";
    EXPECT_TRUE(ours || (leftovers && is_temporary_name(name))) << context << ": stray " << name;
    if (dir.read(name) == kScreen) kept = true;
  }
  EXPECT_TRUE(kept) << context << ": the screen's bytes are gone";
}

class WindowsDataSafety : public ::testing::TestWithParam<Scenario> {};

// Causes the Windows file system gives (a fault, a share, no room), each
// from the nth call of each operation, and a short write. Fewer than on
// POSIX: every run under wine costs tens of milliseconds.
TEST_P(WindowsDataSafety, AnySingleFailure) {
  const Scenario& s = GetParam();
  std::vector<int> counts;
  {
    ScratchFolder dir;
    set_up(dir, s);
    WindowsFileSystem real;
    FaultyFileSystem fs(real);
    ASSERT_TRUE(play_run(fs, dir / "screen.ans").finished);
    counts = fs.call_counts();
  }
  const int kErrors[] = {EIO, EBUSY, ENOSPC};
  int runs = 0;
  for (int op_index = 0; op_index < kFsOpCount; ++op_index) {
    FsOp op = static_cast<FsOp>(op_index);
    for (int nth = 1; nth <= counts[op_index]; ++nth) {
      std::vector<std::function<void(FaultyFileSystem&)>> faults;
      for (int error : kErrors) faults.push_back([=](FaultyFileSystem& fs) { fs.fail(op, nth, error); });
      if (op == FsOp::Write) faults.push_back([=](FaultyFileSystem& fs) { fs.short_write(nth, 100); });
      for (std::size_t f = 0; f < faults.size(); ++f) {
        ScratchFolder dir;
        set_up(dir, s);
        WindowsFileSystem real;
        FaultyFileSystem fs(real);
        faults[f](fs);
        RunOutcome run = play_run(fs, dir / "screen.ans");
        std::string context = std::string(fs_op_name(op)) + " #" + std::to_string(nth) + " fault " + std::to_string(f);
        // Only a failed removal of the temporary file leaves it behind.
        expect_safe(dir, context, op == FsOp::Remove);
        expect_handles_closed(fs, context);
        if (run.finished && run.errors.empty()) {
          EXPECT_EQ(dir.read("SCREEN.BAK"), kScreen) << context;
          EXPECT_EQ(dir.read("SCREEN.ANS"), run.display_file_of(kScreen)) << context;
        } else {
          EXPECT_TRUE(!run.errors.empty() || run.target_absent || run.backup_missing) << context;
          bool renamed = false;
          for (const FsCall& call : fs.log()) renamed |= call.op == FsOp::Rename && call.error == 0;
          // The name holds the original, unless the target itself was
          // renamed, as where there are no hard links.
          if (!renamed) {
            EXPECT_TRUE(dir.read("SCREEN.ANS") == kScreen) << context << ": the name lost the original";
          }
        }
        ++runs;
      }
    }
  }
  // The table is not empty: every call of a whole run, failed three ways
  // (a screen is one read and one write, so a run makes some thirty calls).
  EXPECT_GT(runs, 60);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowsDataSafety,
                         ::testing::Values(Scenario{"first_run", false}, Scenario{"older_backup", true}),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.label; });

// A screen's display file written to a new file (-n over an older display
// file, -r -t into a tree whose folders are made): whatever single call
// fails, IN is as it was, OUT holds what it held or the whole display file,
// and every handle is closed.
struct NewFileLayout {
  const char* label;
  std::vector<std::string> arguments;  // names below the scratch folder
  const char* out;
  const char* out_holds;  // nullptr: absent
};

void set_up(const ScratchFolder& dir, const NewFileLayout& l) {
  dir.write("SCREEN.ANS", kScreen);
  dir.make_folder("ART/SUB");
  dir.make_folder("OUT");
  dir.write("ART/SUB/SCREEN.ANS", kScreen);
  if (l.out_holds != nullptr) dir.write(l.out, l.out_holds);
}

std::vector<std::string> arguments_in(const ScratchFolder& dir, const NewFileLayout& l) {
  std::vector<std::string> arguments;
  for (const std::string& a : l.arguments) arguments.push_back(a.front() == '-' ? a : backslashed(dir / a));
  arguments.push_back("/C");
  return arguments;
}

class WindowsNewFileDataSafety : public ::testing::TestWithParam<NewFileLayout> {};

TEST_P(WindowsNewFileDataSafety, AnySingleFailure) {
  const NewFileLayout& l = GetParam();
  const std::string display = "\x02" + kScreen;
  std::vector<int> counts;
  {
    ScratchFolder dir;
    set_up(dir, l);
    WindowsFileSystem real;
    FaultyFileSystem fs(real);
    const RunOutcome run = play_command(fs, arguments_in(dir, l));
    ASSERT_TRUE(run.finished) << run.transcript << run.errors_text;
    ASSERT_TRUE(dir.read(l.out) == display);
    counts = fs.call_counts();
  }
  const std::optional<std::string> held = l.out_holds ? std::optional<std::string>(l.out_holds) : std::nullopt;
  int runs = 0;
  for (int op_index = 0; op_index < kFsOpCount; ++op_index) {
    const FsOp op = static_cast<FsOp>(op_index);
    for (int nth = 1; nth <= counts[op_index]; ++nth) {
      for (int error : {EIO, EBUSY, ENOSPC}) {
        ScratchFolder dir;
        set_up(dir, l);
        WindowsFileSystem real;
        FaultyFileSystem fs(real);
        fs.fail(op, nth, error);
        const RunOutcome run = play_command(fs, arguments_in(dir, l));
        const std::string context = std::string(fs_op_name(op)) + " #" + std::to_string(nth) + " errno " +
                                    std::to_string(error);
        EXPECT_TRUE(dir.read("SCREEN.ANS") == kScreen) << context << ": IN changed";
        EXPECT_TRUE(dir.read("ART/SUB/SCREEN.ANS") == kScreen) << context << ": IN changed";
        const std::optional<std::string> out = dir.read(l.out);
        EXPECT_TRUE(out == held || out == display) << context << ": OUT holds neither";
        if (run.finished) {
          EXPECT_TRUE(out == display) << context;
        }
        expect_handles_closed(fs, context);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          EXPECT_TRUE(!is_temporary_name(name) || op == FsOp::Remove) << context << ": stray " << name;
          EXPECT_EQ(upper_case(name).find(".BAK"), std::string::npos) << context << ": a backup " << name;
        }
        ++runs;
      }
    }
  }
  EXPECT_GT(runs, 60);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WindowsNewFileDataSafety,
    ::testing::Values(NewFileLayout{"over_a_display_file", {"-n", "SCREEN.ANS", "OUT/NEW.ANS"}, "OUT/NEW.ANS",
                                    "\x02" "an older display file"},
                      NewFileLayout{"into_a_tree", {"-k", "-r", "-t", "OUT", "ART"}, "OUT/ART/SUB/SCREEN.ANS", nullptr}),
    [](const ::testing::TestParamInfo<NewFileLayout>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kelvor
