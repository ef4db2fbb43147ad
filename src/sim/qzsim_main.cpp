// qzsim: the exchange simulator program. Parses the options, starts the server and runs until
// SIGINT, SIGTERM or the control command "quit". Exit status: 0 after one of those, 1 when it
// cannot listen, 2 for bad options.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio.hpp>

#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/diag_log.h"
#include "platform/profile_file.h"
#include "sim/quote_listener.h"
#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace {

int usageError(const std::string& text) {
  std::cerr << "qzsim: " << text << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const SimArgsResult parsed = parseSimArgs(args);
  if (!parsed.error.empty()) return usageError(parsed.error);
  if (parsed.args.help) {
    std::cout << simUsage();
    return 0;
  }
  if (parsed.args.version) {
    std::cout << "qzsim " << simVersion() << std::endl;
    return 0;
  }

  std::unique_ptr<ProfileFile> profile;
  if (parsed.args.configFile) {
    // A profile reader treats a missing file as empty; a named file that is not there is a mistake.
    profile = std::make_unique<ProfileFile>();
    if (!profile->load(*parsed.args.configFile)) {
      return usageError("cannot read config file " + parsed.args.configFile->string());
    }
  }
  const SimOptionsResult resolved = resolveSimOptions(parsed.args, profile.get());
  if (!resolved.error.empty()) return usageError(resolved.error);

  DiagLog log;
  log.setEchoStderr(true);
  SystemClock realClock;

  // Signals are caught from before the server listens, so a script that stops it at once right
  // after the listening line still gets a clean exit.
  asio::io_context signalIo(1);
  asio::signal_set signals(signalIo, SIGINT, SIGTERM);
  signals.async_wait([&log](const asio::error_code& error, int number) {
    if (!error) log.write("signal " + std::to_string(number) + ", stopping");
  });

  SimServer server(resolved.options, realClock, log);
  // "quit" arrives on the server's I/O thread, which must not join itself: it only ends the wait
  // below, and the main thread stops the server as after a signal.
  server.setQuitHandler([&signalIo, &signals] { asio::post(signalIo, [&signals] { signals.cancel(); }); });
  std::string error;
  if (!server.start(error)) {
    std::cerr << "qzsim: " << error << std::endl;
    return 1;
  }
  std::cout << "qzsim listening on " << endpointText(server.localEndpoint()) << std::endl;
  if (const auto control = server.controlEndpoint()) {
    std::cout << "qzsim control on " << endpointText(*control) << std::endl;
  }
  if (const auto trade = server.tradeEndpoint()) {
    std::cout << "qzsim trade on " << endpointText(*trade) << std::endl;
  }

  signalIo.run();
  server.stop();
  return 0;
}
