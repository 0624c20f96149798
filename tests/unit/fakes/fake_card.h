// The card behind the device double, for the drivers' unit tests: it answers the open exchange
// with a configuration whose half buffers and status block live in this process, and lets a
// test complete the streaming thread's half-buffer waits one at a time.
#pragma once

#include <device_double.h>
#include <private_registry.h>

#include <algorithm>
#include <vector>

#include "device_records.h"
#include "settings_key.h"

inline vexa::testing::DeviceReply words(std::vector<uint32_t> values) {
  vexa::testing::DeviceReply reply;
  reply.words = std::move(values);
  reply.bytes = static_cast<long>(reply.words.size() * sizeof(uint32_t));
  return reply;
}

inline vexa::testing::DeviceReply failure() {
  vexa::testing::DeviceReply reply;
  reply.ok = false;
  reply.bytes = 0;
  return reply;
}

struct CardLayout {
  DWORD inputs = 4;
  DWORD outputs = 4;
  DWORD frames = 256;
  DWORD minimum = 32;
};

class FakeCard {
public:
  explicit FakeCard(CardLayout layout = {})
      : halfRoom_(std::max<DWORD>(layout.frames, kLeastHalfRoom)),
        memory_((layout.inputs + layout.outputs) * 2 * halfRoom_) {
    config = StreamConfig{};
    config.bufferBytes = framesToBytes(layout.frames);
    config.numInputs = layout.inputs;
    config.numOutputs = layout.outputs;
    config.minBufferSize = layout.minimum;
    config.status = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&status));
    DWORD half = 0;
    for (DWORD j = 0; j < layout.inputs; ++j)
      for (int h = 0; h < 2; ++h) config.inputs[j].half[h] = address(half++);
    for (DWORD j = 0; j < layout.outputs; ++j)
      for (int h = 0; h < 2; ++h) config.outputs[j].half[h] = address(half++);

    device.reply(IOCTL_VV_GET_VERSION, words({0}));
    answerOpenWith(config);
    device.reply(IOCTL_VV_SET_BUFFERS, configReply());
    device.reply(IOCTL_VV_GET_SAMPLE_RATE, words({48000}));
    setPosition(0);
    // A card that is not streaming never wakes the streaming thread.
    device.blockRequests(IOCTL_VV_WAIT_HALF_BUFFER);
  }

  vexa::testing::DeviceReply configReply() const { return configReply(config); }
  void answerOpenWith(const StreamConfig& reply) {
    device.reply(IOCTL_VV_OPEN_STREAM, configReply(reply));
  }

  // The two words of the position reply add up to `position`.
  void setPosition(DWORD position) {
    device.reply(IOCTL_VV_GET_POSITION, words({position - 7, 7}));
  }

  void storeBufferSize(const char* settingsKey, DWORD frames) {
    SettingsKey(settingsKey).writeBufferSize(frames);
  }

  bool workerWaiting() { return device.waitForBlocked(IOCTL_VV_WAIT_HALF_BUFFER, 1, 10000); }

  // Completes one half-buffer wait as the card does when `half` has completed, and returns
  // once the worker has handed it on and waits again.
  bool completeHalf(DWORD half, DWORD sampleCount, DWORD milliseconds, DWORD rate = 48000,
                    DWORD rateChanged = 0) {
    if (!workerWaiting()) return false;
    status.currentHalf = half ^ 1;
    status.completedHalves++;
    status.halves[half].sampleCount = sampleCount;
    status.halves[half].time = milliseconds;
    return wake(rate, rateChanged);
  }

  // Completes a wait without a new half: the thread goes round once, and has finished with
  // the wake-up (and any callback) when this returns.
  bool wake(DWORD rate = 48000, DWORD rateChanged = 0) {
    if (!workerWaiting()) return false;
    if (!device.complete(IOCTL_VV_WAIT_HALF_BUFFER, words({rate, rateChanged}))) return false;
    return workerWaiting();
  }

  // Fails the waits from now on, so a streaming thread ends at once and closing is quick.
  void endStreamingThread() {
    device.reply(IOCTL_VV_WAIT_HALF_BUFFER, failure());
    device.blockRequests(IOCTL_VV_WAIT_HALF_BUFFER, false);
    while (device.complete(IOCTL_VV_WAIT_HALF_BUFFER, failure())) {
    }
  }

  size_t sent(DWORD code) const { return device.count(code); }

  // The last request with this code; its input is empty when there was none.
  vexa::testing::DeviceRequest last(DWORD code) const {
    auto all = device.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->code == code) return *it;
    return {};
  }

  void* halfAddress(bool input, DWORD channel, int half) const {
    return addressOf((input ? config.inputs : config.outputs)[channel].half[half]);
  }

  vexa::testing::PrivateRegistry registry;
  vexa::testing::DeviceDouble device;
  StreamConfig config;
  StreamStatus status{};

private:
  // Every half has room for this many frames at least, so a test may settle on a larger size
  // than it started with.
  static constexpr DWORD kLeastHalfRoom = 8192;

  static vexa::testing::DeviceReply configReply(const StreamConfig& record) {
    vexa::testing::DeviceReply reply;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    reply.data.assign(bytes, bytes + sizeof record);
    return reply;
  }

  DWORD address(DWORD half) const {
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(memory_.data() + half * halfRoom_));
  }

  DWORD halfRoom_;
  std::vector<int32_t> memory_;
};
