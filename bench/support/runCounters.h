// runCounters.h — what the benchmarks of a call run again and again count: the CPU time of the calling
// thread, minor page faults, and the median of the runs after the first (those that find what the first
// set up).
#pragma once

#include <sys/resource.h>  // getrusage: page faults
#include <time.h>          // clock_gettime: a thread's CPU time

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchSupport {

// The CPU time of the calling thread so far, in seconds.
inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The minor page faults so far of the process (RUSAGE_SELF) or of the calling thread (RUSAGE_THREAD).
inline double minorFaults(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_minflt);
}

// The median of the values of the runs after the first; 0 without any.
inline double laterMedian(std::vector<double> values) {
  if (values.size() < 2) return 0;
  values.erase(values.begin());
  std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
  return values[values.size() / 2];
}

}  // namespace benchSupport
