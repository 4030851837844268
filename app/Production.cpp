// The production: builds the screen, the clock, the sound and the scene set in a fixed order,
// starts the music, runs the frame loop and tears everything down in reverse. The objects are
// locals of play(), so a failure anywhere unwinds exactly the ones already built.
#include "app/Production.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "app/Bench.h"
#include "app/Exception.h"
#include "app/FrameClock.h"
#include "app/HeadlessShow.h"
#include "app/LoadingNote.h"
#include "app/MainLoop.h"
#include "app/Recorder.h"
#include "app/SceneSet.h"
#include "display/Screen.h"
#include "live/LivePlay.h"
#include "platform/Presentation.h"
#include "platform/Ptc.h"
#include "platform/Runtime.h"
#include "platform/WindowSystem.h"
#include "studio/Studio.h"

namespace Manta {

namespace {

constexpr uint32_t soundRate = 44100;
constexpr const char* musicFile = "brisas.it";  // opened by the sound library, by this name
constexpr uint32_t musicLoadFlags = Platform::bassMusicRamp;
constexpr uint32_t musicPlayFlags = Platform::bassMusicLoop;

// Marks an owned object's lifetime in the test log. Declared right after its object, so it
// is destroyed just before it.
class LifeMark {
public:
    LifeMark(std::vector<std::string>* log, const char* name) : log_(log), name_(name) {
        if (log_) log_->push_back(std::string("+") + name_);
    }
    ~LifeMark() {
        if (log_) log_->push_back(std::string("-") + name_);
    }
    LifeMark(const LifeMark&) = delete;
    LifeMark& operator=(const LifeMark&) = delete;

private:
    std::vector<std::string>* log_;
    const char* name_;
};

// The presentation asked for on the command line. A display that does not exist is a bad
// argument: false, after the displays there are have been listed.
bool choosePresentation(const Options& options) {
    Platform::Presentation how;
    how.vsync = options.vsync;
    how.scaling = options.fitScaling ? Platform::Scaling::Fit : Platform::Scaling::Integer;
    how.display = options.display.value_or(0);
    Platform::setPresentation(how);
    if (!options.display) return true;
    const std::vector<Platform::DisplayInfo> displays = Platform::videoDisplays();
    // Without a display the console's open says so.
    if (displays.empty() || *options.display < int(displays.size())) return true;
    std::fprintf(stderr, "brisas: --display %d: there is no such display; the displays are:\n%s", *options.display,
                 Platform::describeDisplays(displays).c_str());
    return false;
}

std::string pacedBy(const Screen& screen, const FramePacer& pacer, int fps) {
    if (fps <= 0) return "unpaced";
    if (pacer.presentPaces()) return "paced by the display's vsync";
    return screen.console.vsync() ? "paced by the pacer, presents vsync'd" : "paced by the pacer, no vsync";
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Production::Production(const Options& options, const ProductionSetup& setup)
    : options_(options),
      sound_(setup.sound ? *setup.sound : Platform::bassLibrary()),
      log_(setup.lifecycleLog),
      livePresented_(setup.livePresented) {}

int Production::run() {
    if (!options_.bench) return play(nullptr);
    // The bench measures its floors (a frame copy, the JPEG decodes) before the clock starts.
    const ScreenSetup setup = showScreenSetup(options_.window);
    Bench bench(options_.fps > 0 ? options_.fps : 60, size_t(setup.width) * setup.height * 4);
    // Every pass draws the same particles, so its frames are the first pass's frames.
    const uint32_t random = Platform::randomState();
    for (int pass = 0; pass < Bench::passes; ++pass) {
        Platform::seedRandom(random);
        bench.beginPass();
        if (const int status = play(&bench); status != 0) return status;
    }
    bench.report();
    return 0;
}

int Production::play(Bench* bench) {
    const auto startTime = std::chrono::steady_clock::now();
    // Recording and the bench never touch SDL video or the audio device, and run on the
    // virtual clock: the same seed and rate give the same frames on any machine.
    const bool offline = !options_.record.empty() || options_.bench;
    const int offlineFps = options_.fps > 0 ? options_.fps : 60;
    if (offline) {
        ptc::setBackend(ptc::Backend::Headless);
        Platform::useVirtualCounter(offlineFps);
    }
    // Checked first, so that a missing ffmpeg or an unwritable target costs no start-up.
    std::optional<Recorder> recorder;
    if (!options_.record.empty()) recorder.emplace(options_.record, offlineFps, options_.fromMs);
    if (!offline && !choosePresentation(options_)) return 2;

    Screen screen;
    LifeMark screenMark(log_, "screen");
    SceneFiles files;
    LifeMark filesMark(log_, "scene files");
    screen.frame.setName(".::Brisas::.");
    screen.open(showScreenSetup(options_.window));
    // Both consoles failed and the console library has said why: the show has nothing to
    // draw on, and the table holds only the empty function.
    if (screen.mode == Screen::ActiveNone) return 1;
    files.prepareFont(screen);

    FrameClock clock;
    LifeMark clockMark(log_, "clock");
    if (sound_.getVersion() != Platform::bassVersion)
        throw Exception(Exception::ModuleNone, "BASS version 0.8 was not loaded: Incorrect BASS.DLL");
    SoundSystem soundSystem(sound_);
    LifeMark soundMark(log_, "sound system");
    Music music(sound_);
    LifeMark musicMark(log_, "music");
    // Without sound (asked for, or offline) only the no-sound device is tried.
    const bool silent = options_.noSound || offline;
    const bool opened = !silent && sound_.init(Platform::bassDefaultDevice, soundRate, 0, screen.window);
    if (!opened && !sound_.init(Platform::bassNoSoundDevice, soundRate, 0, screen.window))
        throw Exception(Exception::ModuleNone, "Can't initialize digital sound system");
    sound_.start();
    {
        LoadingNote note("music", musicFile);
        music.handle = sound_.musicLoad(0, musicFile, 0, 0, musicLoadFlags);
        if (music.handle == 0) throw Exception(Exception::ModuleNone, "Can't load music");
    }

    SceneSet scenes(screen, files);
    LifeMark scenesMark(log_, "scene set");
    std::optional<LivePlay> live;
    // Working on the show: the keys and timeline in a live run, the HUD where asked for.
    std::optional<Studio> studio;
    if (!offline || options_.hud) {
        StudioSetup setup;
        setup.fps = offline ? offlineFps : options_.fps;
        setup.hud = options_.hud;
        setup.loop = options_.loop && !offline;
        setup.live = !offline;
        setup.seekMusic = [&music](int32_t ms) { Platform::bassMusicSeek(music.handle, ms / 1000.0); };
        setup.pauseMusic = [](bool paused) { Platform::bassSetPaused(paused); };
        setup.musicDelayMs = [&live] { return live ? live->delayMs() : 0; };
        setup.reloadMusic = [this, &music, &live]() -> std::string {
            const uint32_t fresh = sound_.musicLoad(0, musicFile, 0, 0, musicLoadFlags);
            if (fresh == 0) return "Can't load music";
            sound_.channelStop(music.handle);
            sound_.musicFree(music.handle);
            music.handle = fresh;
            if (!live || live->musicReloaded(fresh)) sound_.musicPlayEx(fresh, 0, musicPlayFlags, 1);
            return {};
        };
        studio.emplace(screen, clock, scenes, files, setup);
    }
    if (bench) bench->startedUp(millisecondsSince(startTime));
    if (recorder) recorder->begin(musicFile);

    if (!offline) live.emplace(options_, offlineFps, sound_, clock, music.handle, musicPlayFlags, livePresented_);
    // A live start after 0 simulates the frames before it as a recording does.
    if (live && live->startsLater()) Platform::useVirtualCounter(offlineFps);

    clock.reset();
    if (!live || !live->startsLater()) {
        if (!sound_.musicPlayEx(music.handle, 0, musicPlayFlags, 1))
            throw Exception(Exception::ModuleNone, "Can't play music");
        if (live) live->musicStarted();
    }

    FramePacer pacer(options_.fps);
    if (live) pacer.letPresentPace(presentPacesLoop(options_.fps, screen.console.refreshRate(), screen.console.vsync()));
    FrameSink* sink = recorder ? static_cast<FrameSink*>(&*recorder)
                      : bench  ? static_cast<FrameSink*>(bench)
                               : live ? static_cast<FrameSink*>(&*live) : nullptr;
    MainLoop loop(screen, clock, scenes, pacer, sink);
    if (studio) studio->letPresentPace(pacer.presentPaces());
    loop.hooks = studio ? &*studio : nullptr;
    loop.run();
    if (log_) log_->push_back("frames " + std::to_string(loop.framesPresented));
    if (live && options_.stats) live->printStats(stdout, pacedBy(screen, pacer, options_.fps));

    if (recorder) recorder->finish();
    return 0;
}

}  // namespace Manta
