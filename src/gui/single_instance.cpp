#include "gui/single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <unistd.h>

namespace qz {

namespace {
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "ok\n";
}  // namespace

SingleInstance::SingleInstance(const QString& homePath, QObject* parent) : QObject(parent) {
  // The socket lives in the shared runtime folder: name it by user and home so two users or two
  // homes never meet.
  const QByteArray hash = QCryptographicHash::hash(homePath.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  m_name = QString("qzterm-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
  // Only our own user may connect.
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
}

bool SingleInstance::raiseRunningInstance(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(timeoutMs)) return false;
  // A listener that answers connections is a running terminal, whether or not it replies in time.
  socket.write(kRaiseRequest);
  socket.waitForBytesWritten(timeoutMs);
  // Wait for the answer so the first window has been raised when we exit.
  if (socket.waitForReadyRead(timeoutMs)) socket.readAll();
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen(std::function<void()> onRaise) {
  m_onRaise = std::move(onRaise);
  connect(&m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
      connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      connect(client, &QLocalSocket::readyRead, this, [this, client] {
        const QByteArray request = client->readAll();
        if (request.startsWith("raise")) {
          if (m_onRaise) m_onRaise();
          client->write(kRaiseAnswer);
          client->flush();
        }
        client->disconnectFromServer();
      });
    }
  });
  if (m_server.listen(m_name)) return true;
  // A socket left by a terminal that crashed: nobody answered above, so it is stale.
  QLocalServer::removeServer(m_name);
  return m_server.listen(m_name);
}

}  // namespace qz
