// The presentation settings, the placement rule and the list of displays over SDL2.
#include "platform/Presentation.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "platform/WindowSystem.h"

namespace Platform {

namespace {

// Keeps one process-wide presentation setting, works out where a picture lands in an output, and
// lists the displays as data and as text. The setting is replaced whole and handed out by
// reference, so a later set shows through references taken earlier. Placement is plain arithmetic
// that reads neither the setting nor SDL; its caller passes the scaling in. Listing the displays
// starts video and shuts it down again before returning.
Presentation current;

}  // namespace

void setPresentation(const Presentation& presentation) { current = presentation; }
const Presentation& presentation() { return current; }

Placement placePicture(int outputW, int outputH, int pictureW, int pictureH, Scaling scaling) {
    Placement place;
    if (outputW <= 0 || outputH <= 0 || pictureW <= 0 || pictureH <= 0) return place;
    // Integer division gives 0 when the picture exceeds the output either way, which sends Integer
    // scaling to the fit branches. 640 x 400 in 1920 x 1080 gives min(3, 2) = 2: 1280 x 800 at
    // (320, 140).
    const int factor = std::min(outputW / pictureW, outputH / pictureH);
    if (scaling == Scaling::Integer && factor >= 1) {
        place.w = pictureW * factor;
        place.h = pictureH * factor;
    } else if (int64_t(outputW) * pictureH > int64_t(outputH) * pictureW) {
        // Wider than the picture: full height, black columns left and right.
        place.h = outputH;
        // The product is taken in 64 bits before dividing, so large sizes do not overflow: 1080 *
        // 640 / 400 = 1728.
        place.w = int(int64_t(outputH) * pictureW / pictureH);
    } else {
        place.w = outputW;
        place.h = int(int64_t(outputW) * pictureH / pictureW);
    }
    place.x = (outputW - place.w) / 2;
    place.y = (outputH - place.h) / 2;
    return place;
}

std::vector<DisplayInfo> videoDisplays() {
    std::vector<DisplayInfo> displays;
    if (!startVisibleVideo().empty()) return displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
        DisplayInfo info;
        SDL_DisplayMode mode{};
        // A failed query leaves zeros but the display is still listed, so list positions keep
        // matching SDL's display numbers.
        if (SDL_GetDesktopDisplayMode(i, &mode) == 0) {
            info.width = mode.w;
            info.height = mode.h;
            info.refreshHz = mode.refresh_rate;
        }
        const char* name = SDL_GetDisplayName(i);
        info.name = name ? name : "";
        displays.push_back(info);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return displays;
}

std::string describeDisplays(const std::vector<DisplayInfo>& displays) {
    std::string text;
    for (size_t i = 0; i < displays.size(); ++i) {
        const DisplayInfo& d = displays[i];
        text += "  " + std::to_string(i) + ": " + std::to_string(d.width) + " x " + std::to_string(d.height) + ", " +
                (d.refreshHz > 0 ? std::to_string(d.refreshHz) + " Hz" : std::string("refresh rate unknown"));
        if (!d.name.empty()) text += " (" + d.name + ")";
        text += "\n";
    }
    return text;
}

}  // namespace Platform
