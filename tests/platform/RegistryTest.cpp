/*
 * Tests TRegistryStore, a store of typed values under backslash keys, kept in a text file with
 * [HKEY_CURRENT_USER\...] sections, and the settings helpers built on it. Each test points a store
 * at a file under a temporary folder and writes with WriteValue, alone or between BeginBatch and
 * EndBatch. It then reads back through a fresh store on the same file, or inspects the file's
 * bytes. The tests cover every value type, ASCII case folding, damaged and random input,
 * unwritable folders, merging with other stores and processes, a writer killed mid-save, and
 * symlinked store files.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/PathCodec.h"
#include "platform/Registry.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kKey[] = u"Software\\Test\\Section";

// The cfg folder does not exist beforehand. Tests that skip WriteText rely on the store to create
// it on the first save.
std::string StoreFile(const testkit::TempDir& tmp) { return (tmp.path() / "cfg" / "user.reg").string(); }

// Creates the parent folders first, so a test can lay down a hand-made file before any store opens
// it.
void WriteText(const std::string& file, const std::string& text) {
  fs::create_directories(fs::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Each call opens a new store, so the value comes from the file on disk and not from the writer's
// memory. A missing value fails the test and returns a default TRegValue.
TRegValue Read(const std::string& file, std::u16string_view name, std::u16string_view key = kKey) {
  TRegistryStore store(file);
  TRegValue v;
  EXPECT_TRUE(store.ReadValue(key, name, v)) << EncodePath(name);
  return v;
}

}  // namespace

TEST(Registry, EveryTypeSurvivesTheFile) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  const std::uint8_t bin[] = {0, 1, 0xFE, 0xFF};
  const std::uint8_t qword[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // No qword maker is used, so the eight bytes are built as binary and then retyped.
  TRegValue qv = MakeBinaryValue(qword, 8);
  qv.Type = kRegQword;
  // The names and texts cover quotes, backslashes, characters outside the BMP, an escaped byte
  // (U+DCE9), a lone surrogate, an empty string, a multi-line text, and the empty name that stands
  // for the key's default value.
  const std::pair<std::u16string, TRegValue> values[] = {
      {u"Dword", MakeDwordValue(0xDEADBEEF)},
      {u"Text", MakeStringValue(u"plain \"quoted\" back\\slash \u00E9\u20AC\U0001F600")},
      {u"Empty", MakeStringValue(u"")},
      {u"Lines", MakeStringValue(u"two\nlines\ttab")},
      {u"Escaped name bytes", MakeStringValue(u"caf\xDCE9")},
      {u"Lone", MakeStringValue(u"x\xD800y")},
      {u"Expand", MakeStringValue(u"%HOME%/x", kRegExpandSz)},
      {u"Binary", MakeBinaryValue(bin, sizeof bin)},
      {u"NoBytes", MakeBinaryValue(nullptr, 0)},
      {u"Qword", qv},
      {u"", MakeStringValue(u"default value")},
      {u"name with \"quotes\" and \\", MakeDwordValue(7)},
  };
  {
    TRegistryStore store(file);
    // Inside the batch the writes collect in memory, and EndBatch saves them. The store is
    // destroyed before the reads, so every later check sees only the file.
    store.BeginBatch();
    for (const auto& [name, value] : values) EXPECT_TRUE(store.WriteValue(kKey, name, value).ok());
    EXPECT_TRUE(store.EndBatch().ok());
  }
  for (const auto& [name, value] : values) EXPECT_EQ(Read(file, name), value) << EncodePath(name);

  const std::string text = testkit::ReadFileBytes(file);
  // The section header carries the hive name even though kKey has none.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Test\\Section]\n"), std::string::npos);
  EXPECT_NE(text.find("\"Dword\"=dword:deadbeef\n"), std::string::npos);
  EXPECT_NE(text.find("\"Binary\"=hex:00,01,fe,ff\n"), std::string::npos);
  // A text holding a newline or tab cannot sit inside a quoted line, so it is written as hex(1)
  // bytes.
  EXPECT_NE(text.find("\"Lines\"=hex(1):"), std::string::npos);
  // The empty name is written as @.
  EXPECT_NE(text.find("@=\"default value\"\n"), std::string::npos);
  // The file is readable and writable by its owner only (0600).
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Registry, KeysAndNamesIgnoreAsciiCase) {
  testkit::TempDir tmp;
  TRegistryStore store(StoreFile(tmp));
  // Leading, trailing and doubled backslashes collapse, so this path names the same key as kKey.
  ASSERT_TRUE(store.WriteValue(u"\\Software\\\\Test\\Section\\", u"Recurse", MakeDwordValue(1)).ok());
  TRegValue v;
  EXPECT_TRUE(store.ReadValue(u"SOFTWARE\\test\\SECTION", u"recurse", v));
  EXPECT_TRUE(store.KeyExists(u"Software\\Test"));  // parents exist too
  ASSERT_TRUE(store.WriteValue(kKey, u"RECURSE", MakeDwordValue(0)).ok());
  // A write differing only in case replaces the value and keeps the spelling first written.
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::u16string>{u"Recurse"});  // replaced, not added
  EXPECT_EQ(store.WriteValue(u"", u"x", MakeDwordValue(1)).Code, EINVAL);
  // The file format is line-based, so an empty key or a name with a newline is refused with EINVAL
  // before anything is written.
  EXPECT_EQ(store.WriteValue(kKey, u"bad\nname", MakeDwordValue(1)).Code, EINVAL);
}

TEST(Registry, ClearDeleteAndDeleteKey) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  TRegistryStore store(file);
  EXPECT_TRUE(store.WriteValue(kKey, u"a", MakeDwordValue(1)).ok());
  EXPECT_TRUE(store.WriteValue(kKey, u"b", MakeDwordValue(2)).ok());
  EXPECT_TRUE(store.WriteValue(u"Software\\Test\\Section\\Sub", u"c", MakeDwordValue(3)).ok());
  // Value names match without regard to case, so "A" deletes "a".
  EXPECT_TRUE(store.DeleteValue(kKey, u"A").ok());
  EXPECT_EQ(store.ValueNames(kKey), std::vector<std::u16string>{u"b"});
  EXPECT_TRUE(store.ClearKey(kKey).ok());
  // Fresh stores prove each change reached the file. ClearKey drops the values but keeps the key.
  EXPECT_TRUE(TRegistryStore(file).KeyExists(kKey));
  EXPECT_TRUE(TRegistryStore(file).ValueNames(kKey).empty());
  EXPECT_TRUE(store.DeleteKey(kKey).ok());
  // DeleteKey removes the key with its subkeys, but the parent stays.
  EXPECT_FALSE(TRegistryStore(file).KeyExists(u"Software\\Test\\Section\\Sub"));
  EXPECT_TRUE(TRegistryStore(file).KeyExists(u"Software\\Test"));
}

TEST(Registry, DamagedFileLoadsEveryReadableLine) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  // A 3 MiB hex line checks that an oversized value is skipped rather than loaded.
  const std::string huge(3 * 1024 * 1024, 'f');
  WriteText(file,
            "Some header line\r\n"
            "\"orphan\"=dword:00000001\n"                // value before any key
            "[HKEY_CURRENT_USER\\Software\\Test\\Section]\r\n"
            "\"Good\"=dword:0000002a\r\n"
            "\"TooLong\"=dword:123456789\n"             // more than 32 bits
            "\"NotHex\"=dword:xyz\n"
            "\"Unclosed\"=\"abc\n"
            "\"NoEquals\" dword:1\n"
            "\"BadHex\"=hex:01,zz\n"
            "\"Huge\"=hex(4):" + huge + "\n"
            "garbage \x01\x02\xFF line\n"
            "[broken key\n"
            "\"AfterBrokenKey\"=dword:00000001\n"
            "[Software\\Test\\Section]\n"                 // the same key without the hive name
            "\"Long\"=hex:01,02,\\\n"
            "  03,04\n"
            "\"Text\"=\"ok\"\n"
            "\"Trunc\"=hex:0");                           // file cut off in the middle
  // Unreadable lines are skipped one by one. Among those dropped are the value before any section,
  // the dword over 32 bits, the bad hex, the unclosed quote, the line without '=', the huge value,
  // and the value under the broken header. The header without the hive name merges into the same
  // key.
  TRegistryStore store(file);
  EXPECT_TRUE(store.Damaged());
  const std::vector<std::u16string> expected = {u"Good", u"Long", u"Text", u"Trunc"};
  EXPECT_EQ(store.ValueNames(kKey), expected);
  EXPECT_EQ(Read(file, u"Good"), MakeDwordValue(42));
  const std::uint8_t four[] = {1, 2, 3, 4};
  // The backslash at the end of a line continues the hex list on the next one, giving bytes 1, 2,
  // 3 and 4.
  EXPECT_EQ(Read(file, u"Long"), MakeBinaryValue(four, 4));

  // The first rewrite keeps the damaged file aside and writes a clean one.
  const std::string before = testkit::ReadFileBytes(file);
  // The first save after loading a damaged file copies its original bytes to a .damaged file next
  // to it before writing a clean file.
  ASSERT_TRUE(store.WriteValue(kKey, u"New", MakeDwordValue(1)).ok());
  EXPECT_EQ(testkit::ReadFileBytes(file + ".damaged"), before);
  TRegistryStore again(file);
  EXPECT_FALSE(again.Damaged());
  // Four recovered values plus New make 5.
  EXPECT_EQ(again.ValueNames(kKey).size(), 5u);
}

TEST(Registry, RandomBytesNeverCrash) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  // A fixed-seed linear congruential generator keeps the junk the same on every run. Bit 16 picks
  // a format token or a raw byte, so the files mix near-valid syntax with arbitrary bytes.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 50; ++round) {
    std::string junk;
    const char* pieces[] = {"[", "]", "\"", "=", "hex(", "):", "dword:", ",", "\\", "\n", "@", "-", "a"};
    for (int i = 0; i < 400; ++i) {
      seed = seed * 1103515245 + 12345;
      if (seed & 0x10000) junk += pieces[(seed >> 8) % 13];
      else junk += static_cast<char>(seed >> 16);
    }
    WriteText(file, junk);
    TRegistryStore store(file);
    store.ValueNames(kKey);
    // Whatever the junk, loading must not crash, and a write must still succeed and read back from
    // the file.
    EXPECT_TRUE(store.WriteValue(kKey, u"x", MakeDwordValue(1)).ok());
    EXPECT_EQ(Read(file, u"x"), MakeDwordValue(1));
  }
}

TEST(Registry, UnwritableFolderReportsAndKeepsDefaults) {
  testkit::TempDir tmp;
  // A config "folder" that is a file fails for every user; a read-only one for all but root.
  const auto blocker = tmp.write("blocker", "x");
  // A path under a regular file fails with ENOTDIR for every user. A read-only folder gives
  // EACCES, but root passes permission checks, so that case runs only for other users.
  std::vector<std::pair<std::string, int>> cases = {
      {(blocker / "veltrosa" / "user.reg").string(), ENOTDIR}};
  if (geteuid() != 0) {
    fs::create_directories(tmp.path() / "ro");
    fs::permissions(tmp.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({(tmp.path() / "ro" / "veltrosa" / "user.reg").string(), EACCES});
  }
  for (const auto& [file, code] : cases) {
    TRegistryStore store(file);
    TRegValue v;
    // A missing or unreachable file reads as empty and is not reported as damaged.
    EXPECT_FALSE(store.ReadValue(kKey, u"x", v));
    EXPECT_FALSE(store.Damaged());
    const TResult r = store.WriteValue(kKey, u"x", MakeDwordValue(1));
    EXPECT_EQ(r.Code, code);
    // The error message names the store file, so a user can see which path failed.
    EXPECT_NE(r.Message.find(DecodePath(file)), std::u16string::npos);
    EXPECT_FALSE(store.ReadValue(kKey, u"x", v));  // the failed change is not kept in memory
  }
}

TEST(Registry, ChangesOfAnotherStoreAreMerged) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  TRegistryStore a(file), b(file);
  ASSERT_TRUE(a.WriteValue(kKey, u"Shared", MakeDwordValue(1)).ok());
  TRegValue v;
  // This read makes b load the file, so b's later write starts from a view without a's batch.
  ASSERT_TRUE(b.ReadValue(kKey, u"Shared", v));  // b has read the file
  a.BeginBatch();
  EXPECT_TRUE(a.WriteValue(kKey, u"FromA", MakeDwordValue(10)).ok());
  EXPECT_TRUE(a.WriteValue(kKey, u"Shared", MakeDwordValue(2)).ok());
  // b saves FromB to the file while a still holds FromA and the new Shared only in memory.
  ASSERT_TRUE(b.WriteValue(kKey, u"FromB", MakeDwordValue(20)).ok());  // while a's batch is open
  // EndBatch must merge b's saved FromB rather than overwrite the file with a's older view. Shared
  // ends as 2 because a wrote it last.
  ASSERT_TRUE(a.EndBatch().ok());
  EXPECT_EQ(Read(file, u"FromA"), MakeDwordValue(10));
  EXPECT_EQ(Read(file, u"FromB"), MakeDwordValue(20));
  EXPECT_EQ(Read(file, u"Shared"), MakeDwordValue(2));
  // b reloads the file when it changed, so a's value appears without reopening.
  ASSERT_TRUE(b.ReadValue(kKey, u"FromA", v));  // b sees a's write on its next read
}

TEST(Registry, TwoProcessesWritingAtOnceBothSurvive) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  constexpr int kWrites = 30;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Two children each write 30 distinct names, each save separately. If any save lost the other
    // process's values, the final count would fall below 60.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      TRegistryStore store(file);
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::u16string name = (c == 0 ? u"first" : u"second") + DecodePath(std::to_string(i));
        failures += !store.WriteValue(kKey, name, MakeDwordValue(static_cast<std::uint32_t>(i))).ok();
      }
      // _exit ends the child without running the test framework's or the C runtime's exit
      // handlers. The exit code reports whether any write failed.
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TRegistryStore store(file);
  EXPECT_EQ(store.ValueNames(kKey).size(), 2u * kWrites);
  EXPECT_FALSE(store.Damaged());
}

TEST(Registry, CrashWhileSavingLeavesThePreviousFile) {
  testkit::TempDir tmp;
  const std::string file = StoreFile(tmp);
  {
    TRegistryStore store(file);
    ASSERT_TRUE(store.WriteValue(kKey, u"Kept", MakeStringValue(std::u16string(2000, u'k'))).ok());
  }
  const std::string before = testkit::ReadFileBytes(file);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The system kills the writer (SIGXFSZ) part-way through its temporary file.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit small{1024, 1024};
    // A 1024-byte file size limit makes the kernel send SIGXFSZ while the child writes the
    // 4000-character value. That signal's default action ends the process.
    setrlimit(RLIMIT_FSIZE, &small);
    TRegistryStore store(file);
    static_cast<void>(store.WriteValue(kKey, u"Lost", MakeStringValue(std::u16string(4000, u'x'))));  // killed on the way
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  // The store file keeps its earlier bytes, so a save writes somewhere else first and replaces the
  // store file only once complete.
  EXPECT_EQ(testkit::ReadFileBytes(file), before);

  // The next save works and clears the dead writer's temporary file.
  TRegistryStore store(file);
  ASSERT_TRUE(store.WriteValue(kKey, u"After", MakeDwordValue(1)).ok());
  int temps = 0;
  // Any name containing ".tmp" counts as a leftover temporary file. The next successful save must
  // have removed the dead writer's.
  for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
    temps += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(temps, 0);
  TRegValue v;
  EXPECT_TRUE(store.ReadValue(kKey, u"Kept", v));
  EXPECT_FALSE(store.ReadValue(kKey, u"Lost", v));
}

TEST(Registry, AccessFunctionsApplyTheReadRules) {
  testkit::TempDir tmp;
  TRegistryStore::SetCurrentUserFile(StoreFile(tmp));
  TRegistryStore& store = TRegistryStore::CurrentUser();
  const std::u16string key = RegistryRoot + u"\\S";
  // Seven bytes is one short of a double, so that value must not read as a float.
  const std::uint8_t seven[7] = {};
  // 3.25 is exact in binary, so the exact comparison below is sound.
  const double pi = 3.25;
  EXPECT_TRUE(store.WriteValue(key, u"DwordFive", MakeDwordValue(5)).ok());
  EXPECT_TRUE(store.WriteValue(key, u"DwordNeg", MakeDwordValue(0xFFFFFFFF)).ok());
  EXPECT_TRUE(store.WriteValue(key, u"Bin7", MakeBinaryValue(seven, 7)).ok());
  EXPECT_TRUE(store.WriteValue(key, u"Double", MakeBinaryValue(&pi, 8)).ok());
  EXPECT_TRUE(store.WriteValue(key, u"Expand", MakeStringValue(u"%X%", kRegExpandSz)).ok());
  EXPECT_TRUE(store.WriteValue(key, u"Text", MakeStringValue(u"abc")).ok());
  TRegValue shortDword = MakeDwordValue(1);
  // Dropping a byte leaves a three-byte dword, which the int reader must reject.
  shortDword.Data.pop_back();
  static_cast<void>(store.WriteValue(key, u"ShortDword", shortDword));  // malformed: only the read counts
  TRegValue nulInside = MakeStringValue(u"ab");
  // Two zero bytes go in after the first character. The read of "ab" below yields "a", so the
  // string ends at the first NUL.
  nulInside.Data.insert(nulInside.Data.begin() + 2, {0, 0});
  static_cast<void>(store.WriteValue(key, u"NulInside", nulInside));  // malformed: only the read counts

  // A non-zero dword reads as true.
  EXPECT_TRUE(ReadBoolSetting(u"S", u"DwordFive", false));
  // 0xFFFFFFFF is read as a signed 32-bit value, giving -1.
  EXPECT_EQ(ReadIntSetting(u"S", u"DwordNeg", 0), -1);
  // A malformed dword or a value of another type gives the default.
  EXPECT_EQ(ReadIntSetting(u"S", u"ShortDword", 9), 9);
  EXPECT_EQ(ReadIntSetting(u"S", u"Text", 9), 9);
  EXPECT_EQ(ReadFloatSetting(u"S", u"DwordFive", 95), 95);
  EXPECT_EQ(ReadFloatSetting(u"S", u"Bin7", 95), 95);
  // A float needs an eight-byte binary value; a dword or seven bytes falls back to 95.
  EXPECT_EQ(ReadFloatSetting(u"S", u"Double", 95), 3.25);
  EXPECT_EQ(ReadDateTimeSetting(u"S", u"Double", 1), 3.25);
  // An expandable string is returned as stored, with no variables substituted.
  EXPECT_EQ(ReadStringSetting(u"S", u"Expand", u"d"), u"%X%");
  EXPECT_EQ(ReadStringSetting(u"S", u"DwordFive", u"d"), u"d");
  EXPECT_EQ(ReadStringSetting(u"S", u"NulInside", u"d"), u"a");
  EXPECT_EQ(ReadStringSetting(u"Missing", u"Text", u"d"), u"d");

  {
    // Writes through the helpers collect in the batch until Commit. Each helper returns 0 on
    // success.
    TSettingsBatch batch;
    EXPECT_EQ(WriteIntSetting(u"S", u"Int", -7), 0);
    EXPECT_EQ(WriteFloatSetting(u"S", u"Float", 0.5), 0);
    EXPECT_EQ(WriteStringSetting(u"S", u"Str", u"x"), 0);
    EXPECT_EQ(WriteBoolSetting(u"S", u"Bool", true), 0);
    // The uncommitted value is already visible through the helpers, which read the same in-memory
    // store.
    EXPECT_EQ(ReadIntSetting(u"S", u"Int", 0), -7);  // visible before the batch is written
    EXPECT_TRUE(batch.Commit().ok());
  }
  TRegistryStore fresh(StoreFile(tmp));
  TRegValue v;
  ASSERT_TRUE(fresh.ReadValue(key, u"Int", v));
  // -7 is stored as a dword holding its 32-bit two's complement.
  EXPECT_EQ(v, MakeDwordValue(static_cast<std::uint32_t>(-7)));
  EXPECT_EQ(ClearSettingsSection(u"S"), 0);
  EXPECT_TRUE(SettingNames(u"S").empty());
  // Points CurrentUser back at the default file so later tests do not use this temporary one.
  TRegistryStore::SetCurrentUserFile(TRegistryStore::DefaultFile());
}

TEST(Registry, SymlinkedStoreFileStaysALink) {
  testkit::TempDir tmp;
  const auto target = tmp.write("dotfiles/user.reg", "");
  const std::string link = StoreFile(tmp);
  fs::create_directories(fs::path(link).parent_path());
  // The store file is a symlink into a dotfiles folder.
  fs::create_symlink(target, link);
  TRegistryStore store(link);
  ASSERT_TRUE(store.WriteValue(kKey, u"x", MakeDwordValue(3)).ok());
  // Saving writes through the link to its target and leaves the link in place.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(target.string(), u"x"), MakeDwordValue(3));
  // The store keeps following the link on later saves and reads.
  ASSERT_TRUE(store.WriteValue(kKey, u"y", MakeDwordValue(4)).ok());  // the view follows too
  TRegValue v;
  EXPECT_TRUE(store.ReadValue(kKey, u"x", v));
}

TEST(Registry, StoreLinksToNonFilesAreRefused) {
  testkit::TempDir tmp;
  const std::string link = StoreFile(tmp);
  fs::create_directories(fs::path(link).parent_path());
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  fs::create_symlink(tmp.path() / "fifo", link);
  {
    TRegistryStore store(link);
    const TResult r = store.WriteValue(kKey, u"x", MakeDwordValue(3));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(EncodePath(r.Message).find("is not a regular file"), std::string::npos) << EncodePath(r.Message);
    // The refusal leaves both the FIFO and the link as they were.
    EXPECT_TRUE(fs::is_fifo(tmp.path() / "fifo"));
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST(Registry, StoreLinksOfOtherUsersAreRefused) {
  // Only root can hand a link to another owner with lchown, so the test is skipped for other
  // users.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  testkit::TempDir tmp;
  const std::string link = StoreFile(tmp);
  fs::create_directories(fs::path(link).parent_path());
  const auto victim = tmp.write("system.conf", "precious");
  fs::create_symlink(victim, link);
  // The link now belongs to uid 4321, so it is not the current user's.
  ASSERT_EQ(::lchown(link.c_str(), 4321, 4321), 0);
  TRegistryStore store(link);
  const TResult r = store.WriteValue(kKey, u"x", MakeDwordValue(3));
  EXPECT_FALSE(r.ok());
  EXPECT_NE(EncodePath(r.Message).find("The symbolic link " + link + " belongs to another user"),
            std::string::npos)
      << EncodePath(r.Message);
  // The refused write leaves the link's target untouched.
  EXPECT_EQ(testkit::ReadFileBytes(victim), "precious");
}
