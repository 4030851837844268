// Composition: the soundtrack of the show, section by section, in step with its scenes.
#pragma once

#include "tools/music/ItModule.h"

namespace Music {

// The channels of the song, in module order.
enum Channel : int {
    KickChannel,
    SnareChannel,
    HatChannel,
    CrashChannel,
    ImpactChannel,
    RiserChannel,
    BassChannel,
    PadChannel1,
    PadChannel2,
    PadChannel3,
    LeadChannel,
    LeadEchoChannel,
    BellChannel,
    BellEchoChannel,
    ControlChannel,  // effect column only: the tempo corrections
    ChannelCount
};

inline constexpr int kSongRows = 1320;     // 165 s of 125 ms rows
inline constexpr int kPatternRows = 64;

// Composes "brisas.it": synthesises the samples and sequences the song.
ItModule composeBrisas();

}  // namespace Music
