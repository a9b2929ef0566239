#include "platform/window_placement.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace wb {

namespace {

long long areaOf(const cv::Rect& rect) { return static_cast<long long>(rect.width) * rect.height; }

cv::Rect controlsOf(const WindowFrame& window) {
    const int height = std::clamp(window.controlsHeight, 0, window.area.height);
    return {window.area.x, window.area.y + window.area.height - height, window.area.width, height};
}

// What an arrangement hides of the windows that count (the first `counted`
// of frames; the others only cover), off the screen or under another.
struct Hidden {
    long long belowHalf = 0;  // twice the shortfall of each window's sight from half its area
    long long controls = 0;
    long long all = 0;
};

Hidden hiddenOf(const cv::Rect& screen, const std::vector<WindowFrame>& frames, std::size_t counted) {
    Hidden hidden;
    std::vector<cv::Rect> others;
    for (std::size_t i = 0; i < counted; ++i) {
        others.clear();
        for (std::size_t j = 0; j < frames.size(); ++j) {
            if (j != i) others.push_back(frames[j].area);
        }
        auto inSight = [&](const cv::Rect& part) {
            const cv::Rect onScreen = part & screen;
            return areaOf(onScreen) - coveredArea(onScreen, others);
        };
        const long long area = areaOf(frames[i].area);
        const long long seen = inSight(frames[i].area);
        const cv::Rect controls = controlsOf(frames[i]);
        hidden.belowHalf += std::max(0LL, area - 2 * seen);
        hidden.controls += areaOf(controls) - inSight(controls);
        hidden.all += area - seen;
    }
    return hidden;
}

// The places along one axis worth trying: against the screen's edges, where
// the window stands, and against, beside or half over each other window;
// none outside [lowest, highest].
std::vector<int> placesAlong(int screenStart, int screenLength, int length, int current,
                             const std::vector<std::pair<int, int>>& others, int lowest, int highest) {
    std::vector<int> places{screenStart, screenStart + screenLength - length, current};
    for (const auto& [start, otherLength] : others) {
        const int end = start + otherLength;
        const int middle = start + otherLength / 2;
        places.insert(places.end(), {start, end, start - length, end - length, middle, middle - length});
    }
    for (int& place : places) place = std::clamp(place, lowest, std::max(lowest, highest));
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// Tries every place on the screen for frames[moving] and keeps the one that
// hides least of the first `counted` frames; ties go to the smallest shift
// from where it stands when keepNear, else to the topmost, then leftmost.
cv::Point bestPlace(const cv::Rect& screen, std::vector<WindowFrame> frames, std::size_t moving, std::size_t counted,
                    bool keepNear) {
    const cv::Rect standing = frames[moving].area;
    // Wholly on the screen where it fits, else from its top left corner.
    const int right = screen.x + screen.width - standing.width;
    const int bottom = screen.y + screen.height - standing.height;
    std::vector<std::pair<int, int>> columns;
    std::vector<std::pair<int, int>> rows;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == moving) continue;
        columns.emplace_back(frames[i].area.x, frames[i].area.width);
        rows.emplace_back(frames[i].area.y, frames[i].area.height);
    }
    const std::vector<int> xs =
        placesAlong(screen.x, screen.width, standing.width, standing.x, columns, screen.x, right);
    const std::vector<int> ys =
        placesAlong(screen.y, screen.height, standing.height, standing.y, rows, screen.y, bottom);
    using Score = std::tuple<long long, long long, long long, long long, int, int>;
    Score best{};
    cv::Point bestAt = standing.tl();
    bool first = true;
    for (const int y : ys) {
        for (const int x : xs) {
            frames[moving].area = {x, y, standing.width, standing.height};
            const Hidden hidden = hiddenOf(screen, frames, counted);
            const long long shift = keepNear ? std::abs(x - standing.x) + std::abs(y - standing.y) : 0;
            const Score score{hidden.belowHalf, hidden.controls, hidden.all, shift, y, x};
            if (first || score < best) {
                best = score;
                bestAt = {x, y};
                first = false;
            }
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
                          bool placedBefore) {
    std::vector<WindowFrame> frames{window};
    frames.insert(frames.end(), standing.begin(), standing.end());
    const std::size_t everyOne = frames.size();
    return bestPlace(screen, std::move(frames), 0, everyOne, placedBefore);
}

cv::Point placeMainWindow(const cv::Rect& screen, const WindowFrame& main,
                          const std::vector<WindowFrame>& toolWindows) {
    std::vector<WindowFrame> frames = toolWindows;
    frames.push_back(main);
    const std::size_t tools = toolWindows.size();
    return bestPlace(screen, std::move(frames), tools, tools, true);
}

}  // namespace wb
