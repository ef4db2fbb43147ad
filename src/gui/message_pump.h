#pragma once
// Runs the terminal's message loop inside Qt's: posted messages are delivered as soon as Qt's
// loop gets to them, and the terminal's timers are checked every few milliseconds (their periods
// are 200 ms and more, and they may be set from anywhere, so a short poll is simpler than
// re-arming a Qt timer after every change).
#include <QObject>
#include <QTimer>

#include "platform/message_loop.h"

namespace qz {

class MessagePump : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimerPollMs = 20;

  explicit MessagePump(MessageLoop& loop, QObject* parent = nullptr);
  ~MessagePump() override;

 private:
  void deliverPosted();
  void fireTimers();

  MessageLoop& m_loop;
  QTimer m_timer;
};

}  // namespace qz
