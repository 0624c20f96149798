// The processor time this process has used, all its threads, for the CPU figures of the hosts
// and the benchmarks.
#pragma once

struct ProcessCpu {
  double userSeconds = 0;
  double systemSeconds = 0;
  double total() const { return userSeconds + systemSeconds; }
};

ProcessCpu processCpu();
inline double processCpuSeconds() { return processCpu().total(); }
