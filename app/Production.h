// Production: start-up, the main loop and shutdown of the show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Options.h"
#include "platform/Bass.h"

namespace Manta {

class Bench;
class Screen;

// The sound library from just before the first BASS_Init until shutdown, which stops and
// frees it.
class SoundSystem {
public:
    explicit SoundSystem(const Platform::SoundLibrary& sound) : sound_(sound) {}
    ~SoundSystem() {
        sound_.stop();
        sound_.free();
    }
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

private:
    const Platform::SoundLibrary& sound_;
};

// The module handle, 0 while none is loaded; a loaded module is stopped and freed at the end.
class Music {
public:
    explicit Music(const Platform::SoundLibrary& sound) : sound_(sound) {}
    ~Music() {
        if (handle == 0) return;
        sound_.channelStop(handle);
        sound_.musicFree(handle);
    }
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    uint32_t handle = 0;

private:
    const Platform::SoundLibrary& sound_;
};

// What tests put in place of the real world around the production.
struct ProductionSetup {
    const Platform::SoundLibrary* sound = nullptr;  // null: our BASS layer
    // When set, receives "+name" as each owned object is constructed and "-name" as it is
    // destroyed, and "frames N" when the loop ends.
    std::vector<std::string>* lifecycleLog = nullptr;
    // When set, sees every frame a live run presents.
    std::function<void(Screen&)> livePresented;
};

class Production {
public:
    explicit Production(const Options& options, const ProductionSetup& setup = {});

    // Plays the show (the bench plays it several times); returns the exit status: 0 after its
    // end or Escape, 1 when the screen could not be opened (the console library has reported
    // why). Failures are thrown.
    int run();

private:
    // The show once, from start-up to its end; the bench, when given, times its frames.
    int play(Bench* bench);

    Options options_;
    const Platform::SoundLibrary& sound_;
    std::vector<std::string>* log_;
    std::function<void(Screen&)> livePresented_;
};

}  // namespace Manta
