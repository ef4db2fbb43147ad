#pragma once
// A broker front on its own I/O thread over a simulated market, with its journal in a fresh
// temporary directory: the in-process counterpart of qzsim's trade port for session tests.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "sim/broker/broker_front.h"
#include "sim/control_command.h"
#include "sim/simulated_market.h"

namespace qz::test {

class BrokerFrontFixture : public ::testing::Test {
 protected:
  BrokerFrontFixture() : m_market(1, m_clock.unixSeconds()) {
    static int counter = 0;
    m_journal = std::filesystem::temp_directory_path() /
                ("qz_broker_front_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    m_options.tradePort = 0;
    m_options.tradeJournal = m_journal;
    m_log.keepInMemory(2000);
  }
  ~BrokerFrontFixture() override {
    stopFront();
    std::error_code ignored;
    std::filesystem::remove_all(m_journal, ignored);
  }

  // Runs `action` on the front's I/O thread and waits for it.
  template <class Action>
  auto onIo(Action&& action) {
    std::packaged_task<decltype(action())()> task(std::forward<Action>(action));
    auto result = task.get_future();
    asio::post(m_io, [&task] { task(); });
    return result.get();
  }

  // Starts the front with the options as they are now.
  void startFront() {
    m_front = std::make_unique<BrokerFront>(m_io, m_options, m_market, m_clock, m_log);
    std::string error;
    ASSERT_TRUE(m_front->open(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 0), error)) << error;
    m_front->start();
    m_work.emplace(asio::make_work_guard(m_io));
    m_thread = std::thread([this] { m_io.run(); });
  }
  void stopFront() {
    if (!m_thread.joinable()) return;
    // With the listener and every session closed the loop runs out of work and returns, after
    // every handler that still refers to the front has run.
    onIo([this] { m_front->close(); });
    m_work.reset();
    m_thread.join();
    m_front.reset();
    m_io.restart();
  }

  uint16_t port() { return m_front->localEndpoint().port(); }
  // The logged line holding `fragment`, or "".
  std::string logged(const std::string& fragment) const {
    for (const std::string& line : m_log.memoryLines()) {
      if (line.find(fragment) != std::string::npos) return line;
    }
    return {};
  }
  std::string control(const std::string& line) {
    const ControlParse parsed = parseControlCommand(line);
    if (!parsed.error.empty()) return "error: " + parsed.error;
    return onIo([&] { return m_front->execute(parsed.command, "test"); });
  }
  std::string tradingDay() {
    return std::to_string(onIo([this] { return m_front->engine().tradingDay(); }));
  }

  ManualClock m_clock;
  SimulatedMarket m_market;
  DiagLog m_log;
  SimOptions m_options;
  std::filesystem::path m_journal;
  asio::io_context m_io{1};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
  std::unique_ptr<BrokerFront> m_front;
  std::thread m_thread;
};

}  // namespace qz::test
