#pragma once
// One terminal per home: the first qzterm on a home listens on a local socket named after the
// home; a second one asks it to come to the front and exits.
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace qz {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const QString& homePath, QObject* parent = nullptr);

  // True when another terminal on this home answered and was asked to come to the front.
  bool raiseRunningInstance(int timeoutMs = 2000);
  // Starts listening; `onRaise` runs when a later start asks. False if listening failed.
  bool listen(std::function<void()> onRaise);

  const QString& serverName() const { return m_name; }

 private:
  QString m_name;
  QLocalServer m_server;
  std::function<void()> m_onRaise;
};

}  // namespace qz
