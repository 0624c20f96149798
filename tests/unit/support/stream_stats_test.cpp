// Lost halves as the streaming benchmark sets them beside the machine's stalls.
#include "stream_stats.h"

#include <gtest/gtest.h>

namespace {

// Each record below advances the position by kFrames for every period that passes, so positions
// and wall times agree on a steady card.
constexpr long kFrames = 32;
constexpr double kRate = 96000;
// 32 frames at 96000 Hz last 333333.3 ns, and kPeriodNs is that buffer period rounded down;
// records at whole multiples of it sit on the card's callback grid.
constexpr int64_t kPeriodNs = 333333;

// Only the wall time and the card position are set; every other field of the record stays zero.
CallbackRecord at(int64_t wallNs, uint64_t position) {
  CallbackRecord record{};
  record.wallNs = wallNs;
  record.position = position;
  return record;
}

TEST(StreamStats, APositionStepOfThreeBuffersIsTwoHalvesLostAtTheCallbackAfterThem) {
  // The position goes from 32 to 128 in one step, three buffers where one was due, so two halves
  // count as lost, both credited to the callback at 4 periods that reports the jump.
  std::vector<CallbackRecord> records = {at(0, 0), at(kPeriodNs, 32), at(4 * kPeriodNs, 128),
                                         at(5 * kPeriodNs, 160)};
  StreamFigures f = computeFigures(records, kFrames, kRate);
  EXPECT_EQ(f.missedHalves, 2u);
  ASSERT_EQ(f.losses.size(), 1u);
  EXPECT_EQ(f.losses[0].wallNs, 4 * kPeriodNs);
  EXPECT_EQ(f.losses[0].halves, 2u);
}

TEST(StreamStats, OnACallbackGridOnlyACallbackMoreThanAPeriodLateIsLost) {
  // The third callback comes 0.9 periods late, the fifth 1.5 periods late; both catch up.
  std::vector<CallbackRecord> records = {
      at(0, 0), at(kPeriodNs, 32), at(2 * kPeriodNs + kPeriodNs * 9 / 10, 64),
      at(3 * kPeriodNs, 96), at(4 * kPeriodNs + kPeriodNs * 3 / 2, 128), at(5 * kPeriodNs + 1000, 160)};
  StreamFigures f = computeFigures(records, kFrames, kRate);
  EXPECT_TRUE(f.losses.empty());
  // computeFigures finds no loss here because every position step is one buffer;
  // countLateHalvesLost then judges lateness against the grid, so the callback 1.5 periods late
  // adds one half and the one 0.9 periods late adds none.
  countLateHalvesLost(records, kFrames, kRate, &f);
  EXPECT_EQ(f.missedHalves, 1u);
  ASSERT_EQ(f.losses.size(), 1u);
  EXPECT_EQ(f.losses[0].wallNs, 4 * kPeriodNs + kPeriodNs * 3 / 2);
}

TEST(StreamStats, ACardThatSkippedTimeShiftsTheGridWithoutLosingEveryLaterHalf) {
  std::vector<CallbackRecord> records;
  // Records 0 to 2 fall at periods 0 to 2 and records 3 to 5 at periods 13 to 15, while the
  // position keeps stepping by 32: the wall clock jumps ten periods with no gap in position.
  for (int i = 0; i < 6; i++) records.push_back(at((i < 3 ? i : i + 10) * kPeriodNs, i * 32u));
  StreamFigures f = computeFigures(records, kFrames, kRate);
  countLateHalvesLost(records, kFrames, kRate, &f);
  EXPECT_EQ(f.missedHalves, 0u);
}

}  // namespace
