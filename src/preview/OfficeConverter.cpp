#include "preview/OfficeConverter.h"

#include "platform/PathCodec.h"
#include "preview/PreviewFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <csignal>
#include <unistd.h>

TOfficeConverter::TOfficeConverter(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TOfficeConverter::OnTimeout);
}

TOfficeConverter::~TOfficeConverter() { Abandon(); }

QString TOfficeConverter::Program() {
  for (const QString& name : {QStringLiteral("libreoffice"), QStringLiteral("soffice")}) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  return {};
}

bool TOfficeConverter::Running() const { return process_ && process_->state() != QProcess::NotRunning; }

bool TOfficeConverter::Start(const std::u16string& path) {
  Abandon();
  const QString program = Program();
  if (program.isEmpty()) return false;
  folder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/veltrosa-preview-XXXXXX"));
  if (!folder_->isValid()) {
    folder_.reset();
    return false;
  }
  // The document is reached through a link with a plain name: the real name may hold bytes
  // that are not UTF-8 or start with '-', and neither may reach the command line.
  const QString ext = PreviewExtension(path);
  input_ = folder_->filePath(QStringLiteral("document.") + (ext.isEmpty() ? QStringLiteral("doc") : ext));
  if (::symlink(EncodePath(path).c_str(), QFile::encodeName(input_).constData()) != 0) {
    folder_.reset();
    return false;
  }
  const QString profile = QUrl::fromLocalFile(folder_->filePath(QStringLiteral("profile"))).toString();
  process_ = new QProcess(this);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->setStandardInputFile(QProcess::nullDevice());
  process_->setStandardOutputFile(QProcess::nullDevice());
  // Its own process group, so a kill also ends the office process the launcher starts.
  process_->setChildProcessModifier([] { ::setpgid(0, 0); });
  connect(process_, &QProcess::finished, this, &TOfficeConverter::OnFinished);
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) Fail(tr("LibreOffice could not be started."));
  });
  process_->start(program, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                            QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                            QStringLiteral("--outdir"), folder_->path(), input_});
  timer_.start(timeLimit_);
  return true;
}

void TOfficeConverter::Abandon() {
  timer_.stop();
  if (process_) {
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
      const qint64 pid = process_->processId();
      if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
      process_->kill();
      process_->waitForFinished(3000);
    }
    // Not deleted here: Abandon may run inside one of the process's own signals. As a child
    // it goes with this object at the latest.
    process_->deleteLater();
    process_ = nullptr;
  }
  folder_.reset();  // removes the folder, the link and any PDF
}

void TOfficeConverter::OnFinished(int exitCode, QProcess::ExitStatus status) {
  timer_.stop();
  const QString pdf = QFileInfo(input_).path() + u'/' + QFileInfo(input_).completeBaseName() + QStringLiteral(".pdf");
  if (status == QProcess::NormalExit && exitCode == 0 && QFileInfo(pdf).size() > 0) {
    emit Finished(pdf, QString());
    return;
  }
  Fail(tr("LibreOffice could not convert the document."));
}

void TOfficeConverter::OnTimeout() { Fail(tr("LibreOffice took too long to convert the document.")); }

void TOfficeConverter::Fail(const QString& error) {
  Abandon();
  emit Finished(QString(), error);
}
