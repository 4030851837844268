// The BASS 0.8 calls over SDL2 audio and libopenmpt. The module is decoded in SDL's audio
// callback; the main thread only swaps the playing module under the device lock. An output
// device that goes away (a headset unplugged, the sound server restarted) is said once on
// stderr; the show plays on, silently.
#include "platform/Bass.h"

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <vector>

#include "platform/ModuleRenderer.h"

namespace Platform {

namespace {

constexpr int channels = 2;
// Sample frames per callback: 23 ms at 44100 Hz, short enough for the picture to stay in step.
constexpr int bufferFrames = 1024;

struct Output {
    bool open = false;
    bool silent = false;           // the no-sound device: modules load and "play", nothing mixes
    bool defaultFailed = false;    // the last BASS_Init(-1) could not open an output
    SDL_AudioDeviceID device = 0;
    int frequency = 44100;
    int bufferFrames = 0;          // the buffer SDL opened
    std::atomic<bool> lost{false};  // the device went away
    // Handle h is modules[h - 1]; a freed module leaves an empty slot, so handles stay unique.
    std::vector<std::unique_ptr<openmpt::module>> modules;
    openmpt::module* playing = nullptr;  // read by the callback, written under the device lock
    std::atomic<uint64_t> mixed{0};
};

Output output;

// alsa-lib reports every failed probe of a machine without a sound card on stderr, a screenful
// of lines for one failed open. SDL loads the library itself; loading it first here gives SDL
// the same instance, with its error handler already silenced. The handle stays open on purpose.
void silentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(silentAlsaHandler);
}

// SDL's audio thread. libopenmpt mixes into the caller's buffer from its own preallocated
// state, so nothing here allocates; the only lock is the one SDL holds around the callback.
void mix(void* user, Uint8* stream, int bytes) {
    Output& out = *static_cast<Output*>(user);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const size_t frames = size_t(bytes) / (channels * sizeof(int16_t));
    size_t done = 0;
    if (out.playing && !out.lost.load(std::memory_order_relaxed)) {
        try {
            while (done < frames) {
                size_t got = out.playing->read_interleaved_stereo(out.frequency, frames - done,
                                                                  samples + done * channels);
                if (got == 0) break;  // the end of a module that does not loop
                done += got;
            }
        } catch (...) {
            out.playing = nullptr;  // a decoder failure silences the music, it must not end the show
        }
    }
    std::memset(samples + done * channels, 0, (frames - done) * channels * sizeof(int16_t));
    out.mixed.fetch_add(frames, std::memory_order_relaxed);
}

// Runs `change` with the callback kept out, so it never sees a module half set up or freed.
template <class F>
void withDeviceLocked(F change) {
    if (output.device) SDL_LockAudioDevice(output.device);
    change();
    if (output.device) SDL_UnlockAudioDevice(output.device);
}

openmpt::module* moduleOf(uint32_t handle) {
    if (!output.open || handle == 0 || handle > output.modules.size()) return nullptr;
    return output.modules[handle - 1].get();
}

void deviceLost() {
    if (!output.lost.exchange(true))
        std::fputs("audio device lost: the show goes on without sound\n", stderr);
}

// SDL reports a removed device as an event, from whichever thread noticed; the watch sees it
// there, before any event loop would.
int watchDevice(void*, SDL_Event* event) {
    if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture && output.device != 0 &&
        event->adevice.which == output.device)
        deviceLost();
    return 1;
}

bool openDefaultDevice(uint32_t frequency) {
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) return false;
    SDL_AudioSpec want{};
    want.freq = int(frequency);
    want.format = AUDIO_S16SYS;
    want.channels = channels;
    want.samples = bufferFrames;
    want.callback = mix;
    want.userdata = &output;
    SDL_AudioSpec have{};
    // Only the buffer size may change: SDL converts to whatever the hardware wants, the mixer
    // always sees 16-bit stereo at the requested rate, in buffers of the size the device uses,
    // so `have` tells the latency.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        return false;
    }
    output.device = device;
    output.frequency = want.freq;
    output.bufferFrames = have.samples;
    output.lost = false;
    SDL_AddEventWatch(watchDevice, nullptr);
    return true;
}

}  // namespace

uint32_t BASS_GetVersion() { return bassVersion; }

int BASS_Init(int device, uint32_t frequency, uint32_t, void*) {
    if (output.open || frequency == 0) return 0;
    if (device == bassDefaultDevice) {
        output.defaultFailed = !openDefaultDevice(frequency);
        if (output.defaultFailed) return 0;
        output.silent = false;
    } else if (device == bassNoSoundDevice) {
        if (output.defaultFailed) {
            std::fputs("no audio device: playing without sound\n", stderr);
            output.defaultFailed = false;
        }
        output.silent = true;
        output.frequency = int(frequency);
    } else {
        return 0;
    }
    output.open = true;
    output.mixed = 0;
    return 1;
}

int BASS_Start() {
    if (!output.open) return 0;
    if (output.device) SDL_PauseAudioDevice(output.device, 0);
    return 1;
}

uint32_t BASS_MusicLoad(int fromMemory, const void* file, uint32_t offset, uint32_t length, uint32_t flags) {
    if (!output.open || !file) return 0;
    std::vector<char> bytes;
    if (fromMemory) {
        if (length == 0) return 0;
        const char* start = static_cast<const char*>(file) + offset;
        bytes.assign(start, start + length);
    } else {
        bytes = readModuleFile(static_cast<const char*>(file));
    }
    if (bytes.empty()) return 0;
    try {
        output.modules.push_back(openModule(bytes, flags & bassMusicRamp));
    } catch (...) {
        return 0;
    }
    return uint32_t(output.modules.size());
}

int BASS_MusicPlayEx(uint32_t handle, uint32_t position, uint32_t flags, int reset) {
    openmpt::module* module = moduleOf(handle);
    if (!module) return 0;
    const int32_t order = int32_t(position & 0xFFFF);
    const int32_t row = int32_t(position >> 16);
    if (order >= module->get_num_orders()) return 0;
    withDeviceLocked([&] {
        module->set_repeat_count((flags & bassMusicLoop) ? -1 : 0);
        if (reset || module != output.playing) module->set_position_order_row(order, row);
        output.playing = module;
    });
    return 1;
}

uint32_t BASS_GetOutputLatency() {
    if (!output.open || output.silent || output.bufferFrames <= 0 || output.frequency <= 0) return 0;
    return uint32_t((int64_t(output.bufferFrames) * 1000 + output.frequency - 1) / output.frequency);
}

int BASS_MusicPlayAt(uint32_t handle, uint32_t milliseconds, uint32_t flags) {
    openmpt::module* module = moduleOf(handle);
    if (!module) return 0;
    withDeviceLocked([&] {
        module->set_repeat_count((flags & bassMusicLoop) ? -1 : 0);
        module->set_position_order_row(0, 0);
        module->set_position_seconds(milliseconds / 1000.0);
        output.playing = module;
    });
    return 1;
}

int BASS_ChannelStop(uint32_t handle) {
    openmpt::module* module = moduleOf(handle);
    if (!module) return 0;
    withDeviceLocked([&] {
        if (output.playing == module) output.playing = nullptr;
    });
    return 1;
}

void BASS_MusicFree(uint32_t handle) {
    openmpt::module* module = moduleOf(handle);
    if (!module) return;
    BASS_ChannelStop(handle);
    output.modules[handle - 1].reset();
}

int BASS_Stop() {
    if (!output.open) return 0;
    if (output.device) SDL_PauseAudioDevice(output.device, 1);
    return 1;
}

void BASS_Free() {
    if (!output.open) return;
    if (output.device) {
        SDL_DelEventWatch(watchDevice, nullptr);
        SDL_CloseAudioDevice(output.device);  // waits for a running callback to return
        SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
        output.device = 0;
        output.bufferFrames = 0;
    }
    output.playing = nullptr;
    output.modules.clear();
    output.open = false;
    output.silent = false;
}

const SoundLibrary& bassLibrary() {
    static const SoundLibrary library{BASS_GetVersion, BASS_Init,     BASS_Start,
                                      BASS_MusicLoad,  BASS_MusicPlayEx, BASS_ChannelStop,
                                      BASS_MusicFree,  BASS_Stop,     BASS_Free,
                                      BASS_GetOutputLatency, BASS_MusicPlayAt};
    return library;
}

uint64_t bassMixedFrames() { return output.mixed.load(std::memory_order_relaxed); }

int bassMusicSeek(uint32_t handle, double seconds) {
    openmpt::module* module = moduleOf(handle);
    if (!module) return 0;
    withDeviceLocked([&] { module->set_position_seconds(seconds); });
    return 1;
}

void bassSetPaused(bool paused) {
    if (output.open && output.device) SDL_PauseAudioDevice(output.device, paused ? 1 : 0);
}

void bassSimulateDeviceRemoved() {
    SDL_Event event{};
    event.type = SDL_AUDIODEVICEREMOVED;
    event.adevice.which = output.device;
    event.adevice.iscapture = 0;
    SDL_PushEvent(&event);
}

}  // namespace Platform
