// Times commands side by side: each round runs every command once, the
// order rotated from round to round, so that whatever the machine does
// meanwhile (a file system's writeback from the run before, other work
// coming and going) falls on all of them alike instead of on whichever
// command a timer happens to run all of its runs after. A sequential timer
// runs all of one command's runs, then the next's; on the shared development
// machine the batch's ratio to the floor moved from 1.23 to 1.42 between
// rounds of the same binaries timed that way.
//
//   paired_runs [--rounds N] [--warmup W] [--prepare "CMD"] [--stdin FILE] [--stdout FILE]
//               NAME "PROGRAM ARG..." NAME "PROGRAM ARG..." ...
//
// Each command is split on blanks into its words (a part in single or
// double quotes keeps its blanks) and run directly, with no shell in
// between: a shell's start would add the same time to every command and
// draw every ratio toward 1. It runs in a session of its own (no
// controlling terminal), standard input, output and error on /dev/null;
// --stdin FILE and --stdout FILE give each run that file (opened afresh in
// the child, timed, so that every command pays the same: `PROGRAM < S > O`
// without a shell).
// --prepare runs through /bin/sh -c before every run, untimed. --rounds N
// timed rounds (10 unless given), after W untimed ones (--warmup, 0 unless
// given). A run that fails (exits non-zero, is killed by a signal, cannot
// start) ends the tool with status 1 and says which.
//
// Standard output: a CSV in a sequential timer's column order, one row per
// command, in seconds (user and system time from the child's rusage):
//   command,mean,stddev,median,user,system,min,max
// Standard error, for each command after the first:
//   NAME: median of the per-round ratios to FIRST: X.XXX (q1 .. q3)
// Exit 0, 1 when a run or the prepare fails, 2 for bad arguments.

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: paired_runs [--rounds N] [--warmup W] [--prepare \"CMD\"] [--stdin FILE] [--stdout FILE] NAME \"PROGRAM "
    "ARG...\" NAME \"PROGRAM ARG...\" ...";

struct Command {
  std::string name;
  std::string text;
  std::vector<std::string> words;
  std::string program;  // the file executed: the first word, found on PATH when it has no slash
  std::vector<double> wall;
  std::vector<double> user;
  std::vector<double> system;
};

struct Options {
  long rounds = 10;
  long warmup = 0;
  std::optional<std::string> prepare;
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::vector<Command> commands;
};

// Where each run's standard input comes from and its output goes.
std::optional<std::string> g_input;
std::optional<std::string> g_output;

[[noreturn]] void usage_error(const std::string& why) {
  fprintf(stderr, "paired_runs: %s\n%s\n", why.c_str(), kUsage);
  exit(2);
}

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "paired_runs: %s\n", why.c_str());
  exit(1);
}

std::optional<long> parse_count(const char* text, long least) {
  if (*text == '\0') return std::nullopt;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + (*c - '0');
    if (value > 1000000) return std::nullopt;
  }
  if (value < least) return std::nullopt;
  return value;
}

// Blanks separate words; quotes only group (no escapes, nothing expanded).
std::optional<std::vector<std::string>> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = '\0';
  for (const char c : text) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != '\0') return std::nullopt;
  if (in_word) words.push_back(word);
  return words;
}

bool is_executable_file(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Found once, before any run, so that no run spends time searching PATH.
std::optional<std::string> find_program(const std::string& word) {
  if (word.find('/') != std::string::npos) {
    if (is_executable_file(word)) return word;
    return std::nullopt;
  }
  const char* path = getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (true) {
    const size_t end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + word;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

Options parse_arguments(int argc, char** argv) {
  Options options;
  bool rounds_seen = false;
  bool warmup_seen = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "-h" || arg == "--help") {
      printf("%s\n", kUsage);
      exit(0);
    }
    if (arg.rfind("-", 0) != 0) break;
    if (arg != "--rounds" && arg != "--warmup" && arg != "--prepare" && arg != "--stdin" && arg != "--stdout") {
      usage_error("unknown option " + arg);
    }
    if (i + 1 >= argc) usage_error(arg + " needs a value");
    const char* value = argv[++i];
    if (arg == "--rounds") {
      if (rounds_seen) usage_error("--rounds given twice");
      rounds_seen = true;
      const auto n = parse_count(value, 1);
      if (!n) usage_error(std::string("--rounds needs a whole number from 1 to 1000000, not \"") + value + "\"");
      options.rounds = *n;
    } else if (arg == "--warmup") {
      if (warmup_seen) usage_error("--warmup given twice");
      warmup_seen = true;
      const auto n = parse_count(value, 0);
      if (!n) usage_error(std::string("--warmup needs a whole number from 0 to 1000000, not \"") + value + "\"");
      options.warmup = *n;
    } else if (arg == "--stdin" || arg == "--stdout") {
      std::optional<std::string>& file = arg == "--stdin" ? options.input : options.output;
      if (file) usage_error(arg + " given twice");
      if (*value == '\0') usage_error(arg + " needs a file");
      file = value;
    } else {
      if (options.prepare) usage_error("--prepare given twice");
      if (*value == '\0') usage_error("--prepare needs a command");
      options.prepare = value;
    }
  }
  const int left = argc - i;
  if (left % 2 != 0) usage_error(std::string("the name \"") + argv[argc - 1] + "\" has no command after it");
  if (left < 4) usage_error("at least two commands are needed, each a NAME and a \"PROGRAM ARG...\"");
  for (; i < argc; i += 2) {
    Command command;
    command.name = argv[i];
    command.text = argv[i + 1];
    if (command.name.empty()) usage_error("a command's name is empty");
    if (command.name.rfind("-", 0) == 0) usage_error("options go before the commands, not \"" + command.name + "\"");
    if (command.name.find_first_of(",\"\r\n") != std::string::npos)
      usage_error("the name \"" + command.name + "\" holds a comma, a quote or a line break, which the CSV cannot");
    for (const Command& other : options.commands)
      if (other.name == command.name) usage_error("the name \"" + command.name + "\" is given twice");
    auto words = split_words(command.text);
    if (!words) usage_error("the command of " + command.name + " has a quote that is not closed");
    if (words->empty()) usage_error("the command of " + command.name + " is empty");
    command.words = std::move(*words);
    options.commands.push_back(std::move(command));
  }
  for (Command& command : options.commands) {
    const auto program = find_program(command.words.front());
    if (!program) fail(command.name + ": cannot run \"" + command.words.front() + "\": no such executable file");
    command.program = *program;
  }
  return options;
}

int null_device() {
  static const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) fail(std::string("cannot open /dev/null: ") + strerror(errno));
  return fd;
}

// In the child: a session of its own; standard input and output on
// /dev/null (or, for a timed run, the files given), and standard error
// too unless kept.
void detach_child(bool keep_stderr, bool timed_run = false) {
  setsid();
  const int fd = null_device();
  dup2(fd, 0);
  dup2(fd, 1);
  if (!keep_stderr) dup2(fd, 2);
  if (!timed_run) return;
  if (g_input) {
    const int in = open(g_input->c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(125);
  }
  if (g_output) {
    const int out = open(g_output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) _exit(125);
  }
}

// A command as a message shows it: a batch's hundreds of names cut short.
std::string shown(const Command& command) {
  constexpr size_t kLongest = 100;
  if (command.text.size() <= kLongest) return "\"" + command.text + "\"";
  return "\"" + command.text.substr(0, kLongest - 30) + " ...\" (" + std::to_string(command.words.size()) + " words)";
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "was killed by signal " + std::to_string(WTERMSIG(status)) + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "ended with wait status " + std::to_string(status);
}

pid_t wait_for(pid_t child, int& status, rusage& usage) {
  pid_t got;
  do got = wait4(child, &status, 0, &usage);
  while (got < 0 && errno == EINTR);
  return got;
}

void run_prepare(const std::string& prepare) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) fail(std::string("cannot fork: ") + strerror(errno));
  if (child == 0) {
    detach_child(true);
    execl("/bin/sh", "sh", "-c", prepare.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage {};
  if (wait_for(child, status, usage) < 0) fail(std::string("cannot wait for the prepare command: ") + strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the prepare command \"" + prepare + "\" " + describe_status(status));
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double seconds_between(const timespec& start, const timespec& end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

// One run of a command, timed from before the fork to after the wait.
// A failed exec is told through a close-on-exec pipe, read only once the
// child is gone so the parent stays asleep in wait4 throughout.
void run_once(Command& command, long round, bool timed) {
  std::vector<char*> argv;
  for (std::string& word : command.words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) fail(std::string("cannot make a pipe: ") + strerror(errno));
  fflush(nullptr);
  timespec start {};
  timespec end {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) fail(std::string("cannot fork: ") + strerror(errno));
  if (child == 0) {
    detach_child(false, true);
    execv(command.program.c_str(), argv.data());
    const int error = errno;
    if (write(report[1], &error, sizeof error) < 0) _exit(126);
    _exit(127);
  }
  int status = 0;
  rusage usage {};
  const pid_t got = wait_for(child, status, usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (got < 0) fail(command.name + ": cannot wait for the run: " + strerror(errno));
  close(report[1]);
  int error = 0;
  const ssize_t told = read(report[0], &error, sizeof error);
  close(report[0]);
  if (told == static_cast<ssize_t>(sizeof error))
    fail(command.name + ": cannot run " + command.program + ": " + strerror(error));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail(command.name + ": " + shown(command) + " " + describe_status(status) + " (" +
         (timed ? "round " + std::to_string(round + 1) : std::string("a warmup round")) + ")");
  if (!timed) return;
  command.wall.push_back(seconds_between(start, end));
  command.user.push_back(seconds(usage.ru_utime));
  command.system.push_back(seconds(usage.ru_stime));
}

double mean_of(const std::vector<double>& values) {
  double sum = 0;
  for (const double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

// The sample standard deviation (n - 1), 0 for a single value.
double stddev_of(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  const double mean = mean_of(values);
  double sum = 0;
  for (const double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

// The p-quantile, linear between the two nearest of the sorted values.
double quantile_of(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const double position = p * static_cast<double>(values.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(position));
  const size_t above = std::min(below + 1, values.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return values[below] + (values[above] - values[below]) * fraction;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_arguments(argc, argv);
  g_input = options.input;
  g_output = options.output;
  std::vector<Command>& commands = options.commands;
  const size_t count = commands.size();
  null_device();  // opened once, here, not in every child
  const long total = options.warmup + options.rounds;
  for (long round = 0; round < total; ++round) {
    const bool timed = round >= options.warmup;
    for (size_t k = 0; k < count; ++k) {
      Command& command = commands[(static_cast<size_t>(round) + k) % count];
      if (options.prepare) run_prepare(*options.prepare);
      run_once(command, round - options.warmup, timed);
    }
  }

  printf("command,mean,stddev,median,user,system,min,max\n");
  for (const Command& c : commands) {
    const auto [low, high] = std::minmax_element(c.wall.begin(), c.wall.end());
    printf("%s,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f,%.9f\n", c.name.c_str(), mean_of(c.wall), stddev_of(c.wall),
           quantile_of(c.wall, 0.5), mean_of(c.user), mean_of(c.system), *low, *high);
  }
  if (fflush(stdout) != 0 || ferror(stdout)) fail(std::string("cannot write the CSV: ") + strerror(errno));

  const Command& first = commands.front();
  for (size_t k = 1; k < count; ++k) {
    std::vector<double> ratios;
    for (size_t r = 0; r < commands[k].wall.size(); ++r) ratios.push_back(commands[k].wall[r] / first.wall[r]);
    fprintf(stderr, "%s: median of the per-round ratios to %s: %.3f (%.3f .. %.3f)\n", commands[k].name.c_str(),
            first.name.c_str(), quantile_of(ratios, 0.5), quantile_of(ratios, 0.25), quantile_of(ratios, 0.75));
  }
  return 0;
}
