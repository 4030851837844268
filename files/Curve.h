// Curve: keyed animation values over integer time, held or interpolated between keys and
// repeated or clamped outside them.
//
// Load it with FileManager::loadCurve (an MCV text description) and ask value(t, component)
// each frame with the clock's milliseconds; opacities, positions and levels come from curves.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace Manta {

class Curve {
public:
    enum Interpolation : int32_t { InterpStep = 1, InterpLinear = 2 };
    enum Wrapping : int32_t { WrapRepeat = 1, WrapClamp = 2 };

    static constexpr int nameSize = 256;

    Curve() = default;
    Curve(const Curve&) = delete;
    Curve& operator=(const Curve&) = delete;
    Curve& operator=(Curve&&) = default;  // a reload puts a freshly read one in place

    void setName(const char* text);  // longer names are cut at 255 characters
    // Copies `dim` floats; a time already present keeps its first values.
    void addKey(int32_t time, const float* values);
    // Sets firstTime and lastTime and sizes the result array; a curve without keys stays empty.
    void finalize();
    // The values at time t, `dim` floats owned by the curve and overwritten by the next call.
    const float* evaluate(int32_t t);
    // Component `component` of evaluate(t); 0 for a component the curve does not have.
    float value(int32_t t, int32_t component);

    // The key with the greatest time <= t, or the earliest key; the latest key with the least
    // time >= t, or the latest key. Neither may be called on an empty curve.
    std::map<int32_t, std::vector<float>>::const_iterator floorKey(int32_t t) const;
    std::map<int32_t, std::vector<float>>::const_iterator ceilingKey(int32_t t) const;

    char name[nameSize] = {};
    int32_t dim = 0;
    int32_t bps = 0;
    int32_t interpolation = 0;  // neither step nor linear: evaluation leaves the result alone
    int32_t wrapping = 0;       // anything but WrapClamp repeats
    int32_t firstTime = 0;
    int32_t lastTime = 0;
    std::vector<float> result;
    std::map<int32_t, std::vector<float>> keys;
};

}  // namespace Manta
