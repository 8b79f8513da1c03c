// Seed generators of the fuzz targets. Each `<target>_seeds.cpp` in this
// folder registers one with ZV_FUZZ_SEEDS(target) { ... put(bytes) ... };
// zv_fuzz_make_seeds runs them all and writes OUT_DIR/<target>/seedNNNN.
#ifndef ZORVI_TESTS_FUZZ_SEEDS_H_
#define ZORVI_TESTS_FUZZ_SEEDS_H_

#include <cstdint>
#include <functional>
#include <vector>

namespace zv::fuzz {

using SeedBytes = std::vector<uint8_t>;
using SeedPut = std::function<void(const SeedBytes&)>;

struct SeedGenerator {
  const char* target;
  void (*make)(const SeedPut& put);
  SeedGenerator* next;
};

// Generators register themselves at start-up into this list.
SeedGenerator*& seed_generators();

struct SeedRegistration {
  explicit SeedRegistration(SeedGenerator* g) {
    g->next = seed_generators();
    seed_generators() = g;
  }
};

// Appends the option tail that fuzz_input.h reads from the end (last first).
inline SeedBytes with_tail(SeedBytes b, const std::vector<uint8_t>& tail) {
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) b.push_back(*it);
  return b;
}

}  // namespace zv::fuzz

#define ZV_FUZZ_SEEDS(target)                                                        \
  static void zv_seeds_##target(const zv::fuzz::SeedPut& put);                       \
  static zv::fuzz::SeedGenerator zv_seed_gen_##target = {#target, zv_seeds_##target, \
                                                         nullptr};                   \
  static zv::fuzz::SeedRegistration zv_seed_reg_##target(&zv_seed_gen_##target);     \
  static void zv_seeds_##target(const zv::fuzz::SeedPut& put)

#endif  // ZORVI_TESTS_FUZZ_SEEDS_H_
