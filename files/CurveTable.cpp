// CurveTable: the curve array with its tenfold growth and the schedule of start times.
#include "files/CurveTable.h"

#include <algorithm>
#include <limits>

#include "app/Exception.h"

namespace Manta {

CurveTable::CurveTable() : curves(size_t(capacity)) {}

void CurveTable::setCurve(int32_t index, std::unique_ptr<Curve> curve) {
    if (index < 0 || index == std::numeric_limits<int32_t>::max())
        throw Exception(Exception::ModuleMct, Exception::KindBadParameters, nullptr);
    // Indexes come in the order 0, 1, 2, …, so one growth step is all the reader needs; an index
    // that skips ahead grows the array as far as it takes instead of landing past its end.
    while (index >= capacity) {
        const double grown = double(float(capacity) * growth);
        const bool grows = grown > capacity && grown <= std::numeric_limits<int32_t>::max();
        capacity = grows ? int32_t(grown) : index + 1;
        curves.resize(size_t(capacity));
    }
    if (index + 1 > count) count = index + 1;
    curves[size_t(index)] = std::move(curve);
}

void CurveTable::addEvent(int32_t time, int32_t curveIndex) { events.emplace(time, curveIndex); }

float CurveTable::value(int32_t t, int32_t component) {
    if (events.empty()) return 0.0f;
    auto after = events.upper_bound(t);
    auto event = after == events.begin() ? after : std::prev(after);
    const int32_t index = event->second;
    if (index < 0 || index >= count || !curves[size_t(index)]) return 0.0f;

    // The local time of a very early t would fall below the 32-bit range; it stays at its floor,
    // which is below every key all the same.
    const int64_t local = std::clamp<int64_t>(int64_t(t) - event->first, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
    return curves[size_t(index)]->value(int32_t(local), component);
}

}  // namespace Manta
