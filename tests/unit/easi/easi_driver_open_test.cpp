// Opening and closing, and the state checks every operation makes.
#include "easi_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace easi_test;

namespace {

// Opens and closes a driver against a fake card and checks the state rules. Every checked call
// made outside its allowed states returns 6 and records 6 as the last error. getLastError returns
// that value once and then reads 0. Each fixture builds a fake card, a recording host and a driver
// aggregated on that host, and reaches the driver through its IEasiDriver interface. The
// destructor body runs before any member is destroyed, so the card's streaming thread is ended
// while the driver still exists.
struct EasiDriverStates : ::testing::Test {
  FakeCard card;
  RecordingHost host;
  std::unique_ptr<EasiDriver> driver{new EasiDriver(&host)};
  IEasiDriver* easi = driver.get();

  ~EasiDriverStates() override { card.endStreamingThread(); }
};

TEST_F(EasiDriverStates, EveryCheckedOperationBeforeOpenRecordsSixAndSendsNothing) {
  EXPECT_EQ(easi->setStartPosition(5), 6);
  EXPECT_EQ(easi->prepare(0, 0), 6);
  EXPECT_EQ(easi->prepareWithoutPriming(), 6);
  EXPECT_EQ(easi->startStream(), 6);
  EXPECT_EQ(easi->getHalfPosition(0, 0), 6u);
  EXPECT_EQ(easi->getCurrentPosition(), 6u);
  EXPECT_EQ(easi->stopStream(), 6);
  EXPECT_EQ(easi->stopAndPrime(), 6);
  EXPECT_EQ(easi->getChannelCount(0), 6);

  // The first read returns the 6 left by the last refused call. The second shows that reading
  // cleared it.
  EXPECT_EQ(easi->getLastError(), 6);
  EXPECT_EQ(easi->getLastError(), 0);
  EXPECT_EQ(driver->currentState(), EasiState::Closed);
  EXPECT_TRUE(host.halves().empty());
  EXPECT_EQ(card.device.openCount(), 0u);
}

TEST_F(EasiDriverStates, OperationsOutsideTheirStatesAreRefusedWhileOpenAndRunning) {
  ASSERT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(easi->stopStream(), 6);  // Open is not among its states
  EXPECT_EQ(driver->currentState(), EasiState::Open);

  ASSERT_EQ(easi->startStream(), 0);
  // While Running, prepare, prepareWithoutPriming and startStream are all refused with 6, and the
  // state stays Running.
  EXPECT_EQ(easi->prepare(0, 0), 6);
  EXPECT_EQ(easi->prepareWithoutPriming(), 6);
  EXPECT_EQ(easi->startStream(), 6);
  EXPECT_EQ(driver->currentState(), EasiState::Running);
  EXPECT_EQ(easi->getLastError(), 6);
}

TEST_F(EasiDriverStates, OpenClaimsTheCardWithTheStoredSizeAndSelectsTheInternalClock) {
  // Worked numbers: the stored 1024 goes out as 4096 in the open-stream request. The card's reply
  // of 2048 bytes comes back as 512 frames, four bytes a sample. So the frame count follows the
  // card's answer, not the stored size.
  card.storeBufferSize(EASI_SETTINGS_KEY, 1024);
  StreamConfig reply = card.config;
  reply.bufferBytes = 2048;  // the card driver may settle on another size
  card.answerOpenWith(reply);

  ASSERT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(driver->currentState(), EasiState::Open);
  EXPECT_TRUE(driver->hasStreamingThread());
  EXPECT_EQ(easi->getLastError(), 0);

  size_t openStreams = 0;
  for (const auto& request : card.device.requests())
    if (request.code == IOCTL_VV_OPEN_STREAM) {
      ++openStreams;
      EXPECT_EQ(request.inputWord(0), 4096u);
    }
  EXPECT_EQ(openStreams, 1u);
  EXPECT_EQ(card.sent(IOCTL_VV_SELECT_INTERNAL_CLOCK), 1u);
  EXPECT_EQ(easi->getBufferFrames(0), 512);
  EXPECT_EQ(easi->getChannelBuffer(0, 0, 0)->frames, 512);
}

TEST_F(EasiDriverStates, FailedOpensLeaveTheObjectClosedWithoutHandleOrThread) {
  card.device.setAvailable(false);
  // An unavailable device fails the open with 2.
  EXPECT_EQ(easi->openDriver(), 2);

  card.device.setAvailable(true);
  // A version reply of 1 also fails with 2, and it stops before any stream is opened.
  card.device.replyOnce(IOCTL_VV_GET_VERSION, words({1}));
  EXPECT_EQ(easi->openDriver(), 2);
  EXPECT_EQ(card.sent(IOCTL_VV_OPEN_STREAM), 0u);

  card.device.replyOnce(IOCTL_VV_OPEN_STREAM, failure());
  // A failed open-stream request is returned as 4 and recorded as the last error.
  EXPECT_EQ(easi->openDriver(), 4);
  EXPECT_EQ(easi->getLastError(), 4);

  EXPECT_EQ(driver->currentState(), EasiState::Closed);
  EXPECT_FALSE(driver->hasStreamingThread());
  // Every handle these attempts opened was closed again.
  EXPECT_EQ(card.device.closedCount(), card.device.openCount());
  EXPECT_STREQ(easi->getChannelName(0, 0), "unknown");
  EXPECT_EQ(easi->getBufferFrames(0), 0);
  // Closing an object that never opened returns 0, and no half-buffer wait was ever sent because
  // no thread started.
  EXPECT_EQ(easi->closeDriver(), 0);
  EXPECT_EQ(card.sent(IOCTL_VV_WAIT_HALF_BUFFER), 0u);

  // The card is free again: the same object opens.
  EXPECT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(easi->getChannelCount(1), 4);
}

TEST_F(EasiDriverStates, OpenTwiceIsRefusedAndKeepsOneHandleAndOneThread) {
  card.device.blockRequests(IOCTL_VV_WAIT_HALF_BUFFER);
  ASSERT_EQ(easi->openDriver(), 0);
  // Waits until the streaming thread is parked in its half-buffer wait, so the second open meets a
  // live thread.
  ASSERT_TRUE(card.device.waitForBlocked(IOCTL_VV_WAIT_HALF_BUFFER, 1));

  EXPECT_EQ(easi->openDriver(), 6);
  EXPECT_EQ(driver->currentState(), EasiState::Open);
  EXPECT_EQ(card.device.openCount(), 1u);
  // After a pause there is still just one blocked wait, so the refused open started no second
  // thread.
  Sleep(50);
  EXPECT_EQ(card.device.blockedCount(IOCTL_VV_WAIT_HALF_BUFFER), 1u);
}

TEST_F(EasiDriverStates, OpenAfterCloseStartsAfreshAndSecondCloseDoesNothing) {
  ASSERT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(easi->closeDriver(), 0);
  // A second close does nothing more: the device is still closed only once.
  EXPECT_EQ(easi->closeDriver(), 0);
  EXPECT_EQ(driver->currentState(), EasiState::Closed);
  EXPECT_FALSE(driver->hasStreamingThread());
  EXPECT_EQ(card.device.closedCount(), 1u);
  EXPECT_EQ(easi->getBufferFrames(0), 0);
  EXPECT_EQ(easi->getChannelBuffers(0), nullptr);
  // With no handle, setSampleRateByIndex returns 3.
  EXPECT_EQ(easi->setSampleRateByIndex(0), 3);

  ASSERT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(card.device.openCount(), 2u);
  // The reopened object rebuilds its descriptors from the card and reports the default layout's
  // 256 frames.
  EasiChannelBuffer* outputs = easi->getChannelBuffers(0);
  ASSERT_NE(outputs, nullptr);
  EXPECT_EQ(outputs[3].data, card.config.outputs[3].half[0]);
  EXPECT_EQ(easi->getBufferFrames(0), 256);
}

}  // namespace
