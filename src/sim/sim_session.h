#pragma once
// What the listener hands each accepted connection to: the quote protocol's session today, the
// broker front's session later, without touching the listener. Sessions live on the server's
// I/O thread: every call below is made there.
namespace qz {

class SimSession {
 public:
  virtual ~SimSession() = default;
  // Starts serving the connection; called once, right after the session is made.
  virtual void start() = 0;
  // Closes the connection because the server stops; safe to call more than once.
  virtual void close() = 0;
};

}  // namespace qz
