// MemoryStream: a description held in memory, posing as a file stream so that readers find a name
// for their messages; it can also fail part-way as a broken file would.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/Exception.h"
#include "files/Stream.h"

namespace BrisasTest {

class MemoryStream : public Manta::FileStream {
public:
    // `failAt`: reading the byte at this offset throws "Error reading" while atEnd() says
    // there is more; -1 never fails.
    MemoryStream(const std::string& text, const char* streamName, int32_t failAt = -1)
        : data(text.begin(), text.end()), failAt(failAt) {
        std::strncpy(name, streamName, sizeof name - 1);
        name[sizeof name - 1] = '\0';
        flags = Manta::StreamRead;
        size = int32_t(data.size());
    }

    int32_t read(void* buffer, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) static_cast<uint8_t*>(buffer)[i] = uint8_t(readByte());
        return count;
    }
    int32_t write(const void*, int32_t) override { throw Manta::Exception(0, "Invalid operation: write"); }
    int32_t readByte() override {
        if (position == failAt || position >= size) throw Manta::Exception(0, "Error reading");
        return data[size_t(position++)];
    }
    int32_t writeByte(int32_t) override { throw Manta::Exception(0, "Invalid operation: write"); }
    int32_t seek(int32_t offset, int32_t origin) override {
        const int32_t base = origin == Manta::StreamBegin ? 0 : origin == Manta::StreamCurrent ? position : size;
        if (base + offset < 0 || base + offset > size) return -1;
        position = base + offset;
        return 0;
    }
    int32_t tell() override { return position; }
    bool atEnd() override { return position >= size; }

    std::vector<uint8_t> data;
    int32_t failAt;
};

// The message an exception shows.
inline std::string messageOf(Manta::Exception e) {
    e.composeMessage();
    return e.message;
}

}  // namespace BrisasTest
