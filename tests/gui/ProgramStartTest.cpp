// The program's start: without a display a one-line reason and status 1 (--help and --version
// answer without one); folders and a project from the command line; a later start handing its
// paths to the open window through the real program.
#include "app/forms/FolderPanel.h"
#include "app/forms/MainUnit.h"
#include "MainFormKit.h"
#include "settings/SettingsUnit.h"
#include "app/start/InstanceChannel.h"
#include "app/start/StartRequest.h"
#include "app/start/StartWindow.h"
#include "engine/DFinder.h"
#include "platform/PathCodec.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"
#include "testkit/ResultText.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  QString out, err;
};

ProgramRun RunProgram(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  process.setProcessEnvironment(env);
  process.start(qEnvironmentVariable("VELTROSA_BUILD_DIR") + "/src/veltrosa", args);
  ProgramRun run;
  if (!process.waitForFinished(20000)) return run;
  run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(ProgramStartTest, WithoutDisplay) {
  if (qEnvironmentVariableIsEmpty("VELTROSA_BUILD_DIR")) GTEST_SKIP() << "run through ctest";
  const ProgramRun plain = RunProgram({});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.count('\n'), 1) << plain.err.toStdString();
  EXPECT_TRUE(plain.err.startsWith("veltrosa: cannot open the window: no display"));

  const ProgramRun help = RunProgram({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.startsWith("Usage: veltrosa")) << help.out.toStdString();

  const ProgramRun version = RunProgram({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.contains(QRegularExpression("^Veltrosa \\d+\\.\\d+\\.\\d+\\.\\d+\\n$")))
      << version.out.toStdString();
}

TEST(ProgramStartTest, DisplayThatCannotBeOpened) {
  if (qEnvironmentVariableIsEmpty("VELTROSA_BUILD_DIR")) GTEST_SKIP() << "run through ctest";
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("WAYLAND_DISPLAY");
  env.insert("DISPLAY", ":987");  // no server there
  process.setProcessEnvironment(env);
  process.start(qEnvironmentVariable("VELTROSA_BUILD_DIR") + "/src/veltrosa", {});
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 1);
  const QString err = QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_TRUE(err.startsWith("veltrosa: cannot open the window:")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

}  // namespace

namespace {

QString QP(const fs::path& p) { return guitest::PathText(p); }

// Relative paths are taken from the working folder and cleaned; "-exp" takes its targets
// whatever they look like; after "--" a leading dash is part of a name.
TEST(StartArgumentsTest, SortsSwitchesPathsAndUnknownOptions) {
  const TStartArguments args = ParseStartArguments(
      {"photos", "-EXP", "/out/a.csv;/out/b.xml", "/abs//x/./y/../z/", "--frobnicate", "-s", "--", "-dash"},
      "/home/u");
  EXPECT_EQ(args.Paths, QStringList({"/home/u/photos", "/abs/x/z", "/home/u/-dash"}));
  ASSERT_EQ(args.Switches.size(), 3u);
  EXPECT_EQ(args.Switches[0], u"-EXP");
  EXPECT_EQ(args.Switches[1], u"/out/a.csv;/out/b.xml");
  EXPECT_EQ(args.Switches[2], u"-s");
  ASSERT_EQ(args.Errors.size(), 1);
  EXPECT_TRUE(args.Errors[0].contains("--frobnicate"));
  // A name that is not UTF-8 keeps its bytes.
  const TStartArguments raw = ParseStartArguments({"/tmp/caf\xe9"}, "/");
  ASSERT_EQ(raw.Paths.size(), 1);
  EXPECT_EQ(EncodePath(raw.Paths[0].toStdU16String()), "/tmp/caf\xe9");
}

// Folders once each, the first project, and a sentence for everything else.
TEST(StartArgumentsTest, ClassifiesFoldersProjectsAndTheRest) {
  testkit::TempDir dir;
  dir.write("a/f.txt", "x");
  dir.write("b/f.txt", "x");
  dir.write("one.vltr", "p");
  dir.write("two.VLTR", "p");
  dir.write("notes.txt", "n");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.vltr").c_str(), 0600), 0);
  const QString root = QP(dir.path());
  // A folder whose name is not UTF-8 is found by its bytes.
  fs::create_directory(dir.path() / "caf\xe9");
  const QStringList latin1 = ParseStartArguments({"caf\xe9"}, dir.path().string()).Paths;
  EXPECT_EQ(ClassifyStartPaths(latin1).Folders, latin1);

  const TStartRequest request = ClassifyStartPaths({root + "/a", root + "/b", root + "/a", root + "/one.vltr",
                                                    root + "/two.VLTR", root + "/notes.txt", root + "/gone",
                                                    root + "/pipe.vltr", "relative"});
  EXPECT_EQ(request.Folders, QStringList({root + "/a", root + "/b"}));
  EXPECT_EQ(request.Project, root + "/one.vltr");
  ASSERT_EQ(request.Errors.size(), 5) << request.Errors.join('\n').toStdString();
  EXPECT_TRUE(request.Errors[0].contains("two.VLTR") && request.Errors[0].contains("one project"));
  EXPECT_TRUE(request.Errors[1].contains("notes.txt") && request.Errors[1].contains("neither a folder nor"));
  EXPECT_TRUE(request.Errors[2].contains("gone") && request.Errors[2].contains("not found"));
  EXPECT_TRUE(request.Errors[3].contains("pipe.vltr") && request.Errors[3].contains("neither a folder nor"));
  EXPECT_TRUE(request.Errors[4].contains("relative"));
}

// The handover message: every prefix of a good message is incomplete, the whole one gives the
// paths back byte for byte, and anything else is refused.
TEST(StartArgumentsTest, OpenMessageRoundTripAndRefusals) {
  const QStringList paths = ParseStartArguments({"/a b/c", "/tmp/caf\xe9", "/"}, "/").Paths;
  const std::string message = EncodeOpenMessage(paths);
  QStringList read;
  for (std::size_t n = 0; n < message.size(); ++n)
    ASSERT_EQ(DecodeOpenMessage(message.substr(0, n), read), TOpenMessageState::Incomplete) << n;
  ASSERT_EQ(DecodeOpenMessage(message, read), TOpenMessageState::Complete);
  EXPECT_EQ(read, paths);
  EXPECT_EQ(DecodeOpenMessage(EncodeOpenMessage({}), read), TOpenMessageState::Complete);
  EXPECT_TRUE(read.isEmpty());

  const std::string header = "VELTROSA-OPEN 1\n";
  const std::string refused[] = {
      "GET / HTTP/1.0\r\n\r\n",
      header + "1\nrelative\0"s,
      header + "1\n\0"s,
      header + "1\n/a\0extra"s,
      header + "-1\n",
      header + "x\n",
      header + "\n",
      header + "99999\n",
      header + "123456789",
      header + "1\n/" + std::string(kMaxOpenMessageBytes, 'a'),
  };
  for (const std::string& bad : refused)
    EXPECT_EQ(DecodeOpenMessage(bad, read), TOpenMessageState::Invalid) << bad.substr(0, 40);
}

// A window of this test process, listening as the first start does.
class OpenWithTest : public ::testing::Test {
public:
  OpenWithTest() {
    guitest::App();
    fs::remove_all(testkit::TestHome() / "Documents");
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");
    guitest::OpenMainForm(form);
    Settings->ShowProtectSysFilesMsg = false;
    queue = new TStartRequestQueue(*form);
  }
  ~OpenWithTest() override { form.reset(); }

  QStringList Folders() const {
    QStringList folders;
    for (int row = 0; row < form->FolderPanel()->FoldersGrid()->rowCount(); ++row)
      folders << form->FolderPanel()->FoldersGrid()->item(row, 2)->text();
    return folders;
  }
  // A project whose folder list is `folders`.
  fs::path WriteProject(const std::string& name, const std::vector<fs::path>& folders) {
    TDFinder finder;
    for (const fs::path& f : folders) finder.FolderList.push_back({QP(f / "").toStdU16String(), 0});
    TProject project(finder);
    std::u16string error;
    const fs::path path = dir.path() / name;
    EXPECT_TRUE(testkit::Ok(project.SaveAs(QP(path).toStdU16String()), error)) << QString::fromStdU16String(error).toStdString();
    return path;
  }
  // Starts the real program with the arguments from `cwd`, as a file manager does, and lets this
  // window serve it until it ends; its exit status, or -1 when it did not end.
  int StartProgram(const QStringList& args, const fs::path& cwd) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QP(cwd));
    process.start(qEnvironmentVariable("VELTROSA_BUILD_DIR") + "/src/veltrosa", args);
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!ended) process.kill();
    childErr = QString::fromLocal8Bit(process.readAllStandardError());
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  guitest::RecordingAnswerer answers;
  ScopedModalAnswerer answerer_{answers.Function()};
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
  TStartRequestQueue* queue = nullptr;
  QString childErr;
};

// The first start: the last project's folders stay, the command line's are added after them
// once each; a project named on the command line is opened in place of the last one.
TEST_F(OpenWithTest, FirstStartAddsFoldersToTheRememberedOnesAndOpensTheProject) {
  for (const char* sub : {"kept", "new", "other"}) fs::create_directories(dir.path() / sub);
  const fs::path last = WriteProject("last.vltr", {dir.path() / "kept"});
  form->AddRecentProject(QP(last));
  Settings->LoadLastProject = true;

  const std::string cwd = dir.path().string();
  TStartArguments args = ParseStartArguments({"new", cwd + "/kept", "./new/"}, cwd);
  // The folders follow once the last project is on display.
  QSignalSpy lastOpened(form.get(), &TMainForm::ProjectOpened);
  BeginMainWindow(*form, *queue, ClassifyStartPaths(args.Paths));
  EXPECT_TRUE(queue->Pending());
  ASSERT_TRUE(lastOpened.wait());
  EXPECT_FALSE(queue->Pending());
  const QString root = QP(dir.path());
  EXPECT_EQ(Folders(), QStringList({root + "/kept/", root + "/new/"}));
  EXPECT_TRUE(answers.seen.empty());

  // The next start names a project.
  const fs::path asked = WriteProject("asked.vltr", {dir.path() / "other"});
  form.reset();
  guitest::OpenMainForm(form);
  form->AddRecentProject(QP(last));
  Settings->LoadLastProject = true;
  queue = new TStartRequestQueue(*form);
  QSignalSpy askedOpened(form.get(), &TMainForm::ProjectOpened);
  BeginMainWindow(*form, *queue, ClassifyStartPaths(ParseStartArguments({"asked.vltr"}, cwd).Paths));
  ASSERT_TRUE(askedOpened.wait());
  EXPECT_FALSE(queue->Pending());
  EXPECT_EQ(QString::fromStdU16String(form->CurrentProject().FileName), QP(asked));
  EXPECT_EQ(Folders(), QStringList({root + "/other/"}));
  EXPECT_EQ(QString::fromStdU16String(form->RecentProjects().FileList.front()), QP(asked));
  EXPECT_TRUE(answers.seen.empty());
}

// A later start of the real program hands its folders and project to this window and ends;
// a folder the list has already is not added twice, and what cannot be opened is shown here.
TEST_F(OpenWithTest, SecondStartHandsItsPathsToTheOpenWindow) {
  if (qEnvironmentVariableIsEmpty("VELTROSA_BUILD_DIR")) GTEST_SKIP() << "run through ctest";
  TInstanceServer server;
  QString error;
  ASSERT_EQ(server.Listen(error), TInstanceServer::TListen::Listening) << error.toStdString();
  QObject::connect(&server, &TInstanceServer::PathsReceived, queue, &TStartRequestQueue::AddPaths);
  for (const char* sub : {"a", "b", "c"}) fs::create_directories(dir.path() / sub);
  dir.write("notes.txt", "n");
  const QString root = QP(dir.path());
  form->AddFolderToList(root + "/a");

  EXPECT_EQ(StartProgram({"b", root + "/a", "./b", "notes.txt"}, dir.path()), 0) << childErr.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queue->Pending(); }, 10000));
  EXPECT_EQ(Folders(), QStringList({root + "/a/", root + "/b/"}));
  ASSERT_EQ(answers.Kinds(), QStringList({"error"}));
  EXPECT_TRUE(answers.seen[0].text.contains(root + "/notes.txt"));

  // A project, while the window is busy: it waits until the window is idle.
  const fs::path project = WriteProject("p.vltr", {dir.path() / "c"});
  form->setEnabled(false);
  EXPECT_EQ(StartProgram({QP(project)}, dir.path()), 0) << childErr.toStdString();
  EXPECT_TRUE(queue->Pending());
  EXPECT_NE(QString::fromStdU16String(form->CurrentProject().FileName), QP(project));
  form->setEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !queue->Pending(); }, 10000));
  EXPECT_EQ(QString::fromStdU16String(form->CurrentProject().FileName), QP(project));
  EXPECT_EQ(Folders(), QStringList({root + "/c/"}));
}

// The real program, started first, listens: a later start hands over to it, and a start
// with -exp does not (it opens a window of its own, which does not listen).
TEST_F(OpenWithTest, TheProgramStartedFirstTakesLaterStarts) {
  if (qEnvironmentVariableIsEmpty("VELTROSA_BUILD_DIR")) GTEST_SKIP() << "run through ctest";
  auto start = [&](QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");  // ended by a signal below
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("VELTROSA_BUILD_DIR") + "/src/veltrosa", args);
  };
  QProcess exportRun;
  start(exportRun, {"-exp", QP(dir.path() / "out.csv"), QP(dir.path())});
  ASSERT_TRUE(exportRun.waitForStarted(20000));
  QProcess first;
  start(first, {QP(dir.path())});
  ASSERT_TRUE(first.waitForStarted(20000));
  const bool handedOver = QTest::qWaitFor([] { return HandOverToRunningInstance({"/"}, 1000); }, 60000);
  for (QProcess* p : {&first, &exportRun}) {
    EXPECT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
    p->kill();
    p->waitForFinished(20000);
  }
  EXPECT_TRUE(handedOver);
  EXPECT_FALSE(HandOverToRunningInstance({"/"}, 1000));
}

// A second listener is refused while the first one runs and listens once the first has
// closed; the socket is the user's alone; a socket left behind by a window that ended is
// taken over.
TEST_F(OpenWithTest, ListeningIsExclusiveAndSurvivesAStaleSocket) {
  {
    TInstanceServer first;
    QString error;
    ASSERT_EQ(first.Listen(error), TInstanceServer::TListen::Listening) << error.toStdString();
    TInstanceServer second;
    EXPECT_EQ(second.Listen(error), TInstanceServer::TListen::AnotherWindow);
    EXPECT_TRUE(error.contains("another Veltrosa window")) << error.toStdString();
    // Once the first has closed, the next one listens.
    first.Close();
    EXPECT_FALSE(HandOverToRunningInstance({"/"}, 1000));
    EXPECT_EQ(second.Listen(error), TInstanceServer::TListen::Listening) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(InstanceSocketPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
  }
  EXPECT_FALSE(HandOverToRunningInstance({"/"}, 1000));
  // A stale socket file: bound once, never answered.
  const std::string path = InstanceSocketPath().toStdString();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  TInstanceServer server;
  QString error;
  EXPECT_EQ(server.Listen(error), TInstanceServer::TListen::Listening) << error.toStdString();
}

}  // namespace
