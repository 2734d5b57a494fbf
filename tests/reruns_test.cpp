// Any number of runs on a screen, with any switches, leave what one run
// with those switches leaves: the original as NAME.BAK and its display file
// as NAME.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace kelvor::e2e {
namespace {

// Every screen of samples/, and made-up ones at the edges of the old
// framing's strips: runs of CR LF at the end (a run without /M takes one
// off), beeps, codes and clears at the beginning, a pause already there.
std::vector<std::pair<std::string, std::string>> screens() {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& entry : fs::directory_iterator(KELVOR_SAMPLES)) {
    std::ifstream in(entry.path(), std::ios::binary);
    all.emplace_back(entry.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
  EXPECT_FALSE(all.empty()) << "no screen in " << KELVOR_SAMPLES;
  const char* const made_up[] = {
      "art\r\n\r\n",
      "art\r\n\r\n\r\n\r\n\r\n",
      "\r\n\r\n\r\n",
      "\x07\x07" "bell",
      "\x07\x07\x07",
      "\x03\x1b[0m\x0c\x02\x07\x07" "framed twice",
      "\x1b[0m\x0c\x1b[0m\x0c" "two clears\r\n",
      "\x02\x02" "two Ctrl-B",
      "pause kept\r\n\x13\x10\r\n\x13\x10",
      "erase \x1b[D pairs \x1b[D\r\n\r\n\x1a" "SAUCE00 record",
  };
  int i = 0;
  for (const char* screen : made_up) all.emplace_back("MADE" + std::to_string(i++) + ".ANS", screen);
  return all;
}

TEST(Reruns, SixRunsWithChangingSwitchesLeaveWhatOneRunLeaves) {
  const std::vector<std::vector<std::string>> switch_runs = {{}, {"/C"}, {"/M"}, {"/G", "/A"}, {}, {"/C", "/G", "/M"}};
  for (const auto& [name, original] : screens()) {
    ScratchFolder dir;
    dir.write(name, original);
    const std::string backup = fs::path(name).stem().string() + ".BAK";
    for (std::size_t run = 0; run < switch_runs.size(); ++run) {
      std::vector<std::string> args{name};
      args.insert(args.end(), switch_runs[run].begin(), switch_runs[run].end());
      ASSERT_EQ(run_kelvor(args, dir.path()).status, 0) << name << " run " << run;
      // What a first run with these switches gives.
      ScratchFolder first;
      first.write(name, original);
      ASSERT_EQ(run_kelvor(args, first.path()).status, 0) << name << " run " << run;
      EXPECT_EQ(dir.read(backup), original) << name << ": the original after run " << run;
      EXPECT_EQ(dir.read(name), first.read(name)) << name << ": the display file after run " << run;
      EXPECT_EQ(dir.names(), first.names()) << name << " run " << run;
    }
  }
}

}  // namespace
}  // namespace kelvor::e2e
