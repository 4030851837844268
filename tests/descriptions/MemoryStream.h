// MemoryStream: a file stream whose file is a block of memory (a stdio cookie), so that readers
// see a real FileStream with a name for their messages; it can also fail part-way, as a broken
// disk would, with the stream not at its end.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Exception.h"
#include "files/Stream.h"

namespace BrisasTest {

class MemoryStream {
public:
    // `failAt`: reading the byte at this offset fails; -1 never fails.
    MemoryStream(const std::string& text, const char* name, int64_t failAt = -1) : source{text, 0, failAt} {
        cookie_io_functions_t io = {};
        io.read = &MemoryStream::readCookie;
        stream.file = fopencookie(&source, "rb", io);
        std::strncpy(stream.name, name, sizeof stream.name - 1);
        stream.name[sizeof stream.name - 1] = '\0';
        stream.flags = Manta::StreamRead;
        stream.size = int32_t(text.size());
        stream.position = 0;
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    operator Manta::Stream&() { return stream; }

private:
    struct Source {
        std::string data;
        size_t at;
        int64_t failAt;
    };

    static ssize_t readCookie(void* cookie, char* buffer, size_t size) {
        Source& s = *static_cast<Source*>(cookie);
        size_t stop = s.data.size();
        if (s.failAt >= 0 && size_t(s.failAt) < stop) {
            if (s.at == size_t(s.failAt)) return -1;
            stop = size_t(s.failAt);
        }
        const size_t n = std::min(size, stop - s.at);
        std::memcpy(buffer, s.data.data() + s.at, n);
        s.at += n;
        return ssize_t(n);
    }

    Source source;  // declared first: the stream closes its file before the source goes

public:
    Manta::FileStream stream;
};

// The message an exception shows.
inline std::string messageOf(Manta::Exception e) {
    e.composeMessage();
    return e.message;
}

}  // namespace BrisasTest
