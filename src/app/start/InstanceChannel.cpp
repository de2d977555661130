#include "app/start/InstanceChannel.h"

#include "app/start/StartRequest.h"

#include <QLocalServer>
#include <QLockFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kAccepted[] = "OK\n";
// A peer that neither finishes its message nor goes away is dropped after this long.
constexpr int kPeerTimeoutMs = 10000;

// Only a process of the same user may hand paths over (the runtime folder is private
// already; this also holds where the socket ended up in a shared fallback folder).
bool PeerIsSameUser(const QLocalSocket& socket) {
  ucred cred{};
  socklen_t size = sizeof cred;
  const int fd = static_cast<int>(socket.socketDescriptor());
  return fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

}  // namespace

QString InstanceSocketPath() {
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/veltrosa-open.socket");
}

bool HandOverToRunningInstance(const QStringList& paths, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(InstanceSocketPath());
  if (!socket.waitForConnected(timeoutMs)) return false;
  const std::string message = EncodeOpenMessage(paths);
  socket.write(message.data(), static_cast<qint64>(message.size()));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  // The answer may come together with the end of the connection.
  while (answer.size() < qsizetype(sizeof kAccepted - 1) && socket.waitForReadyRead(timeoutMs))
    answer += socket.readAll();
  answer += socket.readAll();
  return answer == kAccepted;
}

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &TInstanceServer::Accept);
}

TInstanceServer::~TInstanceServer() { Close(); }

void TInstanceServer::Close() {
  server_->close();
  lock_.reset();
}

TInstanceServer::TListen TInstanceServer::Listen(QString& error) {
  const QString path = InstanceSocketPath();
  // Listening replaces a socket file of the same name, so the lock decides who listens; a
  // lock of a process that ended is taken over.
  if (!lock_) {
    auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      if (lock->error() == QLockFile::LockFailedError) {
        error = QStringLiteral("another Veltrosa window listens on %1").arg(path);
        return TListen::AnotherWindow;
      }
      error = QStringLiteral("cannot lock %1.lock").arg(path);
      return TListen::Failed;
    }
    lock_ = std::move(lock);
  }
  // A socket file left by a window that ended.
  QLocalServer::removeServer(path);
  if (server_->listen(path)) return TListen::Listening;
  error = QStringLiteral("cannot listen on %1: %2").arg(path, server_->errorString());
  return TListen::Failed;
}

void TInstanceServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsSameUser(*socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    QTimer::singleShot(kPeerTimeoutMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
    Read(socket);
  }
}

void TInstanceServer::Read(QLocalSocket* socket) {
  // What came so far is kept on the socket; a message is short, so it is decoded afresh.
  QByteArray buffer = socket->property("message").toByteArray() + socket->readAll();
  QStringList paths;
  const TOpenMessageState state = DecodeOpenMessage(buffer.toStdString(), paths);
  if (state == TOpenMessageState::Incomplete) {
    socket->setProperty("message", buffer);
    return;
  }
  socket->setProperty("message", QByteArray());
  disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
  if (state == TOpenMessageState::Invalid) {
    socket->abort();
    return;
  }
  socket->write(kAccepted);
  socket->flush();
  socket->disconnectFromServer();
  emit PathsReceived(paths);
}
