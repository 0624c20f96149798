// What the driver reports: channels, names, rates, formats, descriptors, fixed answers, and
// the sample-rate request.
#include "easi_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace easi_test;

namespace {

// Checks what the driver reports before and after open. This covers channel counts and names, the
// four sample rates, the accepted sample formats, and the channel descriptors that point into the
// card's half buffers. It also covers a set of fixed answers that leave both the card and the last
// error alone, and the sample-rate request. The constructor takes a card layout so a derived
// fixture can build a card with six outputs and no inputs. The default layout gives four channels
// in each direction and 256 frames per half. The destructor ends the card's streaming thread
// before any member is destroyed.
struct EasiDriverQueries : ::testing::Test {
  explicit EasiDriverQueries(CardLayout layout = {}) : card(layout) {}
  ~EasiDriverQueries() override { card.endStreamingThread(); }

  FakeCard card;
  RecordingHost host;
  std::unique_ptr<EasiDriver> driver{new EasiDriver(&host)};
  IEasiDriver* easi = driver.get();
};

struct SixOutputsNoInputs : EasiDriverQueries {
  // Gives direction 1 no channels and direction 0 six, at 128 frames per half, as the test below
  // reads back.
  SixOutputsNoInputs() : EasiDriverQueries(CardLayout{0, 6, 128, 32}) {}
};

TEST_F(EasiDriverQueries, ChannelCountsAndNames) {
  EXPECT_STREQ(easi->getChannelName(0, 0), "unknown");
  // While closed, any direction and index, even negative ones, gets the placeholder "unknown"
  // rather than null.
  EXPECT_STREQ(easi->getChannelName(7, -3), "unknown");
  ASSERT_EQ(easi->openDriver(), 0);

  // Direction 0 is the outputs and 1 the inputs; any other direction has 0 channels.
  EXPECT_EQ(easi->getChannelCount(0), 4);
  EXPECT_EQ(easi->getChannelCount(1), 4);
  EXPECT_EQ(easi->getChannelCount(2), 0);
  EXPECT_EQ(easi->getChannelCount(-1), 0);
  EXPECT_STREQ(easi->getChannelName(0, 0), "VexaEASI out 0");
  EXPECT_STREQ(easi->getChannelName(0, 3), "VexaEASI out 3");
  EXPECT_STREQ(easi->getChannelName(1, 0), "VexaEASI in 0");
  EXPECT_STREQ(easi->getChannelName(1, 3), "VexaEASI in 3");
  // While open, an out-of-range index or an unknown direction gets null, unlike the closed answer.
  EXPECT_EQ(easi->getChannelName(0, 4), nullptr);
  EXPECT_EQ(easi->getChannelName(1, -1), nullptr);
  EXPECT_EQ(easi->getChannelName(2, 0), nullptr);
  EXPECT_EQ(easi->getLastError(), 0);
}

TEST_F(EasiDriverQueries, RatesAndFormats) {
  EXPECT_EQ(easi->getSampleRateCount(), 4);
  const LONG expected[] = {44100, 48000, 88200, 96000};
  for (LONG i = 0; i < 4; ++i) EXPECT_EQ(easi->getSampleRateByIndex(i), expected[i]);
  EXPECT_EQ(easi->getSampleRateByIndex(4), 0);
  EXPECT_EQ(easi->getSampleRateByIndex(-1), 0);

  // Formats 8, 12, 16 and 20 are accepted in both directions; 24, 4, 0 and direction 2 are not.
  for (LONG direction : {0, 1})
    for (LONG format : {8, 12, 16, 20}) EXPECT_TRUE(easi->isFormatSupported(direction, format));
  EXPECT_FALSE(easi->isFormatSupported(1, 24));
  EXPECT_FALSE(easi->isFormatSupported(0, 4));
  EXPECT_FALSE(easi->isFormatSupported(0, 0));
  EXPECT_FALSE(easi->isFormatSupported(2, 16));
}

TEST_F(EasiDriverQueries, DescriptorsPointAtTheCardsHalvesOfEachChannel) {
  EXPECT_EQ(easi->getChannelBuffers(0), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(0, 0, 0), nullptr);
  EXPECT_EQ(easi->getLastError(), 0);  // asking while closed records nothing
  ASSERT_EQ(easi->openDriver(), 0);

  EasiChannelBuffer* outputs = easi->getChannelBuffers(0);
  EasiChannelBuffer* inputs = easi->getChannelBuffers(1);
  ASSERT_NE(outputs, nullptr);
  ASSERT_NE(inputs, nullptr);
  for (LONG j = 0; j < 4; ++j) {
    EXPECT_EQ(outputs[j].data, card.config.outputs[j].half[0]);
    EXPECT_EQ(inputs[j].data, card.config.inputs[j].half[0]);
    // Half 0's descriptors are the very entries of the getChannelBuffers array, so that array
    // holds half 0.
    EXPECT_EQ(easi->getChannelBuffer(0, 0, j), &outputs[j]);
    EXPECT_EQ(easi->getChannelBuffer(0, 1, j), &inputs[j]);
    for (LONG half : {0, 1}) {
      for (LONG direction : {0, 1}) {
        // Each descriptor is mono, with 256 frames of 4-byte samples. Its data points into the
        // card's own half buffer, not a copy.
        const EasiChannelBuffer* d = easi->getChannelBuffer(half, direction, j);
        ASSERT_NE(d, nullptr);
        const HalfBufferPair& entry =
            direction == 0 ? card.config.outputs[j] : card.config.inputs[j];
        EXPECT_EQ(d->data, entry.half[half]);
        EXPECT_EQ(d->half, half);
        EXPECT_EQ(d->channels, 1);
        EXPECT_EQ(d->frames, 256);
        EXPECT_EQ(d->bytesPerSample, 4);
        uint32_t bits;
        // fullScale is compared by its bit pattern, so the exact float is pinned without rounding.
        std::memcpy(&bits, &d->fullScale, 4);
        EXPECT_EQ(bits, 0x4EFFFFFCu);
      }
    }
  }
  EXPECT_EQ(easi->getChannelBuffers(2), nullptr);
  // getChannelBuffer takes half, direction and channel in that order, and an out-of-range value in
  // any place gives null.
  EXPECT_EQ(easi->getChannelBuffer(2, 0, 0), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(-1, 0, 0), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(0, 2, 0), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(0, 0, 4), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(1, 1, -1), nullptr);
  // The argument is ignored: 99 still gives 256 frames.
  EXPECT_EQ(easi->getBufferFrames(99), 256);

  card.endStreamingThread();
  // Closing clears the descriptor arrays and the frame count.
  EXPECT_EQ(easi->closeDriver(), 0);
  EXPECT_EQ(easi->getChannelBuffers(0), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(1, 0, 0), nullptr);
  EXPECT_EQ(easi->getBufferFrames(0), 0);
}

TEST_F(SixOutputsNoInputs, ADirectionWithoutChannelsHasNoArrayAndOnlyFourNames) {
  ASSERT_EQ(easi->openDriver(), 0);
  EXPECT_EQ(easi->getChannelCount(1), 0);
  EXPECT_EQ(easi->getChannelBuffers(1), nullptr);
  EXPECT_EQ(easi->getChannelBuffer(0, 1, 0), nullptr);
  ASSERT_NE(easi->getChannelBuffers(0), nullptr);
  // Channel 5 of half 1 points at the sixth output's second half, at this layout's 128 frames.
  EXPECT_EQ(easi->getChannelBuffer(1, 0, 5)->data, card.config.outputs[5].half[1]);
  EXPECT_EQ(easi->getChannelBuffer(1, 0, 5)->frames, 128);
  // Index 4 has no name even though six outputs exist.
  EXPECT_EQ(easi->getChannelName(0, 4), nullptr);
}

TEST_F(EasiDriverQueries, FixedAnswersTouchNeitherTheCardNorTheLastError) {
  ASSERT_EQ(easi->getChannelCount(0), 6);  // leaves 6 recorded
  size_t before = card.device.requests().size();

  EXPECT_EQ(easi->getCapabilities(), 0);
  EXPECT_EQ(easi->getInterfaceVersion(), 1);
  EXPECT_FALSE(easi->supportsInputMonitoring(0));
  LONG first = 0x5555, second = 0x5555;
  // Both outputs are zeroed, and null pointers are accepted in the next call.
  EXPECT_FALSE(easi->getExtraLatency(1, &first, &second));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_FALSE(easi->getExtraLatency(0, nullptr, nullptr));
  EXPECT_EQ(easi->getClockSourceCount(0), 1);
  EXPECT_EQ(easi->getChannelGain(0, 0), -1.0f);
  EXPECT_EQ(easi->connectMonitor(1, 0, 0, 0), 1);
  EXPECT_EQ(easi->disconnectMonitor(1, 0, 0, 0), 1);

  // None of these calls sent a request or replaced the 6 recorded above.
  EXPECT_EQ(card.device.requests().size(), before);
  EXPECT_EQ(easi->getLastError(), 6);
}

TEST_F(EasiDriverQueries, SampleRateByIndexSendsTheRateAndReportsOnlyFailures) {
  EXPECT_EQ(easi->setSampleRateByIndex(1), 3);  // no handle before openDriver
  EXPECT_EQ(card.sent(IOCTL_VV_SET_SAMPLE_RATE), 0u);
  ASSERT_EQ(easi->openDriver(), 0);

  // Leaves 6 recorded, so the next success can be seen to keep it.
  ASSERT_EQ(easi->stopStream(), 6);
  EXPECT_EQ(easi->setSampleRateByIndex(1), 0);
  EXPECT_EQ(easi->getLastError(), 6);  // success leaves the last error alone
  // Index 4 is past the four rates, yet the call returns 0 and sends a rate of 0.
  EXPECT_EQ(easi->setSampleRateByIndex(4), 0);

  card.device.replyOnce(IOCTL_VV_SET_SAMPLE_RATE, failure());
  EXPECT_EQ(easi->setSampleRateByIndex(3), 3);
  EXPECT_EQ(easi->getLastError(), 3);

  std::vector<uint32_t> sent;
  for (const auto& request : card.device.requests())
    if (request.code == IOCTL_VV_SET_SAMPLE_RATE) sent.push_back(request.inputWord(0));
  // The rates sent for indexes 1, 4 and 3 were 48000, 0 and 96000. The failing request was still
  // sent.
  EXPECT_EQ(sent, (std::vector<uint32_t>{48000, 0, 96000}));
}

}  // namespace
