#include "util/nuv_random.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {

// random() gives 0 ... 2^31 - 1.
constexpr int64_t kRange = 1LL << 31;
constexpr int64_t kMaxDraw = kRange - 1;

}  // namespace

extern "C" {

void SRandom_InitSeed(void) {
    srandom(static_cast<unsigned>(time(nullptr) + getpid()));
}

int32_t __SRandom_Happened(double probability) {
    // A probability below one step of the generator needs a first draw of exactly 0 (chance
    // 2^-31) and then the rest of the probability scaled up.
    while (probability > 0) {
        if (probability >= 1.0 / static_cast<double>(kRange)) {
            return static_cast<double>(random()) <= probability * static_cast<double>(kRange) ? 1 : 0;
        }
        if (random() != 0) {
            return 0;
        }
        probability *= static_cast<double>(kRange);
    }
    return 0;
}

int64_t __SRandom_Random(int64_t n) {
    if (n <= 1) {
        return 0;
    }
    if (n <= kMaxDraw) {
        // Draws above the largest multiple of n are thrown away, so every remainder is equally likely.
        const int64_t limit = kMaxDraw - (kRange % n);
        int64_t r;
        do {
            r = random();
        } while (r > limit);
        return r % n;
    }
    // Whole blocks of 2^31 values, then a partial block at the top with its own share.
    const int64_t low = n % kRange;
    if (low != 0 && __SRandom_Happened(static_cast<double>(low) / static_cast<double>(n))) {
        return (n - low) + __SRandom_Random(low);
    }
    return random() + kRange * __SRandom_Random(n / kRange);
}

}  // extern "C"
