// Curves of the show. Keys hold whole numbers; the fractions in between come from linear interpolation.
#include "tools/assets/Descriptions.h"

#include <utility>

namespace Brisas::Assets {

namespace {

std::string curve(const char* wrapping, std::initializer_list<std::pair<int, int>> keys)
{
    std::string text = "dim 1\ninterp linear\nwrapping ";
    text += wrapping;
    text += "\n\n";
    for (auto [time, value] : keys)
        text += std::to_string(time) + " " + std::to_string(value) + "\n";
    return text;
}

}  // namespace

std::vector<Description> composeCurves()
{
    std::vector<Description> out;
    // The flash of the lens flare: up fast, out slowly.
    out.push_back({"flare.mcv", curve("clamp", {{0, 0}, {5000, 0}, {5400, 1}, {7500, 0}})});
    // The level through which the moon burns: 366 is past the mask's brightest level plus the soft edge (111).
    out.push_back({"FuzzLogo.mcv", curve("clamp", {{0, 0}, {14000, 0}, {24000, 366}})});
    out.push_back({"cloudsFade.mcv", curve("clamp", {{0, 0}, {3000, 1}})});
    // The fire horizon: outside at 21 s, filling the frame at 25 s.
    out.push_back({"FireHIn.mcv", curve("clamp", {{0, 1}, {21000, 1}, {25000, 0}})});
    // The motion blur's persistence over the cut from the opening to the fire.
    out.push_back({"MoonToFire.mcv", curve("clamp", {{0, 0}, {47000, 0}, {48400, 1}, {51000, 0}})});

    // The spin kicks of the metaballs, on the beat of the music (120 beats a minute, so 500 ms, beat 0 at 0 s):
    // one short pulse per beat from 73 s, eighths from 89 s and sixteenths over the last bar before 93 s. Each pulse
    // curve repeats its own period from the moment its event starts; every start lies on a beat.
    out.push_back({"bups.mct", "quiet bupsQuiet\n"
                               "beat bupsBeat\n"
                               "eighths bupsEighths\n"
                               "sixteenths bupsSixteenths\n"
                               "\n"
                               "0 quiet\n"
                               "73000 beat\n"
                               "89000 eighths\n"
                               "91000 sixteenths\n"
                               "93000 quiet\n"});
    out.push_back({"bupsQuiet.mcv", curve("clamp", {{0, 0}})});
    out.push_back({"bupsBeat.mcv", curve("repeat", {{0, 0}, {20, 1}, {80, 0}, {500, 0}})});
    out.push_back({"bupsEighths.mcv", curve("repeat", {{0, 0}, {20, 1}, {70, 0}, {250, 0}})});
    out.push_back({"bupsSixteenths.mcv", curve("repeat", {{0, 0}, {15, 1}, {55, 0}, {125, 0}})});
    return out;
}

}  // namespace Brisas::Assets
