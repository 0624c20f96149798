// txvv_probe: a streaming client of the card that waits on each half and at once waits again,
// time-stamping every wake-up, and reports how steadily the halves arrived.
#include <device_link.h>

#include <dirent.h>
#include <math.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "monotonic_clock.h"

namespace {

// CPU time used so far by all threads of this process, in nanoseconds.
int64_t processCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU time of another process: the run times of all its threads, in nanoseconds.
int64_t otherCpuNs(long pid) {
  // A PID of 0, the default, means no daemon was named; -1 tells the caller to print only the
  // client's figure.
  if (pid <= 0) return -1;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  int64_t total = 0;
  bool any = false;
  DIR* list = opendir(tasks.c_str());
  if (!list) return -1;
  while (dirent* entry = readdir(list)) {
    // Skips the "." and ".." entries, which are not threads.
    if (entry->d_name[0] == '.') continue;
    FILE* stat = fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (!stat) continue;
    long long ns = 0;
    // The first field of schedstat is the thread's time on the CPU in nanoseconds; a thread whose
    // file cannot be read is skipped, and -1 results when none could be read.
    if (fscanf(stat, "%lld", &ns) == 1) {
      total += ns;
      any = true;
    }
    fclose(stat);
  }
  closedir(list);
  return any ? total : -1;
}

std::string schedulingOfThisThread() {
  int policy = sched_getscheduler(0);
  sched_param param{};
  sched_getparam(0, &param);
  if (policy == SCHED_FIFO) return "SCHED_FIFO " + std::to_string(param.sched_priority);
  if (policy == SCHED_RR) return "SCHED_RR " + std::to_string(param.sched_priority);
  return "normal";
}

// Works on a copy, since nth_element reorders the values. The index is rounded: with 5 values p =
// 0.5 gives index 2, p = 0.99 gives 4, and p = 1.0 always picks the largest.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  size_t at = size_t(p * double(values.size() - 1) + 0.5);
  std::nth_element(values.begin(), values.begin() + long(at), values.end());
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  int32_t rateHz = 96000, halfFrames = 64, daemonPid = 0;
  double seconds = 5;
  bool realtime = true;
  CommandLine line(
      "txvv_probe",
      "Claims the card's stream with halves of N frames at HZ, waits on every half for S\n"
      "seconds and prints the period, its deviation, the lateness of each wake-up against the\n"
      "ideal grid, missed halves and the CPU per half of this client and of txvvd (PID).",
      {option::integer("--rate", "HZ", 1, 1000000, &rateHz, "the card's rate (default 96000)"),
       option::integer("--frames", "N", 1, 1 << 20, &halfFrames, "frames per half (default 64)"),
       option::number("--seconds", "S", 0, 86400, &seconds, "how long to wait (default 5)"),
       option::integer("--daemon-pid", "PID", 0, INT32_MAX, &daemonPid,
                       "txvvd's process, for its CPU per half"),
       option::flag("--normal-priority", &realtime, false,
                    "wait at normal priority, not time-critical")});
  // A non-negative result is the exit status to return at once.
  if (int exit = line.handle(argc, argv); exit >= 0) return exit;
  const double rate = rateHz, frames = halfFrames;

  DeviceLink link;
  OpenResult opened = link.open(DWORD(frames));
  if (opened != Ok) {
    fprintf(stderr, "txvv_probe: the card is %s\n",
            opened == InUse ? "in use" : opened == NotAvailable ? "not available" : "of another version");
    return 1;
  }
  DWORD wanted = DWORD(rate);
  DWORD bytes = 0;
  if (!deviceRequest(link.handle, IOCTL_VV_SET_SAMPLE_RATE, &wanted, 4, nullptr, 0)) {
    fprintf(stderr, "txvv_probe: the card refuses %lu Hz\n", wanted);
    return 1;
  }
  // Four bytes per frame: 64 frames ask for halves of 256 bytes.
  if (link.setBuffers(DWORD(frames) * 4) != 0) {
    fprintf(stderr, "txvv_probe: the card refuses halves of %.0f frames\n", frames);
    return 1;
  }
  if (realtime) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  const StreamStatus* status = link.status();
  // Worked example: 64 frames at 96000 Hz give a period of about 666,667 ns.
  double periodNs = frames * 1e9 / rate;
  // Five seconds at 96000 Hz with 64-frame halves give 7500 + 16 = 7516; reserving this beforehand
  // keeps the timing loop free of reallocation, and the loop ends at this count or at the
  // deadline, whichever comes first.
  size_t expected = size_t(seconds * rate / frames) + 16;
  std::vector<int64_t> times;
  std::vector<uint32_t> halves;
  times.reserve(expected);
  halves.reserve(expected);

  int64_t cpuBefore = processCpuNs();
  int64_t daemonBefore = otherCpuNs(long(daemonPid));
  if (!deviceRequest(link.handle, IOCTL_VV_START, nullptr, 0, nullptr, 0)) {
    fprintf(stderr, "txvv_probe: the stream does not start\n");
    return 1;
  }
  int64_t end = monotonicNs() + int64_t(seconds * 1e9);
  DWORD reply[2];
  while (times.size() < expected) {
    // Each wait returns once a half has completed; the reply itself is not used, while the half
    // counter is read from the shared status right after the time stamp.
    if (!deviceRequest(link.handle, IOCTL_VV_WAIT_HALF_BUFFER, nullptr, 0, reply, 8, &bytes)) {
      fprintf(stderr, "txvv_probe: a wait failed\n");
      return 1;
    }
    int64_t now = monotonicNs();
    times.push_back(now);
    halves.push_back(status->completedHalves);
    if (now >= end) break;
  }
  int64_t cpu = processCpuNs() - cpuBefore;
  int64_t daemonAfter = otherCpuNs(long(daemonPid));
  deviceRequest(link.handle, IOCTL_VV_STOP, nullptr, 0, nullptr, 0);

  size_t wakes = times.size();
  // Fewer than three wake-ups leave too few periods for a mean and a deviation.
  if (wakes < 3) {
    fprintf(stderr, "txvv_probe: too few wake-ups\n");
    return 1;
  }
  // Periods between wake-ups.
  double sum = 0, squares = 0;
  for (size_t i = 1; i < wakes; ++i) {
    double d = double(times[i] - times[i - 1]);
    sum += d;
    squares += d * d;
  }
  double mean = sum / double(wakes - 1);
  // Variance taken as the mean of squares minus the squared mean, clamped at 0 so that rounding
  // cannot make the square root fail.
  double deviation = sqrt(std::max(0.0, squares / double(wakes - 1) - mean * mean));
  // Lateness against the grid of ideal completions: each wake-up is placed by the half it
  // reports; the grid is anchored at the earliest wake-up, afresh after a gap of 100 ms. A
  // wake-up so late that the next half completed before it read the status reports that
  // half: one that seems more than half a period early belongs to the half before.
  std::vector<double> lateness;
  lateness.reserve(wakes);
  size_t start = 0;
  while (start < wakes) {
    size_t stop = start + 1;
    while (stop < wakes && times[stop] - times[stop - 1] < 100000000) ++stop;
    std::vector<double> offsets;
    for (size_t i = start; i < stop; ++i)
      offsets.push_back(double(times[i]) - double(halves[i] - halves[start]) * periodNs);
    double typical = percentile(offsets, 0.5);
    double anchor = 1e300;
    for (double& offset : offsets) {
      while (offset < typical - periodNs / 2) offset += periodNs;
      anchor = std::min(anchor, offset);
    }
    for (double offset : offsets) lateness.push_back(offset - anchor);
    start = stop;
  }
  // Unsigned subtraction still gives the right count when the 32-bit half counter wraps; 7501
  // wake-ups over 7502 completed halves give one missed half.
  uint32_t completed = halves.back() - halves.front();
  long missed = long(completed) - long(wakes - 1);
  // Guards against dividing by zero when no half completed during the run.
  double perHalf = completed ? 1.0 / completed : 0;

  printf("probe: %.0f Hz, %.0f frames (%.1f us), %.1f s, client %s\n", rate, frames,
         periodNs / 1000, double(times.back() - times.front()) / 1e9,
         schedulingOfThisThread().c_str());
  printf("  wake-ups %zu, halves completed %u, missed halves %ld\n", wakes, completed + 1, missed);
  printf("  period: mean %.2f us, sd %.2f us\n", mean / 1000, deviation / 1000);
  printf("  lateness: median %.1f us, p99 %.1f us, max %.1f us\n", percentile(lateness, 0.5) / 1000,
         percentile(lateness, 0.99) / 1000, percentile(lateness, 1.0) / 1000);
  if (daemonBefore >= 0 && daemonAfter >= 0)
    printf("  cpu per half: client %.2f us, txvvd %.2f us\n", double(cpu) * perHalf / 1000,
           double(daemonAfter - daemonBefore) * perHalf / 1000);
  else
    printf("  cpu per half: client %.2f us\n", double(cpu) * perHalf / 1000);
  return 0;
}
