#include "platform/window_placement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>

namespace wb {

namespace {

long long areaOf(const cv::Rect& rect) { return static_cast<long long>(rect.width) * rect.height; }

cv::Rect controlsOf(const WindowFrame& window) {
    const int height = std::clamp(window.controlsHeight, 0, window.area.height);
    return {window.area.x, window.area.y + window.area.height - height, window.area.width, height};
}

// The share of its area the main window keeps in sight wherever the room
// forces the windows over each other: enough to see it is there and to click
// it to the top.
constexpr double mainShareInSight = 0.15;

long long mainShareOf(long long area) {
    return static_cast<long long>(std::ceil(mainShareInSight * static_cast<double>(area)));
}

// The windows of an arrangement: the first `counted` of frames count, the
// others only cover them. The main window keeps its share in sight: where it
// stands among the frames (main), or, when it is placed after them, at one
// at least of the places it may take then (mainPlaces).
struct Arrangement {
    std::vector<WindowFrame> frames;
    std::size_t counted;
    std::optional<std::size_t> main;
    std::vector<cv::Rect> mainPlaces;
};

// What an arrangement hides, off the screen or under another window, by
// what matters first.
struct Hidden {
    long long sharedFrames = 0;   // pairs of windows with one frame: one of them cannot be seen at all
    long long mainShortfall = 0;  // what the main window lacks of its share in sight
    long long belowHalf = 0;      // twice the shortfall of each window's sight from half its area
    long long controls = 0;
    long long all = 0;
};

long long inSight(const cv::Rect& screen, const cv::Rect& part, const std::vector<cv::Rect>& covers) {
    const cv::Rect onScreen = part & screen;
    return areaOf(onScreen) - coveredArea(onScreen, covers);
}

Hidden hiddenOf(const cv::Rect& screen, const Arrangement& arrangement) {
    const std::vector<WindowFrame>& frames = arrangement.frames;
    Hidden hidden;
    std::vector<cv::Rect> others;
    auto besides = [&](std::optional<std::size_t> window) -> const std::vector<cv::Rect>& {
        others.clear();
        for (std::size_t j = 0; j < frames.size(); ++j) {
            if (j != window) others.push_back(frames[j].area);
        }
        return others;
    };
    for (std::size_t i = 0; i < arrangement.counted; ++i) {
        besides(i);
        const long long area = areaOf(frames[i].area);
        const long long seen = inSight(screen, frames[i].area, others);
        hidden.belowHalf += std::max(0LL, area - 2 * seen);
        hidden.controls += areaOf(controlsOf(frames[i])) - inSight(screen, controlsOf(frames[i]), others);
        hidden.all += area - seen;
    }
    auto shortfallAt = [&](const cv::Rect& main) {
        return std::max(0LL, mainShareOf(areaOf(main)) - inSight(screen, main, others));
    };
    if (arrangement.main) {
        besides(arrangement.main);
        hidden.mainShortfall = shortfallAt(frames[*arrangement.main].area);
    } else if (!arrangement.mainPlaces.empty()) {
        besides(std::nullopt);
        hidden.mainShortfall = shortfallAt(arrangement.mainPlaces.front());
        for (const cv::Rect& place : arrangement.mainPlaces) {
            hidden.mainShortfall = std::min(hidden.mainShortfall, shortfallAt(place));
        }
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (std::size_t j = i + 1; j < frames.size(); ++j) hidden.sharedFrames += frames[i].area == frames[j].area;
    }
    return hidden;
}

// The places along one axis worth trying for a window: against the
// screen's edges, where it stands, against, beside or half over each other
// window; for the main window, where it shows its share beside each of them,
// and for another window, where it leaves the main window's share in sight
// at each place that may take; none outside [lowest, highest].
struct Axis {
    int screenStart;
    int screenLength;
    int length;
    int current;
    std::vector<std::pair<int, int>> others;      // start and length
    std::vector<std::pair<int, int>> mainPlaces;  // the same, of the main window's places
    int lowest;
    int highest;
};

int mainShareAlong(int length) { return static_cast<int>(std::ceil(mainShareInSight * length)); }

std::vector<int> placesAlong(const Axis& axis, bool movingMain) {
    const int length = axis.length;
    std::vector<int> places{axis.screenStart, axis.screenStart + axis.screenLength - length, axis.current};
    for (const auto& [start, otherLength] : axis.others) {
        const int end = start + otherLength;
        const int middle = start + otherLength / 2;
        places.insert(places.end(), {start, end, start - length, end - length, middle, middle - length});
        if (movingMain)
            places.insert(places.end(), {start - length + mainShareAlong(length), end - mainShareAlong(length)});
    }
    for (const auto& [start, mainLength] : axis.mainPlaces) {
        places.insert(places.end(),
                      {start + mainShareAlong(mainLength), start + mainLength - mainShareAlong(mainLength) - length});
    }
    for (int& place : places) place = std::clamp(place, axis.lowest, std::max(axis.lowest, axis.highest));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// Tries every place on the screen for the moving frame and keeps the one
// that hides least; ties go to the smallest shift from where it stands when
// keepNear, else to the topmost, then leftmost.
cv::Point bestPlace(const cv::Rect& screen, Arrangement arrangement, std::size_t moving, bool keepNear) {
    std::vector<WindowFrame>& frames = arrangement.frames;
    const cv::Rect standing = frames[moving].area;
    // Wholly on the screen where it fits, else from its top left corner.
    Axis columns{screen.x, screen.width, standing.width, standing.x,
                 {},       {},           screen.x,       screen.x + screen.width - standing.width};
    Axis rows{screen.y,
              screen.height,
              standing.height,
              standing.y,
              {},
              {},
              screen.y,
              screen.y + screen.height - standing.height};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == moving) continue;
        columns.others.emplace_back(frames[i].area.x, frames[i].area.width);
        rows.others.emplace_back(frames[i].area.y, frames[i].area.height);
    }
    for (const cv::Rect& place : arrangement.mainPlaces) {
        columns.mainPlaces.emplace_back(place.x, place.width);
        rows.mainPlaces.emplace_back(place.y, place.height);
    }
    const bool movingMain = arrangement.main == moving;
    const std::vector<int> xs = placesAlong(columns, movingMain);
    const std::vector<int> ys = placesAlong(rows, movingMain);
    struct Candidate {
        cv::Point at;
        Hidden hidden;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(xs.size() * ys.size());
    for (const int y : ys) {
        for (const int x : xs) {
            frames[moving].area = {x, y, standing.width, standing.height};
            candidates.push_back({{x, y}, hiddenOf(screen, arrangement)});
        }
    }
    // Windows too large for the main window to keep its share anywhere (a
    // photo that fills the screen) stand as if it asked for none: pushing
    // them about for a sliver of it would only cost their repaints.
    const bool shareKept = std::any_of(candidates.begin(), candidates.end(),
                                       [](const Candidate& candidate) { return candidate.hidden.mainShortfall == 0; });
    using Score = std::tuple<long long, long long, long long, long long, long long, long long, int, int>;
    Score best{};
    cv::Point bestAt = standing.tl();
    bool first = true;
    for (const Candidate& candidate : candidates) {
        const Hidden& hidden = candidate.hidden;
        const cv::Point at = candidate.at;
        const long long shift = keepNear ? std::abs(at.x - standing.x) + std::abs(at.y - standing.y) : 0;
        const Score score{hidden.sharedFrames,
                          shareKept ? hidden.mainShortfall : 0,
                          hidden.belowHalf,
                          hidden.controls,
                          hidden.all,
                          shift,
                          at.y,
                          at.x};
        if (first || score < best) {
            best = score;
            bestAt = at;
            first = false;
        }
    }
    return bestAt;
}

}  // namespace

long long coveredArea(const cv::Rect& area, const std::vector<cv::Rect>& covers) {
    // The covers' edges cut the area into cells that each lie wholly inside
    // or outside every cover.
    std::vector<cv::Rect> parts;
    std::vector<int> xs{area.x, area.x + area.width};
    std::vector<int> ys{area.y, area.y + area.height};
    for (const cv::Rect& cover : covers) {
        const cv::Rect part = cover & area;
        if (part.empty()) continue;
        parts.push_back(part);
        xs.insert(xs.end(), {part.x, part.x + part.width});
        ys.insert(ys.end(), {part.y, part.y + part.height});
    }
    if (parts.empty()) return 0;
    for (auto* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    long long covered = 0;
    for (std::size_t row = 0; row + 1 < ys.size(); ++row) {
        for (std::size_t column = 0; column + 1 < xs.size(); ++column) {
            const cv::Point corner(xs[column], ys[row]);
            if (std::any_of(parts.begin(), parts.end(), [&](const cv::Rect& part) { return part.contains(corner); })) {
                covered += static_cast<long long>(xs[column + 1] - xs[column]) * (ys[row + 1] - ys[row]);
            }
        }
    }
    return covered;
}

cv::Point placeToolWindow(const cv::Rect& screen, const WindowFrame& window, const std::vector<WindowFrame>& standing,
                          bool placedBefore, const std::optional<WindowFrame>& main) {
    std::vector<WindowFrame> frames{window};
    frames.insert(frames.end(), standing.begin(), standing.end());
    const std::size_t everyOne = frames.size();
    // The main window moves out of the tools' way once they stand: it may
    // stay, or go into a corner of the screen, where a window shows most.
    std::vector<cv::Rect> mainPlaces;
    if (main) {
        const cv::Size size = main->area.size();
        mainPlaces.push_back(main->area);
        for (const int x : {screen.x, screen.x + screen.width - size.width}) {
            for (const int y : {screen.y, screen.y + screen.height - size.height})
                mainPlaces.emplace_back(x, y, size.width, size.height);
        }
    }
    return bestPlace(screen, {std::move(frames), everyOne, std::nullopt, std::move(mainPlaces)}, 0, placedBefore);
}

cv::Point placeMainWindow(const cv::Rect& screen, const WindowFrame& main,
                          const std::vector<WindowFrame>& toolWindows) {
    std::vector<WindowFrame> frames = toolWindows;
    frames.push_back(main);
    const std::size_t tools = toolWindows.size();
    return bestPlace(screen, {std::move(frames), tools, tools, {}}, tools, true);
}

}  // namespace wb
