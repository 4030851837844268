// ItWriter: serialises an ItModule as an Impulse Tracker 2.14 file (sample mode, uncompressed samples).
#include "tools/music/ItModule.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Music {
namespace {

constexpr size_t kHeaderSize = 192;
constexpr size_t kSampleHeaderSize = 80;

class Bytes {
public:
    void u8(uint32_t v) { data.push_back(uint8_t(v)); }
    void u16(uint32_t v) { u8(v & 0xFF); u8(v >> 8); }
    void u32(uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    // A fixed-size field, NUL-padded; the text keeps at least one NUL.
    void text(const std::string& s, size_t size) {
        for (size_t i = 0; i < size; ++i) u8(i + 1 < size && i < s.size() ? uint8_t(s[i]) : 0);
    }
    void raw(const std::vector<uint8_t>& b) { data.insert(data.end(), b.begin(), b.end()); }
    size_t size() const { return data.size(); }

    std::vector<uint8_t> data;
};

// Packed pattern data: per row the channel entries then a 0 byte. Every entry carries its own mask and
// fields (no "same as last" compression), which is always valid and keeps the writer simple.
std::vector<uint8_t> packPattern(const Pattern& p, int channels) {
    Bytes b;
    for (int row = 0; row < p.rows; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
            const Cell& c = p.cells[size_t(row) * size_t(channels) + size_t(ch)];
            if (c.empty()) continue;
            const uint8_t mask = uint8_t((c.note >= 0 ? 1 : 0) | (c.instrument ? 2 : 0) | (c.volume >= 0 ? 4 : 0) |
                                         (c.command ? 8 : 0));
            b.u8(uint8_t((ch + 1) | 0x80));
            b.u8(mask);
            if (c.note >= 0) b.u8(uint8_t(c.note));
            if (c.instrument) b.u8(c.instrument);
            if (c.volume >= 0) b.u8(uint8_t(c.volume));
            if (c.command) { b.u8(c.command); b.u8(c.param); }
        }
        b.u8(0);
    }
    return b.data;
}

}  // namespace

std::vector<uint8_t> writeIt(const ItModule& m) {
    if (m.channels < 1 || m.channels > kMaxChannels) throw std::runtime_error("bad channel count");
    if (m.patterns.empty() || m.patterns.size() > 200) throw std::runtime_error("bad pattern count");
    if (m.samples.empty() || m.samples.size() > 99) throw std::runtime_error("bad sample count");
    if (m.orders.empty() || m.orders.size() > 255) throw std::runtime_error("bad order count");

    std::vector<std::vector<uint8_t>> packed;
    for (const Pattern& p : m.patterns) {
        if (p.rows < 32 || p.rows > 200) throw std::runtime_error("pattern rows outside 32..200");
        if (p.cells.size() != size_t(p.rows) * size_t(m.channels)) throw std::runtime_error("pattern size");
        packed.push_back(packPattern(p, m.channels));
        if (packed.back().size() + 8 >= 65536) throw std::runtime_error("pattern too large");
    }

    // The message is stored with CR line ends and a terminating NUL, which its length counts.
    std::string message = m.message;
    std::replace(message.begin(), message.end(), '\n', '\r');
    const bool hasMessage = !message.empty();
    if (hasMessage) message.push_back('\0');

    // Offsets, in file order.
    const size_t ordNum = m.orders.size() + 1;
    const size_t sampleTable = kHeaderSize + ordNum;
    const size_t patternTable = sampleTable + 4 * m.samples.size();
    const size_t messageOffset = patternTable + 4 * m.patterns.size();
    const size_t sampleHeaders = messageOffset + message.size();
    size_t at = sampleHeaders + kSampleHeaderSize * m.samples.size();
    std::vector<size_t> patternOffsets, sampleOffsets;
    for (const auto& p : packed) { patternOffsets.push_back(at); at += 8 + p.size(); }
    for (const Sample& s : m.samples) { sampleOffsets.push_back(at); at += 2 * s.frames.size(); }

    Bytes b;
    b.text("IMPM", 5);
    b.data.pop_back();  // the magic has no terminator
    b.text(m.songName, 26);
    b.u8(4);   // rows per beat (highlight)
    b.u8(16);  // rows per measure
    b.u16(uint32_t(ordNum));
    b.u16(0);  // no instruments: sample mode
    b.u16(uint32_t(m.samples.size()));
    b.u16(uint32_t(m.patterns.size()));
    b.u16(0x0214);  // created with IT 2.14 ...
    b.u16(0x0214);  // ... and compatible with it: players then follow IT's own rules
    b.u16(0x0009);  // stereo, linear slides
    b.u16(hasMessage ? 0x0001 : 0x0000);
    b.u8(128);      // global volume
    b.u8(m.mixVolume);
    b.u8(m.initialSpeed);
    b.u8(m.initialTempo);
    b.u8(128);      // stereo separation
    b.u8(0);        // pitch-wheel depth
    b.u16(uint32_t(message.size()));
    b.u32(hasMessage ? uint32_t(messageOffset) : 0);
    b.u32(0);       // reserved
    for (int ch = 0; ch < kMaxChannels; ++ch) b.u8(ch < m.channels ? m.channelPan[size_t(ch)] : 32);
    for (int ch = 0; ch < kMaxChannels; ++ch) b.u8(64);

    for (uint8_t o : m.orders) b.u8(o);
    b.u8(255);
    for (size_t i = 0; i < m.samples.size(); ++i) b.u32(uint32_t(sampleHeaders + kSampleHeaderSize * i));
    for (size_t off : patternOffsets) b.u32(uint32_t(off));
    for (char c : message) b.u8(uint8_t(c));

    for (size_t i = 0; i < m.samples.size(); ++i) {
        const Sample& s = m.samples[i];
        b.text("IMPS", 5);
        b.data.pop_back();
        b.text(s.fileName, 13);  // 12 characters and the terminator
        b.u8(64);                // sample global volume
        b.u8(0x01 | 0x02 | (s.looped() ? 0x10 : 0x00));  // data present, 16-bit, loop
        b.u8(s.defaultVolume);
        b.text(s.name, 26);
        b.u8(0x01);  // signed samples
        b.u8(0x20);  // default pan not used: the channel pan applies
        b.u32(uint32_t(s.frames.size()));
        b.u32(s.looped() ? s.loopBegin : 0);
        b.u32(s.looped() ? s.loopEnd : 0);
        b.u32(s.c5Speed);
        b.u32(0);  // no sustain loop
        b.u32(0);
        b.u32(uint32_t(sampleOffsets[i]));
        b.u32(0);  // no auto-vibrato
    }
    for (size_t i = 0; i < packed.size(); ++i) {
        b.u16(uint32_t(packed[i].size()));
        b.u16(uint32_t(m.patterns[i].rows));
        b.u32(0);
        b.raw(packed[i]);
    }
    for (const Sample& s : m.samples)
        for (int16_t v : s.frames) b.u16(uint16_t(v));
    if (b.size() != at) throw std::runtime_error("module layout mismatch");
    return b.data;
}

}  // namespace Music
