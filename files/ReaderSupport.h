// Small helpers shared by the readers: little-endian fields (of image headers and of the pack's
// records), the image size limit and the block-wise reading of run-length data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "files/Stream.h"

namespace Manta {

// No reader allocates for an image with a side longer than this.
constexpr uint32_t maxImageSide = 16384;

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline void putLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

// The bytes of a stream taken a block at a time, for the run-length decoders, which take their
// data a byte or a few at a time. No more is read ahead than the stream holds, so a request
// past its end goes to the stream itself, which refuses it with its own message, at the same
// byte as a reader taking its bytes straight from the stream. The stream is left where the
// last block ended.
class StreamBytes {
public:
    explicit StreamBytes(Stream& stream) : stream_(stream), left_(bytesLeft(stream)) {}
    StreamBytes(const StreamBytes&) = delete;
    StreamBytes& operator=(const StreamBytes&) = delete;

    int32_t readByte() {
        if (at_ == end_ && !refill()) return stream_.readByte();
        return block_[at_++];
    }
    void read(void* buffer, uint32_t count) {
        auto* out = static_cast<uint8_t*>(buffer);
        while (count > 0) {
            if (at_ == end_ && !refill()) {
                stream_.read(out, int32_t(count));
                return;
            }
            const uint32_t n = std::min(count, end_ - at_);
            std::memcpy(out, block_ + at_, n);
            at_ += n;
            out += n;
            count -= n;
        }
    }

private:
    bool refill() {
        if (left_ <= 0) return false;
        const int32_t n = int32_t(std::min<int64_t>(left_, sizeof block_));
        stream_.read(block_, n);
        left_ -= n;
        at_ = 0;
        end_ = uint32_t(n);
        return true;
    }

    Stream& stream_;
    int64_t left_;  // bytes of the stream not yet in the block
    uint32_t at_ = 0, end_ = 0;
    uint8_t block_[4096];
};

}  // namespace Manta
