// Drawing the HUD with the show's font.
#include "studio/Hud.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "files/BitmapFont.h"

namespace Manta {

namespace {

constexpr int lineHeight = 9;  // the font's 8 rows and one between lines
constexpr int margin = 4;
constexpr int graphHeight = 20;  // pixels for 40 ms
constexpr uint32_t white = 0xFFFFFF, yellow = 0xFFE070, red = 0xFF6050, green = 0x60FF80;

// Coordinates are not checked, so callers clip first: a negative y would turn into a huge row
// number. x counts whole 32-bit pixels, so the picture must have four bytes per pixel.
uint32_t* pixelAt(Bitmap& b, int x, int y) { return reinterpret_cast<uint32_t*>(b.row(uint32_t(y))) + x; }

}  // namespace

// Minutes are not carried into hours: 83456 gives "1:23.456". Negative times show as "0:00.000".
std::string Hud::formatTime(int32_t ms) {
    if (ms < 0) ms = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return text;
}

void Hud::frameTime(double ms) {
    times_.push_back(ms);
    span_ += ms;
    // The oldest time goes only while the rest still add up to 2000 ms, which keeps the fewest
    // recent frames that cover two seconds. At a steady 10 ms that is 200 entries. The newest
    // always stays, even when it alone is longer.
    while (times_.size() > 1 && span_ - times_.front() >= 2000) {
        span_ -= times_.front();
        times_.pop_front();
    }
}

int Hud::textWidth(const std::string& text) const {
    int w = 0;
    // A glyph without a size counts as 8 pixels, the same rule drawText advances by, so measured
    // and drawn widths agree.
    for (unsigned char c : text) w += font_.glyphSize[c] == BitmapFont::noSize ? 8 : font_.glyphSize[c];
    return w;
}

void Hud::drawText(Bitmap& picture, int x, int y, const std::string& text, uint32_t colour) const {
    const Bitmap& strip = font_.strip;
    if (strip.format.bytesPerPixel != 4 && strip.format.bytesPerPixel != 1) return;
    for (unsigned char c : text) {
        const int width = font_.glyphSize[c] == BitmapFont::noSize ? 8 : font_.glyphSize[c];
        const int start = font_.glyphStart[c];
        // A negative start means the glyph has no pixels in the strip; the pen still advances by
        // its width.
        if (start >= 0) {
            for (int gy = 0; gy < int(strip.height) && y + gy < int(picture.height); ++gy) {
                const uint8_t* row = strip.row(uint32_t(gy));
                for (int gx = 0; gx < width && start + gx < int(strip.width); ++gx) {
                    const int px = x + gx, py = y + gy;
                    if (px < 0 || py < 0 || px >= int(picture.width)) continue;
                    const int bpp = int(strip.format.bytesPerPixel);
                    const uint8_t* texel = row + size_t(start + gx) * size_t(bpp);
                    bool ink = false;
                    // A texel is ink when one of its colour bytes is nonzero; the fourth byte of a
                    // 32-bit texel is ignored.
                    for (int k = 0; k < std::min(bpp, 3); ++k) ink = ink || texel[k] != 0;
                    if (ink) *pixelAt(picture, px, py) = colour;
                }
            }
        }
        x += width;
    }
}

void Hud::draw(Bitmap& picture, const HudStatus& status) {
    if (picture.format.bytesPerPixel != 4 || picture.height < 2) return;
    std::vector<std::pair<std::string, uint32_t>> lines;
    char text[96];
    std::snprintf(text, sizeof text, "%s  #%lld", formatTime(status.time).c_str(), (long long)status.frame);
    lines.push_back({status.frame >= 0 ? text : formatTime(status.time), white});
    const double frames = double(times_.size());
    // The rate comes from the mean over the window: 120 frames adding up to 2000 ms give 60 FPS.
    // The MS figure is the last frame alone.
    const double mean = frames > 0 ? span_ / frames : 0;
    std::snprintf(text, sizeof text, "%s  %.0f FPS %.1f MS", sceneName(status.scene), mean > 0 ? 1000 / mean : 0.0,
                  times_.empty() ? 0.0 : times_.back());
    lines.push_back({text, white});
    if (status.paused) lines.push_back({"PAUSED", yellow});
    if (!status.error.empty()) lines.push_back({status.error, red});

    // Two lines need 4 + 18 + 20 + 4 = 46 rows. Only these rows are saved, so whatever is drawn
    // below has to stay inside them.
    const int rows = std::min(int(picture.height), margin + int(lines.size()) * lineHeight + graphHeight + margin);
    savedTop_ = 0;
    savedRows_ = rows;
    saved_.assign(picture.row(0), picture.row(0) + size_t(picture.pitch) * size_t(rows));

    // A darkened band behind the text, so it reads over any picture.
    for (int y = 0; y < rows; ++y) {
        uint32_t* p = pixelAt(picture, 0, y);
        // Quarters each channel in one step; the mask drops the bits shifted in from the
        // neighbouring channel. 0xFF8040 becomes 0x3F2010.
        for (uint32_t x = 0; x < picture.width; ++x) p[x] = (p[x] >> 2) & 0x3F3F3F;
    }
    int y = margin;
    for (const auto& [line, colour] : lines) {
        std::string shown = line;
        for (char& c : shown) c = char(std::toupper(static_cast<unsigned char>(c)));
        drawText(picture, margin, y, shown, colour);
        y += lineHeight;
    }
    // One bar per frame of the last two seconds, newest at the right; the line marks 1/60 s.
    const int base = y + graphHeight - 1;
    const int right = int(picture.width) - margin;
    // With more frames than columns this starts left of the margin, and the test on x skips the
    // oldest bars.
    int x = right - int(times_.size());
    for (double ms : times_) {
        // Two milliseconds per pixel, rounded: 16.7 ms gives 8 pixels, and 40 ms or more fills the
        // graph.
        const int h = std::clamp(int(ms * graphHeight / 40.0 + 0.5), 1, graphHeight);
        if (x >= margin)
            for (int k = 0; k < h && base - k < rows; ++k) *pixelAt(picture, x, base - k) = green;
        ++x;
    }
    // Eight pixels above the base, directly over the top of an 8-pixel bar, so a frame that kept
    // to 1/60 s stays below the line.
    const int mark = base - int(16.667 * graphHeight / 40.0);
    for (int gx = margin; gx < right && mark >= 0 && mark < rows; gx += 2) *pixelAt(picture, gx, mark) = white;
}

void Hud::undraw(Bitmap& picture) {
    // Clearing the row count after restoring makes a second call, or one without a draw before it,
    // do nothing. The picture must be the one draw was given, since whole rows are copied back at
    // its pitch.
    if (savedRows_ == 0) return;
    std::memcpy(picture.row(uint32_t(savedTop_)), saved_.data(), saved_.size());
    savedRows_ = 0;
}

}  // namespace Manta
