// The driver object's operations against the device double, grouped by operation.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include <vexa/dialog.h>

#include "driver_handle.h"
#include "fake_card.h"
#include "host_recorder.h"

namespace {

// The zeroed 128-byte buffer keeps the result terminated even if getErrorMessage writes nothing.
std::string errorText(IASIO* asio) {
  char text[128] = {};
  asio->getErrorMessage(text);
  return text;
}

// Each test gets a fresh FakeCard and HostRecorder, so replies set with reply or replyOnce never
// leak between tests.
struct DriverTest : ::testing::Test {
  FakeCard card;
  HostRecorder host;

  // Asks for one input on channel 0 and one output on channel 1, which is the smallest valid
  // request.
  ASIOError createBuffers(DriverHandle& driver, long frames = 256) {
    ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 1, {}}};
    ASIOCallbacks callbacks = host.callbacks();
    return driver->createBuffers(infos, 2, frames, &callbacks);
  }

  // The worker's half-buffer waits come and go on their own thread.
  size_t requestsBesidesWaits() {
    // Comparing this count before and after a call shows whether the call itself sent anything,
    // however many waits the worker made meanwhile.
    return card.device.requests().size() - card.sent(IOCTL_VV_WAIT_HALF_BUFFER);
  }
};

// --- construction and init ---

TEST_F(DriverTest, OpensWithTheStoredSizeAndStillReportsTheInitialText) {
  // A stored size of 512 frames reaches the open request as 2048, the same four-bytes-a-frame
  // ratio that turns 128 frames into 512 at the SET_BUFFERS check further down.
  card.storeBufferSize(ASIO_SETTINGS_KEY, 512);
  DriverHandle driver;
  int window = 0;
  EXPECT_EQ(driver->init(&window), ASIOTrue);
  // init keeps the pointer it was given as the system handle.
  EXPECT_EQ(driver->sysHandle, reinterpret_cast<HWND>(&window));
  // A successful init does not clear the error text.
  EXPECT_EQ(errorText(driver.asio()), "TX Vexa: initialization failure");
  auto requests = card.device.requests();
  ASSERT_EQ(card.sent(IOCTL_VV_OPEN_STREAM), 1u);
  for (const auto& request : requests)
    if (request.code == IOCTL_VV_OPEN_STREAM) {
      EXPECT_EQ(request.input.size(), sizeof(StreamConfig));
      EXPECT_EQ(request.inputWord(0), 2048u);
      EXPECT_EQ(request.inputWord(1), 0u);
    }
  char name[64] = {};
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Tarvenix Native");
  EXPECT_EQ(driver->getDriverVersion(), 2);
}

// The card unavailable, a version reply with word 1, and an OPEN_STREAM reply with empty data each
// fail init with their own text. The version failure stops before any stream open is sent.
TEST_F(DriverTest, EachOpenFailureLeavesItsText) {
  card.device.setAvailable(false);
  {
    DriverHandle driver;
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(errorText(driver.asio()), "TX Vexa: VxD is not available.");
  }
  card.device.setAvailable(true);
  card.device.replyOnce(IOCTL_VV_GET_VERSION, {true, -1, {1}, {}});
  {
    DriverHandle driver;
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(errorText(driver.asio()), "TX Vexa: VxD version mismatch");
    EXPECT_EQ(card.sent(IOCTL_VV_OPEN_STREAM), 0u);
  }
  card.device.replyOnce(IOCTL_VV_OPEN_STREAM, {true, 0, {}, {}});
  {
    DriverHandle driver;
    EXPECT_EQ(driver->init(nullptr), ASIOFalse);
    EXPECT_EQ(errorText(driver.asio()), "TX Vexa: ASIO init failed (in use?)");
  }
  // Every handle opened was closed again.
  EXPECT_EQ(card.device.openCount(), card.device.closedCount());
}

// The second init fails with "in use" without opening the device, and destroying that handle does
// not free the first one's place. Only after both third and first are released can a fourth init
// succeed.
TEST_F(DriverTest, OneActiveDriverPerProcess) {
  DriverHandle first;
  ASSERT_EQ(first->init(nullptr), ASIOTrue);
  {
    DriverHandle second;
    EXPECT_EQ(second->init(nullptr), ASIOFalse);
    EXPECT_EQ(errorText(second.asio()), "TX Vexa: in use");
    EXPECT_EQ(card.device.openCount(), 1u);
  }
  // The second one going does not free the first one's place.
  long inputs = 0, outputs = 0;
  EXPECT_EQ(first->getChannels(&inputs, &outputs), ASE_OK);
  DriverHandle third;
  EXPECT_EQ(third->init(nullptr), ASIOFalse);
  third.release();
  first.release();
  DriverHandle fourth;
  EXPECT_EQ(fourth->init(nullptr), ASIOTrue);
}

// No init is called here: constructing a handle alone reaches the open path, as next shows by
// reporting "in use". The failed handle still holds the place while it lives.
TEST_F(DriverTest, AFailedOpenStillHoldsTheProcessPlace) {
  card.device.setAvailable(false);
  DriverHandle failed;
  card.device.setAvailable(true);
  DriverHandle next;
  EXPECT_EQ(errorText(next.asio()), "TX Vexa: in use");
}

// After a version mismatch, every operation answers ASE_NotPresent, sends no request and posts no
// host message.
TEST_F(DriverTest, AnUninitialisedDriverSendsNothing) {
  card.device.replyOnce(IOCTL_VV_GET_VERSION, {true, -1, {1}, {}});
  DriverHandle driver;
  size_t before = card.device.requests().size();

  long a = 0, b = 0, c = 0, d = 0;
  ASIOSampleRate rate = 0;
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  ASIOChannelInfo info{};
  ASIOBufferInfo buffers[1] = {{ASIOFalse, 0, {}}};
  ASIOCallbacks callbacks = host.callbacks();
  EXPECT_EQ(driver->start(), ASE_NotPresent);
  EXPECT_EQ(driver->stop(), ASE_NotPresent);
  EXPECT_EQ(driver->getChannels(&a, &b), ASE_NotPresent);
  EXPECT_EQ(driver->getLatencies(&a, &b), ASE_NotPresent);
  EXPECT_EQ(driver->getBufferSize(&a, &b, &c, &d), ASE_NotPresent);
  EXPECT_EQ(driver->canSampleRate(48000.0), ASE_NotPresent);
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_NotPresent);
  EXPECT_EQ(driver->setSampleRate(48000.0), ASE_NotPresent);
  EXPECT_EQ(driver->getSamplePosition(&position, &stamp), ASE_NotPresent);
  EXPECT_EQ(driver->getChannelInfo(&info), ASE_NotPresent);
  EXPECT_EQ(driver->createBuffers(buffers, 1, 64, &callbacks), ASE_NotPresent);
  EXPECT_EQ(driver->disposeBuffers(), ASE_NotPresent);
  EXPECT_EQ(card.device.requests().size(), before);
  EXPECT_TRUE(host.messages().empty());
}

// --- channels, latencies, buffer sizes ---

TEST_F(DriverTest, ChannelsAndLatenciesFollowTheConfiguration) {
  // Works without an explicit init and gives results from the fake card's default configuration. A
  // null output pointer is refused with ASE_InvalidParameter.
  DriverHandle driver;
  long inputs = 0, outputs = 0;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 4);
  EXPECT_EQ(outputs, 4);
  long in = 0, out = 0;
  EXPECT_EQ(driver->getLatencies(&in, &out), ASE_OK);
  EXPECT_EQ(in, 256 + 30);
  EXPECT_EQ(out, 256 + 2 * 32 + 10);
  EXPECT_EQ(driver->getChannels(nullptr, &outputs), ASE_InvalidParameter);
}

// The stored preferred size is clamped to the bounds: 16 gives 32, and 100000 gives 32768.
TEST_F(DriverTest, BufferSizeKeepsThePreferredSizeWithinMinimumAndMaximum) {
  DriverHandle driver;
  long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  EXPECT_EQ(driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity), ASE_OK);
  EXPECT_EQ(minSize, 32);
  EXPECT_EQ(maxSize, 32768);
  EXPECT_EQ(preferred, 8192);
  EXPECT_EQ(granularity, 128);

  // Read anew at each call.
  card.storeBufferSize(ASIO_SETTINGS_KEY, 16);
  driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
  EXPECT_EQ(preferred, 32);
  card.storeBufferSize(ASIO_SETTINGS_KEY, 100000);
  driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
  EXPECT_EQ(preferred, 32768);
  // Signed comparison: a stored size with the top bit set is below the minimum.
  card.storeBufferSize(ASIO_SETTINGS_KEY, 0xFFFFFFF0);
  driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
  EXPECT_EQ(preferred, 32);
}

// --- sample rates ---

TEST_F(DriverTest, CanSampleRateAcceptsExactlyTheListedRates) {
  DriverHandle driver;
  size_t before = requestsBesidesWaits();
  // Only these eleven exact values are accepted. 44100.5, zero, a negative rate and NaN all fail,
  // and none of the checks asks the card.
  for (double rate : {48000.0, 24000.0, 12000.0, 9600.0, 32000.0, 16000.0, 96000.0, 44100.0,
                      22050.0, 11025.0, 88200.0})
    EXPECT_EQ(driver->canSampleRate(rate), ASE_OK) << rate;
  for (double rate : {8000.0, 44100.5, 192000.0, 0.0, -48000.0, double(NAN)})
    EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock) << rate;
  EXPECT_EQ(requestsBesidesWaits(), before);
}

// A reply of rate 0 gives ASE_NoClock and stores 0. A failed reply, or one whose second field is
// 2, gives ASE_HWMalfunction and leaves the caller's rate at -1.
TEST_F(DriverTest, GetSampleRateJudgesTheReply) {
  DriverHandle driver;
  ASIOSampleRate rate = -1;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);

  card.device.replyOnce(IOCTL_VV_GET_SAMPLE_RATE, {true, -1, {0}, {}});
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_NoClock);
  EXPECT_EQ(rate, 0.0);

  rate = -1;
  card.device.replyOnce(IOCTL_VV_GET_SAMPLE_RATE, {false, -1, {44100}, {}});
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction);
  card.device.replyOnce(IOCTL_VV_GET_SAMPLE_RATE, {true, 2, {44100}, {}});
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_HWMalfunction);
  EXPECT_EQ(rate, -1);
}

// 44100.9 is truncated to 44100, not rounded. A refused set gives ASE_NoClock.
TEST_F(DriverTest, SetSampleRateTruncatesAndRespectsSlaving) {
  DriverHandle driver;
  EXPECT_EQ(driver->setSampleRate(44100.9), ASE_OK);
  EXPECT_EQ(card.last(IOCTL_VV_SET_SAMPLE_RATE).inputWord(0), 44100u);

  card.device.replyOnce(IOCTL_VV_SET_SAMPLE_RATE, {false, 0, {}, {}});
  EXPECT_EQ(driver->setSampleRate(96000.0), ASE_NoClock);

  // reply, unlike replyOnce, keeps answering until replaced. While the clock mode word is 1, a
  // nonzero rate is refused without sending, yet rate 0 is still sent.
  card.device.reply(IOCTL_VV_GET_CLOCK_MODE, {true, -1, {1}, {}});
  size_t sentBefore = card.sent(IOCTL_VV_SET_SAMPLE_RATE);
  EXPECT_EQ(driver->setSampleRate(48000.0), ASE_InvalidMode);
  EXPECT_EQ(card.sent(IOCTL_VV_SET_SAMPLE_RATE), sentBefore);
  EXPECT_EQ(driver->setSampleRate(0.0), ASE_OK);
  EXPECT_EQ(card.last(IOCTL_VV_SET_SAMPLE_RATE).inputWord(0), 0u);

  // Rates no 32-bit integer holds are refused before anything is sent.
  card.device.reply(IOCTL_VV_GET_CLOCK_MODE, {true, -1, {0}, {}});
  sentBefore = card.sent(IOCTL_VV_SET_SAMPLE_RATE);
  // NaN and 1e12 fit no 32-bit integer, so both are refused before the card is asked.
  EXPECT_EQ(driver->setSampleRate(NAN), ASE_InvalidParameter);
  EXPECT_EQ(driver->setSampleRate(1e12), ASE_InvalidParameter);
  EXPECT_EQ(card.sent(IOCTL_VV_SET_SAMPLE_RATE), sentBefore);
}

// --- clock sources ---

TEST_F(DriverTest, ClockSourcesForOneAndTwoEntries) {
  DriverHandle driver;
  ASIOClockSource clocks[3];
  // The 0x55 fill marks entries the driver left untouched; a count of 0 writes none.
  memset(clocks, 0x55, sizeof clocks);
  long count = 0;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(clocks[0].index, 0x55555555);  // nothing written

  // The count is clamped to the two sources. With a count of 1, Internal is not marked current,
  // though it is with room for both entries.
  count = 1;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(clocks[0].name, "Internal");
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOFalse);
  EXPECT_EQ(clocks[1].index, 0x55555555);

  count = 3;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_EQ(clocks[1].index, 1);
  EXPECT_EQ(clocks[1].associatedChannel, 2);
  EXPECT_EQ(clocks[1].associatedGroup, 1);
  EXPECT_STREQ(clocks[1].name, "S/PDIF");
  EXPECT_EQ(clocks[1].isCurrentSource, ASIOFalse);
  EXPECT_EQ(clocks[2].index, 0x55555555);

  // Clock mode 1 moves the current mark from Internal to S/PDIF.
  card.device.reply(IOCTL_VV_GET_CLOCK_MODE, {true, -1, {1}, {}});
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOFalse);
  EXPECT_EQ(clocks[1].isCurrentSource, ASIOTrue);
}

// With no card, Internal is current, S/PDIF reports associated channel -2 instead of 2, and only
// indices 0 and 1 are accepted.
TEST_F(DriverTest, ClocksWorkWithoutInitialisation) {
  card.device.setAvailable(false);
  DriverHandle driver;
  ASIOClockSource clocks[2];
  long count = 2;
  EXPECT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_EQ(clocks[1].associatedChannel, -2);
  EXPECT_EQ(driver->setClockSource(1), ASE_OK);
  EXPECT_EQ(driver->setClockSource(2), ASE_InvalidParameter);
}

// A refused S/PDIF selection still returns ASE_OK. Index -1 is refused without sending, so each
// selection code is sent exactly once.
TEST_F(DriverTest, SetClockSourceSelectsAndIgnoresTheOutcome) {
  DriverHandle driver;
  card.device.reply(IOCTL_VV_SELECT_SPDIF_CLOCK, {false, 0, {}, {}});
  EXPECT_EQ(driver->setClockSource(1), ASE_OK);
  EXPECT_EQ(driver->setClockSource(0), ASE_OK);
  EXPECT_EQ(driver->setClockSource(-1), ASE_InvalidParameter);
  EXPECT_EQ(card.sent(IOCTL_VV_SELECT_SPDIF_CLOCK), 1u);
  EXPECT_EQ(card.sent(IOCTL_VV_SELECT_INTERNAL_CLOCK), 1u);
}

// --- channel info ---

TEST_F(DriverTest, ChannelInfoNamesBothDirectionsAlike) {
  // Inputs and outputs share names. Channels 2 and 3 fall in group 1, and any index outside 0 to 3
  // is refused.
  DriverHandle driver;
  const char* names[] = {"TX1", "TX2", "TX3-S/PDIF", "TX4-S/PDIF"};
  for (ASIOBool input : {ASIOTrue, ASIOFalse})
    for (long channel = 0; channel < 4; channel++) {
      ASIOChannelInfo info{};
      info.channel = channel;
      info.isInput = input;
      EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
      EXPECT_STREQ(info.name, names[channel]);
      EXPECT_EQ(info.channelGroup, channel >= 2 ? 1 : 0);
      EXPECT_EQ(info.isActive, ASIOTrue);
      EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }
  for (long channel : {-1L, 4L, 40L}) {
    ASIOChannelInfo info{};
    info.channel = channel;
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter) << channel;
  }
}

// --- createBuffers and disposeBuffers ---

TEST_F(DriverTest, CreateBuffersHandsOutTheCardsHalves) {
  // 128 frames become 512 bytes in the request, and each entry gets both halves of its own channel
  // and direction. The host gets one kAsioSupportsTimeInfo message, and a second create before
  // disposeBuffers is refused.
  DriverHandle driver;
  ASIOBufferInfo infos[3] = {{ASIOTrue, 3, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 3, {}}};
  ASIOCallbacks callbacks = host.callbacks();
  card.config.bufferBytes = framesToBytes(128);
  card.device.reply(IOCTL_VV_SET_BUFFERS, card.configReply());
  EXPECT_EQ(driver->createBuffers(infos, 3, 128, &callbacks), ASE_OK);
  EXPECT_EQ(card.sent(IOCTL_VV_SET_BUFFERS), 1u);
  EXPECT_EQ(card.last(IOCTL_VV_SET_BUFFERS).inputWord(0), 512u);
  EXPECT_EQ(infos[0].buffers[0], card.halfAddress(true, 3, 0));
  EXPECT_EQ(infos[0].buffers[1], card.halfAddress(true, 3, 1));
  EXPECT_EQ(infos[1].buffers[0], card.halfAddress(false, 0, 0));
  EXPECT_EQ(infos[2].buffers[1], card.halfAddress(false, 3, 1));
  EXPECT_EQ(host.messages(), std::vector<long>{kAsioSupportsTimeInfo});

  EXPECT_EQ(driver->createBuffers(infos, 3, 128, &callbacks), ASE_InvalidMode);
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  EXPECT_EQ(driver->createBuffers(infos, 3, 128, &callbacks), ASE_OK);
}

// Entries are filled in order, so channel 0 is set before channel 4 is rejected. The failure
// leaves no buffers in place, so start is refused and nothing is started.
TEST_F(DriverTest, CreateBuffersWithABadChannelLeavesNoBuffers) {
  DriverHandle driver;
  ASIOBufferInfo infos[2] = {{ASIOTrue, 0, {}}, {ASIOFalse, 4, {}}};
  ASIOCallbacks callbacks = host.callbacks();
  EXPECT_EQ(driver->createBuffers(infos, 2, 256, &callbacks), ASE_InvalidMode);
  EXPECT_EQ(infos[0].buffers[0], card.halfAddress(true, 0, 0));  // earlier entries filled
  EXPECT_EQ(infos[1].buffers[0], nullptr);
  EXPECT_EQ(driver->start(), ASE_InvalidMode);
  EXPECT_EQ(card.sent(IOCTL_VV_START), 0u);

  ASIOBufferInfo negative[1] = {{ASIOTrue, -1, {}}};
  EXPECT_EQ(driver->createBuffers(negative, 1, 64, &callbacks), ASE_InvalidMode);
}

// A failed reply, a reply one byte short of StreamConfig, and a reply with 96 frames instead of
// the 256 asked for are each refused without a host message. The final plain call then succeeds.
TEST_F(DriverTest, CreateBuffersRefusedByTheCard) {
  DriverHandle driver;
  card.device.replyOnce(IOCTL_VV_SET_BUFFERS, {false, -1, {}, {}});
  EXPECT_EQ(createBuffers(driver), ASE_InvalidMode);
  auto shortConfig = card.configReply();
  shortConfig.bytes = sizeof(StreamConfig) - 1;
  card.device.replyOnce(IOCTL_VV_SET_BUFFERS, shortConfig);
  EXPECT_EQ(createBuffers(driver), ASE_InvalidMode);
  auto otherSize = card.configReply();
  reinterpret_cast<StreamConfig*>(otherSize.data.data())->bufferBytes = framesToBytes(96);
  card.device.replyOnce(IOCTL_VV_SET_BUFFERS, otherSize);
  EXPECT_EQ(createBuffers(driver), ASE_InvalidMode) << "the card set another size";
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(createBuffers(driver), ASE_OK);
}

TEST_F(DriverTest, CreateBuffersRefusesSizesWhoseBytesDoNotFitBeforeTheCard) {
  DriverHandle driver;
  ASIOBufferInfo infos[1] = {{ASIOTrue, 0, {}}};
  ASIOCallbacks callbacks = host.callbacks();
  // 0x40000020 × 4 = 0x100000080 and 0xC0000040 × 4 = 0x300000100, so both wrap to small byte
  // counts in 32 bits. They are refused like 0 and -64, before any buffer request.
  for (long size : {0L, -64L, static_cast<long>(0x40000020), static_cast<long>(0xC0000040)})
    EXPECT_EQ(driver->createBuffers(infos, 1, size, &callbacks), ASE_InvalidMode) << size;
  EXPECT_EQ(card.sent(IOCTL_VV_SET_BUFFERS), 0u);
}

TEST_F(DriverTest, CreateBuffersWithoutCallbacksIsRefusedBeforeTheCard) {
  DriverHandle driver;
  ASIOBufferInfo infos[1] = {{ASIOTrue, 0, {}}};
  // Null callbacks are refused before the card is asked.
  EXPECT_EQ(driver->createBuffers(infos, 1, 64, nullptr), ASE_InvalidParameter);
  EXPECT_EQ(card.sent(IOCTL_VV_SET_BUFFERS), 0u);
}

// --- future, outputReady, controlPanel ---

TEST_F(DriverTest, FutureOffersTimeInfoOnly) {
  DriverHandle driver;
  // Only kAsioCanTimeInfo succeeds, and outputReady is not offered.
  EXPECT_EQ(driver->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
  EXPECT_EQ(driver->future(kAsioCanTimeCode, nullptr), ASE_NotPresent);
  EXPECT_EQ(driver->future(kAsioEnableTimeCodeRead, nullptr), ASE_NotPresent);
  EXPECT_EQ(driver->outputReady(), ASE_NotPresent);
}

TEST_F(DriverTest, APanelThatStoredNothingAsksForNoReset) {
  // The answerer presses Escape on any dialog the panel opens, so nothing is stored. The host sees
  // no reset request beyond the time-info message from createBuffers, and the stored size stays
  // 256.
  vexa::platform::setDialogAnswerer([](vexa::platform::Dialog& dialog) { dialog.pressEscape(); });
  card.storeBufferSize(ASIO_SETTINGS_KEY, 256);
  DriverHandle driver;
  ASSERT_EQ(createBuffers(driver), ASE_OK);
  EXPECT_EQ(driver->controlPanel(), ASE_OK);
  EXPECT_EQ(host.messages(), std::vector<long>{kAsioSupportsTimeInfo});
  EXPECT_EQ(SettingsKey(ASIO_SETTINGS_KEY).readBufferSize(), 256u);
  // Clearing the answerer keeps later tests from inheriting the Escape press.
  vexa::platform::setDialogAnswerer(nullptr);
}

}  // namespace
