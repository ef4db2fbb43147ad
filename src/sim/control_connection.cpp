/*
 * Serves one control client in a loop: it reads a line, passes it with the peer name to the
 * handler, writes the reply, then reads again. So at most one read or write is ever pending. Each
 * completion handler holds a shared_ptr from shared_from_this, which keeps the connection alive
 * while the chain runs. For that reason start needs the object to be owned by a shared_ptr. finish
 * sets m_closed, and both handlers check it first.
 */
#include "sim/control_connection.h"

#include "platform/diag_log.h"

namespace qz {

ControlConnection::ControlConnection(asio::ip::tcp::socket socket, std::string peer,
                                     ControlHandler handler, DiagLog& log)
    : m_socket(std::move(socket)), m_peer(std::move(peer)), m_handler(std::move(handler)), m_log(log) {}

void ControlConnection::start() { readLine(); }

void ControlConnection::close() { finish(); }

void ControlConnection::readLine() {
  asio::async_read_until(
      m_socket, m_input, '\n', [self = shared_from_this()](const asio::error_code& error, size_t size) {
        if (self->m_closed) return;
        // not_found means the buffer filled to its limit without a '\n'. The client gets an error
        // line, and the connection closes once that line is written.
        if (error == asio::error::not_found) {
          self->reply({"error: line longer than " + std::to_string(kMaxControlLine) + " bytes", {}}, true);
          return;
        }
        if (error) {
          self->finish();
          return;
        }
        // size includes the '\n', so "abc\r\n" gives "abc" after the CR is dropped. Bytes past the
        // newline stay in m_input for the next read.
        std::string line(size - 1, '\0');  // without the '\n'
        asio::buffer_copy(asio::buffer(line), self->m_input.data(), line.size());
        self->m_input.consume(size);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        self->reply(self->m_handler(line, self->m_peer), false);
      });
}

void ControlConnection::reply(ControlReply reply, bool thenClose) {
  // m_output must outlive the async_write. It is not overwritten early, because the next reply can
  // only follow a read started from this write's handler.
  m_output = reply.line + "\n";
  asio::async_write(m_socket, asio::buffer(m_output),
                    [self = shared_from_this(), after = std::move(reply.afterReply), thenClose](
                        const asio::error_code& error, size_t) {
                      if (self->m_closed) return;
                      // afterReply runs once the write has finished or failed, before the next
                      // read starts.
                      if (after) after();
                      if (error || thenClose) {
                        self->finish();
                        return;
                      }
                      self->readLine();
                    });
}

// Repeated calls do nothing, so close() and a failing handler can both reach it. Closing the
// socket cancels the pending operation, and its handler then returns on m_closed.
void ControlConnection::finish() {
  if (m_closed) return;
  m_closed = true;
  m_log.write("control connection closed " + m_peer);
  asio::error_code ignored;
  m_socket.close(ignored);
}

}  // namespace qz
