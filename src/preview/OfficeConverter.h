#pragma once
// Turns an Office document into a PDF for the preview with
// `libreoffice --headless --convert-to pdf`, in a private temporary folder (with its own
// LibreOffice profile, so a LibreOffice the user has open does not take the job over) and
// with a time limit. The conversion runs as its own process; the main thread only waits
// for its signals. Start() or Abandon() kills a running conversion and removes its folder.
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <string>

class TOfficeConverter : public QObject {
  Q_OBJECT

public:
  explicit TOfficeConverter(QObject* parent = nullptr);
  ~TOfficeConverter() override;

  // The LibreOffice program on PATH ("libreoffice", else "soffice"); empty when missing.
  static QString Program();
  static bool Available() { return !Program().isEmpty(); }

  // Starts converting; false (and no signal) when LibreOffice is missing or the temporary
  // folder cannot be made.
  bool Start(const std::u16string& path);
  // Kills a running conversion and removes the temporary folder with the PDF.
  void Abandon();
  bool Running() const;
  void SetTimeLimit(int milliseconds) { timeLimit_ = milliseconds; }

signals:
  // pdfPath is the converted document (valid until the next Start or Abandon); empty on
  // failure, with a reason.
  void Finished(const QString& pdfPath, const QString& error);

private:
  void OnFinished(int exitCode, QProcess::ExitStatus status);
  void OnTimeout();
  void Fail(const QString& error);

  std::unique_ptr<QTemporaryDir> folder_;
  QProcess* process_ = nullptr;  // child of this object
  QTimer timer_;
  QString input_;
  int timeLimit_ = 60000;
};
