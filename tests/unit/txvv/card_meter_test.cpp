// Meter delivery in the card service: the start request, block slots held until their
// acknowledgement, lost blocks, rate changes that wait for a free record.
#include "service_harness.h"

#include <wire/meter_region.h>

#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

using namespace txvv;
using namespace txvv::testing;

namespace {

struct Metering {
  // Meter notifications arrive on the second channel, of kind wire::kEvents, which is tied to the
  // primary by the primary's token.
  explicit Metering(CardOptions options) : h(options) {
    primary = h.open();
    events = h.open(wire::kEvents, h.tokenOf(primary));
  }
  Result start() {
    MeterStartRecord record{0x401000, 0x12345678};
    return h.call(primary, IOCTL_LLVA_START, &record, sizeof record);
  }
  // Keeps, in send order, only the events-channel messages that have exactly a notification's size
  // and the notification type, which skips the welcome and the region message.
  std::vector<wire::NotificationMessage> notifications() {
    std::vector<wire::NotificationMessage> list;
    for (const Sent& sent : h.outbox.sent[events]) {
      wire::NotificationMessage message;
      if (sent.bytes.size() != sizeof message) continue;
      memcpy(&message, sent.bytes.data(), sizeof message);
      if (message.type == wire::kNotification) list.push_back(message);
    }
    return list;
  }
  void acknowledge() { h.call(primary, IOCTL_LLVA_ACKNOWLEDGE); }
  Harness h;
  ChannelId primary, events;
};

// Nanoseconds for `frames` at `rate` plus one, so the truncated division never leaves the harness
// short of a block's end; 256 frames at 44100 Hz give 5804988 + 1 ns.
int64_t blockNs(uint32_t frames, uint32_t rate) { return int64_t(frames) * 1000000000 / rate + 1; }

}  // namespace

TEST(CardMeterDelivery, StartNeedsANotificationChannelAndSendsTheBlockMemoryFirst) {
  CardOptions options;
  options.meterBlockFrames = 256;
  Harness plain(options);
  ChannelId lonely = plain.open();
  MeterStartRecord record{1, 2};
  // A start from a primary that has no events channel opened with its token is refused.
  EXPECT_FALSE(plain.call(lonely, IOCTL_LLVA_START, &record, sizeof record).header.ok);

  Metering m(options);
  Result started = m.start();
  ASSERT_TRUE(started.header.ok);
  EXPECT_NE(started.header.session, 0u);
  // Start sends exactly two messages on the events channel, and the second, the region, carries a
  // file descriptor.
  ASSERT_EQ(m.h.outbox.sent[m.events].size(), 2u) << "the welcome, then the block memory";
  const Sent& region = m.h.outbox.sent[m.events][1];
  EXPECT_TRUE(region.withFd);
  ASSERT_EQ(region.bytes.size(), sizeof(wire::RegionMessage));
  EXPECT_TRUE(m.notifications().empty()) << "nothing before a block is full";

  m.h.advance(blockNs(256, 44100));
  auto list = m.notifications();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].kind, uint32_t(kMeterData));
  EXPECT_EQ(list[0].count, 256);
  EXPECT_EQ(list[0].session, started.header.session);
  // word1 and word2 are both offsets into the region; here the second starts right after 256
  // four-byte values from the first.
  EXPECT_EQ(list[0].word2 - list[0].word1, 256u * 4);
}

TEST(CardMeterDelivery, TheDefaultBlockIsATwentyFifthOfASecondAtTheCurrentRate) {
  CardOptions options;
  options.rate = 96000;
  Metering m(options);
  ASSERT_TRUE(m.start().header.ok);
  wire::RegionMessage region;
  memcpy(&region, m.h.outbox.sent[m.events][1].bytes.data(), sizeof region);
  // With no meterBlockFrames set, 96000 Hz gives 96000 / 25 = 3840 frames a block, so one block
  // period yields the first notification.
  m.h.advance(blockNs(3840, 96000));
  // Half a block in, the rate falls: that partial block is dropped, and the next is smaller.
  m.h.advance(blockNs(1920, 96000));
  // At 9600 Hz the block becomes 9600 / 25 = 384 frames, which the status text reports.
  ASSERT_TRUE(m.h.callWord(m.primary, IOCTL_LLVA_SET_SAMPLE_RATE, 9600).header.ok);
  EXPECT_NE(m.h.service.statusText().find("blocks of 384 frames"), std::string::npos);
  m.h.advance(blockNs(384, 9600));
  auto list = m.notifications();
  // Three notifications arrive in order: the full 3840-frame block, the rate change, then a
  // 384-frame block; the half-filled block at the old rate never appears.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].count, 3840);
  EXPECT_EQ(list[1].kind, uint32_t(kSampleRateChange));
  EXPECT_EQ(list[2].count, 384);
  // The small block lies in memory of its own, clear of the large one the client still holds.
  for (uint32_t start : {list[2].word1, list[2].word2}) {
    EXPECT_LE(start + 384u * 4, region.size);
    // Each offset of the small block must end inside the region and must not overlap the span from
    // list[0].word1 to the end of the 3840 values at list[0].word2.
    EXPECT_TRUE(start >= list[0].word2 + 3840u * 4 || start + 384u * 4 <= list[0].word1) << start;
  }

  // An odd S/PDIF rate cannot take the block outside 32..8192; a fixed size ignores the rate.
  EXPECT_EQ(meterBlockFramesAt(options, 400), 32u);
  EXPECT_EQ(meterBlockFramesAt(options, 400000), 8192u);
  options.meterBlockFrames = 256;
  Metering fixed(options);
  fixed.start();
  fixed.h.callWord(fixed.primary, IOCTL_LLVA_SET_SAMPLE_RATE, 9600);
  fixed.h.advance(blockNs(256, 9600));
  auto blocks = fixed.notifications();
  // blocks[0] is the rate change, sent before any block; the block after it keeps the fixed 256
  // frames though the rate fell.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].count, 256);
}

TEST(CardMeterDelivery, SlotsWaitForTheirAcknowledgementAndBlocksAreLostMeanwhile) {
  CardOptions options;
  options.meterBlockFrames = 128;
  options.meterSlots = 3;
  Metering m(options);
  m.start();
  // Ten block periods with three slots and no acknowledgement: three blocks go out, each to a
  // different slot, and the other seven are counted as lost.
  m.h.advance(10 * blockNs(128, 44100));
  auto list = m.notifications();
  ASSERT_EQ(list.size(), 3u);
  std::set<uint32_t> slots;
  for (const auto& note : list) slots.insert(note.slot);
  EXPECT_EQ(slots.size(), 3u) << "each block in a slot of its own";
  EXPECT_NE(m.h.service.statusText().find("7 lost"), std::string::npos) << m.h.service.statusText();

  m.acknowledge();  // frees the oldest: the next block takes its slot
  m.h.advance(blockNs(128, 44100));
  list = m.notifications();
  ASSERT_EQ(list.size(), 4u);
  // The fourth block reuses the slot of the first, the one freed by the acknowledgement.
  EXPECT_EQ(list[3].slot, list[0].slot);
  // No acknowledgement since, so every slot is taken again and this block sends nothing.
  m.h.advance(blockNs(128, 44100));
  EXPECT_EQ(m.notifications().size(), 4u);

  ASSERT_TRUE(m.h.call(m.primary, IOCTL_LLVA_STOP).header.ok);
  m.h.advance(10 * blockNs(128, 44100));
  EXPECT_EQ(m.notifications().size(), 4u) << "nothing after the stop request";
  EXPECT_TRUE(m.h.call(m.primary, IOCTL_LLVA_ACKNOWLEDGE).header.ok) << "a late acknowledgement is harmless";
  Result again = m.start();
  // The new start returns a nonzero session, and its first block goes out at once because the stop
  // released every slot.
  EXPECT_NE(again.header.session, 0u);
  m.h.advance(blockNs(128, 44100));
  list = m.notifications();
  ASSERT_EQ(list.size(), 5u) << "a new session starts with every slot free";
  EXPECT_EQ(list[4].session, again.header.session);
}

TEST(CardMeterDelivery, AcknowledgementsCountedInTheBlockMemoryFreeTheOldestSlotsAndNoMore) {
  CardOptions options;
  options.meterBlockFrames = 128;
  options.meterSlots = 3;
  Metering m(options);
  m.start();
  const Sent& sent = m.h.outbox.sent[m.events][1];
  wire::RegionMessage region;
  ASSERT_EQ(sent.bytes.size(), sizeof region);
  memcpy(&region, sent.bytes.data(), sizeof region);
  // Maps the region through the descriptor sent with the region message, so the test can raise the
  // acknowledgement counter in the head at offset 0.
  void* memory = mmap(nullptr, region.size, PROT_READ | PROT_WRITE, MAP_SHARED, sent.fd, 0);
  ASSERT_NE(memory, MAP_FAILED);
  auto& head = *static_cast<wire::MeterRegionHead*>(memory);

  m.h.advance(10 * blockNs(128, 44100));
  auto list = m.notifications();
  ASSERT_EQ(list.size(), 3u);
  for (const auto& note : list) EXPECT_GE(note.word1, wire::kMeterBlocksOffset) << "blocks follow the head";

  // Raising the shared counter by one frees the oldest slot, the same as one acknowledgement
  // request.
  head.acknowledged.fetch_add(1);
  m.h.advance(blockNs(128, 44100));
  list = m.notifications();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[3].slot, list[0].slot) << "the oldest slot was freed";

  // More than are outstanding frees the three in use, and the surplus is not kept for later.
  head.acknowledged.fetch_add(100);
  m.h.advance(10 * blockNs(128, 44100));
  // 7 is the 4 already sent plus one block for each of the three freed slots.
  EXPECT_EQ(m.notifications().size(), 7u);
  munmap(memory, region.size);
}

TEST(CardMeterDelivery, RateChangesWaitForAFreeRecordAndTheLatestRateWins) {
  CardOptions options;
  options.meterBlockFrames = 8192;
  Metering m(options);
  m.start();
  // Six rate changes with 8192-frame blocks and no time passing, so no block notification comes
  // between them.
  for (uint32_t rate : {48000u, 96000u, 32000u, 22050u, 88200u, 24000u})
    ASSERT_TRUE(m.h.callWord(m.primary, IOCTL_LLVA_SET_SAMPLE_RATE, rate).header.ok);
  auto list = m.notifications();
  // Only four rate records go out; the requests for 88200 and 24000 wait for a free record.
  ASSERT_EQ(list.size(), 4u) << "four rate records, then the rest waits";
  EXPECT_EQ(list[0].kind, uint32_t(kSampleRateChange));
  EXPECT_EQ(list[0].word1, 48000u);
  EXPECT_EQ(list[3].word1, 22050u);
  // One acknowledgement frees a record, and a single change goes out in place of the two held
  // back.
  m.acknowledge();
  list = m.notifications();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[4].word1, 24000u) << "the pending change carries the current rate";
  m.acknowledge();
  // A second acknowledgement sends nothing, as no change is left waiting.
  EXPECT_EQ(m.notifications().size(), 5u);
}

TEST(CardMeterDelivery, ANotificationChannelThatCannotTakeMoreLosesBlocksOnly) {
  CardOptions options;
  options.meterBlockFrames = 64;
  Metering m(options);
  m.start();
  // While the outbox refuses the events channel, notifications for five blocks are dropped; once
  // it accepts again, the next block gets through and the primary still answers a request.
  m.h.outbox.refuse.insert(m.events);
  m.h.advance(5 * blockNs(64, 44100));
  EXPECT_TRUE(m.notifications().empty());
  m.h.outbox.refuse.clear();
  m.h.advance(blockNs(64, 44100));
  EXPECT_EQ(m.notifications().size(), 1u);
  EXPECT_TRUE(m.h.call(m.primary, IOCTL_VV_GET_VERSION, nullptr, 0, 4).header.ok);
}

TEST(CardMeterDelivery, InformationRecordAndCardRequests) {
  CardOptions options;
  options.rate = 32000;
  Metering m(options);
  // A 48-byte information record is asked for; word 6 is expected to hold the configured rate of
  // 32000.
  Result info = m.h.call(m.primary, IOCTL_LLVA_GET_INFO, nullptr, 0, 48);
  ASSERT_EQ(info.header.bytes, 48u);
  EXPECT_NE(info.word(1), 0u);
  EXPECT_EQ(info.word(2), 0u);
  EXPECT_EQ(info.word(6), 32000u);
  EXPECT_EQ(m.h.call(m.primary, IOCTL_LLVA_GET_CARD_STATE, nullptr, 0, 4).word(0), 0u);
  EXPECT_TRUE(m.h.call(m.primary, IOCTL_LLVA_UNPLUG_CARD).header.ok);
  // The card state word reads 0 before the unplug request and 2 after it.
  EXPECT_EQ(m.h.call(m.primary, IOCTL_LLVA_GET_CARD_STATE, nullptr, 0, 4).word(0), 2u);

  options.unsupportedHardware = true;
  Metering odd(options);
  // With unsupportedHardware set, word 2 of the record, 0 on the plain card, becomes nonzero.
  EXPECT_NE(odd.h.call(odd.primary, IOCTL_LLVA_GET_INFO, nullptr, 0, 48).word(2), 0u);
}
