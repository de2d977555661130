#pragma once
// One window per user: the first start listens on a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, private to the user); a later start sends its paths there and ends.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;
class QLocalSocket;

// The socket's path: "veltrosa-open.socket" in the runtime folder.
QString InstanceSocketPath();

// Sends the paths to the running window. True when it took them; false when no window
// listens or it did not answer in time (then this start opens a window of its own).
bool HandOverToRunningInstance(const QStringList& paths, int timeoutMs = 5000);

// The listening end, kept by the first start for as long as its window runs.
class TInstanceServer final : public QObject {
  Q_OBJECT
public:
  explicit TInstanceServer(QObject* parent = nullptr);
  ~TInstanceServer() override;
  enum class TListen { Listening, AnotherWindow, Failed };
  // Starts listening; a socket left behind by a window that ended is replaced. Otherwise
  // error says why: another window listens already, or the socket cannot be made.
  TListen Listen(QString& error);
  // Stops listening and lets the next start listen (the window is closing).
  void Close();

signals:
  // A later start sent these paths (absolute; not yet checked against the disk).
  void PathsReceived(const QStringList& paths);

private:
  void Accept();
  void Read(QLocalSocket* socket);
  QLocalServer* server_ = nullptr;
  std::unique_ptr<QLockFile> lock_;  // held while this window listens
};
