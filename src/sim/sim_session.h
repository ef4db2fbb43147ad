#pragma once
// What the listener hands each accepted connection to. Today that is a DiscardSession; the quote
// protocol session and the broker front's session take its place later without touching the
// listener. Sessions live on the server's I/O thread: every call below is made there.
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
