/*
 * Keeps a connection open by reading into a fixed buffer and dropping the bytes, one read at a
 * time. Each pending read's handler holds a shared reference, so the session lives until a read
 * fails. close() only marks the session and closes the socket. The failed read that follows calls
 * finish(), which logs the end once with its cause and closes the socket again.
 */
#include "sim/discard_session.h"

#include "platform/diag_log.h"

namespace qz {

DiscardSession::DiscardSession(asio::ip::tcp::socket socket, std::string peer, DiagLog& log)
    : m_socket(std::move(socket)), m_peer(std::move(peer)), m_log(log) {}

void DiscardSession::start() { readMore(); }

void DiscardSession::close() {
  if (m_finished || m_closing) return;
  m_closing = true;
  // Closing cancels the pending read; its handler then logs the end and drops the last reference.
  asio::error_code ignored;
  m_socket.close(ignored);
}

void DiscardSession::readMore() {
  m_socket.async_read_some(asio::buffer(m_buffer),
                           [self = shared_from_this()](const asio::error_code& error, size_t) {
                             if (error) {
                               self->finish(error);
                               return;
                             }
                             self->readMore();
                           });
}

void DiscardSession::finish(const asio::error_code& error) {
  // finish() runs at most once; once it has run, m_finished also turns a later close() into a
  // no-op.
  if (m_finished) return;
  m_finished = true;
  std::string line = "connection closed " + m_peer;
  if (m_closing) {
    line += " (server stopping)";
  } else if (error != asio::error::eof) {
    line += " (" + error.message() + ")";
  }
  m_log.write(line);
  asio::error_code ignored;
  m_socket.close(ignored);
}

}  // namespace qz
