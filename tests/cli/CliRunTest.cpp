// veltrosa-cli as a user runs it: the real program on real files in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/OperationLock.h"
#include "testkit/TempHome.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string CliPath() {
  const char* dir = std::getenv("VELTROSA_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/src/cli/veltrosa-cli";
}

struct CliResult {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string out, err;
};

std::string ReadAll(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Starts the program with stdout and stderr on pipes.
struct Child {
  pid_t pid = -1;
  int out = -1, err = -1;
  std::size_t filler = 0;  // bytes put into the stdout pipe before the start
};

enum class Stdout { Pipe, Closed, Full };

Child Start(const std::vector<std::string>& args, Stdout mode = Stdout::Pipe) {
  int o[2], e[2];
  EXPECT_EQ(pipe(o), 0);
  EXPECT_EQ(pipe(e), 0);
  std::size_t filler = 0;
  if (mode == Stdout::Full) {
    // A full pipe: the program's first write to stdout waits until the test reads.
    fcntl(o[1], F_SETFL, O_NONBLOCK);
    char block[4096] = {};
    ssize_t n;
    while ((n = write(o[1], block, sizeof block)) > 0) filler += static_cast<std::size_t>(n);
    fcntl(o[1], F_SETFL, 0);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  posix_spawn_file_actions_adddup2(&fa, e[1], 2);
  if (mode == Stdout::Closed) {
    close(o[0]);  // the reader went away before the program wrote anything
    o[0] = -1;
  } else {
    posix_spawn_file_actions_addclose(&fa, o[0]);
  }
  posix_spawn_file_actions_addclose(&fa, e[0]);
  std::vector<std::string> all = testkit::BuiltProgramCommand(CliPath());
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child c;
  c.filler = filler;
  if (posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) c.pid = -1;
  EXPECT_GT(c.pid, 0) << "cannot start " << argv[0];
  posix_spawn_file_actions_destroy(&fa);
  close(o[1]);
  close(e[1]);
  c.out = o[0];
  c.err = e[0];
  return c;
}

CliResult Finish(Child c) {
  CliResult r;
  if (c.out >= 0) r.out = ReadAll(c.out).substr(c.filler);
  r.err = ReadAll(c.err);
  int raw = 0;
  if (c.pid > 0) waitpid(c.pid, &raw, 0);
  r.status = StatusOf(raw);
  if (c.out >= 0) close(c.out);
  close(c.err);
  return r;
}

CliResult Cli(const std::vector<std::string>& args) { return Finish(Start(args)); }

int Lines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// A folder with two duplicate groups and some singles.
class CliRun : public ::testing::Test {
protected:
  void SetUp() override {
    dir.write("a/one.txt", "same content");
    dir.write("a/sub/two.txt", "same content");
    dir.write("b/three, with comma.txt", "same content");
    dir.write("a/big1.bin", std::string(70000, 'x'));
    dir.write("b/big2.bin", std::string(70000, 'x'));
    dir.write("b/other.bin", std::string(70000, 'y'));
    dir.write("b/unique.txt", "nothing like it");
    dir.write("b/empty1", "");
    dir.write("b/empty2", "");
  }
  std::string P(const std::string& rel) const { return (dir.path() / rel).string(); }
  testkit::TempDir dir;
};

TEST_F(CliRun, HelpVersionAndUsageErrors) {
  CliResult help = Cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: veltrosa-cli"), std::string::npos);
  EXPECT_NE(help.out.find("--autocheck RULE"), std::string::npos);
  CliResult version = Cli({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("veltrosa-cli ", 0), 0u);

  CliResult bad = Cli({"scan", "--bogus", P("a")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "veltrosa-cli: scan: unknown option '--bogus'\nTry 'veltrosa-cli scan --help'.\n");
  EXPECT_EQ(Cli({}).status, 2);
}

TEST_F(CliRun, ScanPrintsSummaryAndWritesExports) {
  CliResult r = Cli({"scan", "--export", P("r.csv") + ";" + P("r.xml") + ";" + P("r.vltr"), P("a"), P("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("2 duplicate groups, 5 files, 68.4 KiB in duplicates, ", 0), 0u) << r.out;
  EXPECT_EQ(Lines(r.out), 1);
  std::string csv = testkit::ReadFileBytes(P("r.csv"));
  EXPECT_EQ(Lines(csv), 6);  // header + 5 files
  EXPECT_NE(csv.find("\"three, with comma.txt\""), std::string::npos);
  EXPECT_TRUE(fs::exists(P("r.xml")));

  // The saved project reads back: show prints its XML, export converts it.
  CliResult show = Cli({"show", P("r.vltr")});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("big2.bin"), std::string::npos);
  CliResult exp = Cli({"export", P("r.vltr"), P("again.csv")});
  ASSERT_EQ(exp.status, 0) << exp.err;
  EXPECT_EQ(testkit::ReadFileBytes(P("again.csv")), csv);
}

TEST_F(CliRun, AutocheckStatesGoIntoTheExport) {
  CliResult r = Cli({"scan", "--autocheck", "longer-path", "--include-zero", "--export", P("r.csv"), P("a"), P("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("files checked"), std::string::npos);
  std::string csv = testkit::ReadFileBytes(P("r.csv"));
  EXPECT_EQ(Lines(csv), 8);  // the two empty files form a group too
  int checked = 0;
  std::size_t pos = 0;
  while ((pos = csv.find("\r\n1,", pos)) != std::string::npos) ++checked, ++pos;
  EXPECT_EQ(checked, 4);  // all but one file of each of the three groups
  // In the 3-file group "a/sub/" is the longest folder: it is checked, as is one of the others.
  std::size_t two = csv.find(",two.txt,");
  ASSERT_NE(two, std::string::npos);
  EXPECT_EQ(csv.substr(csv.rfind("\r\n", two) + 2, 2), "1,");
}

TEST_F(CliRun, BadFoldersAreRefusedAndBadTargetsLeftOut) {
  CliResult missing = Cli({"scan", P("a"), P("nope")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "veltrosa-cli: cannot scan '" + P("nope") + "': No such file or directory\n");
  CliResult file = Cli({"scan", P("b/unique.txt")});
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("Not a directory"), std::string::npos);

  // A target that cannot be written is reported before the scan and at the end; the others
  // (a ';' inside quotes included) are still written.
  dir.write("semi;colon/.keep", "");
  CliResult target = Cli({"scan", "--export",
                          P("no/such/dir/r.xml") + ";" + P("r.csv") + ";\"" + P("semi;colon/r.xml") + "\"",
                          P("a")});
  EXPECT_EQ(target.status, 1);
  const std::string bad = "cannot export to '" + P("no/such/dir/r.xml") + "': No such file or directory";
  EXPECT_NE(target.err.find("warning: " + bad + "; the other targets"), std::string::npos) << target.err;
  EXPECT_NE(target.err.find("veltrosa-cli: " + bad + "\n"), std::string::npos) << target.err;
  EXPECT_TRUE(fs::exists(P("r.csv")));
  EXPECT_TRUE(fs::exists(P("semi;colon/r.xml")));
  EXPECT_NE(target.out.find("1 duplicate group, "), std::string::npos);

  CliResult skipped = Cli({"scan", "--export", P("r.CSV") + ";" + P("r2.csv"), P("a")});
  EXPECT_EQ(skipped.status, 0);
  EXPECT_NE(skipped.err.find("warning: export target '" + P("r.CSV") + "' will be skipped"), std::string::npos);
  EXPECT_TRUE(fs::exists(P("r2.csv")));
}

TEST_F(CliRun, ProjectCommandsRefuseWhatIsNotAProject) {
  dir.write("junk.vltr", "this is not a project");
  CliResult show = Cli({"show", P("junk.vltr")});
  EXPECT_EQ(show.status, 1);
  EXPECT_EQ(Lines(show.err), 1);
  EXPECT_NE(show.err.find("junk.vltr"), std::string::npos);
  CliResult missing = Cli({"show", P("missing.vltr")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
  CliResult exp = Cli({"export", P("junk.vltr"), P("x.csv")});
  EXPECT_EQ(exp.status, 1);
  EXPECT_EQ(Lines(exp.err), 1);
  EXPECT_FALSE(fs::exists(P("x.csv")));
}

// Reads the child's stderr up to the end of the line holding text (or to its end).
std::string ReadUntilLineWith(int fd, const std::string& text) {
  std::string seen;
  char ch = 0;
  while (read(fd, &ch, 1) == 1) {
    seen += ch;
    if (ch == '\n' && seen.find(text) != std::string::npos) break;
  }
  return seen;
}

// Two runs at once take turns: the second one waits while this test process holds the
// lock, a stop signal ends the wait with nothing done, and once the lock is free the
// waiting run does its work. --no-wait refuses at once.
TEST_F(CliRun, OperationRunsTakeTurns) {
  ASSERT_EQ(Cli({"scan", "--autocheck", "longer-path", "--export", P("r.vltr"), P("a"), P("b")}).status, 0);
  const std::string project = testkit::ReadFileBytes(P("r.vltr"));
  TOperationLock other;
  ASSERT_EQ(other.Acquire(false, nullptr, nullptr), TLockOutcome::Taken) << other.FailureText();

  CliResult refused = Cli({"perform", P("r.vltr"), "trash", "--yes", "--no-wait"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(Lines(refused.err), 1) << refused.err;
  EXPECT_NE(refused.err.find("another Veltrosa file operation is running"), std::string::npos) << refused.err;
  refused = Cli({"scan", "--autocheck", "longer-path", "--perform", "delete", "--yes", "--no-wait",
                 P("a"), P("b")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("another Veltrosa file operation is running"), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::exists(P("a/sub/two.txt")));

  for (int sig : {SIGINT, SIGTERM}) {
    Child c = Start({"perform", P("r.vltr"), "trash", "--yes"});
    ASSERT_GT(c.pid, 0);  // never kill(-1, ...)
    const std::string said = ReadUntilLineWith(c.err, "waiting for another Veltrosa operation to finish…");
    ASSERT_NE(said.find("waiting for another Veltrosa operation to finish…"), std::string::npos) << said;
    kill(c.pid, sig);
    CliResult r = Finish(c);
    EXPECT_EQ(r.status, 128 + sig) << r.err;
    EXPECT_NE(r.err.find("stopped while waiting"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(P("a/sub/two.txt")));
    EXPECT_EQ(testkit::ReadFileBytes(P("r.vltr")), project);
  }

  Child c = Start({"perform", P("r.vltr"), "trash", "--yes"});
  ASSERT_GT(c.pid, 0);
  const std::string said = ReadUntilLineWith(c.err, "waiting for another Veltrosa operation to finish…");
  ASSERT_NE(said.find("waiting for another"), std::string::npos) << said;
  other.Release();
  CliResult r = Finish(c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 of 3 checked files moved to the trash."), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(P("a/sub/two.txt")));
}

// A project is a regular file within the size limit: a FIFO (no writer ever comes) and a
// device are refused before anything is read, a 3 GB file without reading it, by every
// command; an export never replaces its own project, not through a link either.
TEST_F(CliRun, ProjectCommandsStayWithinTheirLimits) {
  ASSERT_EQ(::mkfifo(P("fifo.vltr").c_str(), 0600), 0);
  {
    std::ofstream huge(P("huge.vltr"));
  }
  fs::resize_file(P("huge.vltr"), 3ull << 30);  // sparse: no disk space needed
  for (const std::string& project : {P("fifo.vltr"), std::string("/dev/null"), P("huge.vltr")}) {
    const bool big = project == P("huge.vltr");
    const std::vector<std::vector<std::string>> commands = {
        {"show", project}, {"export", project, P("x.csv")}, {"perform", project, "trash", "--yes"}};
    for (const auto& args : commands) {
      CliResult r = Cli(args);
      EXPECT_EQ(r.status, 1) << args[0] << " " << project << ": " << r.err;
      EXPECT_EQ(Lines(r.err), 1) << r.err;
      EXPECT_NE(r.err.find(big ? "The file is too large" : "It is not a regular file."), std::string::npos)
          << args[0] << ": " << r.err;
    }
  }
  EXPECT_FALSE(fs::exists(P("x.csv")));

  ASSERT_EQ(Cli({"scan", "--export", P("r.vltr"), P("a"), P("b")}).status, 0);
  const std::string project = testkit::ReadFileBytes(P("r.vltr"));
  fs::create_symlink(P("r.vltr"), P("link.csv"));
  fs::create_hard_link(P("r.vltr"), P("hard.xml"));
  for (const std::string& target : {P("link.csv"), P("hard.xml")}) {
    CliResult r = Cli({"export", P("r.vltr"), target});
    EXPECT_EQ(r.status, 1) << target;
    EXPECT_NE(r.err.find("is the project file"), std::string::npos) << r.err;
    EXPECT_EQ(testkit::ReadFileBytes(P("r.vltr")), project);
  }
  EXPECT_EQ(Cli({"export", P("r.vltr"), P("r.csv")}).status, 0);
  EXPECT_EQ(Cli({"show", P("r.vltr")}).status, 0);
}

TEST_F(CliRun, HelpDescribesWaitingAndItsRefusal) {
  for (const char* command : {"perform", "scan"}) {
    CliResult r = Cli({command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--no-wait"), std::string::npos) << command;
  }
  EXPECT_NE(Cli({"perform", "--help"}).out.find("waiting for another Veltrosa"), std::string::npos);
  EXPECT_EQ(Cli({"scan", "--no-wait", P("a")}).status, 2);
}

TEST_F(CliRun, ClosedPipeIsNoCrash) {
  CliResult r = Finish(Start({"--help"}, Stdout::Closed));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");  // the reader left on purpose: nothing to report
}

// A stop signal at any moment of a scan: what was found is exported, status 128 + signal.
// The program cannot end before the test reads its stdout (the pipe is full), so the signal
// always reaches it: during the scan, the exports or the summary.
TEST_F(CliRun, StopSignalsEndTheScanCleanly) {
  for (int sig : {SIGINT, SIGTERM}) {
    fs::remove(P("stop.csv"));
    Child c = Start({"scan", "--progress", "--export", P("stop.csv"), P("a"), P("b")}, Stdout::Full);
    // The first progress line ("Starting") comes after the handlers are installed.
    char ch = 0;
    while (read(c.err, &ch, 1) == 1 && ch != '\n') {
    }
    ASSERT_GT(c.pid, 0);  // never kill(-1, ...)
    kill(c.pid, sig);
    CliResult r = Finish(c);
    EXPECT_EQ(r.status, 128 + sig) << r.err << "\nstdout: " << r.out;
    EXPECT_TRUE(fs::exists(P("stop.csv"))) << "signal " << sig;
    EXPECT_NE(r.out.find("duplicate groups"), std::string::npos);
  }
}

}  // namespace

namespace {

// The first line of stdout: the summary line.
std::string Summary(const CliResult& r) { return r.out.substr(0, r.out.find('\n')); }

}  // namespace

// Every scan option reaches the scan: for each, a small tree whose result changes with it.
TEST_F(CliRun, EveryScanOptionChangesTheResultOfItsTree) {
  struct Case {
    const char* option;
    std::vector<std::string> base;  // options given in both runs
    std::vector<std::pair<std::string, std::string>> files;
    int groupsWithout, groupsWith;
  };
  const Case cases[] = {
      {"--no-compare-ext", {"--method", "similar-name"}, {{"photo.jpg", "1"}, {"PHOTO.png", "22"}}, 0, 1},
      {"--equal-ext-only", {}, {{"a.txt", "same"}, {"b.dat", "same"}}, 1, 0},
      {"--no-recurse", {}, {{"a", "same"}, {"sub/b", "same"}}, 1, 0},
      {"--copy-x-same-name", {"--method", "size-name"}, {{"report.txt", "1"}, {"sub/report - Copy (2).txt", "2"}}, 0, 1},
      {"--include-zero", {}, {{"e1", ""}, {"e2", ""}}, 0, 1},
      {"--similarity=90", {"--method", "similar-name"}, {{"abcdefghij.txt", "1"}, {"abcdefghiX.txt", "2"}}, 0, 1},
      {"--method=size", {}, {{"a", "xx"}, {"b", "yy"}}, 0, 1},
      {"--method=similar-content", {"--similarity", "90"}, {{"p", std::string(4000, 'p') + "1"}, {"q", std::string(4000, 'p') + "2"}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string root = std::string("opt") + c.option;
    for (const auto& [name, bytes] : c.files) dir.write(root + "/" + name, bytes);
    std::vector<std::string> without = {"scan"}, with = {"scan", c.option};
    for (const auto& a : c.base) {
      without.push_back(a);
      with.push_back(a);
    }
    without.push_back(P(root));
    with.push_back(P(root));
    const auto groups = [](int n) { return std::to_string(n) + (n == 1 ? " duplicate group," : " duplicate groups,"); };
    CliResult r = Cli(without);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r).rfind(groups(c.groupsWithout), 0), 0u) << r.out;
    r = Cli(with);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Summary(r).rfind(groups(c.groupsWith), 0), 0u) << r.out;
  }

  // --no-protect: a folder below ~/.cache (the test's own home) is a protected one.
  const fs::path cache = testkit::TestHome() / ".cache/veltrosa-cli-test";
  fs::create_directories(cache);
  for (const char* name : {"a", "b"}) std::ofstream(cache / name) << "same";
  CliResult r = Cli({"scan", cache.string()});
  EXPECT_EQ(r.out.rfind("0 duplicate groups,", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\n1 system folder not scanned (--no-protect scans it; --verbose lists it)\n"),
            std::string::npos) << r.out;
  r = Cli({"scan", "--no-protect", cache.string()});
  EXPECT_EQ(r.out.rfind("1 duplicate group,", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("not scanned"), std::string::npos) << r.out;
  fs::remove_all(cache);
}

// A typed folder is resolved as the kernel does: "link/../big" is the parent of the link's
// target, not a folder next to the link.
TEST_F(CliRun, TypedFoldersAreResolvedLikeTheKernelDoes) {
  dir.write("real/big/a.txt", "same");
  dir.write("real/big/b.txt", "same");
  fs::create_directories(P("real/inner"));
  fs::create_directory_symlink(P("real/inner"), P("link"));
  CliResult r = Cli({"scan", P("link/../big")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("1 duplicate group, 2 files,", 0), 0u) << r.out;
  // Exported paths are the real ones.
  r = Cli({"scan", "--export", P("r.csv"), P("link/../big")});
  EXPECT_NE(testkit::ReadFileBytes(P("r.csv")).find(",a.txt," + fs::canonical(P("real/big")).string() + "/,"),
            std::string::npos);
  r = Cli({"scan", P("link/../missing")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veltrosa-cli: cannot scan '" + P("link/../missing") + "': No such file or directory\n");
}

// What a scan leaves out is counted under the summary and listed with --verbose: here a file
// and a folder whose paths are longer than the system allows (unreadable even for root).
TEST_F(CliRun, SummaryCountsWhatTheScanCouldNotRead) {
  dir.write("s/a", "same");
  dir.write("s/b", "same");
  int fd = ::open(P("s").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string deep = P("s");
  const std::size_t wanted = PATH_MAX - 20;
  while (deep.size() < wanted) {
    const std::string part(std::min<std::size_t>(200, wanted - deep.size() - 1), 'd');
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    deep += "/" + part;
  }
  const std::string name(30, 'n');
  ASSERT_EQ(::mkdirat(fd, (name + "-dir").c_str(), 0700), 0);
  const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "same", 4), 4);
  ::close(file);
  ::close(fd);

  CliResult r = Cli({"scan", P("s")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("1 duplicate group, 2 files,", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "1 folder could not be read (--verbose lists it)\n"
            "1 file could not be read (--verbose lists it)\n");
  r = Cli({"scan", "--verbose", P("s")});
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1),
            "1 folder could not be read:\n  " + deep + "/" + name + "-dir/: File name too long\n"
            "1 file could not be read:\n  " + deep + "/" + name + ": File name too long\n");
  fs::remove_all(P("s"));
}

// Names and arguments are echoed with their control characters escaped, and every error is
// one line.
TEST_F(CliRun, ControlCharactersAreEscapedAndErrorsAreOneLine) {
  CliResult r = Cli({"scan", P("red\x1b[31m\nname")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veltrosa-cli: cannot scan '" + P("red\\x1b[31m\\nname") + "': No such file or directory\n");
  r = Cli({"scan", "--method", "bin\x07\x9b" "ary", P("a")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "veltrosa-cli: --method: unknown method 'bin\\x07\\x9bary' "
            "(use size-name, binary, similar-content, similar-name, size, similar-image)");

  // A damaged project: one line for every command that reads it.
  dir.write("junk.vltr", "this is not a project");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"show", P("junk.vltr")}, {"export", P("junk.vltr"), P("x.csv")},
           {"perform", P("junk.vltr"), "copy", "--target", P("t")}}) {
    r = Cli(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(Lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("junk.vltr"), std::string::npos) << r.err;
  }
}

// `timeout` delivers its signal twice; a user may press Ctrl-C again later. Neither throws the
// result away: it is printed and exported, and the status is that of the first signal.
TEST_F(CliRun, RepeatedStopSignalsKeepTheResult) {
  Child c = Start({"scan", "--progress", "--export", P("stop.csv"), P("a"), P("b")}, Stdout::Full);
  char ch = 0;
  while (read(c.err, &ch, 1) == 1 && ch != '\n') {
  }
  ASSERT_GT(c.pid, 0);  // never kill(-1, ...)
  kill(c.pid, SIGTERM);
  kill(c.pid, SIGTERM);
  usleep(1200 * 1000);
  kill(c.pid, SIGINT);
  CliResult r = Finish(c);
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
  EXPECT_TRUE(fs::exists(P("stop.csv")));
  EXPECT_NE(r.out.find("duplicate group"), std::string::npos) << r.err;
}

namespace {

// The files --list names, in order (headers, blank lines and the summary left out).
std::vector<std::string> ListedLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    const std::string line = out.substr(start, end - start);
    if (line.starts_with("[x] ") || line.starts_with("[ ] ")) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// What a shell makes of one word of the listing: the bytes of the path it stands for.
std::string ShellReads(const std::string& word) {
  const std::string script = "printf %s " + word;
  CliResult r;
  int o[2];
  EXPECT_EQ(pipe(o), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, o[1], 1);
  posix_spawn_file_actions_addclose(&fa, o[0]);
  std::vector<std::string> args = {"/bin/bash", "-c", script};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(o[1]);
  std::string out = ReadAll(o[0]);
  close(o[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  return out;
}

std::string Base64Decode(const std::string& text) {
  static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    value = value << 6 | static_cast<unsigned>(table.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

// A tree digest: every path below root with its type and bytes (or link text).
std::string TreeDigest(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string line = e.path().string();
    if (e.is_symlink())
      line += " -> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      line += " = " + testkit::ReadFileBytes(e.path());
    else
      line += "/";
    entries.push_back(line);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const auto& e : entries) all += e + '\n';
  return all;
}

}  // namespace

// Names with blanks, quotes, a line break, an escape character and a byte that is not UTF-8:
// every listed line is one shell word for exactly that path; -0 gives the bytes themselves,
// and JSON keeps the bytes recoverable.
TEST_F(CliRun, ListingNamesAwkwardFilesUnambiguously) {
  const std::vector<std::string> names = {"plain.txt", "with space.txt", "it's.txt",
                                          "new\nline.txt", "esc\x1b[31m.txt", "bad\xff.txt",
                                          "ünïcödé.txt", "$HOME*.txt"};
  for (const auto& n : names) dir.write("odd/" + n, "same bytes");
  std::vector<std::string> expected;
  for (const auto& n : names) expected.push_back(P("odd/" + n));
  std::sort(expected.begin(), expected.end());

  CliResult text = Cli({"scan", "--list", P("odd")});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.rfind("Group 1: 8 files, 10 bytes each\n", 0), 0u) << text.out;
  std::vector<std::string> listed;
  for (const auto& line : ListedLines(text.out)) {
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    listed.push_back(ShellReads(line.substr(4)));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  EXPECT_NE(text.out.find("\n1 duplicate group, 8 files, 70 bytes in duplicates, "), std::string::npos)
      << text.out;

  CliResult nul = Cli({"scan", "-0", P("odd")});
  ASSERT_EQ(nul.status, 0) << nul.err;
  ASSERT_TRUE(nul.out.ends_with(std::string("\0\0", 2)));
  std::vector<std::string> records;
  for (std::size_t start = 0; start < nul.out.size();) {
    const std::size_t end = nul.out.find('\0', start);
    records.push_back(nul.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(records.back(), "");  // the end of the group
  records.pop_back();
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, expected);
  EXPECT_NE(nul.err.find("1 duplicate group, 8 files"), std::string::npos) << nul.err;

  CliResult json = Cli({"scan", "--format", "json", P("odd")});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\n  \"method\": \"binary\",\n  \"groups\": [", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"path\": \"" + P("odd/new\\nline.txt") + "\""), std::string::npos);
  EXPECT_NE(json.out.find("\"path\": \"" + P("odd/esc\\u001b[31m.txt") + "\""), std::string::npos);
  EXPECT_NE(json.out.find("\"name\": \"it's.txt\""), std::string::npos);
  const std::string key = "\"path_base64\": \"";
  const std::size_t at = json.out.find(key);
  ASSERT_NE(at, std::string::npos) << json.out;
  EXPECT_EQ(json.out.find(key, at + 1), std::string::npos);  // only the name that is not UTF-8
  const std::size_t from = at + key.size();
  EXPECT_EQ(Base64Decode(json.out.substr(from, json.out.find('"', from) - from)), P("odd/bad\xff.txt"));
  EXPECT_NE(json.out.find("\"size\": 10, \"modified\": \"20"), std::string::npos);
  EXPECT_NE(json.out.find("\"checked\": false, \"check\": \"none\"}"), std::string::npos);

  // The same JSON as an export target, and CSV on standard output.
  CliResult both = Cli({"scan", "--export", P("r.json"), "--export", P("r.csv") + ";-", P("odd")});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(testkit::ReadFileBytes(P("r.json")), json.out);
  EXPECT_EQ(both.out, testkit::ReadFileBytes(P("r.csv")));
  EXPECT_NE(both.err.find("1 duplicate group, 8 files"), std::string::npos) << both.err;
}

// Each option of the listing, the filter, the folder flags and the links changes what is
// found or checked as the help says; repeated options add up.
TEST_F(CliRun, FilterFolderFlagAndLinkOptionsChangeTheResult) {
  // The fixture: a/one.txt, a/sub/two.txt, b/three, with comma.txt (one group); a/big1.bin,
  // b/big2.bin (another, 70000 bytes).
  fs::last_write_time(P("a/one.txt"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 30));
  dir.write("outside/four.txt", "same content");
  fs::create_directory_symlink(P("outside"), P("b/link"));
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> listed;  // relative paths, "x " before a checked one
  };
  const std::vector<std::string> all = {"  a/big1.bin", "  a/one.txt", "  a/sub/two.txt",
                                        "  b/big2.bin", "  b/link/four.txt", "  b/three, with comma.txt"};
  const Case cases[] = {
      {{}, all},
      {{"--no-follow-links"}, {"  a/big1.bin", "  a/one.txt", "  a/sub/two.txt", "  b/big2.bin", "  b/three, with comma.txt"}},
      {{"--ext", "bin"}, {"  a/one.txt", "  a/sub/two.txt", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--ext", "bin", "--ext", ".txt"}, {}},
      {{"--ext", "*.bin,txt"}, {}},
      {{"--include-only", "--ext", "bin"}, {"  a/big1.bin", "  b/big2.bin"}},
      {{"--min-size", "1K"}, {"  a/big1.bin", "  b/big2.bin"}},
      {{"--max-size", "1K"}, {"  a/one.txt", "  a/sub/two.txt", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--include-only", "--bigger-than", "68K", "--smaller-than", "69K"}, {"  a/big1.bin", "  b/big2.bin"}},
      {{"--name", "big?"}, {"  a/one.txt", "  a/sub/two.txt", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--name", "*comma", "--name", "four"}, {"  a/big1.bin", "  a/one.txt", "  a/sub/two.txt", "  b/big2.bin"}},
      {{"--folder-word", "sub"}, {"  a/big1.bin", "  a/one.txt", "  b/big2.bin", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--filter-folder", "a/sub"}, {"  a/big1.bin", "  a/one.txt", "  b/big2.bin", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--older-than", "2000-01-01", "--filter-date-kind", "modified"}, {"  a/big1.bin", "  a/sub/two.txt", "  b/big2.bin", "  b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--include-only", "--older-than", "2000-01-01 12:00"}, {}},
      {{"--newer-than", "2000-01-01"}, {}},
      {{"--autocheck", "longer-path"}, {"x a/big1.bin", "x a/one.txt", "x a/sub/two.txt", "  b/big2.bin", "x b/link/four.txt", "  b/three, with comma.txt"}},
      {{"--autocheck", "longer-path", "--keep", "a"}, {"  a/big1.bin", "  a/one.txt", "  a/sub/two.txt", "x b/big2.bin", "x b/link/four.txt", "x b/three, with comma.txt"}},
      {{"--autocheck", "longer-path", "--keep", "a", "--keep", "b"}, all},
      {{"--no-self-scan", "a", "--ext", "bin"}, {"  a/one.txt", "  a/sub/two.txt", "  b/link/four.txt", "  b/three, with comma.txt"}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& o : c.options) trace += o + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = {"scan", "--list"};
    for (std::string o : c.options) {
      if (o == "a" || o == "b" || o == "a/sub") o = P(o);
      args.push_back(o);
    }
    args.push_back(P("a"));
    args.push_back(P("b"));
    CliResult r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> listed;
    for (const auto& line : ListedLines(r.out)) {
      std::string path = ShellReads(line.substr(4));
      ASSERT_EQ(path.rfind(dir.path().string() + "/", 0), 0u) << path;
      listed.push_back((line[1] == 'x' ? "x " : "  ") + path.substr(dir.path().string().size() + 1));
    }
    std::sort(listed.begin(), listed.end(), [](const std::string& x, const std::string& y) {
      return x.substr(2) < y.substr(2);
    });
    EXPECT_EQ(listed, c.listed) << r.out;
  }

  // --no-self-scan: copies that lie only below the flagged folder are not compared.
  dir.write("self/x1", "twin");
  dir.write("self/x2", "twin");
  EXPECT_EQ(Cli({"scan", P("self")}).out.rfind("1 duplicate group,", 0), 0u);
  EXPECT_EQ(Cli({"scan", "--no-self-scan", P("self"), P("self")}).out.rfind("0 duplicate groups,", 0), 0u);

  // Sizes: binary units, exact with --bytes.
  CliResult human = Cli({"scan", "--list", P("a"), P("b")});
  EXPECT_NE(human.out.find("Group 1: 2 files, 68.4 KiB each\n"), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("\n2 duplicate groups, 6 files, 68.4 KiB in duplicates, "), std::string::npos);
  CliResult exact = Cli({"scan", "--list", "--bytes", P("a"), P("b")});
  EXPECT_NE(exact.out.find("Group 1: 2 files, 70000 bytes each\n"), std::string::npos) << exact.out;
  EXPECT_NE(exact.out.find("\n2 duplicate groups, 6 files, 70036 bytes in duplicates, "), std::string::npos);

  // Bad values say what is wrong.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"--min-size", "12 parsecs"}, "--min-size: '12 parsecs' is not a size"},
      {{"--older-than", "yesterday"}, "--older-than: 'yesterday' is not a date"},
      {{"--include-only", "--min-size", "1K"}, "--min-size and --max-size leave files out"},
      {{"--format", "yaml"}, "--format: unknown format 'yaml'"},
      {{"--dry-run"}, "--dry-run needs --perform"},
      {{"-0", "--autocheck", "older", "--perform", "trash", "--yes"}, "--perform writes its messages"},
      {{"--export", "-", "--list"}, "--export -: standard output takes the CSV alone"},
  };
  for (const auto& [options, error] : bad) {
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(P("a"));
    CliResult r = Cli(args);
    EXPECT_EQ(r.status, 2) << error;
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
  }
  CliResult keep = Cli({"scan", "--keep", P("nope"), P("a")});
  EXPECT_EQ(keep.status, 1);
  EXPECT_NE(keep.err.find("--keep: cannot scan '" + P("nope") + "'"), std::string::npos) << keep.err;
}

// A rehearsal prints every action and every skip with its reason and leaves the tree, the
// target and the project file as they were.
TEST_F(CliRun, DryRunTouchesNothing) {
  const std::string before = TreeDigest(dir.path());
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--perform", "delete"}, "Would delete:  " + P("a/sub/two.txt") + "  (kept: "},
      {{"--perform", "trash"}, "Would move to the trash:  " + P("a/big1.bin")},
      {{"--perform", "link"}, "Would replace by a symbolic link:  " + P("a/big1.bin") + "  ->  " + P("b/big2.bin")},
      {{"--perform", "move", "--target", P("a/../../moved-" + dir.path().filename().string())},
       "Would create the target folder "},
      {{"--perform", "copy", "--target", "/tmp/veltrosa-dry-run-target/x"}, "Would copy:  " + P("a/big1.bin")},
      {{"--perform", "delete", "--delete-empty-folders"}, "Would delete:  " + P("a/big1.bin")},
  };
  for (const auto& [options, expected] : runs) {
    SCOPED_TRACE(options[1]);
    std::vector<std::string> args = {"scan", "--autocheck", "longer-path", "--dry-run"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(P("a"));
    args.push_back(P("b"));
    CliResult r = Cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Dry run: 3 of 3 checked files would be "), std::string::npos) << r.out;
    EXPECT_EQ(TreeDigest(dir.path()), before);
  }
  EXPECT_FALSE(fs::exists("/tmp/veltrosa-dry-run-target"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / ("moved-" + dir.path().filename().string())));

  // perform on a project: a file changed since the scan is named with the reason; the
  // project file stays byte for byte.
  ASSERT_EQ(Cli({"scan", "--autocheck", "longer-path", "--export", P("p.vltr"), P("a"), P("b")}).status, 0);
  dir.write("a/big1.bin", std::string(70000, 'z'));
  const std::string project = testkit::ReadFileBytes(P("p.vltr"));
  const std::string tree = TreeDigest(dir.path());
  CliResult r = Cli({"perform", P("p.vltr"), "delete", "--dry-run"});
  EXPECT_EQ(r.status, 1) << r.err;  // the real run would leave a file alone too
  EXPECT_NE(r.out.find("Skipped, changed since the scan (size or last-write time differs):  " + P("a/big1.bin")),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Would delete:  " + P("a/sub/two.txt")), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 of 3 checked files would be skipped"), std::string::npos) << r.err;
  EXPECT_EQ(testkit::ReadFileBytes(P("p.vltr")), project);
  EXPECT_EQ(TreeDigest(dir.path()), tree);
}

// The completion offers names with blanks and non-ASCII letters as one word each.
TEST_F(CliRun, BashCompletionKeepsNamesWhole) {
  const std::string script = std::string(VELTROSA_SOURCE_DIR) + "/src/cli/veltrosa-cli.bash-completion";
  dir.write("comp/my folder/x", "");
  dir.write("comp/ünï dir/x", "");
  dir.write("comp/my file.vltr", "");
  const std::string call =
      "cd " + P("comp") + " && source '" + script + "' && "
      "COMP_WORDS=(veltrosa-cli scan my); COMP_CWORD=2; _veltrosa_cli; printf '[%s]' \"${COMPREPLY[@]}\"; "
      "COMP_WORDS=(veltrosa-cli scan --keep ü); COMP_CWORD=3; _veltrosa_cli; printf '[%s]' \"${COMPREPLY[@]}\"; "
      "COMP_WORDS=(veltrosa-cli perform my); COMP_CWORD=2; _veltrosa_cli; printf '[%s]' \"${COMPREPLY[@]}\"";
  EXPECT_EQ(ShellReads("\"$(" + call + ")\""), "[my folder][ünï dir][my file.vltr][my folder]");
}

// A run with --progress names the files on stderr as it goes and ends with what it freed;
// hard-linked data that a kept name still holds counts for nothing.
TEST_F(CliRun, PerformShowsProgressAndWhatItFreed) {
  fs::create_hard_link(P("a/big1.bin"), P("b/hard.bin"));
  CliResult r = Cli({"scan", "--autocheck", "longer-path", "--perform", "delete", "--yes", "--progress",
                     "--bytes", P("a"), P("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Deleting 1 of 4 files ("), std::string::npos) << r.err;
  // Checked: a/one.txt, a/sub/two.txt (12 bytes each) and a/big1.bin with its hard link
  // b/hard.bin: one 70000-byte block of data, counted once.
  EXPECT_NE(r.out.find("4 of 4 checked files deleted.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nFreed 70024 bytes.\n"), std::string::npos) << r.out;
}

namespace {

int Shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A filesystem of its own mounted at a folder (tmpfs, or a btrfs image on a loop device);
// unmounted at the end. Mounted() is false where the machine allows no mounting.
struct ScopedMount {
  ScopedMount(const fs::path& where, const std::string& how) : at(where) {
    fs::create_directories(at);
    mounted = Shell(how + " '" + at.string() + "' 2>/dev/null") == 0;
  }
  ~ScopedMount() {
    if (mounted) Shell("umount '" + at.string() + "' 2>/dev/null");
  }
  fs::path at;
  bool mounted = false;
};

std::uint64_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// Hard links: the duplicate becomes another name of the kept file; a kept copy on another
// filesystem is out of reach and the duplicate stays as it was.
TEST_F(CliRun, HardLinkActionOnOneFilesystemOnly) {
  CliResult dry = Cli({"scan", "--autocheck", "longer-path", "--perform", "hardlink", "--dry-run", P("a"), P("b")});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("Would replace by a hard link:  " + P("a/big1.bin") + "  ->  " + P("b/big2.bin")),
            std::string::npos) << dry.out;
  EXPECT_NE(Inode(P("a/big1.bin")), Inode(P("b/big2.bin")));

  CliResult r = Cli({"scan", "--autocheck", "longer-path", "--perform", "hardlink", "--yes", P("a"), P("b")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("3 of 3 checked files replaced by hard links.\n"), std::string::npos) << r.out;
  EXPECT_EQ(Inode(P("a/big1.bin")), Inode(P("b/big2.bin")));
  EXPECT_EQ(Inode(P("a/one.txt")), Inode(P("b/three, with comma.txt")));
  EXPECT_EQ(testkit::ReadFileBytes(P("a/big1.bin")), std::string(70000, 'x'));
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".vltr-link"), std::string::npos) << e.path();

  ScopedMount other(dir.path() / "other", "mount -t tmpfs none");
  if (!other.mounted) GTEST_SKIP() << "no second filesystem can be mounted here";
  dir.write("other/twin.bin", std::string(70000, 'y'));
  CliResult cross = Cli({"scan", "--autocheck", "longer-path", "--perform", "hardlink", "--yes",
                         P("b"), P("other")});
  EXPECT_EQ(cross.status, 1) << cross.out;
  EXPECT_NE(cross.out.find(" lies on another filesystem, which a hard link or shared blocks cannot reach:  "),
            std::string::npos) << cross.out;
  EXPECT_EQ(testkit::ReadFileBytes(P("b/other.bin")), std::string(70000, 'y'));
  EXPECT_EQ(testkit::ReadFileBytes(P("other/twin.bin")), std::string(70000, 'y'));
}

// Reflinks: refused with the reason where the filesystem cannot share blocks; on btrfs the
// duplicate becomes a file of its own (its inode, mode and times) sharing the kept blocks.
TEST_F(CliRun, ReflinkActionSharesBlocksOrSaysWhyNot) {
  CliResult plain = Cli({"scan", "--autocheck", "longer-path", "--perform", "reflink", "--yes", P("a"), P("b")});
  if (plain.status == 1) {
    EXPECT_NE(plain.out.find("Skipped, this filesystem cannot share blocks between files"), std::string::npos)
        << plain.out;
    EXPECT_EQ(testkit::ReadFileBytes(P("a/big1.bin")), std::string(70000, 'x'));
    EXPECT_NE(Inode(P("a/big1.bin")), Inode(P("b/big2.bin")));
  } else {
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;  // the test folder's filesystem shares blocks
  }

  const fs::path image = dir.path() / "btrfs.img";
  if (Shell("command -v mkfs.btrfs >/dev/null") != 0) GTEST_SKIP() << "mkfs.btrfs is not installed";
  Shell("truncate -s 128M '" + image.string() + "' && mkfs.btrfs -q '" + image.string() + "' >/dev/null 2>&1");
  ScopedMount btrfs(dir.path() / "btrfs", "mount -o loop '" + image.string() + "'");
  if (!btrfs.mounted) GTEST_SKIP() << "no loop device can be mounted here";
  dir.write("btrfs/keep/k.bin", std::string(300000, 'k'));
  dir.write("btrfs/dups/d.bin", std::string(300000, 'k'));
  ::chmod(P("btrfs/dups/d.bin").c_str(), 0640);
  const auto old = fs::last_write_time(P("btrfs/dups/d.bin")) - std::chrono::hours(1);
  fs::last_write_time(P("btrfs/dups/d.bin"), old);
  CliResult r = Cli({"scan", "--autocheck", "longer-path", "--perform", "reflink", "--yes", P("btrfs")});
  if (r.status == 1 && testkit::BuiltProgramCommand(CliPath()).size() > 1)
    GTEST_SKIP() << "the emulator running the program does not pass FICLONE on";
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("1 of 1 checked file replaced by copies sharing the kept files' blocks.\n"),
            std::string::npos) << r.out;
  EXPECT_NE(Inode(P("btrfs/keep/k.bin")), Inode(P("btrfs/dups/d.bin")));
  EXPECT_EQ(testkit::ReadFileBytes(P("btrfs/dups/d.bin")), std::string(300000, 'k'));
  EXPECT_EQ(fs::status(P("btrfs/dups/d.bin")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(fs::last_write_time(P("btrfs/dups/d.bin")), old);
  // Independent files: writing one leaves the other alone.
  dir.write("btrfs/dups/d.bin", "changed");
  EXPECT_EQ(testkit::ReadFileBytes(P("btrfs/keep/k.bin")), std::string(300000, 'k'));
}
