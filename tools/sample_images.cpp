/*
 * Draws six artificial pictures in 8-bit BGR without reading a file. renderSampleImages gives each
 * scene a generator with a fixed seed, calls its render function and then adds blur and noise. A
 * scene starts from a backdrop of blended noise and works from back to front: a mask says where,
 * wash lays a shadow or tint through it, and paintShape shades it as a solid body. The random
 * helpers of a scene draw from its one generator, so the order of the calls is part of the
 * picture: a draw added early changes the random details after it.
 */
#include "tools/sample_images.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <opencv2/imgproc.hpp>

namespace wb {
namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Colours are written red, green, blue as people say them; OpenCV stores BGR.
cv::Vec3f rgb(float red, float green, float blue) { return {blue, green, red}; }

cv::Mat blankMask(cv::Size size) { return cv::Mat::zeros(size, CV_8U); }

// A coverage mask: 255 inside, 0 outside and values between on the smoothed edge, which the
// painting functions read as partial cover. What lies beyond the image is cut off, so a shape may
// reach over the border.
cv::Mat ellipseMask(cv::Size size, cv::Point centre, cv::Size radii, double angle = 0) {
    cv::Mat mask = blankMask(size);
    cv::ellipse(mask, centre, radii, angle, 0, 360, 255, cv::FILLED, cv::LINE_AA);
    return mask;
}

// The outline need not repeat its first point, as fillPoly closes it. The edge is smoothed as in
// ellipseMask.
cv::Mat polygonMask(cv::Size size, const std::vector<cv::Point>& outline) {
    cv::Mat mask = blankMask(size);
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{outline}, 255, cv::LINE_AA);
    return mask;
}

// Smooth value noise in about [-1, 1]: octaves of random grids, each twice as
// fine and half as strong as the one before. A stretch above 1 draws the
// features out sideways (wood, bark), below 1 upwards (grass, streaks).
cv::Mat fractalNoise(cv::Size size, cv::RNG& rng, double cellSize, int octaves, double stretch = 1.0) {
    cv::Mat sum = cv::Mat::zeros(size, CV_32F);
    cv::Mat grid;
    cv::Mat layer;
    double amplitude = 1.0;
    double total = 0.0;
    for (int octave = 0; octave < octaves; ++octave) {
        // At least two grid points each way, so that there is something to interpolate between,
        // and no more than there are pixels. The wood's warp on 800 x 370 with cell 70 and stretch
        // 6 starts with 800 / 420, rounded to 2 columns, and 5 rows. The inner max keeps the upper
        // limit from falling below 2 for an image one pixel high, as belowSkyline asks for.
        const int cols = std::clamp(cvRound(size.width / (cellSize * stretch)), 2, std::max(2, size.width));
        const int rows = std::clamp(cvRound(size.height / cellSize), 2, std::max(2, size.height));
        grid.create(rows, cols, CV_32F);
        rng.fill(grid, cv::RNG::UNIFORM, -1.0, 1.0);
        cv::resize(grid, layer, size, 0, 0, cv::INTER_CUBIC);
        cv::scaleAdd(layer, amplitude, sum, sum);
        total += amplitude;
        amplitude *= 0.5;
        cellSize *= 0.5;
    }
    // Dividing by the summed amplitudes keeps the range the same for any number of octaves: three
    // add up to 1 + 0.5 + 0.25 = 1.75. At least one octave is needed.
    return sum / total;
}

// Noise mapped to [0, 1] around one half, for blending between two colours.
cv::Mat unitNoise(cv::Size size, cv::RNG& rng, double cellSize, int octaves, double stretch = 1.0) {
    cv::Mat amount = fractalNoise(size, rng, cellSize, octaves, stretch) * 0.5 + 0.5;
    // Cubic interpolation can overshoot the grid values, so the ends are cut off here.
    return cv::min(cv::max(amount, 0.0), 1.0);
}

// 0 at the top row, 1 at the bottom one.
cv::Mat verticalRamp(cv::Size size) {
    cv::Mat ramp(size, CV_32F);
    // With 600 rows the last one gets 599 / 599 = 1. The max avoids a division by zero for a
    // single row.
    for (int y = 0; y < size.height; ++y) ramp.row(y).setTo(static_cast<double>(y) / std::max(1, size.height - 1));
    return ramp;
}

// An 8-bit image that goes from colour `from` (amount 0) to `to` (amount 1).
cv::Mat blendColours(const cv::Mat& amount, cv::Vec3f from, cv::Vec3f to) {
    cv::Mat image(amount.size(), CV_8UC3);
    for (int y = 0; y < amount.rows; ++y) {
        const float* a = amount.ptr<float>(y);
        cv::Vec3b* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < amount.cols; ++x) {
            // Callers may pass amounts outside 0 to 1; those give the plain end colours. The wood,
            // the portrait's backdrop and the fox's sky rely on this.
            const float t = std::clamp(a[x], 0.0f, 1.0f);
            // The conversion to bytes rounds and saturates, so no channel wraps around.
            out[x] = cv::Vec3b(from + (to - from) * t);
        }
    }
    return image;
}

// Large soft blotches between two colours: out-of-focus surroundings.
cv::Mat mottledBackdrop(cv::Size size, cv::RNG& rng, cv::Vec3f dark, cv::Vec3f light) {
    return blendColours(unitNoise(size, rng, 90, 3), dark, light);
}

// Lays colour over the canvas, amount (0..1 floats) saying how much.
void blendOver(cv::Mat& canvas, const cv::Mat& amount, cv::Vec3f colour) {
    for (int y = 0; y < canvas.rows; ++y) {
        const float* a = amount.ptr<float>(y);
        cv::Vec3b* pixel = canvas.ptr<cv::Vec3b>(y);
        for (int x = 0; x < canvas.cols; ++x) {
            if (a[x] <= 0.0f) continue;
            // An amount of 0.25 keeps three quarters of what was there. Nothing is clamped here,
            // unlike in blendColours: above 1 the old colour's weight would turn negative, so
            // callers keep to 1 or less.
            pixel[x] = cv::Vec3b(cv::Vec3f(pixel[x]) * (1.0f - a[x]) + colour * a[x]);
        }
    }
}

// A coverage mask softened by a Gaussian and turned into blend amounts.
cv::Mat softAmount(const cv::Mat& coverage, double softness, double strength) {
    cv::Mat amount;
    // Full coverage of 255 becomes exactly strength: at 0.35 a wash covers at most 35 % of the
    // pixels below.
    coverage.convertTo(amount, CV_32F, strength / 255.0);
    // softness is the blur's sigma in pixels, and the empty size lets OpenCV derive the kernel
    // from it. The blur carries the colour past the mask's edge and weakens thin masks such as
    // lines. Zero skips it, because a kernel cannot be derived from a sigma of zero.
    if (softness > 0) cv::GaussianBlur(amount, amount, cv::Size(), softness);
    return amount;
}

// Shadows (black), blush, mist and bokeh: a colour laid through a soft mask.
void wash(cv::Mat& canvas, const cv::Mat& coverage, double softness, cv::Vec3f colour, double strength) {
    blendOver(canvas, softAmount(coverage, softness, strength), colour);
}

// How a painted shape looks. tintAmount (canvas-sized floats 0..1) moves the
// colour towards tint; texture (canvas-sized floats around 0) modulates its
// brightness by grain.
struct Surface {
    cv::Vec3f colour;
    cv::Vec3f tint{};
    // Left empty, this matrix and the next switch tint and texture off; paintShape tests for that
    // before it takes row pointers.
    cv::Mat tintAmount{};
    cv::Mat texture{};
    float grain = 0.0f;
    // gloss is the highlight's strength as a share of full white, and shininess the exponent that
    // narrows it: a higher one gives a smaller, sharper spot.
    float gloss = 0.3f;
    float shininess = 25.0f;
    float relief = 1.0f;  // 1 rounds the shape like a ball, less flattens it
};

// Paints a shape with light from the upper left. The shape's height comes
// from its distance to its own outline on a quarter-circle profile, so a disc
// shades like a ball, a long stroke like a cylinder and a union of parts (a
// head with ears and snout) like one body, whatever primitives drew the mask.
void paintShape(cv::Mat& canvas, const cv::Mat& coverage, const Surface& surface) {
    const cv::Rect whole(cv::Point(), canvas.size());
    cv::Rect box = cv::boundingRect(coverage);
    // Working in a box around the shape saves time on a large canvas. The margin of 3 pixels gives
    // the distance transform background to measure from and the slopes a rim to fall off to; the
    // intersection cuts the box at the canvas border.
    box = cv::Rect(box.x - 3, box.y - 3, box.width + 6, box.height + 6) & whole;
    if (box.empty()) return;
    cv::Mat inside;
    cv::threshold(coverage(box), inside, 127, 255, cv::THRESH_BINARY);
    cv::Mat distance;
    cv::distanceTransform(inside, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    double thickness = 0;
    cv::minMaxLoc(distance, nullptr, &thickness);
    // No pixel above 127 means no inside and a thickness of 0, and going on would divide by it. An
    // all-zero mask also ends here, because its padded box still covers a few canvas pixels.
    if (thickness <= 0) return;

    const auto radius = static_cast<float>(thickness);
    cv::Mat height(distance.size(), CV_32F);
    for (int y = 0; y < height.rows; ++y) {
        const float* d = distance.ptr<float>(y);
        float* h = height.ptr<float>(y);
        for (int x = 0; x < height.cols; ++x) {
            // t runs from 1 at the outline to 0 at the deepest point. With a radius of 40 and
            // relief 1, a pixel 20 deep has t = 0.5 and a height of 40 * sqrt(0.75), about 34.6;
            // the deepest reaches 40. The max keeps rounding from handing sqrt a negative number.
            const float t = 1.0f - d[x] / radius;
            h[x] = radius * surface.relief * std::sqrt(std::max(0.0f, 1.0f - t * t));
        }
    }
    // The distance has a crease along the shape's middle line; a blur in
    // proportion to the shape keeps it from showing as a ridge.
    cv::GaussianBlur(height, height, cv::Size(), 0.12 * thickness + 0.5);
    cv::Mat slopeX;
    cv::Mat slopeY;
    // A 3 x 3 Sobel kernel returns eight times the slope, so the factor 0.125 gives height per
    // pixel, the unit the normal below needs.
    cv::Sobel(height, slopeX, CV_32F, 1, 0, 3, 0.125);
    cv::Sobel(height, slopeY, CV_32F, 0, 1, 3, 0.125);

    // Image rows count downwards, so negative x and y point to the upper left; positive z points
    // out of the picture towards the viewer. castShadow assumes this direction and has to change
    // with it.
    const cv::Vec3f light = cv::normalize(cv::Vec3f(-0.45f, -0.6f, 0.66f));
    // Halfway between the light and a viewer straight in front: the closer a normal comes to this
    // direction, the brighter its highlight.
    const cv::Vec3f halfway = cv::normalize(light + cv::Vec3f(0.0f, 0.0f, 1.0f));
    constexpr float ambient = 0.3f;
    for (int y = 0; y < box.height; ++y) {
        // The slopes are as large as the box, while coverage, tint, texture and canvas are as
        // large as the whole picture. Only the latter need the box's offset; mixing the two up
        // would shift the shading against the shape.
        const uchar* cover = coverage.ptr<uchar>(box.y + y) + box.x;
        const float* sx = slopeX.ptr<float>(y);
        const float* sy = slopeY.ptr<float>(y);
        const float* tint = surface.tintAmount.empty() ? nullptr : surface.tintAmount.ptr<float>(box.y + y) + box.x;
        const float* texture = surface.texture.empty() ? nullptr : surface.texture.ptr<float>(box.y + y) + box.x;
        cv::Vec3b* pixel = canvas.ptr<cv::Vec3b>(box.y + y) + box.x;
        for (int x = 0; x < box.width; ++x) {
            if (cover[x] == 0) continue;
            const float alpha = cover[x] / 255.0f;
            // Where the height grows to the right, the surface faces left, hence the minus signs.
            // Flat ground gives (0, 0, 1).
            const cv::Vec3f normal = cv::normalize(cv::Vec3f(-sx[x], -sy[x], 1.0f));
            const float diffuse = std::max(0.0f, normal.dot(light));
            const float specular = surface.gloss * std::pow(std::max(0.0f, normal.dot(halfway)), surface.shininess);
            cv::Vec3f albedo = surface.colour;
            if (tint) albedo += (surface.tint - surface.colour) * std::clamp(tint[x], 0.0f, 1.0f);
            if (texture) albedo *= 1.0f + surface.grain * texture[x];
            // A surface turned to the light gets its full colour, one turned away the ambient 30
            // %. The highlight is added as white on top, up to 76.5 levels at the default gloss of
            // 0.3, and the conversion below cuts off what exceeds 255.
            const cv::Vec3f lit = albedo * (ambient + (1.0f - ambient) * diffuse) + cv::Vec3f::all(255.0f * specular);
            // On the smoothed edge the cover is partial, so the old canvas shows through and the
            // outline has no steps.
            pixel[x] = cv::Vec3b(cv::Vec3f(pixel[x]) * (1.0f - alpha) + lit * alpha);
        }
    }
}

// The soft shadow that a body resting on the ground casts down and to the
// right, away from the light; painted before the body itself.
void castShadow(cv::Mat& canvas, const cv::Mat& coverage, double strength = 0.55) {
    const cv::Rect box = cv::boundingRect(coverage);
    // For the orange in the fruit scene, about 177 x 173 pixels from (174, 346), the shadow is
    // centred near (280, 501) with radii of about 97 and 34. It is wider than half the body and
    // shifted right, so it shows on that side once the body covers the rest.
    const cv::Point foot(box.x + box.width * 3 / 5, box.y + box.height * 9 / 10);
    const cv::Mat shadow = ellipseMask(canvas.size(), foot, cv::Size(box.width * 11 / 20, std::max(1, box.height / 5)));
    // The blur grows with the body: about 19 pixels for one 173 high, but 2 at the least.
    wash(canvas, shadow, 0.1 * box.height + 2, cv::Vec3f(), strength);
}

// A closed outline around a centre whose radius wanders by a few harmonics:
// cells, nuclei and other things that are round but not perfectly so.
std::vector<cv::Point> wobblyOutline(cv::Point2f centre, cv::Size2f radii, float angle, float wobble, cv::RNG& rng) {
    constexpr int harmonics = 4;
    float amplitude[harmonics];
    float phase[harmonics];
    for (int k = 0; k < harmonics; ++k) {
        // Higher harmonics get less weight. Together they change the radius by at most wobble * (1
        // + 1/2 + 1/3 + 1/4), so a wobble of 0.08 stays within about 17 %. The loop below uses
        // them as waves of 2 to 5 periods per turn; a single period would mostly push the shape
        // off its centre.
        amplitude[k] = rng.uniform(-wobble, wobble) / static_cast<float>(k + 1);
        phase[k] = rng.uniform(0.0f, 2.0f * pi);
    }
    std::vector<cv::Point> outline;
    constexpr int corners = 64;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int i = 0; i < corners; ++i) {
        const float theta = 2.0f * pi * static_cast<float>(i) / corners;
        float scale = 1.0f;
        for (int k = 0; k < harmonics; ++k)
            scale += amplitude[k] * std::cos(static_cast<float>(k + 2) * theta + phase[k]);
        const float u = radii.width * scale * std::cos(theta);
        const float v = radii.height * scale * std::sin(theta);
        // Turns the stretched point by angle and moves it to the centre. The stretch has to come
        // first, or it would act along the image axes and not the shape's own.
        outline.emplace_back(cvRound(centre.x + u * c - v * s), cvRound(centre.y + u * s + v * c));
    }
    return outline;
}

// A shape swept along a spine, widest in the middle and pointed at both ends:
// leaves, a banana, a feather.
std::vector<cv::Point> taperedOutline(const std::vector<cv::Point2f>& spine, float halfWidth, float tipWidth) {
    std::vector<cv::Point> left;
    std::vector<cv::Point> right;
    // The spine needs at least two points, because t below divides by this number.
    const auto last = spine.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        // The direction at a point is taken from its two neighbours, and at the ends from the one
        // that exists. The lower limit on the length below avoids a division by zero when
        // neighbours coincide.
        const cv::Point2f along = spine[std::min(i + 1, last)] - spine[i > 0 ? i - 1 : 0];
        const cv::Point2f normal = cv::Point2f(-along.y, along.x) / std::max(1e-3f, std::hypot(along.x, along.y));
        const float t = static_cast<float>(i) / static_cast<float>(last);
        // With the banana's 30 and 3, the half width is 3 at the ends and 33 in the middle; the
        // root makes it swell quickly behind the tips. In floats the sine of pi comes out slightly
        // below zero, and the max keeps that from sqrt.
        const float width = tipWidth + halfWidth * std::sqrt(std::max(0.0f, std::sin(pi * t)));
        left.emplace_back(spine[i] + normal * width);
        right.emplace_back(spine[i] - normal * width);
    }
    // The right side is appended backwards, so the outline runs up one side and down the other. In
    // forward order the polygon would cross itself.
    left.insert(left.end(), right.rbegin(), right.rend());
    return left;
}

// Points on an arc, both ends included, so count must be at least 2. Since y grows downwards, 90
// degrees is the lowest point and growing angles run clockwise on the screen. The end may be
// smaller than the start: the banana goes from 130 to 50 degrees, left to right through the
// bottom.
std::vector<cv::Point2f> arcPoints(cv::Point2f centre, float radius, float fromDegrees, float toDegrees,
                                   int count = 40) {
    std::vector<cv::Point2f> points;
    for (int i = 0; i < count; ++i) {
        const float degrees =
            fromDegrees + (toDegrees - fromDegrees) * static_cast<float>(i) / static_cast<float>(count - 1);
        const float a = degrees * pi / 180.0f;
        points.emplace_back(centre.x + radius * std::cos(a), centre.y + radius * std::sin(a));
    }
    return points;
}

// A leaf from its stalk to its tip, with a darker middle vein.
void paintLeaf(cv::Mat& canvas, cv::Point2f stalk, cv::Point2f tip, float halfWidth, cv::Vec3f colour) {
    // Half the way to the tip plus 12 % of the length sideways. For the leaf from (265, 350) to
    // (335, 318) this is (38.84, -7.6), so the control point of the curve lies near (304, 342).
    const cv::Point2f bend = (tip - stalk) * 0.5f + cv::Point2f(-(tip - stalk).y, (tip - stalk).x) * 0.12f;
    std::vector<cv::Point2f> spine;
    for (int i = 0; i <= 20; ++i) {
        const float t = static_cast<float>(i) / 20.0f;
        // A quadratic Bezier curve: it starts at the stalk, ends at the tip and is drawn towards
        // the control point without reaching it.
        spine.push_back(stalk * ((1 - t) * (1 - t)) + (stalk + bend) * (2 * t * (1 - t)) + tip * (t * t));
    }
    paintShape(canvas, polygonMask(canvas.size(), taperedOutline(spine, halfWidth, 0.5f)),
               {.colour = colour, .gloss = 0.35f, .relief = 0.35f});
    // The last 3 of the 21 spine points are left out, so the vein ends before the tip, where the
    // leaf is hardly wider than the line.
    std::vector<cv::Point> vein(spine.begin(), spine.end() - 3);
    cv::polylines(canvas, vein, false, cv::Scalar(colour * 0.6f), 1, cv::LINE_AA);
}

// Simulated sensor noise, so that smoothing and thresholding have something
// to work on even in flat areas.
void addGrain(cv::Mat& canvas, cv::RNG& rng, double sigma) {
    // Signed 16-bit values, because half of the noise is negative and bytes could not hold it.
    cv::Mat noise(canvas.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat wide;
    canvas.convertTo(wide, CV_16SC3);
    wide += noise;
    // Converting back saturates: a sum of -3 becomes 0 and one of 260 becomes 255, with no
    // wrapping to the other end.
    wide.convertTo(canvas, CV_8UC3);
}

// Soft camera optics and noise, the last step of every scene.
void finish(cv::Mat& canvas, cv::RNG& rng, double blur, double grain) {
    // The blur comes before the grain. The other way round it would smooth the noise away again.
    cv::GaussianBlur(canvas, canvas, cv::Size(), blur);
    addGrain(canvas, rng, grain);
}

// Floor boards seen from above: growth rings bent by drawn-out noise, a dark
// seam between boards.
cv::Mat woodGrain(cv::Size size, cv::RNG& rng, cv::Vec3f dark, cv::Vec3f light) {
    const cv::Mat warp = fractalNoise(size, rng, 70, 4, 6.0);
    const cv::Mat fibre = fractalNoise(size, rng, 6, 2, 10.0);
    constexpr int board = 95;
    constexpr float ringPeriod = 23.0f;
    cv::Mat amount(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        const float* w = warp.ptr<float>(y);
        const float* f = fibre.ptr<float>(y);
        float* a = amount.ptr<float>(y);
        const int boardIndex = y / board;
        // The first two rows of each board are the seam: on the 370-row table these are rows 0 and
        // 1, 95 and 96, 190 and 191, 285 and 286.
        const bool seam = y % board < 2;
        for (int x = 0; x < size.width; ++x) {
            // A ring is 23 rows wide, and the warp moves it by up to about 40 rows, which bends
            // the lines. The shift of 0.37 ring per board breaks the pattern at each seam, as if
            // the boards were cut from different places.
            const float phase =
                (static_cast<float>(y) + 40.0f * w[x]) / ringPeriod + 0.37f * static_cast<float>(boardIndex);
            const float ring = 0.5f + 0.5f * std::sin(2.0f * pi * phase);
            // Cubing narrows the light bands: a ring value of 0.5 adds only 0.0625, a value of 1
            // the full 0.5. Most of a board therefore stays near its dark colour.
            a[x] = seam ? 0.0f : 0.25f + 0.5f * ring * ring * ring + 0.2f * f[x];
        }
    }
    return blendColours(amount, dark, light);
}

// Woven check cloth: two sets of soft stripes crossing, the crossings darkest,
// a fine thread pattern and a few gentle folds.
cv::Mat ginghamCloth(cv::Size size, cv::RNG& rng, float period, float angle, cv::Vec3f base, cv::Vec3f stripe) {
    const cv::Mat folds = fractalNoise(size, rng, 150, 2);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    cv::Mat image(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        const float* fold = folds.ptr<float>(y);
        cv::Vec3b* out = image.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            // u and v are the pixel's coordinates along the cloth's own threads, turned by angle
            // against the image.
            const float u = static_cast<float>(x) * c + static_cast<float>(y) * s;
            const float v = static_cast<float>(y) * c - static_cast<float>(x) * s;
            // The factor 3 with the clamp turns the sine into a stripe with flat top and bottom
            // and short soft flanks: it is saturated once the sine passes 1/6 either way.
            const float across = std::clamp(0.5f + 3.0f * std::sin(2.0f * pi * u / period), 0.0f, 1.0f);
            const float down = std::clamp(0.5f + 3.0f * std::sin(2.0f * pi * v / period), 0.0f, 1.0f);
            const float weave = 0.06f * std::sin(2.0f * pi * u / 3.0f) * std::sin(2.0f * pi * v / 3.0f);
            // Both stripes give the full stripe colour, one gives half of it and none leaves the
            // base colour, which makes the three tones of the check.
            const cv::Vec3f colour = base + (stripe - base) * (0.5f * (across + down));
            out[x] = cv::Vec3b(colour * (0.9f + weave + 0.12f * fold[x]));
        }
    }
    return image;
}

cv::Mat renderFruit(cv::RNG& rng) {
    const cv::Size size(800, 600);
    constexpr int tableTop = 230;

    cv::Mat wallShade = verticalRamp(size) * 0.9 + fractalNoise(size, rng, 120, 3) * 0.08;
    cv::Mat canvas = blendColours(wallShade, rgb(206, 192, 170), rgb(140, 125, 108));
    const cv::Rect table(0, tableTop, size.width, size.height - tableTop);
    // The header canvas(table) has the same size and type as the boards, so copyTo writes into the
    // canvas itself. With another size it would allocate a new matrix and leave the canvas as it
    // was.
    woodGrain(table.size(), rng, rgb(70, 38, 18), rgb(176, 118, 66)).copyTo(canvas(table));
    cv::Mat edge = blankMask(size);
    cv::line(edge, {0, tableTop}, {size.width, tableTop}, 255, 3);
    wash(canvas, edge, 4, {}, 0.6);

    const std::vector<cv::Point> clothOutline{{0, 350}, {340, 322}, {395, 600}, {0, 600}};
    const cv::Mat cloth = polygonMask(size, clothOutline);
    // Painted before the cloth, which then covers all but the blurred rim: what remains looks like
    // a thin shadow along its edge.
    wash(canvas, cloth, 5, {}, 0.3);
    ginghamCloth(size, rng, 34.0f, 0.09f, rgb(238, 236, 228), rgb(40, 70, 160)).copyTo(canvas, cloth);

    // Grapes at the back, one shadow for the bunch, front grapes over back ones.
    std::vector<cv::Point> grapes;
    for (int i = 0; i < 22; ++i) {
        const float a = rng.uniform(0.0f, 2.0f * pi);
        // The root spreads the grapes evenly over the ellipse. Without it they would crowd at the
        // centre, since a ring's area grows with its radius.
        const float r = std::sqrt(rng.uniform(0.0f, 1.0f));
        grapes.emplace_back(cvRound(615 + 95 * r * std::cos(a)), cvRound(300 + 55 * r * std::sin(a)));
    }
    // A grape lower in the picture counts as nearer and is painted later. The shared shadow mask
    // does not depend on the order.
    std::sort(grapes.begin(), grapes.end(), [](cv::Point a, cv::Point b) { return a.y < b.y; });
    cv::Mat bunch = blankMask(size);
    for (const cv::Point& g : grapes) cv::circle(bunch, g, 23, 255, cv::FILLED, cv::LINE_AA);
    castShadow(canvas, bunch);
    const Surface grapeSkin{.colour = rgb(92, 38, 104),
                            .tint = rgb(140, 110, 150),
                            .tintAmount = unitNoise(size, rng, 14, 2),
                            .gloss = 0.45f,
                            .shininess = 40.0f};
    for (const cv::Point& g : grapes) paintShape(canvas, ellipseMask(size, g, {22, 23}), grapeSkin);
    // This colour is written directly in OpenCV's order: blue 30, green 60, red 90, a brown. Other
    // colours here go through rgb.
    cv::polylines(canvas, std::vector<cv::Point>{{600, 262}, {628, 236}, {650, 226}}, false, cv::Scalar(30, 60, 90), 5,
                  cv::LINE_AA);

    // A banana: a crescent swept along an arc, with a dark stalk and tip.
    const std::vector<cv::Point2f> bananaSpine = arcPoints({310, 40}, 272, 130, 50);
    const cv::Mat banana = polygonMask(size, taperedOutline(bananaSpine, 30, 3));
    castShadow(canvas, banana, 0.45);
    // Only noise above 0.35 leaves a mark, which gives scattered spots: 0.3 becomes 0 and 0.5
    // becomes 0.45. paintShape clamps what exceeds 1.
    const cv::Mat bruises = cv::max(fractalNoise(size, rng, 10, 2) - 0.35, 0.0) * 3.0;
    paintShape(
        canvas, banana,
        {.colour = rgb(240, 204, 62), .tint = rgb(120, 80, 30), .tintAmount = bruises, .gloss = 0.25f, .relief = 0.8f});
    // The spine's front is at 130 degrees, near (135, 248), and its back at 50 degrees, near (485,
    // 248), so the stalk sits on the left and the dark tip on the right.
    cv::line(canvas, bananaSpine.front(), bananaSpine.front() + cv::Point2f(-14, -10), cv::Scalar(rgb(90, 80, 40)), 7,
             cv::LINE_AA);
    cv::circle(canvas, bananaSpine.back(), 4, cv::Scalar(rgb(50, 35, 20)), cv::FILLED, cv::LINE_AA);

    struct Fruit {
        cv::Point centre;
        cv::Size radii;
        Surface surface;
    };
    // The list is painted in this order, so a later fruit and its shadow can fall on an earlier
    // one. The initialisers draw their noise in the same order, so swapping entries also changes
    // their skins.
    const Fruit fruits[] = {
        {{262, 432},
         {88, 86},
         {.colour = rgb(250, 140, 20),
          .tint = rgb(205, 90, 10),
          .tintAmount = unitNoise(size, rng, 3, 2),
          .gloss = 0.35f,
          .shininess = 18.0f}},
        {{447, 442},
         {92, 84},
         {.colour = rgb(200, 30, 35),
          .tint = rgb(230, 170, 50),
          .tintAmount = unitNoise(size, rng, 30, 3, 0.15) * 0.8,
          .gloss = 0.6f,
          .shininess = 45.0f}},
        {{612, 446},
         {78, 74},
         {.colour = rgb(130, 195, 60),
          .tint = rgb(210, 215, 80),
          .tintAmount = unitNoise(size, rng, 40, 2),
          .gloss = 0.5f,
          .shininess = 35.0f}},
        {{112, 520},
         {52, 46},
         {.colour = rgb(70, 30, 95),
          .tint = rgb(110, 90, 140),
          .tintAmount = unitNoise(size, rng, 20, 2) * 0.6,
          .gloss = 0.3f,
          .shininess = 20.0f}},
    };
    for (const Fruit& fruit : fruits) {
        const cv::Mat coverage = ellipseMask(size, fruit.centre, fruit.radii);
        castShadow(canvas, coverage);
        paintShape(canvas, coverage, fruit.surface);
    }
    const cv::Scalar stalk(rgb(80, 55, 30));
    // Both points lie a few pixels below the fruit's upper edge (the first is at 366, the edge at
    // 442 - 84 = 358), so the stalk grows out of a darkened hollow.
    for (const cv::Point top : {cv::Point(447, 366), cv::Point(612, 380)}) {
        wash(canvas, ellipseMask(size, top, {16, 7}), 4, {}, 0.4);
        cv::polylines(canvas, std::vector<cv::Point>{top, top + cv::Point(4, -22), top + cv::Point(13, -36)}, false,
                      stalk, 4, cv::LINE_AA);
    }
    cv::circle(canvas, {262, 350}, 5, cv::Scalar(rgb(90, 110, 40)), cv::FILLED, cv::LINE_AA);
    paintLeaf(canvas, {265, 350}, {335, 318}, 16, rgb(60, 130, 45));

    return canvas;
}

// Stained cells on a dark slide: bright bodies of varied size with darker
// nuclei, a few of them touching.
cv::Mat renderCells(cv::RNG& rng) {
    const cv::Size size(640, 480);
    cv::Mat canvas = mottledBackdrop(size, rng, rgb(14, 10, 24), rgb(40, 30, 52));

    struct Cell {
        cv::Point2f centre;
        float radius;
    };
    std::vector<Cell> cells;
    // Centres must be further apart than 0.9 of the summed radii, so neighbours may overlap a
    // little. For radii of 30 and 24 the limit is 48.6 pixels.
    const auto fits = [&cells](const Cell& candidate) {
        return std::all_of(cells.begin(), cells.end(), [&candidate](const Cell& other) {
            return cv::norm(candidate.centre - other.centre) > 0.9 * (candidate.radius + other.radius);
        });
    };
    // The limit on attempts ends the search when the slide is too full for 34 cells. A partner is
    // added only at a count divisible by three, 33 at most, so the total does not pass 34.
    for (int attempt = 0; attempt < 400 && cells.size() < 34; ++attempt) {
        const float radius = rng.uniform(14.0f, 42.0f);
        const Cell cell{{rng.uniform(radius, static_cast<float>(size.width) - radius),
                         rng.uniform(radius, static_cast<float>(size.height) - radius)},
                        radius};
        if (!fits(cell)) continue;
        cells.push_back(cell);
        // Every third cell has just divided: a partner right against it.
        if (cells.size() % 3 != 0) continue;
        const float partnerRadius = radius * rng.uniform(0.7f, 1.0f);
        const float a = rng.uniform(0.0f, 2.0f * pi);
        // 0.92 of the summed radii is just above the 0.9 that fits demands. The partner therefore
        // touches its cell and still passes the test against it: 49.7 against 48.6 for radii of 30
        // and 24.
        const Cell partner{cell.centre + cv::Point2f(std::cos(a), std::sin(a)) * (0.92f * (radius + partnerRadius)),
                           partnerRadius};
        // The area in which a centre keeps the partner's full radius inside the picture. A partner
        // outside it, or too close to another cell, is dropped without a second try.
        const cv::Rect2f slide(partnerRadius, partnerRadius, static_cast<float>(size.width) - 2 * partnerRadius,
                               static_cast<float>(size.height) - 2 * partnerRadius);
        if (slide.contains(partner.centre) && fits(partner)) cells.push_back(partner);
    }

    const cv::Mat granules = fractalNoise(size, rng, 4, 2);
    // Tint and texture cover the whole slide and are shared by the cells, so each body shows the
    // piece at its own place and no two need noise of their own.
    const Surface body{.colour = rgb(214, 178, 226),
                       .tint = rgb(240, 215, 235),
                       .tintAmount = unitNoise(size, rng, 25, 2),
                       .texture = granules,
                       .grain = 0.1f,
                       .gloss = 0.15f,
                       .relief = 0.35f};
    const Surface nucleus{
        .colour = rgb(118, 52, 140), .texture = granules, .grain = 0.35f, .gloss = 0.1f, .relief = 0.5f};
    for (const Cell& cell : cells) {
        const float squash = rng.uniform(0.75f, 1.0f);
        const float angle = rng.uniform(0.0f, pi);
        paintShape(
            canvas,
            polygonMask(size, wobblyOutline(cell.centre, {cell.radius, cell.radius * squash}, angle, 0.08f, rng)),
            body);
        // The nucleus sits up to a fifth of the radius off centre each way. It is turned by the
        // same angle as the body, so both are stretched in one direction.
        const cv::Point2f offset(rng.uniform(-0.2f, 0.2f) * cell.radius, rng.uniform(-0.2f, 0.2f) * cell.radius);
        const float core = cell.radius * rng.uniform(0.32f, 0.48f);
        paintShape(canvas,
                   polygonMask(size, wobblyOutline(cell.centre + offset, {core, core * 0.85f}, angle, 0.1f, rng)),
                   nucleus);
    }
    return canvas;
}

// A stylised portrait: a face under a wide straw hat with a feather, long
// hair, a dark dress, before a diagonal gradient.
cv::Mat renderPortrait(cv::RNG& rng) {
    const cv::Size size(512, 512);
    cv::Mat diagonal(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        // The amount grows from 0 in the upper left corner to 1022 / 1024 in the lower right one;
        // blendColours clamps what the noise adds beyond that.
        float* d = diagonal.ptr<float>(y);
        for (int x = 0; x < size.width; ++x)
            d[x] = static_cast<float>(x + y) / static_cast<float>(size.width + size.height);
    }
    cv::Mat canvas =
        blendColours(diagonal + fractalNoise(size, rng, 80, 3) * 0.15, rgb(214, 160, 166), rgb(62, 44, 84));

    // A stretch of 0.12 makes the first grid cells about 3 pixels wide and 24 high, which reads as
    // hanging hair.
    const cv::Mat strands = fractalNoise(size, rng, 24, 3, 0.12);
    paintShape(canvas, ellipseMask(size, {252, 300}, {122, 175}),
               {.colour = rgb(92, 56, 34), .texture = strands, .grain = 0.35f, .gloss = 0.2f, .relief = 0.5f});
    paintShape(canvas, ellipseMask(size, {256, 548}, {230, 118}),
               {.colour = rgb(58, 66, 118), .texture = fractalNoise(size, rng, 40, 2), .grain = 0.15f, .relief = 0.5f});
    const cv::Vec3f skin = rgb(236, 182, 150);
    paintShape(canvas, ellipseMask(size, {256, 392}, {38, 58}), {.colour = skin * 0.9f, .gloss = 0.1f, .relief = 0.6f});
    // The chin's shadow on the neck goes in before the face. The face ends at row 382 and covers
    // the upper part, so the dark strip shows just below it.
    wash(canvas, ellipseMask(size, {256, 372}, {48, 20}), 8, {}, 0.35);

    paintShape(canvas, ellipseMask(size, {256, 282}, {76, 100}), {.colour = skin, .gloss = 0.15f, .relief = 0.7f});
    const cv::Vec3f blush = rgb(232, 118, 118);
    wash(canvas, ellipseMask(size, {212, 305}, {20, 12}), 10, blush, 0.35);
    wash(canvas, ellipseMask(size, {300, 305}, {20, 12}), 10, blush, 0.35);
    // Each eye is built in layers, and their order matters: white, iris, pupil, a glint towards
    // the light, then lid and brow. Ellipse angles run clockwise from the right, so the arcs from
    // 190 to 350 and from 200 to 340 degrees are upper halves.
    for (const int eyeX : {226, 288}) {
        paintShape(canvas, ellipseMask(size, {eyeX, 268}, {15, 7}), {.colour = rgb(240, 236, 230), .relief = 0.3f});
        cv::circle(canvas, {eyeX, 268}, 6, cv::Scalar(rgb(80, 50, 30)), cv::FILLED, cv::LINE_AA);
        cv::circle(canvas, {eyeX, 268}, 3, cv::Scalar(), cv::FILLED, cv::LINE_AA);
        cv::circle(canvas, {eyeX - 2, 266}, 1, cv::Scalar::all(250), cv::FILLED, cv::LINE_AA);
        cv::ellipse(canvas, {eyeX, 268}, {16, 8}, 0, 190, 350, cv::Scalar(rgb(60, 35, 25)), 2, cv::LINE_AA);
        cv::ellipse(canvas, {eyeX, 254}, {19, 7}, 0, 200, 340, cv::Scalar(rgb(70, 45, 30)), 3, cv::LINE_AA);
    }
    cv::Mat noseSide = blankMask(size);
    cv::line(noseSide, {262, 272}, {268, 308}, 255, 4, cv::LINE_AA);
    wash(canvas, noseSide, 3, rgb(150, 90, 70), 0.5);
    cv::ellipse(canvas, {256, 312}, {12, 5}, 0, 20, 160, cv::Scalar(rgb(160, 95, 80)), 2, cv::LINE_AA);
    paintShape(canvas, ellipseMask(size, {256, 340}, {24, 9}),
               {.colour = rgb(196, 72, 82), .gloss = 0.4f, .relief = 0.5f});
    cv::line(canvas, {234, 340}, {278, 340}, cv::Scalar(rgb(120, 40, 50)), 1, cv::LINE_AA);

    // The hat: brim, then crown and band; its shadow falls on the forehead.
    const cv::Mat weave = fractalNoise(size, rng, 3, 1);
    const Surface straw{.colour = rgb(214, 172, 108), .texture = weave, .grain = 0.2f, .gloss = 0.15f, .relief = 0.4f};
    // The shadow precedes the brim, which hides most of it and leaves a dark strip on the
    // forehead.
    wash(canvas, ellipseMask(size, {256, 226}, {88, 26}), 10, {}, 0.45);
    paintShape(canvas, ellipseMask(size, {246, 205}, {172, 40}, -7), straw);
    paintShape(canvas, ellipseMask(size, {248, 168}, {86, 58}), straw);
    // The arc from 10 to 170 degrees is the lower half of the ellipse, so the band runs around the
    // front of the crown only.
    cv::ellipse(canvas, {248, 190}, {84, 22}, 0, 10, 170, cv::Scalar(rgb(118, 56, 138)), 11, cv::LINE_AA);

    // The arc runs from about (359, 200) at the hat down to (414, 374) at the right.
    const std::vector<cv::Point2f> quill = arcPoints({250, 330}, 170, -50, 15, 30);
    paintShape(canvas, polygonMask(size, taperedOutline(quill, 18, 1)),
               {.colour = rgb(120, 130, 170), .gloss = 0.2f, .relief = 0.3f});
    // The bounds keep both neighbours of quill[i] in range and leave the ends bare: with 30
    // points, i runs over the even numbers from 2 to 26.
    for (std::size_t i = 2; i + 2 < quill.size(); i += 2) {
        const cv::Point2f along = quill[i + 1] - quill[i - 1];
        // barb points sideways and a little along the quill. The second stroke uses -barb + 2.4 *
        // along, which flips the sideways part and keeps +1.2 * along, so the two strokes mirror
        // each other.
        const cv::Point2f barb = cv::Point2f(-along.y, along.x) * 1.6f + along * 1.2f;
        cv::line(canvas, quill[i], quill[i] + barb, cv::Scalar(rgb(80, 85, 120)), 1, cv::LINE_AA);
        cv::line(canvas, quill[i], quill[i] - barb + along * 2.4f, cv::Scalar(rgb(80, 85, 120)), 1, cv::LINE_AA);
    }
    cv::polylines(canvas, std::vector<cv::Point>(quill.begin(), quill.end()), false, cv::Scalar(rgb(230, 230, 240)), 1,
                  cv::LINE_AA);

    return canvas;
}

// A mask of everything below a wavy line across the image: hills, tree
// lines, the edge of a meadow.
cv::Mat belowSkyline(cv::Size size, cv::RNG& rng, float level, float swing, double cellSize) {
    // Noise one row high is a smooth curve over x, with bumps about cellSize wide.
    const cv::Mat wave = fractalNoise({size.width, 1}, rng, cellSize, 3);
    std::vector<cv::Point> outline;
    for (int x = 0; x < size.width; x += 4) outline.emplace_back(x, cvRound(level + swing * wave.at<float>(0, x)));
    // The loop stops short of the right edge, at 636 for a width of 640. This point carries the
    // line there at the same height, and the next two close the area along the bottom.
    outline.emplace_back(size.width, outline.back().y);
    outline.emplace_back(size.width, size.height);
    outline.emplace_back(0, size.height);
    return polygonMask(size, outline);
}

// A fox standing in a meadow before a forest edge, facing left.
cv::Mat renderFox(cv::RNG& rng) {
    const cv::Size size(640, 480);
    // Three times the ramp passes 1 a third of the way down, near row 160, so the sky has its full
    // change of colour above the trees and stays pale below.
    cv::Mat canvas = blendColours(verticalRamp(size) * 3.0, rgb(150, 190, 230), rgb(230, 235, 225));
    blendColours(unitNoise(size, rng, 30, 4), rgb(20, 50, 25), rgb(70, 110, 50))
        .copyTo(canvas, belowSkyline(size, rng, 130, 60, 90));
    const cv::Mat meadow = belowSkyline(size, rng, 300, 12, 200);
    // unitNoise with a stretch of 0.1 gives upright blades, and the ramp lightens the meadow
    // towards the viewer.
    blendColours(unitNoise(size, rng, 14, 3, 0.1) * 0.7 + verticalRamp(size) * 0.4, rgb(70, 115, 40), rgb(160, 180, 70))
        .copyTo(canvas, meadow);
    const cv::Mat path = polygonMask(size, {{0, 440}, {640, 400}, {640, 480}, {0, 480}});
    blendColours(unitNoise(size, rng, 8, 3), rgb(95, 65, 40), rgb(165, 125, 85)).copyTo(canvas, path);
    wash(canvas, ellipseMask(size, {380, 406}, {150, 16}), 10, {}, 0.5);

    const cv::Mat fur = fractalNoise(size, rng, 6, 2, 0.5);
    const cv::Vec3f orange = rgb(214, 104, 36);
    const Surface leg{.colour = rgb(52, 32, 22), .gloss = 0.1f, .relief = 0.6f};
    const auto legMask = [&size](cv::Point hip, cv::Point paw) {
        cv::Mat mask = blankMask(size);
        cv::line(mask, hip, paw, 255, 15, cv::LINE_AA);
        return mask;
    };
    // These two are the far legs, painted first so that the body covers their hips. The near pair
    // follows after the body.
    paintShape(canvas, legMask({315, 320}, {300, 400}), leg);
    paintShape(canvas, legMask({462, 318}, {478, 398}), leg);

    // The light tip is a tint, not a shape of its own: the soft ellipse around (585, 205) fades
    // into the orange, and paintShape applies it only where the tail is.
    cv::Mat tipAmount = softAmount(ellipseMask(size, {585, 205}, {42, 42}), 8, 1.0);
    paintShape(canvas, ellipseMask(size, {508, 262}, {100, 36}, -40),
               {.colour = orange,
                .tint = rgb(245, 240, 230),
                .tintAmount = tipAmount,
                .texture = fur,
                .grain = 0.2f,
                .gloss = 0.1f});
    cv::Mat chest = softAmount(ellipseMask(size, {300, 330}, {55, 26}), 8, 0.9);
    paintShape(canvas, ellipseMask(size, {390, 300}, {118, 52}, -4),
               {.colour = orange,
                .tint = rgb(240, 232, 215),
                .tintAmount = chest,
                .texture = fur,
                .grain = 0.2f,
                .gloss = 0.1f});
    paintShape(canvas, legMask({340, 322}, {335, 404}), leg);
    paintShape(canvas, legMask({440, 325}, {448, 404}), leg);

    cv::Mat head = ellipseMask(size, {262, 252}, {50, 40});
    // Snout and ears join the head's mask before it is shaded, so they become one body without
    // seams. fillPoly leaves out areas that two outlines of one call share, so the three triangles
    // must not overlap each other; overlapping the ellipse does no harm.
    cv::fillPoly(head,
                 std::vector<std::vector<cv::Point>>{{{232, 236}, {176, 276}, {246, 292}},
                                                     {{240, 226}, {246, 172}, {274, 218}},
                                                     {{276, 216}, {298, 170}, {304, 230}}},
                 255, cv::LINE_AA);
    cv::Mat cheek = softAmount(ellipseMask(size, {232, 282}, {44, 14}), 6, 0.95);
    paintShape(canvas, head,
               {.colour = orange,
                .tint = rgb(240, 232, 215),
                .tintAmount = cheek,
                .texture = fur,
                .grain = 0.2f,
                .gloss = 0.1f});
    const cv::Mat innerEars = polygonMask(size, {{248, 216}, {249, 186}, {264, 214}});
    wash(canvas, innerEars, 2, rgb(50, 30, 25), 0.7);
    wash(canvas, polygonMask(size, {{282, 214}, {296, 184}, {298, 224}}), 2, rgb(50, 30, 25), 0.7);
    cv::circle(canvas, {180, 275}, 6, cv::Scalar(rgb(25, 20, 20)), cv::FILLED, cv::LINE_AA);
    cv::ellipse(canvas, {236, 245}, {7, 5}, -20, 0, 360, cv::Scalar(rgb(30, 20, 15)), cv::FILLED, cv::LINE_AA);
    cv::circle(canvas, {234, 243}, 1, cv::Scalar::all(240), cv::FILLED, cv::LINE_AA);

    return canvas;
}

// A robin-like bird on a leafy branch against a cloudy sky.
cv::Mat renderBird(cv::RNG& rng) {
    const cv::Size size(640, 480);
    cv::Mat canvas = blendColours(verticalRamp(size), rgb(96, 150, 216), rgb(196, 220, 242));
    // Shifting and stretching the noise leaves clear sky where it is below 0.05, while 0.25 gives
    // an amount of 0.44.
    cv::Mat clouds = (fractalNoise(size, rng, 140, 4, 2.0) - 0.05) * 2.2;
    // blendOver needs amounts from 0 to 1; the cap at 0.9 lets a little blue through the thickest
    // cloud.
    blendOver(canvas, cv::min(cv::max(clouds, 0.0), 0.9), rgb(250, 250, 252));

    // The first and last points lie outside the picture, so neither end of the bough is seen.
    const std::vector<cv::Point> bough{{-20, 372}, {200, 350}, {420, 332}, {660, 292}};
    cv::Mat branch = blankMask(size);
    cv::polylines(branch, bough, false, 255, 28, cv::LINE_AA);
    // The twig goes into the same mask, so the fork is shaded as one piece of wood.
    cv::line(branch, {420, 332}, {530, 238}, 255, 11, cv::LINE_AA);
    paintShape(canvas, branch,
               {.colour = rgb(100, 70, 44),
                .texture = fractalNoise(size, rng, 12, 3, 5.0),
                .grain = 0.45f,
                .gloss = 0.1f,
                .relief = 0.7f});
    paintLeaf(canvas, {470, 290}, {540, 300}, 17, rgb(70, 140, 50));
    paintLeaf(canvas, {505, 262}, {520, 200}, 15, rgb(90, 155, 55));
    paintLeaf(canvas, {530, 238}, {590, 230}, 14, rgb(60, 125, 45));
    paintLeaf(canvas, {130, 358}, {95, 420}, 18, rgb(75, 135, 50));

    const cv::Vec3f plumage = rgb(120, 96, 72);
    // The tail comes before the body, which then covers the place where it starts.
    paintShape(canvas, polygonMask(size, {{340, 300}, {424, 356}, {414, 368}, {332, 322}}),
               {.colour = plumage * 0.7f, .relief = 0.4f});
    const cv::Vec3f breast = rgb(226, 112, 48);
    paintShape(canvas, ellipseMask(size, {300, 286}, {62, 46}, -25),
               {.colour = plumage,
                .tint = breast,
                .tintAmount = softAmount(ellipseMask(size, {276, 302}, {38, 34}), 8, 1.0),
                .gloss = 0.15f});
    paintShape(canvas, ellipseMask(size, {326, 276}, {48, 24}, -22),
               {.colour = plumage * 0.75f, .gloss = 0.15f, .relief = 0.5f});
    // Three nested arcs, with radii of 40 x 18, 30 x 13 and 20 x 8, suggest the wing's feathers.
    for (int i = 0; i < 3; ++i)
        cv::ellipse(canvas, {326, 276}, {40 - 10 * i, 18 - 5 * i}, -22, 15, 165, cv::Scalar(plumage * 0.5f), 1,
                    cv::LINE_AA);
    paintShape(canvas, ellipseMask(size, {256, 236}, {34, 33}),
               {.colour = plumage,
                .tint = breast,
                .tintAmount = softAmount(ellipseMask(size, {244, 258}, {26, 18}), 6, 1.0),
                .gloss = 0.15f});
    paintShape(canvas, polygonMask(size, {{226, 228}, {196, 238}, {226, 245}}),
               {.colour = rgb(70, 58, 44), .gloss = 0.4f, .relief = 0.3f});
    cv::circle(canvas, {240, 228}, 5, cv::Scalar(rgb(15, 12, 10)), cv::FILLED, cv::LINE_AA);
    cv::circle(canvas, {238, 226}, 1, cv::Scalar::all(245), cv::FILLED, cv::LINE_AA);
    const cv::Scalar foot(rgb(80, 60, 50));
    // The feet at row 344 rest on the bough, whose middle line passes row 342 or so at x = 292.
    // Moving the bough means moving them too.
    for (const int x : {292, 316}) {
        cv::line(canvas, {x, 326}, {x - 2, 344}, foot, 3, cv::LINE_AA);
        cv::line(canvas, {x - 2, 344}, {x - 12, 348}, foot, 2, cv::LINE_AA);
        cv::line(canvas, {x - 2, 344}, {x + 8, 349}, foot, 2, cv::LINE_AA);
    }

    return canvas;
}

// An orb web before dark foliage, lit from the side so that its threads catch
// the light unevenly, with a garden spider at the hub.
cv::Mat renderSpider(cv::RNG& rng) {
    const cv::Size size(512, 512);
    cv::Mat canvas = mottledBackdrop(size, rng, rgb(12, 26, 16), rgb(62, 92, 52));
    for (int i = 0; i < 9; ++i) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        wash(canvas, ellipseMask(size, centre, cv::Size(1, 1) * rng.uniform(10, 28)), 3, rgb(190, 210, 140),
             rng.uniform(0.15, 0.35));
    }

    const cv::Point2f hub(252, 236);
    constexpr int spokes = 17;
    float angles[spokes];
    // Spokes stand about 21 degrees apart and each strays by at most 4.6, so they keep their order
    // around the hub.
    for (int i = 0; i < spokes; ++i)
        angles[i] = 2.0f * pi * static_cast<float>(i) / spokes + rng.uniform(-0.08f, 0.08f);
    const auto thread = [&rng] { return cv::Scalar(cv::Vec3f::all(rng.uniform(130.0f, 235.0f))); };
    // 420 pixels reach past the picture from here, as the furthest corner is about 379 away.
    for (const float a : angles)
        cv::line(canvas, hub, hub + cv::Point2f(std::cos(a), std::sin(a)) * 420.0f, thread(), 1, cv::LINE_AA);

    // The capture spiral: one turn every 13 pixels outwards, each stretch of
    // thread between two spokes sagging a little towards the hub.
    const auto onSpoke = [&](int turnStep, float jitter) {
        // turnStep counts spokes, not turns: 17 steps lead once around and 13 pixels out, from a
        // radius of 24 at step 0 to 37 at step 17.
        const float radius = (24.0f + 13.0f * static_cast<float>(turnStep) / spokes) * (1.0f + jitter);
        const float a = angles[turnStep % spokes];
        return hub + cv::Point2f(std::cos(a), std::sin(a)) * radius;
    };
    std::vector<cv::Point2f> drops;
    for (int step = 0; step < spokes * 26; ++step) {
        // About one stretch in 25 is left out, as a gap in the web.
        if (rng.uniform(0.0f, 1.0f) < 0.04f) continue;
        const cv::Point2f from = onSpoke(step, rng.uniform(-0.02f, 0.02f));
        const cv::Point2f to = onSpoke(step + 1, rng.uniform(-0.02f, 0.02f));
        // The middle of the stretch is moved 3 % of its distance towards the hub, which makes the
        // sag.
        const cv::Point2f middle = hub + ((from + to) * 0.5f - hub) * 0.97f;
        cv::polylines(canvas, std::vector<cv::Point>{from, middle, to}, false, thread(), 1, cv::LINE_AA);
        if (rng.uniform(0.0f, 1.0f) < 0.08f) drops.push_back(middle);
    }
    // Drawn after the threads, so that no later thread crosses a drop. The upper bound is
    // excluded, so the radius is 1 or 2.
    for (const cv::Point2f& drop : drops)
        cv::circle(canvas, drop, rng.uniform(1, 3), cv::Scalar::all(250), cv::FILLED, cv::LINE_AA);

    const cv::Point2f body = hub + cv::Point2f(6, 8);
    const cv::Scalar legColour(rgb(45, 32, 24));
    // The side factor mirrors the four directions, which gives eight legs. They start 12 pixels
    // from the centre and are drawn before the body, so it hides their roots.
    for (const float side : {-1.0f, 1.0f}) {
        for (const float degrees : {-62.0f, -28.0f, 18.0f, 52.0f}) {
            const float a = degrees * pi / 180.0f;
            const cv::Point2f out(side * std::cos(a), std::sin(a));
            // Raises the thigh by half a radian and a little more, as negative y is up; down then
            // bends the shin the other way, which gives the raised knee.
            const cv::Point2f up(side * std::cos(a - 0.5f), std::sin(a - 0.5f) - 0.3f);
            const cv::Point2f down(side * std::cos(a + 0.6f), std::sin(a + 0.6f) + 0.2f);
            const cv::Point2f hip = body + out * 12.0f;
            const cv::Point2f knee = hip + up * 36.0f;
            const cv::Point2f foot = knee + down * 44.0f;
            cv::polylines(canvas, std::vector<cv::Point>{hip, knee, foot}, false, legColour, 3, cv::LINE_AA);
        }
    }
    paintShape(canvas, ellipseMask(size, body, {16, 14}),
               {.colour = rgb(88, 62, 40), .gloss = 0.5f, .shininess = 40.0f});
    cv::Mat spots = blankMask(size);
    const cv::Point abdomen = body + cv::Point2f(0, 40);
    for (const cv::Point spot :
         {cv::Point(0, -14), cv::Point(0, -2), cv::Point(0, 10), cv::Point(-10, -2), cv::Point(10, -2)})
        cv::circle(spots, abdomen + spot, 3, 255, cv::FILLED, cv::LINE_AA);
    // The spots enter as a tint, so the abdomen's shading and highlight run over them and they do
    // not look pasted on.
    paintShape(canvas, ellipseMask(size, abdomen, {25, 32}),
               {.colour = rgb(105, 70, 40),
                .tint = rgb(245, 235, 200),
                .tintAmount = softAmount(spots, 1, 1.0),
                .texture = fractalNoise(size, rng, 5, 2),
                .grain = 0.25f,
                .gloss = 0.6f,
                .shininess = 40.0f});

    return canvas;
}

}  // namespace

std::vector<NamedImage> renderSampleImages() {
    // Each scene draws from its own seed, so that changing one leaves the
    // others as they were.
    struct Scene {
        const char* name;
        std::uint64_t seed;
        cv::Mat (*render)(cv::RNG&);
        // The sigma of the final blur, in pixels; grain is the standard deviation of the noise, in
        // levels.
        double blur;
        double grain;
    };
    const Scene scenes[] = {
        {"fruit.jpg", 0x46525554, renderFruit, 0.7, 2.5},   {"cln1.bmp", 0x434c4e31, renderCells, 1.1, 4.0},
        {"lena.jpg", 0x4c454e41, renderPortrait, 0.8, 2.5}, {"liska.jpg", 0x4c49534b, renderFox, 0.8, 3.0},
        {"ptak.jpg", 0x5054414b, renderBird, 0.7, 2.5},     {"spider.jpg", 0x53504944, renderSpider, 0.5, 2.0},
    };
    std::vector<NamedImage> images;
    for (const Scene& scene : scenes) {
        cv::RNG rng(scene.seed);
        cv::Mat image = scene.render(rng);
        // finish goes on with the scene's generator, so the grain too depends on how many numbers
        // the scene has drawn.
        finish(image, rng, scene.blur, scene.grain);
        images.emplace_back(scene.name, std::move(image));
    }
    return images;
}

}  // namespace wb
