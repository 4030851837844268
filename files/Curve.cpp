// Curve evaluation: wrapping of the time into the key range, then hold or linear interpolation.
#include "files/Curve.h"

#include <algorithm>
#include <cstring>

namespace Manta {

void Curve::setName(const char* text) {
    std::strncpy(name, text, nameSize - 1);
    name[nameSize - 1] = '\0';
}

void Curve::addKey(int32_t time, const float* values) {
    if (keys.count(time) != 0) return;
    keys.emplace(time, std::vector<float>(values, values + std::max(dim, 0)));
}

// The result array is sized here rather than when "dim" is read, so a description that claims
// a huge dim costs memory only for the values it really holds.
void Curve::finalize() {
    result.assign(size_t(std::max(dim, 0)), 0.0f);
    if (keys.empty()) return;
    firstTime = keys.begin()->first;
    lastTime = keys.rbegin()->first;
}

std::map<int32_t, std::vector<float>>::const_iterator Curve::floorKey(int32_t t) const {
    auto after = keys.upper_bound(t);
    return after == keys.begin() ? after : std::prev(after);
}

std::map<int32_t, std::vector<float>>::const_iterator Curve::ceilingKey(int32_t t) const {
    auto atOrAfter = keys.lower_bound(t);
    return atOrAfter == keys.end() ? std::prev(atOrAfter) : atOrAfter;
}

const float* Curve::evaluate(int32_t t) {
    if (keys.empty()) return result.data();

    // 64-bit, since a caller's time may lie anywhere in the 32-bit range.
    int64_t time = t;
    if (t < firstTime || t > lastTime) {
        if (wrapping == WrapClamp) {
            time = t < firstTime ? firstTime : lastTime;
        } else if (firstTime == lastTime) {
            time = firstTime;
        } else {
            // The remainder keeps the sign of the dividend: times below the range stay below it
            // and evaluate as the earliest key.
            time = firstTime + (time - firstTime) % (int64_t(lastTime) - firstTime);
        }
    }
    const int32_t at = int32_t(time);

    // A key holds the dim of its own time; copying no more than both have keeps a curve whose
    // dim changed after its keys from reading past either array.
    auto copy = [this](const std::vector<float>& values) {
        std::copy_n(values.begin(), std::min(values.size(), result.size()), result.begin());
    };
    if (interpolation == InterpStep) {
        copy(floorKey(at)->second);
    } else if (interpolation == InterpLinear) {
        auto previous = floorKey(at);
        auto following = ceilingKey(at);
        const int32_t d = previous->first;
        const int32_t e = following->first;
        if (d == e) {
            copy(previous->second);
        } else {
            const double span = double(int64_t(e) - d);
            const double sinceD = double(int64_t(at) - d);
            const double untilE = double(int64_t(e) - at);
            const std::vector<float>& p = previous->second;
            const std::vector<float>& n = following->second;
            const size_t count = std::min({result.size(), p.size(), n.size()});
            for (size_t i = 0; i < count; ++i)
                result[i] = float(sinceD * n[i] / span + untilE * p[i] / span);
        }
    }
    return result.data();
}

float Curve::value(int32_t t, int32_t component) {
    const float* values = evaluate(t);
    if (component < 0 || size_t(component) >= result.size()) return 0.0f;
    return values[component];
}

}  // namespace Manta
