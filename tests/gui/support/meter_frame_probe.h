// The meter window's widgets and private state, for tests only.
#pragma once

#include "bitmap_button.h"
#include "choice_label.h"
#include "image_indicator.h"
#include "llva_vxd_device.h"
#include "meter_ballistics.h"
#include "meter_frame.h"
#include "push_button.h"
#include "segment_meter.h"
#include "text_label.h"

#include <wx/html/helpctrl.h>

// Each accessor reads a MeterFrame member directly and dereferences the stored pointer with no
// null check, so a call is only meaningful once the frame has built that widget; the load tests
// build a fresh probe after each Open for this reason.
class MeterFrameProbe {
public:
  // Holds a reference, not a copy, so the probe must not outlive the frame it was made from, and
  // every call sees the frame's state at that moment.
  explicit MeterFrameProbe(MeterFrame& frame) : f(frame) {}
  ChoiceLabel& Routing() { return *f.routingChoice_; }
  ChoiceLabel& Rate() { return *f.rateChoice_; }
  PushButton& RateUpButton() { return *f.rateUp_; }
  PushButton& RateDownButton() { return *f.rateDown_; }
  ChoiceLabel& Ballistics() { return *f.ballisticsChoice_; }
  BitmapButton& Slave() { return *f.slaveSwitch_; }
  ChoiceLabel& ClipCountChoice() { return *f.clipCountChoice_; }
  ChoiceLabel& ClipBits() { return *f.clipBitsChoice_; }
  ImageIndicator& LeftLamp() { return *f.leftLamp_; }
  ImageIndicator& RightLamp() { return *f.rightLamp_; }
  SegmentMeter& LeftMeter() { return *f.leftMeter_; }
  SegmentMeter& RightMeter() { return *f.rightMeter_; }
  TextLabel& ClipReadout() { return *f.clipReadout_; }
  TextLabel& LevelReadout() { return *f.levelReadout_; }
  // Unlike the other object accessors, this returns the pointer itself, so a caller can check it
  // before use.
  LLVAVxDDevice* Device() { return f.device_; }
  MeterBallistics& LeftBallistics() { return *f.leftBallistics_; }
  MeterBallistics& RightBallistics() { return *f.rightBallistics_; }
  // These three return plain values read at the time of the call; a later change in the frame does
  // not reach a value already returned.
  int32_t ClipCount() { return f.clipCount_; }
  int32_t ClipMonitorBits() { return f.clipMonitorBits_; }
  int32_t BallisticsMode() { return f.ballisticsMode_; }
  MeterWidget* FirstWidget() { return f.widgets_; }
  // The panel member is reinterpreted as a window pointer with no type check.
  wxWindow* Panel() { return reinterpret_cast<wxWindow*>(f.panel_); }
  wxHtmlHelpController* Help() { return f.help_; }

private:
  MeterFrame& f;
};
