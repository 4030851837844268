// Frame timings of the bench and their report.
#include "app/Bench.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

// libjpeg's header wants the standard I/O declarations first.
#include <jpeglib.h>

namespace Manta {

namespace {

// Times each presented frame and turns the timings into a text table and one line of JSON. The
// constructor measures two floors, a frame copy and a JPEG decode; each pass then runs beginPass
// followed by a frameStarted and framePresented pair per frame. The pass number and the per-scene
// counters tie a frame to its slot from the first pass, so later passes can only lower its time.
// The report summarises copies of these lists, which leaves the stored frame order intact.
double nearestRank(const std::vector<double>& sorted, double fraction) {
    // With 10 values and 0.95, 9.5 rounds up to rank 10, the largest value.
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    // Ranks count from 1 and indices from 0; the floor of 1 keeps a fraction of 0 from wrapping
    // the index. The list must be sorted and not empty.
    return sorted[std::max<size_t>(rank, 1) - 1];
}

// Needs at least one round, as the middle element is read unconditionally. An odd count has a true
// middle (401 rounds: index 200); an even one would give the upper of the two.
template <class Body>
double medianMs(int rounds, Body body) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// `base` must stay the first member: libjpeg hands back a pointer to it, which the error handler
// casts to the whole struct to reach `jump`.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Decodes one file held in memory into `rows`; false if libjpeg refuses it.
bool decodeJpeg(const std::vector<unsigned char>& file, std::vector<unsigned char>& rows) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    // libjpeg's own handler ends the process, and a replacement must not return, hence the jump
    // back into decodeJpeg.
    errors.base.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<JpegErrors*>(i->err)->jump, 1); };
    errors.base.output_message = [](j_common_ptr) {};
    // Returns 0 when first passed and 1 after a jump, so it has to be armed before the first
    // libjpeg call that can fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header picks a default output colour space, so this override must follow it and
    // precede the start of decompression, which fixes the output size and component count.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t rowBytes = size_t(info.output_width) * info.output_components;
    rows.resize(rowBytes * info.output_height);
    // libjpeg advances output_scanline itself as rows are read, so it serves as both loop counter
    // and row index.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows.data() + rowBytes * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

FrameTimes summarise(std::vector<double>& durations) {
    FrameTimes times;
    times.frames = int64_t(durations.size());
    // The zeroed defaults stand for an empty list; everything below indexes at least one element.
    if (durations.empty()) return times;
    std::sort(durations.begin(), durations.end());
    const size_t n = durations.size();
    // Durations 1, 2, 4, 9 give (2 + 4) / 2 = 3.
    times.medianMs = n % 2 ? durations[n / 2] : (durations[n / 2 - 1] + durations[n / 2]) / 2;
    times.p95Ms = nearestRank(durations, 0.95);
    times.p99Ms = nearestRank(durations, 0.99);
    double total = 0;
    for (double d : durations) total += d;
    // The rate comes from the total time: 3 frames in 60 ms make 50 per second.
    times.framesPerSecond = total > 0 ? double(n) * 1000.0 / total : 0;
    return times;
}

// Memory from the aligned form of new must be released by the matching delete with the same
// alignment, which unique_ptr's default deleter would not use.
void AlignedDelete::operator()(unsigned char* p) const { ::operator delete[](p, std::align_val_t(64)); }

AlignedBlock alignedBlock(size_t bytes) {
    // At least one byte is allocated, so element 0 exists even for a size of 0.
    return AlignedBlock(new (std::align_val_t(64)) unsigned char[std::max<size_t>(bytes, 1)]);
}

double frameCopyMs(size_t bytes) {
    const AlignedBlock from = alignedBlock(bytes), to = alignedBlock(bytes);
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 2, bytes);
    for (int i = 0; i < 16; ++i) std::memcpy(to.get(), from.get(), bytes);  // warm caches and pages
    // The volatile store makes each copy's result observable, and feeding it back changes the
    // source, so the compiler cannot drop or merge the copies.
    volatile unsigned char sink = 0;
    const double ms = medianMs(401, [&] {
        std::memcpy(to.get(), from.get(), bytes);
        sink = to[bytes / 2];
        from[0] = sink;
    });
    return ms;
}

double jpegDecodeMs() {
    namespace fs = std::filesystem;
    // The files are read into memory first, which keeps disk access out of the timing.
    std::vector<std::vector<unsigned char>> files;
    std::error_code error;
    // With the error code, a directory that cannot be opened yields an empty range instead of an
    // exception, and the result is then 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(".", error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (extension != ".jpg" && extension != ".jpeg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (files.empty()) return 0;
    // Shared by all decodes, so its storage is reused once it has grown to the largest picture.
    std::vector<unsigned char> rows;
    return medianMs(5, [&] {
        for (const std::vector<unsigned char>& file : files) decodeJpeg(file, rows);
    });
}

Bench::Bench(int fps, size_t frameBytes)
    : fps_(fps), frameBytes_(frameBytes), memcpyMs_(frameCopyMs(frameBytes)), jpegDecodeMs_(jpegDecodeMs()) {}

void Bench::beginPass() {
    // The first call moves -1 to 0, the pass that fills the lists.
    ++pass_;
    for (size_t& count : presented_) count = 0;
}

void Bench::startedUp(double ms) {
    if (pass_ <= 0) startupMs_ = ms;
}

void Bench::frameStarted() { frameStart_ = std::chrono::steady_clock::now(); }

void Bench::framePresented(Scene scene, int32_t, Screen&) {
    // The clock is read before any bookkeeping, so growing the lists is not charged to the frame.
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart_).count();
    const int s = static_cast<int>(scene);
    const size_t frame = presented_[s]++;
    if (pass_ <= 0) {
        best_[s].push_back(ms);
        first_[s].push_back(ms);
    } else if (frame < best_[s].size()) {
        // A frame timed at 5.0, 4.2 and 6.1 ms ends at 4.2. Frames beyond the first pass's count
        // have no slot and are ignored.
        best_[s][frame] = std::min(best_[s][frame], ms);
    }
}

namespace {

// The summaries of each scene's frames and of all of them.
struct Summaries {
    FrameTimes scenes[sceneCount];
    FrameTimes show;
};

Summaries summariseScenes(const std::vector<double> (&perScene)[sceneCount]) {
    Summaries s;
    std::vector<double> all;
    for (int i = 0; i < sceneCount; ++i) {
        all.insert(all.end(), perScene[i].begin(), perScene[i].end());
        // summarise sorts in place, so it gets a copy; the per-frame order must survive.
        std::vector<double> frames = perScene[i];
        s.scenes[i] = summarise(frames);
    }
    s.show = summarise(all);
    return s;
}

}  // namespace

void Bench::report(std::FILE* out) {
    const Summaries best = summariseScenes(best_), first = summariseScenes(first_);
    memcpyMs_ = std::min(memcpyMs_, frameCopyMs(frameBytes_));
    const double copy = memcpyMs_ > 0 ? memcpyMs_ : 1e-9;
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };

    std::fprintf(out, "brisas bench: %lld frames at %d fps on the virtual clock, each its best of %d passes\n",
                 static_cast<long long>(best.show.frames), fps_, passes);
    std::fprintf(out, "frame copy (memcpy of one frame): %.4f ms; times also in frame copies (x)\n", memcpyMs_);
    std::fprintf(out, "%-10s %8s %10s %10s %10s %10s %8s %8s %8s %8s %10s\n", "scene", "frames", "median ms", "p95 ms",
                 "p99 ms", "fps", "median x", "p95 x", "p99 x", "p99/med", "1st pass");
    // `once` feeds only the last column; all others come from the best times.
    auto row = [&](const char* name, const FrameTimes& t, const FrameTimes& once) {
        std::fprintf(out, "%-10s %8lld %10.3f %10.3f %10.3f %10.1f %8.1f %8.1f %8.1f %8.2f %10.2f\n", name,
                     static_cast<long long>(t.frames), t.medianMs, t.p95Ms, t.p99Ms, t.framesPerSecond,
                     t.medianMs / copy, t.p95Ms / copy, t.p99Ms / copy, ratio(t.p99Ms, t.medianMs),
                     ratio(once.p99Ms, once.medianMs));
    };
    for (int i = 0; i < sceneCount; ++i) row(sceneName(Scene(i)), best.scenes[i], first.scenes[i]);
    row("show", best.show, first.show);
    std::fprintf(out, "(1st pass: p99/med of the first pass alone, interruptions included)\n");
    std::fprintf(out, "start-up (resources loaded): %.1f ms\n", startupMs_);
    std::fprintf(out, "JPEG decode of the show's pictures (libjpeg alone): %.1f ms; start-up %.2fx that\n",
                 jpegDecodeMs_, ratio(startupMs_, jpegDecodeMs_));

    // Writes the fields without braces, so the caller must open and close the object around it.
    auto json = [&](const FrameTimes& t, const FrameTimes& once) {
        std::fprintf(out, "\"frames\":%lld,\"median_ms\":%.4f,\"p95_ms\":%.4f,\"p99_ms\":%.4f,\"fps\":%.2f,"
                     "\"median_in_copies\":%.2f,\"first_pass_median_ms\":%.4f,\"first_pass_p99_ms\":%.4f",
                     static_cast<long long>(t.frames), t.medianMs, t.p95Ms, t.p99Ms, t.framesPerSecond,
                     t.medianMs / copy, once.medianMs, once.p99Ms);
    };
    std::fprintf(out,
                 "{\"fps\":%d,\"passes\":%d,\"startup_ms\":%.2f,\"memcpy_ms\":%.5f,\"jpeg_decode_ms\":%.3f,"
                 "\"scenes\":{",
                 fps_, passes, startupMs_, memcpyMs_, jpegDecodeMs_);
    for (int i = 0; i < sceneCount; ++i) {
        // The comma goes before every scene but the first, as JSON allows no trailing one.
        std::fprintf(out, "%s\"%s\":{", i ? "," : "", sceneName(Scene(i)));
        json(best.scenes[i], first.scenes[i]);
        std::fputc('}', out);
    }
    std::fputs("},\"show\":{", out);
    json(best.show, first.show);
    std::fputs("}}\n", out);
    std::fflush(out);
}

}  // namespace Manta
