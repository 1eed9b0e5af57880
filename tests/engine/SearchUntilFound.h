#pragma once
// Waits for the search of a station's lines, and searches a line again when
// it came up short.
#include <functional>
#include <map>
#include <string>

#include "engine/Station.h"

// Waits through `wait` (which polls its condition on the owner's thread)
// until every line named in `units` has ended its search with at least that
// many units. A search gives each unit 300 ms to answer; a loaded machine
// that holds a pseudo-terminal longer makes it miss one, and then the line
// is searched again, as the operator would.
inline bool SearchUntilFound(CStation& station, const std::map<std::string, size_t>& units,
                             const std::function<bool(const std::function<bool()>&)>& wait)
{
    constexpr int kSearches = 3;
    for (int search = 0; search < kSearches; ++search) {
        const bool ended = wait([&] {
            for (const auto& [line, count] : units) {
                SLineView view;
                // A line without units is closed once its search has ended.
                if (!station.TakeLineSnapshot(line, view) || !(view.bSampling || !view.bConnected)) return false;
            }
            return true;
        });
        if (!ended) return false;
        bool again = false;
        for (const auto& [line, count] : units) {
            SLineView view;
            if (station.TakeLineSnapshot(line, view) && view.units.size() < count) {
                station.Requery(line);
                again = true;
            }
        }
        if (!again) return true;
    }
    return false;
}
