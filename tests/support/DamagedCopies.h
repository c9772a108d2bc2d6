// Damaged copies of a good file, for the tests that feed corrupt input to a
// decoder: cut short, or with bits flipped. The same generator and seed give
// the same copies on every run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Copies of `original` cut to each of `lengths` that is shorter than it.
template <class Bytes>
std::vector<Bytes> Truncations(const Bytes& original, const std::vector<size_t>& lengths) {
    std::vector<Bytes> copies;
    for (size_t keep : lengths) {
        if (keep < original.size()) copies.emplace_back(original.begin(), original.begin() + keep);
    }
    return copies;
}

// Flips `count` single bits of `bytes`, each drawn from `next` (first the bit,
// then the place): the even-numbered flips below `headSpan`, where most headers
// are, the others below `span`.
template <class Bytes, class Next>
void FlipBits(Bytes& bytes, int count, Next& next, size_t span, size_t headSpan) {
    for (int f = 0; f < count; ++f) {
        const auto mask = static_cast<typename Bytes::value_type>(1u << (next() % 8));
        bytes[next() % (f % 2 == 0 ? headSpan : span)] ^= mask;
    }
}
