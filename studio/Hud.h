// The heads-up display for the people who make the show: time and frame, the scene, the frame
// rate with a graph of the last two seconds, "paused" and the last reload error, in the show's
// own font. Drawn onto the picture about to be presented and taken off again right after, so the
// frame that the effects and the blur read never holds it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/SceneSet.h"

namespace Manta {

class Bitmap;
class BitmapFont;

struct HudStatus {
    int32_t time = 0;     // ms of the frame shown
    int64_t frame = -1;   // its number on the timeline; -1 when it has none (the real clock)
    Scene scene = Scene::Opening;
    bool paused = false;
    std::string error;    // the last reload error, empty when none
};

class Hud {
public:
    explicit Hud(const BitmapFont& font) : font_(font) {}

    // One presented frame took `milliseconds` since the one before.
    void frameTime(double milliseconds);

    // Draws the HUD into `picture` (32-bit), after saving what it covers.
    void draw(Bitmap& picture, const HudStatus& status);
    // Puts back what draw covered.
    void undraw(Bitmap& picture);

    // The width in pixels of `text` in the font, and drawing it at (x, y) in `colour`.
    int textWidth(const std::string& text) const;
    void drawText(Bitmap& picture, int x, int y, const std::string& text, uint32_t colour) const;

    static std::string formatTime(int32_t milliseconds);  // m:ss.mmm

private:
    const BitmapFont& font_;
    std::deque<double> times_;  // the last two seconds of frame times, oldest first
    double span_ = 0;           // their sum
    std::vector<uint8_t> saved_;
    int savedTop_ = 0, savedRows_ = 0;
};

}  // namespace Manta
