// A read-only stream over a block of memory, so the fuzz targets feed readers without files.
#pragma once

#include <cstring>

#include "app/Exception.h"
#include "files/Stream.h"

namespace Fuzz {

// Keeps only a pointer to the caller's block, which must outlive the stream, and one position that
// stays between 0 and the size. Reads past the end throw before anything moves, and writes always
// throw.
class MemoryStream final : public Manta::Stream {
public:
    // Positions are 32-bit, so a larger block is cut to its first 2147483647 bytes.
    MemoryStream(const uint8_t* data, size_t size) : data_(data), size_(int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size)) {}

    int32_t read(void* buffer, int32_t count) override {
        // Subtracting cannot overflow, as adding count to the position could.
        if (count < 0 || count > size_ - position_) throw Manta::Exception(0, "Error reading");
        if (count) std::memcpy(buffer, data_ + position_, size_t(count));
        position_ += count;
        return count;
    }
    int32_t write(const void*, int32_t) override { throw Manta::Exception(0, "Invalid operation: write"); }
    int32_t readByte() override {
        if (position_ >= size_) throw Manta::Exception(0, "Error reading");
        return data_[position_++];
    }
    int32_t writeByte(int32_t) override { throw Manta::Exception(0, "Invalid operation: write"); }
    int32_t seek(int32_t offset, int32_t origin) override {
        // Origins other than 0 and 1 count from the end.
        int64_t target = origin == 0 ? offset : origin == 1 ? int64_t(position_) + offset : int64_t(size_) + offset;
        if (target < 0 || target > size_) return -1;
        position_ = int32_t(target);
        return 0;
    }
    int32_t tell() override { return position_; }
    bool atEnd() override { return position_ == size_; }

private:
    const uint8_t* data_;
    int32_t size_;
    int32_t position_ = 0;
};

}  // namespace Fuzz
