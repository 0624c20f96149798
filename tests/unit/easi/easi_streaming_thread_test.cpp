// The streaming thread: one callback per wake-up while Running, for the half the card has
// just finished, and its end at close.
#include "easi_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace easi_test;

namespace {

// Checks the driver's streaming thread through the fake card, where each wake-up completes the
// thread's pending half-buffer wait. While Running, the thread hands the host one callback per
// wake-up for the half the card is not working on. It keeps doing so until its issued count
// matches the card's completed halves. The wake helper asserts that each wake-up went through. The
// destructor ends the card's streaming thread before any member is destroyed.
struct EasiStreamingThread : ::testing::Test {
  ~EasiStreamingThread() override { card.endStreamingThread(); }

  void wake(int times) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(card.wake());
  }

  FakeCard card;
  RecordingHost host;
  std::unique_ptr<EasiDriver> driver{new EasiDriver(&host)};
  IEasiDriver* easi = driver.get();
};

TEST_F(EasiStreamingThread, WakesWithoutCallingWhileOpenOrStopped) {
  ASSERT_EQ(easi->openDriver(), 0);
  card.status.completedHalves = 4;
  wake(2);
  ASSERT_EQ(easi->prepare(0, 0), 0);
  host.forget();
  wake(2);
  EXPECT_TRUE(host.halves().empty());
  // Two wake-ups while Open and two while Stopped make no callback. Five waits were sent: one per
  // wake-up, plus the one the thread is parked in now.
  EXPECT_EQ(card.sent(IOCTL_VV_WAIT_HALF_BUFFER), 5u);
}

TEST_F(EasiStreamingThread, IssuesOneCallbackPerWakeUpUntilItHasCaughtUp) {
  ASSERT_EQ(easi->openDriver(), 0);
  ASSERT_EQ(easi->prepare(0, 0), 0);
  ASSERT_EQ(easi->startStream(), 0);
  host.forget();

  card.status.completedHalves = 5;
  // Five completed halves and five wake-ups give five callbacks, one each.
  wake(5);
  EXPECT_EQ(driver->issuedCallbacks(), 5u);
  wake(1);  // 5 completed, 5 issued: nothing
  EXPECT_EQ(host.halves().size(), 5u);

  card.status.completedHalves = 7;
  // The completed count jumps to 7, but one wake-up issues a single callback. That leaves the host
  // one half behind until the next wake-up.
  wake(1);
  EXPECT_EQ(host.halves().size(), 6u);
  EXPECT_EQ(driver->issuedCallbacks(), 6u);
  easi->advanceHalfPosition(0, 0);  // still one half behind
  EXPECT_EQ(easi->getLastError(), 5);
  wake(1);
  EXPECT_EQ(driver->issuedCallbacks(), 7u);
  easi->advanceHalfPosition(0, 0);
  EXPECT_EQ(easi->getLastError(), 0);

  // Every callback ran on the streaming thread, not the test's thread.
  for (DWORD thread : host.threads()) EXPECT_NE(thread, GetCurrentThreadId());

  // prepare starts the count afresh.
  ASSERT_EQ(easi->stopStream(), 0);
  ASSERT_EQ(easi->prepare(0, 0), 0);
  EXPECT_EQ(driver->issuedCallbacks(), 0u);
}

TEST_F(EasiStreamingThread, HandsOverTheHalfTheCardIsNotWorkingOn) {
  ASSERT_EQ(easi->openDriver(), 0);
  ASSERT_EQ(easi->startStream(), 0);
  // A completed count at the DWORD maximum keeps the thread behind on every wake-up. With the card
  // on half 1 the host gets half 0, and the reverse.
  card.status.completedHalves = 0xFFFFFFFF;
  card.status.currentHalf = 1;
  wake(1);
  card.status.currentHalf = 0;
  wake(1);
  EXPECT_EQ(host.halves(), (std::vector<LONG>{0, 1}));
}

TEST_F(EasiStreamingThread, AnAdvanceFromInsideTheCallbackFindsTheCardAhead) {
  ASSERT_EQ(easi->openDriver(), 0);
  ASSERT_EQ(easi->startStream(), 0);
  std::vector<LONG> errors;
  // While this first callback runs, the card's one completed half is ahead of the callbacks
  // counted, so the advance records 5.
  host.onCallback = [&](LONG half) {
    easi->advanceHalfPosition(half, 0);
    errors.push_back(easi->getLastError());
  };
  card.status.completedHalves = 1;
  wake(1);
  host.onCallback = nullptr;  // closing primes again, after `errors` has gone
  EXPECT_EQ(errors, (std::vector<LONG>{5}));
}

TEST_F(EasiStreamingThread, CloseWithASilentCardTerminatesTheThreadAfterHalfASecond) {
  ASSERT_EQ(easi->openDriver(), 0);
  // The thread is parked in a wait that nothing will complete, so close has to end it some other
  // way.
  ASSERT_TRUE(card.device.waitForBlocked(IOCTL_VV_WAIT_HALF_BUFFER, 1));

  DWORD started = GetTickCount();
  EXPECT_EQ(easi->closeDriver(), 0);
  DWORD waited = GetTickCount() - started;
  EXPECT_GE(waited, 450u);  // the thread never saw Closing; only the time-out ended it

  EXPECT_FALSE(driver->hasStreamingThread());
  EXPECT_EQ(card.device.closedCount(), 1u);
  Sleep(50);
  // Close leaves no wait blocked, and only the one wait was ever sent.
  EXPECT_EQ(card.device.blockedCount(IOCTL_VV_WAIT_HALF_BUFFER), 0u);
  EXPECT_EQ(card.sent(IOCTL_VV_WAIT_HALF_BUFFER), 1u);
}

TEST_F(EasiStreamingThread, AFailedWaitEndsTheThreadAndLeavesTheObjectAsItWas) {
  // Waits now answer at once with a failure instead of blocking. The first failed wait ends the
  // thread before any callback, even though the card reports three halves done.
  card.device.blockRequests(IOCTL_VV_WAIT_HALF_BUFFER, false);
  card.device.reply(IOCTL_VV_WAIT_HALF_BUFFER, failure());
  ASSERT_EQ(easi->openDriver(), 0);
  ASSERT_EQ(easi->prepare(0, 0), 0);
  ASSERT_EQ(easi->startStream(), 0);
  card.status.completedHalves = 3;
  // Polls for up to five seconds for the first wait, then allows 20 ms for a second wait that
  // should never come.
  for (int i = 0; i < 500 && card.sent(IOCTL_VV_WAIT_HALF_BUFFER) == 0; ++i) Sleep(10);
  Sleep(20);
  EXPECT_EQ(driver->currentState(), EasiState::Running);
  EXPECT_EQ(driver->issuedCallbacks(), 0u);
  EXPECT_EQ(card.sent(IOCTL_VV_WAIT_HALF_BUFFER), 1u);
  // Close still succeeds with the thread already gone, and the object ends Closed.
  EXPECT_EQ(easi->closeDriver(), 0);
  EXPECT_EQ(driver->currentState(), EasiState::Closed);
}

}  // namespace
