// Our stand-in for the BASS 0.8 sound library: the nine calls the production makes, over SDL2
// audio output and libopenmpt, and the table through which the production reaches them.
//
// BASS_Init(bassDefaultDevice, 44100, 0, screen.window) (bassNoSoundDevice when that fails or
// for silence), BASS_Start, BASS_MusicLoad a module file, BASS_MusicPlayEx as the clock is
// reset; at the end BASS_ChannelStop, BASS_MusicFree, BASS_Stop and BASS_Free.
#pragma once

#include <cstdint>

namespace Platform {

constexpr uint32_t bassVersion = 0x80000;  // BASS 0.8

// Devices of BASS_Init.
constexpr int bassDefaultDevice = -1;  // the default SDL2 audio output
constexpr int bassNoSoundDevice = -2;  // plays nothing, always opens

// BASS_MusicLoad flag: volume ramping (no clicks when notes start or stop abruptly).
constexpr uint32_t bassMusicRamp = 1;
// BASS_MusicPlayEx flag: loop the module at its end.
constexpr uint32_t bassMusicLoop = 4;

uint32_t BASS_GetVersion();
// Nonzero when the output opened. A second init without BASS_Free fails.
int BASS_Init(int device, uint32_t frequency, uint32_t flags, void* window);
int BASS_Start();
// `file` is a file name, or with `fromMemory` the module's bytes (`length` of them from
// `offset`). Returns a nonzero handle, 0 when the module cannot be opened or parsed.
uint32_t BASS_MusicLoad(int fromMemory, const void* file, uint32_t offset, uint32_t length, uint32_t flags);
// `position`: order in the low word, row in the high word. `reset` starts from a clean state.
int BASS_MusicPlayEx(uint32_t handle, uint32_t position, uint32_t flags, int reset);
int BASS_ChannelStop(uint32_t handle);
void BASS_MusicFree(uint32_t handle);
int BASS_Stop();
void BASS_Free();

// Beyond the 0.8 calls, for live play in step at the speaker:
// The output's delay from mixing a sample to hearing it, as far as this layer can know it: the
// buffer SDL opened, rounded up to whole milliseconds. 0 for the no-sound device. The sound
// server's own delay is not reported by SDL and is left to the viewer's --av-offset.
uint32_t BASS_GetOutputLatency();
// As BASS_MusicPlayEx with a clean state, but from `milliseconds` into the module.
int BASS_MusicPlayAt(uint32_t handle, uint32_t milliseconds, uint32_t flags);

// The sound library as the production sees it: the real calls above, or a test's fakes.
struct SoundLibrary {
    uint32_t (*getVersion)();
    int (*init)(int device, uint32_t frequency, uint32_t flags, void* window);
    int (*start)();
    uint32_t (*musicLoad)(int fromMemory, const void* file, uint32_t offset, uint32_t length, uint32_t flags);
    int (*musicPlayEx)(uint32_t handle, uint32_t position, uint32_t flags, int reset);
    int (*channelStop)(uint32_t handle);
    void (*musicFree)(uint32_t handle);
    int (*stop)();
    void (*free)();
    // May be null (a library without them): no latency, and no start beyond the module's start.
    uint32_t (*outputLatency)();
    int (*musicPlayAt)(uint32_t handle, uint32_t milliseconds, uint32_t flags);
};

const SoundLibrary& bassLibrary();

// Tests: how many sample frames the output has mixed since BASS_Init (the no-sound device
// mixes none).
uint64_t bassMixedFrames();
// Tests: a removal of the output device as SDL would report it.
void bassSimulateDeviceRemoved();

// Beyond BASS 0.8, for working on the show: the playing module jumps to `seconds` (libopenmpt
// lands on the start of the row holding that time), and the output holds still while paused.
int bassMusicSeek(uint32_t handle, double seconds);
void bassSetPaused(bool paused);

}  // namespace Platform
