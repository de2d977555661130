// veltrosa-cli as a user runs it: the real program on real files in a temporary folder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_EQ(r.out.rfind("2 duplicate groups, 5 files, 70024 bytes in duplicates, ", 0), 0u) << r.out;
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
            "(use size-name, binary, similar-content, similar-name, size)");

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
