// The fingerprint cache from the command line: --cache FILE and --no-cache, the same listing
// with and without it, one warning for a cache that cannot be used, two runs at once.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cache/FingerprintCache.h"
#include "cli/CliOptions.h"
#include "testkit/TempHome.h"

// posix_spawn takes the environment as an argument, and the children get the test's own
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using veltrosa::cli::ParseCommandLine;

// One started run: its process id (-1 if it could not start) and the files that receive its stdout
// and stderr.
struct TRun {
  pid_t pid = -1;
  fs::path out, err;
};

struct TRunResult {
  int status = -1;
  std::string out, err;
};

// Starts veltrosa-cli with stdout and stderr going to files of `logs`.
TRun Start(const std::vector<std::string>& args, const testkit::TempDir& logs, const std::string& tag) {
  // The program is looked for under VELTROSA_BUILD_DIR, or under the working directory when that
  // variable is unset.
  const char* dir = std::getenv("VELTROSA_BUILD_DIR");
  std::vector<std::string> all =
      testkit::BuiltProgramCommand(std::string(dir ? dir : ".") + "/src/cli/veltrosa-cli");
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of all, which must outlive the spawn. The list ends with a null
  // pointer, as exec-style calls require.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  TRun run{-1, logs.path() / (tag + ".out"), logs.path() / (tag + ".err")};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's descriptors 1 and 2 open on the log files. O_TRUNC makes a reused tag start from
  // an empty file.
  posix_spawn_file_actions_addopen(&fa, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn does not search PATH, so argv[0] must be a path. On failure pid becomes -1, and
  // the EXPECT below reports it.
  if (posix_spawn(&run.pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) run.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  EXPECT_GT(run.pid, 0);
  return run;
}

// The listing without its summary line (which ends with the time taken).
std::string WithoutSummary(const std::string& out) {
  // The search starts at the second-last character, so the final newline is skipped. For
  // "a\nb\nsum 0.3s\n" it finds the newline after b and keeps "a\nb\n". Empty output, or output of
  // a single line, gives an empty string.
  const std::size_t last = out.rfind('\n', out.empty() ? 0 : out.size() - 2);
  return last == std::string::npos ? std::string() : out.substr(0, last + 1);
}

TRunResult Wait(const TRun& run) {
  TRunResult r;
  int raw = 0;
  if (run.pid > 0) waitpid(run.pid, &raw, 0);
  // A child killed by a signal reports 128 plus the signal number, so it never looks like a clean
  // exit.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = WithoutSummary(testkit::ReadFileBytes(run.out));
  r.err = testkit::ReadFileBytes(run.err);
  return r;
}

std::size_t Count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  // Searching again from at + 1 also counts overlapping matches.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

class CliCache : public ::testing::Test {
protected:
  void SetUp() override {
    // Sizes of 40000 + i give each pair a/i and b/i a size no other pair has.
    for (int i = 0; i < 40; ++i) {
      const std::string bytes(40000 + i, static_cast<char>('a' + i % 26));
      tree.write("a/" + std::to_string(i) + ".bin", bytes);
      tree.write("b/" + std::to_string(i) + ".bin", bytes);
    }
    // Both late files are 40001 bytes, the size of a/1.bin and b/1.bin, but hold other bytes. That
    // size group can therefore only be sorted out by comparing contents.
    tree.write("c/late.bin", std::string(40000, 'a') + "!");
    tree.write("c/late2.bin", std::string(40000, 'a') + "?");
  }
  TRunResult Cli(const std::vector<std::string>& args, const std::string& tag = "run") {
    return Wait(Start(args, logs, tag));
  }
  std::vector<std::string> Scan(std::vector<std::string> extra) {
    std::vector<std::string> args = {"scan", "--list", tree.path().string()};
    // Extra options go right after the command word, before --list and the folder.
    args.insert(args.begin() + 1, extra.begin(), extra.end());
    return args;
  }
  // The scanned files, the captured output and the cache files sit in separate directories, so
  // neither logs nor caches become part of the scan.
  testkit::TempDir tree, logs, place;
};

TEST(CliCacheOptions, NoCacheAndCacheFileAreParsedAndDocumented) {
  const auto plain = ParseCommandLine({"scan", "/tmp"});
  ASSERT_TRUE(plain.Ok());
  EXPECT_TRUE(plain.Options.UseCache);
  EXPECT_EQ(plain.Options.CacheFile, "");
  const auto off = ParseCommandLine({"scan", "--no-cache", "/tmp"});
  ASSERT_TRUE(off.Ok());
  EXPECT_FALSE(off.Options.UseCache);
  const auto file = ParseCommandLine({"scan", "--cache", "/x/f.sqlite", "/tmp"});
  ASSERT_TRUE(file.Ok());
  EXPECT_EQ(file.Options.CacheFile, "/x/f.sqlite");
  // An empty --cache value and a --cache with nothing after it are both refused.
  EXPECT_FALSE(ParseCommandLine({"scan", "--cache", "", "/tmp"}).Ok());
  EXPECT_FALSE(ParseCommandLine({"scan", "/tmp", "--cache"}).Ok());
}

TEST_F(CliCache, HelpNamesTheOptions) {
  const TRunResult help = Cli({"scan", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--cache FILE"), std::string::npos);
  EXPECT_NE(help.out.find("--no-cache"), std::string::npos);
}

TEST_F(CliCache, SameListingWithAndWithoutTheCache) {
  const std::string file = (place.path() / "sub" / "fp.sqlite").string();
  // --no-cache wins even when --cache is also given.
  const TRunResult bare = Cli(Scan({"--no-cache", "--cache", file}));
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_FALSE(fs::exists(file));  // --no-cache neither reads nor writes it
  const TRunResult first = Cli(Scan({"--cache", file}));
  const TRunResult second = Cli(Scan({"--cache", file}));
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(first.out, bare.out);
  EXPECT_EQ(second.out, bare.out);
  // The cache file and a second run without a warning are only required when cache support is
  // available. The listings must match either way.
  if (TFingerprintCache::Available()) {
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(second.err.find("fingerprint cache"), std::string::npos) << second.err;
  }
  // Without --cache the default place is used (in the test's home).
  const TRunResult defaulted = Cli(Scan({}));
  EXPECT_EQ(defaulted.out, bare.out);
  if (TFingerprintCache::Available()) {
    EXPECT_TRUE(fs::exists(TFingerprintCache::DefaultPath()));
  }
}

TEST_F(CliCache, UnusableCacheIsOneWarningAndTheSameListing) {
  const fs::path garbage = place.write("garbage.sqlite", std::string(10000, '\x01'));
  const TRunResult bare = Cli(Scan({"--no-cache"}));
  // The bytes cannot be used as a cache, yet the scan must finish with the same listing and
  // exactly one warning that names the file.
  const TRunResult r = Cli(Scan({"--cache", garbage.string()}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, bare.out);
  EXPECT_EQ(Count(r.err, "fingerprint cache"), 1u) << r.err;
  EXPECT_NE(r.err.find(garbage.string()), std::string::npos) << r.err;
}

TEST_F(CliCache, TwoRunsAtOnceBothFinishRight) {
  const std::string file = (place.path() / "shared.sqlite").string();
  const TRunResult bare = Cli(Scan({"--no-cache"}));
  // In the first round the cache file does not exist yet. The second round starts from the file
  // the first round left, and both runs share it each time.
  for (int round = 0; round < 2; ++round) {
    const TRun one = Start(Scan({"--cache", file}), logs, "one");
    const TRun two = Start(Scan({"--cache", file}), logs, "two");
    const TRunResult a = Wait(one), b = Wait(two);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(a.out, bare.out);
    EXPECT_EQ(b.out, bare.out);
  }
}

}  // namespace
