/*
 * Reports the processor time of the whole process, split into user and kernel seconds, from
 * GetProcessTimes on Windows and getrusage elsewhere; when the query fails, both figures are zero.
 */
#include "process_cpu.h"

#ifdef _WIN32
#include <windows.h>

namespace {

double seconds(const FILETIME& time) {
  // FILETIME counts 100 ns steps.
  unsigned long long steps =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // 1e7 steps make one second.
  return static_cast<double>(steps) / 1e7;
}

}  // namespace

ProcessCpu processCpu() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  return {seconds(user), seconds(kernel)};
}

#else
#include <sys/resource.h>

ProcessCpu processCpu() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return {};
  return {static_cast<double>(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6,
          static_cast<double>(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6};
}
#endif
