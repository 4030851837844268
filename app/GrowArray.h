// GrowArray: a contiguous array that grows by a factor (10 at first) and never shrinks.
//
// append() at the end, [] and range-for over the `count` elements; pointers into it stay valid
// only until the next append that grows it.
#pragma once

#include <cstdint>
#include <memory>

namespace Manta {

template <class T>
class GrowArray {
public:
    GrowArray() : items_(std::make_unique<T[]>(size_t(capacity))) {}
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    // Capacity runs 10, 100, 1000, … so 400 appends reallocate twice.
    void append(const T& element) {
        if (count == capacity) {
            const int32_t grown = int32_t(float(capacity) * growth);
            auto larger = std::make_unique<T[]>(size_t(grown));
            for (int32_t i = 0; i < count; ++i) larger[i] = items_[i];
            items_ = std::move(larger);
            capacity = grown;
        }
        items_[count++] = element;
    }

    T& operator[](int32_t i) { return items_[i]; }
    const T& operator[](int32_t i) const { return items_[i]; }
    T* begin() { return items_.get(); }
    T* end() { return items_.get() + count; }

    int32_t count = 0;
    int32_t capacity = 10;
    float growth = 10.0f;

private:
    std::unique_ptr<T[]> items_;
};

}  // namespace Manta
