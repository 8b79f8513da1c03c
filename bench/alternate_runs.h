// Timing of several bodies side by side: each run once as a warm-up with
// its peak heap measured, then `runs` rounds alternating between them. A
// body that returns false records -1 s; an empty body is skipped.
#ifndef ZORVI_BENCH_ALTERNATE_RUNS_H_
#define ZORVI_BENCH_ALTERNATE_RUNS_H_

#include <chrono>
#include <functional>
#include <vector>

#include "bench/bench_util.h"
#include "bench/heap_meter.h"

namespace zv::bench {

struct Timing {
  std::vector<double> seconds;
  long long peakKib = 0;
};

inline std::vector<Timing> alternate(const std::vector<std::function<bool()>>& bodies, int runs) {
  std::vector<Timing> t(bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (!bodies[i]) continue;
    bool ok = true;
    t[i].peakKib = peak_kib([&] { ok = bodies[i](); });
    if (!ok) t[i].seconds.push_back(-1);
  }
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < bodies.size(); ++i)
      if (bodies[i]) t[i].seconds.push_back(seconds_of(bodies[i]));
  return t;
}

}  // namespace zv::bench

#endif  // ZORVI_BENCH_ALTERNATE_RUNS_H_
