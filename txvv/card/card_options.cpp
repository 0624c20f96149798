#include "card_options.h"

#include <algorithm>

namespace txvv {

bool isSupportedRate(uint32_t rate) {
  return std::find(std::begin(kSupportedRates), std::end(kSupportedRates), rate) !=
         std::end(kSupportedRates);
}

uint32_t meterBlockFramesAt(const CardOptions& options, uint32_t rate) {
  if (options.meterBlockFrames != 0) return options.meterBlockFrames;
  return std::clamp(rate / kMeterBlocksPerSecond, kMinMeterBlockFrames, kMaxMeterBlockFrames);
}

// The S/PDIF input may bring any rate, so a block that follows the rate may reach the top.
uint32_t largestMeterBlockFrames(const CardOptions& options) {
  return options.meterBlockFrames != 0 ? options.meterBlockFrames : kMaxMeterBlockFrames;
}

}  // namespace txvv
