// What the panel's controls do to the device, the ballistics and the display.
#include "meter_frame.h"

#include "bitmap_button.h"
#include "choice_label.h"
#include "image_indicator.h"
#include "llva_vxd_device.h"
#include "meter_ballistics.h"
#include "meter_choices.h"
#include "meter_errors.h"

#include <wx/string.h>

namespace {

constexpr int32_t kRateCount = ChoiceCount(kRateChoices);

// The decimal number at the start of a text; 0 when it does not start with a digit.
int32_t LeadingNumber(const wxString& text) {
  // Accumulates in 64 bits so the step that passes 2147483647 is caught before it can wrap:
  // "99999999999" gives 2147483647.
  int64_t value = 0;
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    const wxUniChar c = *it;
    if (c < '0' || c > '9') break;
    value = value * 10 + (c.GetValue() - '0');
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void MeterFrame::StepChoice(ChoiceLabel* choice, int32_t step, int32_t count,
                            void (MeterFrame::*apply)()) {
  const int32_t index = choice->GetIndex() + step;
  // Stepping past either end leaves the choice and its setting untouched, so Up on the first item
  // does nothing.
  if (index < 0 || index >= count) return;
  choice->SetIndex(index);
  (this->*apply)();
}

void MeterFrame::ApplyRouting() {
  const int32_t mode = routingChoice_->GetIndex();
  if (device_ && mode >= 0 && mode < ChoiceCount(kRoutingChoices)) {
    // A refused route is ignored here; ShowRouting then reads the card's route back, so the field
    // shows what the card actually uses.
    try {
      device_->SetRoute(mode);
    } catch (const NonfatalError&) {
    }
  }
  try {
    ShowRouting();
  } catch (const NonfatalError&) {
  }
}

void MeterFrame::RoutingUp() {
  StepChoice(routingChoice_, -1, ChoiceCount(kRoutingChoices), &MeterFrame::ApplyRouting);
}

void MeterFrame::RoutingDown() {
  StepChoice(routingChoice_, +1, ChoiceCount(kRoutingChoices), &MeterFrame::ApplyRouting);
}

void MeterFrame::ApplySampleRate() {
  const int32_t index = rateChoice_->GetIndex();
  if (!device_ || index < 0 || index >= kRateCount) return;
  try {
    device_->SetSampleRate(kRateChoices[index].value);
  } catch (const NonfatalError&) {
    // The card keeps its rate: show that one again rather than the refused pick.
    try {
      ShowSampleRate();
    } catch (const NonfatalError&) {
      // When the slave status cannot be read either, the rate alone is shown, unmarked.
      ShowRateText(device_->GetSampleRate(), false);
    }
  }
}

void MeterFrame::PickRate(int32_t index) {
  rateChoice_->SetIndex(index);
  ApplySampleRate();
}

void MeterFrame::RateUp() {
  // Reads the number shown rather than the index, since the field may show a slaved rate; the
  // table runs high to low, so searching from the end finds the lowest rate above it: 44100 picks
  // 48000, 96000 keeps 96000, and "(no spdif clock)" reads 0 and picks 22050.
  const int32_t shown = LeadingNumber(rateChoice_->GetText());
  int32_t index = 0;
  for (int32_t i = kRateCount - 1; i >= 0; --i) {
    if (kRateChoices[i].value > shown) {
      index = i;
      break;
    }
  }
  PickRate(index);
}

void MeterFrame::RateDown() {
  // The mirror of RateUp: the first rate below the shown one, so 44100 picks 32000, while 22050 or
  // a reading of 0 gives 22050.
  const int32_t shown = LeadingNumber(rateChoice_->GetText());
  int32_t index = kRateCount - 1;
  for (int32_t i = 0; i < kRateCount; ++i) {
    if (kRateChoices[i].value < shown) {
      index = i;
      break;
    }
  }
  PickRate(index);
}

void MeterFrame::ToggleSlave() {
  if (device_) {
    try {
      if (slaveSwitch_->GetState() != PushButton::kDown) {
        device_->DisableSlave();
        // Leaving slave mode can leave the card without a rate (0); the last non-zero rate, kept
        // in sampleRate_ by ShowSampleRate, is sent again.
        if (device_->GetSampleRate() == 0) device_->SetSampleRate(sampleRate_);
      } else {
        device_->EngageSlave();
      }
      ShowSlave();
    } catch (const NonfatalError&) {
    }
  }
}

void MeterFrame::ApplyBallistics() { SetBallistics(ballisticsChoice_->GetIndex()); }

void MeterFrame::BallisticsUp() {
  StepChoice(ballisticsChoice_, -1, ChoiceCount(kBallisticsTexts), &MeterFrame::ApplyBallistics);
}

void MeterFrame::BallisticsDown() {
  StepChoice(ballisticsChoice_, +1, ChoiceCount(kBallisticsTexts), &MeterFrame::ApplyBallistics);
}

void MeterFrame::SetBallistics(int32_t mode) {
  ballisticsMode_ = mode;
  // Both new ballistics are made before the old ones are deleted, and each takes the current clip
  // bits.
  MeterBallistics* left = MakeBallistics(mode).release();
  MeterBallistics* right = MakeBallistics(mode).release();
  left->SetClipBits(clipMonitorBits_);
  right->SetClipBits(clipMonitorBits_);
  delete leftBallistics_;
  delete rightBallistics_;
  leftBallistics_ = left;
  rightBallistics_ = right;
  // Any mode other than 1 shows as the first item.
  ballisticsChoice_->SetIndex(mode == 1 ? 1 : 0);
}

void MeterFrame::ApplyClipCount() {
  // Clamped into 1..99 whatever was typed: "150" gives 99, and text not starting with a digit
  // reads 0 and gives 1.
  int32_t count = LeadingNumber(clipCountChoice_->GetText());
  if (count < kMinClipCount) count = kMinClipCount;
  if (count > kMaxClipCount) count = kMaxClipCount;
  clipCount_ = count;
  ResetClipDisplay();
}

void MeterFrame::ClipCountTo(int32_t count) {
  clipCountChoice_->SetText(wxString::Format("%d", count));
  ApplyClipCount();
}

void MeterFrame::ClipCountUp() {
  // Counts up from the shown number, not through the table's items: 3 goes to 4, not 5.
  const int32_t count = LeadingNumber(clipCountChoice_->GetText()) + 1;
  ClipCountTo(count > kMaxClipCount ? kMaxClipCount : count);
}

void MeterFrame::ClipCountDown() {
  const int32_t count = LeadingNumber(clipCountChoice_->GetText()) - 1;
  ClipCountTo(count < kMinClipCount ? kMinClipCount : count);
}

void MeterFrame::ApplyClipBits() {
  const int32_t index = clipBitsChoice_->GetIndex();
  // An index outside the table keeps the previous bits, but they are still passed on and the clip
  // display reset.
  if (index >= 0 && index < ChoiceCount(kClipBitsChoices))
    clipMonitorBits_ = kClipBitsChoices[index].value;
  leftBallistics_->SetClipBits(clipMonitorBits_);
  rightBallistics_->SetClipBits(clipMonitorBits_);
  ResetClipDisplay();
}

void MeterFrame::ClipBitsUp() {
  StepChoice(clipBitsChoice_, -1, ChoiceCount(kClipBitsChoices), &MeterFrame::ApplyClipBits);
}

void MeterFrame::ClipBitsDown() {
  StepChoice(clipBitsChoice_, +1, ChoiceCount(kClipBitsChoices), &MeterFrame::ApplyClipBits);
}

void MeterFrame::ResetClipDisplay() {
  // Lamps go dark, both channels' clip records clear and the shown runs restart from 0 before the
  // read-out is redrawn.
  leftLamp_->SetIndex(0);
  leftBallistics_->ResetClips();
  rightLamp_->SetIndex(0);
  rightBallistics_->ResetClips();
  leftShownClipRun_ = 0;
  rightShownClipRun_ = 0;
  ShowClipRuns();
}
