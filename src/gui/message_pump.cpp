#include "gui/message_pump.h"

#include <QMetaObject>

namespace qz {

MessagePump::MessagePump(MessageLoop& loop, QObject* parent) : QObject(parent), m_loop(loop) {
  m_timer.setTimerType(Qt::PreciseTimer);
  connect(&m_timer, &QTimer::timeout, this, &MessagePump::fireTimers);
  m_timer.start(kTimerPollMs);
  // Called on the posting thread: it only queues a call onto the UI thread.
  m_loop.setWakeup([this] { QMetaObject::invokeMethod(this, &MessagePump::deliverPosted, Qt::QueuedConnection); });
  QMetaObject::invokeMethod(this, &MessagePump::deliverPosted, Qt::QueuedConnection);
}

MessagePump::~MessagePump() { m_loop.setWakeup(nullptr); }

void MessagePump::deliverPosted() { m_loop.processPosted(); }

void MessagePump::fireTimers() {
  m_loop.runDueTimers();
  m_loop.processPosted();
}

}  // namespace qz
