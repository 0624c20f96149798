// The streaming probe as a small JACK client: in every process cycle it does what asiohost does
// in benchmark mode (note the time, read the cycle's frame position, write silence to four
// outputs) and prints the same BENCH line and LOSS lines, computed by the same code.
//   jack_probe --server NAME --seconds S [--system NAME]   (NAME in the BENCH line, default jack)
// Built natively by bench/streaming/run against Debian's libjack-jackd2.
#include <jack/jack.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "command_line.h"
#include "monotonic_clock.h"
#include "process_cpu.h"
#include "stream_stats.h"

namespace {

// The number of output ports registered, silenced every cycle and connected to the first four
// playback ports.
constexpr int kOutputs = 4;

jack_client_t* client = nullptr;
jack_port_t* outputs[kOutputs] = {};
// Sized in main before activation, so the process callback only writes into existing entries and
// never allocates.
std::vector<CallbackRecord> records;
// Written only by the process callback; main reads it after deactivation, with acquire pairing the
// release below.
std::atomic<size_t> recorded{0};
std::atomic<int> xruns{0};

// Takes the time before anything else, then the frame time of this cycle's start, and silences
// every port. Once the records are full, later cycles are still served but go unrecorded.
int process(jack_nframes_t frames, void*) {
  CallbackRecord record{};
  record.wallNs = monotonicNs();
  record.position = jack_last_frame_time(client);
  for (auto* port : outputs)
    memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(jack_default_audio_sample_t));
  // Relaxed is enough here because only this thread ever stores the count.
  size_t at = recorded.load(std::memory_order_relaxed);
  if (at < records.size()) {
    records[at] = record;
    // The release store makes the entry visible before the count that covers it.
    recorded.store(at + 1, std::memory_order_release);
  }
  return 0;
}

int xrun(void*) {
  // Counts each xrun JACK reports; the total goes into the BENCH line.
  xruns++;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server = "default";
  std::string system = "jack";
  double seconds = 10;
  CommandLine line(
      "jack_probe",
      "A JACK client that does in every cycle what asiohost does in benchmark mode and prints\n"
      "the same BENCH and LOSS lines.",
      {option::text("--server", "NAME", &server, "the JACK server (default: the default one)"),
       option::number("--seconds", "S", 0, 86400, &seconds, "how long to run (default 10)",
                      /*aboveLow=*/true),
       option::text("--system", "NAME", &system, "NAME in the BENCH line (default jack)")});
  // A non-negative result means the command line already settled the exit (help or a bad option).
  if (int exit = line.handle(argc, argv); exit >= 0) return exit;
  jack_status_t status;
  // No server is started if none runs, and the server is chosen by name; the client name reappears
  // in the port names connected below.
  client = jack_client_open("vexa_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                            &status, server.c_str());
  if (!client) {
    fprintf(stderr, "jack_probe: no JACK server %s (status 0x%x)\n", server.c_str(), status);
    return 1;
  }
  double rate = jack_get_sample_rate(client);
  long period = static_cast<long>(jack_get_buffer_size(client));
  // Twice the expected cycle count plus 64: 10 s at 48000 Hz with 256-frame periods is 1875
  // cycles, so 3814 entries.
  records.resize(static_cast<size_t>(seconds * rate / static_cast<double>(period)) * 2 + 64);
  for (int i = 0; i < kOutputs; i++) {
    std::string name = "out_" + std::to_string(i + 1);
    // Named out_1 to out_4; the connect loop below builds the same names.
    outputs[i] = jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  }
  jack_set_process_callback(client, process, nullptr);
  jack_set_xrun_callback(client, xrun, nullptr);

  // Taken before activation and again after deactivation, so the process time of every callback
  // lies between the two readings.
  double cpuBefore = processCpuSeconds();
  if (jack_activate(client) != 0) {
    fprintf(stderr, "jack_probe: cannot activate\n");
    return 1;
  }
  for (int i = 0; i < kOutputs; i++) {
    std::string from = std::string("vexa_probe:out_") + std::to_string(i + 1);
    std::string to = "system:playback_" + std::to_string(i + 1);
    // Port i goes to system playback port i once the client is active.
    jack_connect(client, from.c_str(), to.c_str());
  }
  // The main thread only waits; all measuring happens in the process callback on JACK's thread.
  usleep(static_cast<useconds_t>(seconds * 1e6));
  // Deactivating first stops the callbacks before the count and the records are read.
  jack_deactivate(client);
  double cpu = processCpuSeconds() - cpuBefore;
  jack_client_close(client);

  // Keeps just the filled entries for computeFigures.
  records.resize(recorded.load(std::memory_order_acquire));
  StreamFigures f = computeFigures(records, period, rate);
  // Process CPU time per callback in microseconds, e.g. 0.5 s over 1875 callbacks gives 266.67;
  // with no callbacks it prints 0 rather than dividing by zero.
  double cpuPerPeriodUs = f.callbacks ? cpu * 1e6 / static_cast<double>(f.callbacks) : 0;
  printf("BENCH system=%s rate=%.0f frames=%ld callbacks=%zu missed=%llu period_sd_us=%.2f "
         "late_median_us=%.2f late_p99_us=%.2f late_max_us=%.2f cpu_us_per_period=%.2f xruns=%d\n",
         system.c_str(), rate, period, f.callbacks,
         static_cast<unsigned long long>(f.missedHalves), f.periodSdUs,
         f.lateMedianUs, f.lateP99Us, f.lateMaxUs, cpuPerPeriodUs, xruns.load());
  // The LOSS lines follow the BENCH line, from the same figures.
  printLosses(f);
  return 0;
}
