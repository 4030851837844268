// How a live picture reaches the desktop: vsync, the scaling rule, the display it opens on, and
// the displays there are. Set once by the program before a console or OpenGL window opens.
#pragma once

#include <string>
#include <vector>

namespace Platform {

enum class Scaling {
    Integer,  // the largest whole multiple of the picture that fits, centred on black
    Fit,      // the largest size of the picture's aspect that fits, nearest sampling
};

struct Presentation {
    bool vsync = true;  // presents wait for the display's refresh
    Scaling scaling = Scaling::Integer;
    int display = 0;    // as SDL numbers the displays, 0-based
};

void setPresentation(const Presentation& presentation);
const Presentation& presentation();

// Where a picture of pictureW × pictureH goes in an output of outputW × outputH.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
};
// Integer scaling of a picture larger than the output falls back to fit.
Placement placePicture(int outputW, int outputH, int pictureW, int pictureH, Scaling scaling);

struct DisplayInfo {
    int width = 0, height = 0;
    int refreshHz = 0;  // 0 when the display does not say
    std::string name;
};

// The displays SDL video finds; empty where there is no display to show anything on.
std::vector<DisplayInfo> videoDisplays();
// One line per display: "  0: 1920 x 1080, 60 Hz (name)".
std::string describeDisplays(const std::vector<DisplayInfo>& displays);

}  // namespace Platform
