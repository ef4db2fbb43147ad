/*
 * Tests MessageLoop, which gives each Window a handle, delivers sent messages at once and posted
 * ones in rounds, fires timers against a clock, and maps message names to ids. RecordingWindow
 * keeps every message it gets and answers with twice wparam, so the result of send is visible. The
 * fixture builds the loop on a ManualClock that moves only when a test advances it, which makes
 * timer checks exact.
 */
#include "platform/message_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace qz {
namespace {

class RecordingWindow : public Window {
 public:
  using Window::Window;
  int64_t onMessage(const Message& m) override {
    received.push_back(m);
    if (onReceive) onReceive(m);
    // Doubling wparam lets send's return value be checked; {7, 21} returns 42.
    return static_cast<int64_t>(m.wparam) * 2;
  }
  std::vector<Message> received;
  std::function<void(const Message&)> onReceive;
};

struct LoopFixture : ::testing::Test {
  ManualClock clock;
  // Members are built in declaration order, so clock exists before the loop that takes it.
  MessageLoop loop{clock};
};

TEST_F(LoopFixture, HandlesAreNeverReusedAndDeadHandlesMiss) {
  WindowHandle first;
  {
    RecordingWindow a(loop);
    // The handle is copied out so it can be used after the window is gone.
    first = a.handle();
    EXPECT_EQ(loop.find(first), &a);
  }
  RecordingWindow b(loop);
  EXPECT_NE(b.handle(), first);
  EXPECT_EQ(loop.find(first), nullptr);
  // send to a dead handle returns 0, while post still accepts the message and only drops it when
  // the round runs.
  EXPECT_EQ(loop.send(first, Message{1, 5}), 0);
  EXPECT_TRUE(loop.post(first, Message{1, 5}));
  EXPECT_EQ(loop.processPosted(), 0u);  // dropped, not delivered to b
  EXPECT_TRUE(b.received.empty());
}

TEST_F(LoopFixture, SendIsSynchronousAndPostWaitsForTheLoop) {
  RecordingWindow w(loop);
  EXPECT_EQ(loop.send(w.handle(), Message{7, 21}), 42);
  ASSERT_EQ(w.received.size(), 1u);
  loop.post(w.handle(), Message{8, 1});
  EXPECT_EQ(w.received.size(), 1u);
  EXPECT_EQ(loop.processPosted(), 1u);
  EXPECT_EQ(w.received.back().id, 8u);
}

TEST_F(LoopFixture, MessagesPostedWhileDeliveringWaitForTheNextRound) {
  RecordingWindow w(loop);
  w.onReceive = [&](const Message& m) {
    // Each delivery posts the next value until wparam reaches 3. These posts wait for the
    // following round, so each processPosted delivers one message: 0, 1, 2 and 3, four in all.
    if (m.wparam < 3) loop.post(w.handle(), Message{1, m.wparam + 1});
  };
  loop.post(w.handle(), Message{1, 0});
  EXPECT_EQ(loop.processPosted(), 1u);
  EXPECT_EQ(loop.pendingCount(), 1u);
  // Runs rounds until one delivers nothing, which drains the chain.
  while (loop.processPosted() > 0) {
  }
  EXPECT_EQ(w.received.size(), 4u);
}

TEST_F(LoopFixture, WindowDestroyedByAnEarlierMessageOfTheBatchGetsNothing) {
  auto victim = std::make_unique<RecordingWindow>(loop);
  RecordingWindow killer(loop);
  // The killer's message arrives first and destroys victim; the victim's message in the same round
  // is then skipped, so only one counts.
  killer.onReceive = [&](const Message&) { victim.reset(); };
  const WindowHandle victimHandle = victim->handle();
  loop.post(killer.handle(), Message{1});
  loop.post(victimHandle, Message{2});
  EXPECT_EQ(loop.processPosted(), 1u);
}

TEST_F(LoopFixture, PostFromOtherThreadsIsDeliveredOnTheLoop) {
  RecordingWindow w(loop);
  int wakeups = 0;
  std::mutex wakeMutex;
  // The wakeup runs once per post from any thread, so 4 threads times 500 posts give 2000 wakeups;
  // the mutex guards the counter against those threads.
  loop.setWakeup([&] {
    std::lock_guard lock(wakeMutex);
    ++wakeups;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) loop.post(w.handle(), Message{1, static_cast<uint64_t>(t)});
    });
  for (auto& th : threads) th.join();
  // All 2000 messages are delivered in one round on this thread.
  EXPECT_EQ(loop.processPosted(), 2000u);
  EXPECT_EQ(wakeups, 2000);
  // send from another thread is refused rather than run off the UI thread.
  int64_t fromThread = -1;
  std::thread([&] { fromThread = loop.send(w.handle(), Message{1, 9}); }).join();
  EXPECT_EQ(fromThread, 0);
}

TEST_F(LoopFixture, TimersFireByWindowAndIdOnceHoweverLate) {
  RecordingWindow w(loop);
  // Timers are keyed by window and id, so two ids on one window run independently.
  loop.setTimer(w.handle(), 737, 1000);
  loop.setTimer(w.handle(), 5, 200);
  clock.advanceMs(199);
  EXPECT_EQ(loop.runDueTimers(), 0u);
  clock.advanceMs(1);
  // At exactly 200 ms the shorter timer fires, and its id arrives as wparam.
  EXPECT_EQ(loop.runDueTimers(), 1u);
  EXPECT_EQ(w.received.back().wparam, 5u);
  clock.advanceMs(5000);  // late: each timer fires once, not five times
  EXPECT_EQ(loop.runDueTimers(), 2u);
  // 200 ms is left to the next timer, so a late timer is rescheduled from when it ran rather than
  // from its missed times.
  EXPECT_EQ(loop.msUntilNextTimer(), 200);
  // killTimer returns true because the timer existed, and only the 737 timer remains.
  EXPECT_TRUE(loop.killTimer(w.handle(), 5));
  clock.advanceMs(1000);
  EXPECT_EQ(loop.runDueTimers(), 1u);
  EXPECT_EQ(w.received.back().wparam, 737u);
}

TEST_F(LoopFixture, TimersOfADestroyedWindowGoWithIt) {
  {
    RecordingWindow w(loop);
    loop.setTimer(w.handle(), 1, 10);
  }
  // Destroying the window removed its timer, so nothing is left to wait for.
  EXPECT_FALSE(loop.msUntilNextTimer().has_value());
  clock.advanceMs(100);
  EXPECT_EQ(loop.runDueTimers(), 0u);
}

TEST_F(LoopFixture, RegisteredMessagesAreStablePerName) {
  const uint32_t qz = loop.registerMessage("QZ Message");
  // Registered ids start at or above kFirstRegisteredMessage, and a name gets the same id each
  // time.
  EXPECT_GE(qz, kFirstRegisteredMessage);
  EXPECT_EQ(loop.registerMessage("QZ Message"), qz);
  EXPECT_NE(loop.registerMessage("Other"), qz);
}

TEST_F(LoopFixture, PayloadTravelsWithThePost) {
  RecordingWindow w(loop);
  auto packet = std::make_shared<std::string>("abc");
  Message m{1};
  m.payload = packet;
  loop.post(w.handle(), std::move(m));
  loop.processPosted();
  // payloadAs gives a pointer only when asked for the stored type, so the shared_ptr comes back
  // pointing at the same string, and asking for int gives null.
  const auto* got = w.received.at(0).payloadAs<std::shared_ptr<std::string>>();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->get(), packet.get());
  EXPECT_EQ(w.received.at(0).payloadAs<int>(), nullptr);
}

TEST_F(LoopFixture, ShutdownRefusesFurtherPosts) {
  RecordingWindow w(loop);
  loop.post(w.handle(), Message{1});
  // After shutdown, post is refused, and a message posted earlier is not delivered either.
  loop.shutdown();
  EXPECT_FALSE(loop.post(w.handle(), Message{2}));
  EXPECT_EQ(loop.processPosted(), 0u);
}

}  // namespace
}  // namespace qz
