/*
 * Answers the terminal's speed-test probes over UDP on the port after the quote port. openBeside
 * binds the socket and logs the result, and start arms the first asynchronous receive. Each
 * completed receive decodes the datagram, replies to its sender with the capacity and load from
 * the figures callback, and then arms the next receive. This loop continues until close cancels
 * the pending receive. If the callback is empty, answers carry zeros.
 */
#include "sim/probe_responder.h"

#include "platform/diag_log.h"
#include "quote/transport/speed_probe.h"

namespace qz {

ProbeResponder::ProbeResponder(asio::io_context& io, DiagLog& log, std::function<ProbeFigures()> figures)
    : m_log(log), m_figures(std::move(figures)), m_socket(io) {}

bool ProbeResponder::openBeside(const asio::ip::tcp::endpoint& quoteEndpoint) {
  const unsigned port = quoteEndpoint.port();
  const std::string where = quoteEndpoint.address().to_string() + " UDP port " + std::to_string(port + 1);
  // Port 0 is refused along with 65535, which has no port + 1 within 16 bits; both are turned away
  // before any socket is opened.
  if (port == 0 || port >= 65535) {
    m_log.write("warning: the quote port " + std::to_string(port) + " has no port + 1; speed-test probes go unanswered");
    return false;
  }
  const asio::ip::udp::endpoint endpoint(quoteEndpoint.address(), static_cast<asio::ip::port_type>(port + 1));
  asio::error_code ec;
  m_socket.open(endpoint.protocol(), ec);
  // Each step runs only after the previous one succeeded. On any failure the socket is closed, so
  // isOpen reports false and start does nothing.
  if (!ec) m_socket.bind(endpoint, ec);
  if (!ec) m_socket.non_blocking(true, ec);
  if (ec) {
    asio::error_code ignored;
    m_socket.close(ignored);
    m_log.write("warning: cannot open " + where + ": " + ec.message() + "; speed-test probes go unanswered");
    return false;
  }
  const ProbeFigures figures = m_figures ? m_figures() : ProbeFigures{};
  m_log.write("speed-test probes answered on " + where + " (capacity " + std::to_string(figures.capacity) +
              ", load " + std::to_string(figures.load) + ")");
  return true;
}

asio::ip::udp::endpoint ProbeResponder::localEndpoint() const {
  asio::error_code ec;
  const auto endpoint = m_socket.local_endpoint(ec);
  // A socket that is not open yields an error here; instead of throwing, a default endpoint is
  // returned.
  return ec ? asio::ip::udp::endpoint() : endpoint;
}

void ProbeResponder::start() {
  if (m_socket.is_open()) receiveNext();
}

void ProbeResponder::close() {
  asio::error_code ignored;
  m_socket.close(ignored);
}

void ProbeResponder::receiveNext() {
  m_socket.async_receive_from(asio::buffer(m_buffer), m_from, [this](const asio::error_code& error, size_t size) {
    // Close cancels the pending receive with operation_aborted; returning without rearming ends
    // the loop.
    if (error == asio::error::operation_aborted || !m_socket.is_open()) return;
    if (!error) {
      if (const auto probe = decodeProbe(std::string_view(m_buffer.data(), size))) {
        const ProbeFigures figures = m_figures ? m_figures() : ProbeFigures{};
        const std::string reply = encodeProbeReply(SpeedProbeReply{*probe, figures.capacity, figures.load});
        asio::error_code ignored;  // a full send buffer drops the answer, as the network could
        // The synchronous send finishes before receiveNext lets the next datagram overwrite
        // m_buffer and m_from.
        m_socket.send_to(asio::buffer(reply), m_from, 0, ignored);
      }
    }
    // Errors of one datagram (an ICMP report for an earlier answer) do not end the service.
    receiveNext();
  });
}

}  // namespace qz
