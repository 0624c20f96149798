// What the EASI driver object tells a host about its channels, rates, formats and buffers,
// and the answers of the operations this card does not support.
#include "easi_driver.h"

#include <new>

namespace {

// Four names per direction; a card that reports more channels gets null for the rest.
const char* const outputNames[] = {"VexaEASI out 0", "VexaEASI out 1", "VexaEASI out 2",
                                   "VexaEASI out 3"};
const char* const inputNames[] = {"VexaEASI in 0", "VexaEASI in 1", "VexaEASI in 2",
                                  "VexaEASI in 3"};
// Indexed by getSampleRateByIndex; the count below must match its length.
const LONG sampleRates[] = {44100, 48000, 88200, 96000};

constexpr LONG kNamedChannels = 4;
constexpr LONG kSampleRateCount = 4;

// Fills count mono descriptors for one half, each pointing at that half's address from the record,
// e.g. half 1 of channel 2 takes entries[2].half[1].
void describe(EasiChannelBuffer* buffers, const HalfBufferPair* entries, DWORD count,
              LONG half, LONG frames) {
  for (DWORD j = 0; j < count; ++j) {
    buffers[j].data = entries[j].half[half];
    buffers[j].half = half;
    buffers[j].channels = 1;
    buffers[j].frames = frames;
    buffers[j].bytesPerSample = kBytesPerSample;
    buffers[j].fullScale = kEasiFullScale;
  }
}

}  // namespace

// Builds both halves' descriptor arrays from the record open filled in; frames come from the
// per-channel byte size, e.g. 1024 bytes give 256 frames. On a failed allocation it returns false
// with some arrays already made, which releaseDescriptors frees. A count of 0 still gives a
// non-null array, so it does not fail.
bool EasiDriver::makeDescriptors() {
  const StreamConfig& config = device->config;
  LONG frames = static_cast<LONG>(bytesToFrames(config.bufferBytes));
  for (LONG half = 0; half < 2; ++half) {
    outputBuffers[half] = new (std::nothrow) EasiChannelBuffer[config.numOutputs];
    inputBuffers[half] = new (std::nothrow) EasiChannelBuffer[config.numInputs];
    if (!outputBuffers[half] || !inputBuffers[half]) return false;
    describe(outputBuffers[half], config.outputs, config.numOutputs, half, frames);
    describe(inputBuffers[half], config.inputs, config.numInputs, half, frames);
  }
  return true;
}

// Nulling the pointers lets release run twice and makes getChannelBuffer return null afterwards.
void EasiDriver::releaseDescriptors() {
  for (int half = 0; half < 2; ++half) {
    delete[] outputBuffers[half];
    delete[] inputBuffers[half];
    outputBuffers[half] = nullptr;
    inputBuffers[half] = nullptr;
  }
}

LONG STDMETHODCALLTYPE EasiDriver::getChannelCount(LONG direction) {
  if (is(EasiState::Closed)) return refuse();
  // Counts come straight from the record, which DeviceLink already limits to 40 per direction; an
  // unknown direction gives 0.
  if (direction == EASI_OUTPUT) return static_cast<LONG>(device->config.numOutputs);
  if (direction == EASI_INPUT) return static_cast<LONG>(device->config.numInputs);
  return 0;
}

const char* STDMETHODCALLTYPE EasiDriver::getChannelName(LONG direction, LONG channel) {
  // While closed a name is still returned, not null.
  if (is(EasiState::Closed)) return "unknown";
  if (channel < 0 || channel >= kNamedChannels) return nullptr;
  if (direction == EASI_OUTPUT) return outputNames[channel];
  if (direction == EASI_INPUT) return inputNames[channel];
  return nullptr;
}

LONG STDMETHODCALLTYPE EasiDriver::getSampleRateCount() { return kSampleRateCount; }

LONG STDMETHODCALLTYPE EasiDriver::getSampleRateByIndex(LONG index) {
  // An index outside the table gives 0, not a rate.
  if (index < 0 || index >= kSampleRateCount) return 0;
  return sampleRates[index];
}

EasiBool STDMETHODCALLTYPE EasiDriver::isFormatSupported(LONG direction, LONG format) {
  if (direction != EASI_OUTPUT && direction != EASI_INPUT) return false;
  // The same four formats are accepted in both directions; any other direction is refused.
  return format == EASI_FORMAT_8 || format == EASI_FORMAT_12 || format == EASI_FORMAT_16 ||
         format == EASI_FORMAT_20;
}

EasiChannelBuffer* STDMETHODCALLTYPE EasiDriver::getChannelBuffers(LONG direction) {
  // Closed first: asking for the count there would record an error.
  if (is(EasiState::Closed)) return nullptr;
  // Calling through the interface pointer makes the call virtual, so an override of
  // getChannelCount is the one used.
  IEasiDriver* self = this;
  if (self->getChannelCount(direction) == 0) return nullptr;
  // Only half 0's array is handed out here; a half 1 descriptor comes from getChannelBuffer.
  if (direction == EASI_OUTPUT) return outputBuffers[0];
  if (direction == EASI_INPUT) return inputBuffers[0];
  return nullptr;
}

EasiChannelBuffer* STDMETHODCALLTYPE EasiDriver::getChannelBuffer(LONG half, LONG direction,
                                                                  LONG channel) {
  if (is(EasiState::Closed) || !device) return nullptr;
  if (half != 0 && half != 1) return nullptr;
  // E.g. -1 becomes 0xFFFFFFFF, which fails the count test below.
  DWORD index = static_cast<DWORD>(channel);  // a negative channel is out of range too
  if (direction == EASI_OUTPUT && outputBuffers[half] && index < device->config.numOutputs)
    return &outputBuffers[half][index];
  if (direction == EASI_INPUT && inputBuffers[half] && index < device->config.numInputs)
    return &inputBuffers[half][index];
  return nullptr;
}

// The argument is ignored, and without a device the answer is 0.
LONG STDMETHODCALLTYPE EasiDriver::getBufferFrames(LONG) {
  if (!device) return 0;
  return static_cast<LONG>(bytesToFrames(device->config.bufferBytes));
}

// From here the answers are fixed: no capabilities, no input monitoring, no extra latency (both
// written as 0), one clock source, a gain of -1 and 1 from the monitor calls.
LONG STDMETHODCALLTYPE EasiDriver::getCapabilities() { return 0; }

EasiBool STDMETHODCALLTYPE EasiDriver::supportsInputMonitoring(LONG) { return false; }

EasiBool STDMETHODCALLTYPE EasiDriver::getExtraLatency(LONG, LONG* before, LONG* after) {
  if (before) *before = 0;
  if (after) *after = 0;
  return false;
}

LONG STDMETHODCALLTYPE EasiDriver::getClockSourceCount(LONG) { return 1; }

FLOAT STDMETHODCALLTYPE EasiDriver::getChannelGain(LONG, LONG) { return -1.0f; }

LONG STDMETHODCALLTYPE EasiDriver::connectMonitor(LONG, LONG, LONG, LONG) { return 1; }

LONG STDMETHODCALLTYPE EasiDriver::disconnectMonitor(LONG, LONG, LONG, LONG) { return 1; }
