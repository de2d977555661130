// The program's start without a display: a one-line reason and status 1; --help and
// --version answer without one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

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
