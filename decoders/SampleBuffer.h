// The buffer a recorded-audio decoder plays from, interleaved stereo at
// kOutputRate: a vector of floats whose new elements are left unwritten. Every element is written by the decoding
// threads right after it is made; zero-filling it first would touch a long
// track's hundred-odd megabytes of fresh pages twice, the first time all on
// one thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct DefaultInitAllocator {
    using value_type = T;

    DefaultInitAllocator() = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const DefaultInitAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const DefaultInitAllocator<U>&) const noexcept {
        return false;
    }
};

using SampleBuffer = std::vector<float, DefaultInitAllocator<float>>;

namespace recorded {

// The rate every recorded-audio file is converted to when it is opened.
constexpr int kOutputRate = 48000;

}  // namespace recorded
