/*
 * Runs one ASIO driver through COM for a timed stream, then reports callback timing, CPU use and
 * any silence at the end. load creates the driver, sets the rate, makes one buffer per channel and
 * reserves every store the callbacks write into, so no callback allocates. The static callbacks
 * reach the session through the file-wide `current`, and onSwitch fills the outputs (tone, looped
 * WAV or silence), copies the inputs and appends a timing record. stream waits on a condition
 * variable until the deadline or a reset request, reloads the driver on a reset, then stops,
 * reports and writes the captured WAV files.
 */
#include "stream_session.h"

#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "monotonic_clock.h"
#include "process_cpu.h"

namespace {

// The callback signatures carry no pointer to a session, so they reach it through this; the
// constructor sets it and the destructor clears it, so only one session may exist at a time.
StreamSession* current = nullptr;

// Puts the high 32 bits above the low ones, e.g. hi 1 and lo 5 give 4294967301.
uint64_t joined(const ASIOSamples& s) { return static_cast<uint64_t>(s.hi) << 32 | s.lo; }
uint64_t joined(const ASIOTimeStamp& s) { return static_cast<uint64_t>(s.hi) << 32 | s.lo; }

const double kTwoPi = 6.283185307179586;
// About -6 dB: 1073741823 against a full scale of 2147483647 is a ratio of 0.5.
const double kToneAmplitude = 0x3FFFFFFF;  // half of full scale

}  // namespace

// The driver keeps the address of callbacks_ once createBuffers has been given it, so the session
// must not move while buffers exist.
StreamSession::StreamSession(const HostOptions& options, const InstalledDriver& driver)
    : options_(options), driver_(driver) {
  current = this;
  callbacks_.bufferSwitch = &StreamSession::bufferSwitch;
  callbacks_.sampleRateDidChange = &StreamSession::sampleRateDidChange;
  callbacks_.asioMessage = &StreamSession::asioMessage;
  callbacks_.bufferSwitchTimeInfo = &StreamSession::bufferSwitchTimeInfo;
}

// unload runs before current is cleared, so a callback that fires during stop still finds the
// session.
StreamSession::~StreamSession() {
  unload();
  current = nullptr;
}

// The CLSID serves as both class and interface id. After a failed init, asio_ stays set, so a
// later unload still releases the driver.
bool StreamSession::load(bool withBuffers) {
  HRESULT result = CoCreateInstance(driver_.clsid, nullptr, CLSCTX_INPROC_SERVER, driver_.clsid,
                                    reinterpret_cast<void**>(&asio_));
  if (result != S_OK || !asio_) {
    fprintf(stderr, "asiohost: cannot create %s (0x%08lX)\n", driver_.keyName.c_str(),
            static_cast<unsigned long>(result));
    asio_ = nullptr;
    return false;
  }
  if (asio_->init(nullptr) != ASIOTrue) {
    char text[128] = {};
    asio_->getErrorMessage(text);
    fprintf(stderr, "asiohost: %s did not initialise: %s\n", driver_.keyName.c_str(), text);
    return false;
  }
  // Without buffers the driver is only initialised, as panel's callers need nothing more to query
  // it.
  if (!withBuffers) return true;

  // A rate of 0 or less keeps whatever rate the driver already runs at.
  if (options_.rate > 0) {
    ASIOError set = asio_->setSampleRate(options_.rate);
    if (set != ASE_OK) {
      fprintf(stderr, "asiohost: setSampleRate(%.0f) failed (%ld)\n", options_.rate, set);
      return false;
    }
  }
  if (asio_->getSampleRate(&rate_) != ASE_OK) {
    fprintf(stderr, "asiohost: the driver has no clock\n");
    return false;
  }
  long minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
  if (asio_->getChannels(&inputs_, &outputs_) != ASE_OK ||
      asio_->getBufferSize(&minSize, &maxSize, &preferred, &granularity) != ASE_OK) {
    fprintf(stderr, "asiohost: the driver reports no channels or buffer sizes\n");
    return false;
  }
  // A size of 0 takes the driver's preferred one, e.g. 256 frames.
  bufferSize_ = options_.bufferSize > 0 ? options_.bufferSize : preferred;
  // As hosts do: time info only from a driver that says it can give it.
  timeInfoAccepted_ = options_.timeInfo && asio_->future(kAsioCanTimeInfo, nullptr) == ASE_SUCCESS;

  // Inputs come first, then outputs, and output numbers restart at 0: with 2 inputs and 4 outputs,
  // entries 2 to 5 are outputs 0 to 3, which is why fillOutputs reads entry inputs_ + c.
  buffers_.assign(static_cast<size_t>(inputs_ + outputs_), ASIOBufferInfo{});
  for (long i = 0; i < inputs_ + outputs_; i++) {
    buffers_[i].isInput = i < inputs_ ? ASIOTrue : ASIOFalse;
    buffers_[i].channelNum = i < inputs_ ? i : i - inputs_;
  }
  ASIOError created = asio_->createBuffers(buffers_.data(), inputs_ + outputs_, bufferSize_,
                                           &callbacks_);
  if (created != ASE_OK) {
    fprintf(stderr, "asiohost: createBuffers(%ld frames) failed (%ld)\n", bufferSize_, created);
    return false;
  }
  phase_.assign(static_cast<size_t>(outputs_), 0.0);
  outputFrame_ = 0;
  records_.clear();
  // Callbacks the run should take, e.g. 2 s × 48000 / 256 = 375.
  size_t expected = static_cast<size_t>(options_.seconds * rate_ / static_cast<double>(bufferSize_));
  // Written once here so that no callback meets a fresh page: a page fault on the streaming
  // thread costs microseconds, and at times a half.
  records_.resize(expected * 2 + 64);
  // clear keeps the capacity, so with 375 expected there is room for 814 records and onSwitch,
  // which appends only below capacity, never reallocates.
  records_.clear();
  // Frames either capture may hold, e.g. (375 + 64) × 256 = 112384, about 2.34 s at 48 kHz; the
  // buffers interleave one sample per channel.
  captureCapacity_ = (expected + 64) * static_cast<size_t>(bufferSize_);
  // In a bench run recorded_ stays empty, so takeInputs returns at once.
  if (!options_.recordPath.empty() && !options_.bench) {
    recorded_.assign(captureCapacity_ * static_cast<size_t>(inputs_), 0);
    recordedFrames_ = 0;
  }
  if (!options_.playedPath.empty() && !options_.bench) {
    played_.assign(captureCapacity_ * static_cast<size_t>(outputs_), 0);
    playedFrames_ = 0;
  }
  return true;
}

// Safe to call twice: the null check makes a second call do nothing.
void StreamSession::unload() {
  if (!asio_) return;
  asio_->stop();
  asio_->disposeBuffers();
  asio_->Release();
  asio_ = nullptr;
}

void StreamSession::bufferSwitch(long index, ASIOBool) { current->onSwitch(index, false); }

// Hands the driver's time info back unchanged; only the route is recorded.
ASIOTime* StreamSession::bufferSwitchTimeInfo(ASIOTime* params, long index, ASIOBool) {
  current->onSwitch(index, true);
  return params;
}

// Counted only; the stream keeps its rate_ and report prints the count.
void StreamSession::sampleRateDidChange(ASIOSampleRate rate) {
  current->rateChanges_++;
  fprintf(stderr, "asiohost: sample rate changed to %.0f Hz\n", rate);
}

// Called on the driver's threads; a reset request only sets a flag and wakes stream, which reloads
// on the main thread.
long StreamSession::asioMessage(long selector, long value, void*, double*) {
  switch (selector) {
    case kAsioSelectorSupported:
      // Reports exactly the selectors this switch answers with a non-zero result.
      return value == kAsioResetRequest || value == kAsioSupportsTimeInfo ||
                     value == kAsioEngineVersion
                 ? 1
                 : 0;
    case kAsioEngineVersion:
      return 2;
    case kAsioResetRequest: {
      std::lock_guard<std::mutex> hold(current->resetLock_);
      current->resetRequested_ = true;
      current->resetSignal_.notify_one();
      return 1;
    }
    case kAsioSupportsTimeInfo:
      // Answers with what load decided, so a driver is told time info is wanted only if it said it
      // can give it.
      return current->timeInfoAccepted_ ? 1 : 0;
    default:
      return 0;
  }
}

// The entry time is taken first and stored in lastSwitchNs_, which stream compares with its stop
// time to find a card that fell silent.
void StreamSession::onSwitch(long index, bool viaTimeInfo) {
  int64_t entered = monotonicNs();
  lastSwitchNs_.store(entered);
  CallbackRecord record{};
  record.wallNs = entered;
  record.index = index;
  record.viaTimeInfo = viaTimeInfo;
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  if (asio_->getSamplePosition(&position, &stamp) == ASE_OK) {
    record.position = joined(position);
    record.stampNs = joined(stamp);
  } else {
    positionFailures_++;
  }
  // Any other index touches no buffer, yet its record is still kept.
  if (index == 0 || index == 1) {
    fillOutputs(index);
    takeInputs(index);
  }
  // Spins rather than sleeps so the callback holds its thread for callbackMs, e.g. 0.5 ms until
  // entry + 500000 ns.
  if (options_.callbackMs > 0) {
    int64_t until = entered + static_cast<int64_t>(options_.callbackMs * 1e6);
    while (monotonicNs() < until) {
    }
  }
  if (records_.size() < records_.capacity()) records_.push_back(record);
}

// Output c gets file channel c modulo the file's channels, so a stereo file on 4 outputs puts the
// left channel on output 2; the tone on output c runs at toneHz × (c + 1).
void StreamSession::fillOutputs(long index) {
  size_t frames = static_cast<size_t>(bufferSize_);
  for (long c = 0; c < outputs_; c++) {
    auto* out = static_cast<int32_t*>(buffers_[inputs_ + c].buffers[index]);
    if (!out) continue;
    if (options_.bench) {
      memset(out, 0, frames * sizeof *out);
    } else if (!play_.samples.empty()) {
      // Frames in the file; the modulo below loops it from the start when playFrame_ passes the
      // end.
      size_t total = play_.samples.size() / play_.channels;
      for (size_t i = 0; i < frames; i++)
        out[i] = play_.samples[((playFrame_ + i) % total) * play_.channels + c % play_.channels];
    } else {
      // Radians per sample, e.g. 2π × 1000 / 48000 ≈ 0.1309 for output 0; phase_ carries it across
      // callbacks so halves join without a step.
      double step = kTwoPi * options_.toneHz * static_cast<double>(c + 1) / rate_;
      double& phase = phase_[c];
      for (size_t i = 0; i < frames; i++) {
        out[i] = static_cast<int32_t>(lrint(sin(phase) * kToneAmplitude));
        phase += step;
        if (phase >= kTwoPi) phase -= kTwoPi;
      }
    }
    // Only whole halves that fit are kept; once one does not, playedFrames_ stops growing and
    // later output is not captured.
    if (!played_.empty() && playedFrames_ + frames <= captureCapacity_)
      for (size_t i = 0; i < frames; i++)
        played_[(playedFrames_ + i) * outputs_ + c] = out[i];
  }
  // Advanced once per callback, after every channel has read from the same start.
  if (!play_.samples.empty()) playFrame_ += frames;
  if (!played_.empty() && playedFrames_ + frames <= captureCapacity_) playedFrames_ += frames;
  outputFrame_ += frames;
}

// As with the outputs, capture stops at the first half that would pass captureCapacity_; a null
// buffer leaves that channel's zeros in place.
void StreamSession::takeInputs(long index) {
  if (recorded_.empty()) return;
  size_t frames = static_cast<size_t>(bufferSize_);
  if (recordedFrames_ + frames > captureCapacity_) return;
  for (long c = 0; c < inputs_; c++) {
    auto* in = static_cast<const int32_t*>(buffers_[c].buffers[index]);
    if (!in) continue;
    for (size_t i = 0; i < frames; i++) recorded_[(recordedFrames_ + i) * inputs_ + c] = in[i];
  }
  recordedFrames_ += frames;
}

// The WAV is read before the driver loads, so a bad file fails without touching the card.
int StreamSession::stream() {
  std::string error;
  if (!options_.playPath.empty() && !readWav(options_.playPath, &play_, &error)) {
    fprintf(stderr, "asiohost: %s\n", error.c_str());
    return 1;
  }
  if (!load(true)) return 1;
  printf("streaming %s: %.2f s at %.0f Hz, %ld frames per half, %ld in, %ld out\n",
         driver_.keyName.c_str(), options_.seconds, rate_, bufferSize_, inputs_, outputs_);
  fflush(stdout);

  double cpuBefore = processCpuSeconds();
  int64_t began = monotonicNs();
  lastSwitchNs_.store(began);
  ASIOError started = asio_->start();
  if (started != ASE_OK) {
    fprintf(stderr, "asiohost: start failed (%ld)\n", started);
    return 1;
  }
  // The deadline is fixed here, so reloads eat into the run rather than extend it.
  auto end = std::chrono::steady_clock::now() +
             std::chrono::nanoseconds(static_cast<int64_t>(options_.seconds * 1e9));
  for (;;) {
    {
      // No polling: a wake-up per period of ours would show in the CPU figures.
      std::unique_lock<std::mutex> hold(resetLock_);
      // Returns false only at the deadline with no reset pending; a reset wakes it early.
      if (!resetSignal_.wait_until(hold, end, [this] { return resetRequested_.load(); })) break;
    }
    // exchange clears the flag, so one request causes one reload.
    if (resetRequested_.exchange(false)) {
      printf("reset requested: reloading the driver\n");
      unload();
      reloads_++;
      bool reloaded = load(true);
      lastSwitchNs_.store(monotonicNs());  // the reload's own time is no silence of the card
      if (!reloaded || asio_->start() != ASE_OK) {
        fprintf(stderr, "asiohost: the reloaded driver does not stream\n");
        return 1;
      }
    }
  }
  // Taken before stop, so the silence measured is the card's and not the stop call's.
  int64_t stopping = monotonicNs();
  ASIOError stopped = asio_->stop();
  double wall = static_cast<double>(monotonicNs() - began) / 1e9;
  double cpu = processCpuSeconds() - cpuBefore;
  if (stopped != ASE_OK) fprintf(stderr, "asiohost: stop failed (%ld)\n", stopped);
  asio_->disposeBuffers();

  uint64_t undelivered = undeliveredHalves(lastSwitchNs_.load(), stopping, bufferSize_, rate_);
  report(cpu, wall, undelivered);
  if (undelivered)
    fprintf(stderr, "asiohost: the stream ended early: no callback in the last %.0f ms\n",
            static_cast<double>(stopping - lastSwitchNs_.load()) / 1e6);

  bool written = true;
  if (!recorded_.empty()) {
    WavData wav{static_cast<unsigned>(inputs_), static_cast<unsigned>(rate_), {}};
    // Only captured frames are written, not the whole reserved buffer.
    wav.samples.assign(recorded_.begin(), recorded_.begin() + recordedFrames_ * inputs_);
    // The write comes before && so both files are attempted; error keeps the last message.
    written = writeWav(options_.recordPath, wav, &error) && written;
  }
  if (!played_.empty()) {
    WavData wav{static_cast<unsigned>(outputs_), static_cast<unsigned>(rate_), {}};
    wav.samples.assign(played_.begin(), played_.begin() + playedFrames_ * outputs_);
    written = writeWav(options_.playedPath, wav, &error) && written;
  }
  if (!written) fprintf(stderr, "asiohost: %s\n", error.c_str());
  unload();
  // Exit status 1 if no callback was recorded, a write or stop failed, or halves went undelivered.
  return records_.empty() || !written || stopped != ASE_OK || undelivered ? 1 : 0;
}

// CPU per period divides process CPU time by callbacks, e.g. 0.05 s over 375 gives 133.3 us; the
// ideal period is bufferSize_ / rate_, e.g. 256 / 48000 gives 5333.3 us.
void StreamSession::report(double cpuSeconds, double wallSeconds, uint64_t undelivered) {
  StreamFigures f = computeFigures(records_, bufferSize_, rate_);
  double cpuPerPeriodUs = f.callbacks ? cpuSeconds * 1e6 / static_cast<double>(f.callbacks) : 0;
  if (options_.positions)
    for (size_t i = 0; i < records_.size(); i++)
      printf("switch %zu: half %ld, position %llu, stamp %llu ns%s\n", i, records_[i].index,
             static_cast<unsigned long long>(records_[i].position),
             static_cast<unsigned long long>(records_[i].stampNs),
             records_[i].viaTimeInfo ? ", time info" : "");
  printf("callbacks: %zu (bufferSwitchTimeInfo %zu)\n", f.callbacks, f.timeInfoCallbacks);
  printf("halves the card completed: %llu, missed: %llu\n",
         static_cast<unsigned long long>(f.halvesCompleted),
         static_cast<unsigned long long>(f.missedHalves));
  printf("halves the card did not deliver: %llu\n", static_cast<unsigned long long>(undelivered));
  printf("position steps other than %ld frames: %zu\n", bufferSize_, f.irregularSteps);
  if (positionFailures_) printf("getSamplePosition failures: %d\n", positionFailures_.load());
  printf("period: mean %.1f us, sd %.1f us, min %.1f us, max %.1f us (ideal %.1f us)\n",
         f.periodMeanUs, f.periodSdUs, f.periodMinUs, f.periodMaxUs,
         1e6 * static_cast<double>(bufferSize_) / rate_);
  printf("lateness against the ideal grid: median %.1f us, 99%% %.1f us, max %.1f us\n",
         f.lateMedianUs, f.lateP99Us, f.lateMaxUs);
  printf("CPU: %.1f us per period, %.2f%% of one core\n", cpuPerPeriodUs,
         wallSeconds > 0 ? 100.0 * cpuSeconds / wallSeconds : 0.0);
  if (rateChanges_) printf("sample rate changes: %d\n", rateChanges_.load());
  if (reloads_) printf("driver reloads: %d\n", reloads_);
  if (options_.bench)
    printf("BENCH system=asio rate=%.0f frames=%ld callbacks=%zu missed=%llu period_sd_us=%.2f "
           "late_median_us=%.2f late_p99_us=%.2f late_max_us=%.2f cpu_us_per_period=%.2f\n",
           rate_, bufferSize_, f.callbacks, static_cast<unsigned long long>(f.missedHalves),
           f.periodSdUs, f.lateMedianUs, f.lateP99Us, f.lateMaxUs, cpuPerPeriodUs);
  if (options_.bench) printLosses(f);
  fflush(stdout);
}

// A reset the driver requests while its panel is open is picked up by reloading, so the printed
// buffer size is the new one.
int StreamSession::panel() {
  if (!load(true)) return 1;
  ASIOError result = asio_->controlPanel();
  printf("controlPanel: %ld\n", result);
  if (resetRequested_.exchange(false)) {
    printf("reset requested: reloading the driver\n");
    unload();
    if (!load(true)) return 1;
    printf("buffer size now %ld frames\n", bufferSize_);
  } else {
    printf("no reset requested\n");
  }
  unload();
  return result == ASE_OK ? 0 : 1;
}
