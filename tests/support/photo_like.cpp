#include "tests/support/photo_like.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace wb::test {

namespace {

// Random values on a coarse grid, stretched smoothly over the whole image.
cv::Mat smoothField(cv::Size size, int cell, double spread, cv::RNG& rng) {
    const cv::Size grid(std::max(2, size.width / cell + 2), std::max(2, size.height / cell + 2));
    cv::Mat coarse(grid, CV_32FC3);
    rng.fill(coarse, cv::RNG::NORMAL, cv::Scalar::all(0.0), cv::Scalar::all(spread));
    cv::Mat field;
    cv::resize(coarse, field, size, 0.0, 0.0, cv::INTER_CUBIC);
    return field;
}

}  // namespace

cv::Mat photoLikeImage(cv::Size size, std::uint64_t seed) {
    cv::RNG rng(seed);
    // Light falling across the scene, and the colour of its large areas.
    cv::Mat scene = smoothField(size, 160, 10.0, rng) + cv::Scalar(110.0, 120.0, 130.0);
    cv::Mat light;
    cv::cvtColor(smoothField(size, 90, 30.0, rng), light, cv::COLOR_BGR2GRAY);
    cv::cvtColor(light, light, cv::COLOR_GRAY2BGR);
    scene += light;

    // Overlapping leaves and pebbles of every size, edges softened as a lens does.
    cv::Mat shapes(size, CV_8UC3, cv::Scalar::all(0));
    cv::Mat cover(size, CV_8UC1, cv::Scalar(0));
    const double scale = std::max(1.0, size.width / 640.0);
    const int count = static_cast<int>(1200 * std::min(4.0, scale));
    for (int i = 0; i < count; ++i) {
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const cv::Size axes(static_cast<int>(rng.uniform(3, 45) * scale), static_cast<int>(rng.uniform(3, 45) * scale));
        const cv::Scalar colour(rng.uniform(20, 236), rng.uniform(20, 236), rng.uniform(20, 236));
        const double angle = rng.uniform(0.0, 180.0);
        cv::ellipse(shapes, centre, axes, angle, 0.0, 360.0, colour, cv::FILLED, cv::LINE_AA);
        cv::ellipse(cover, centre, axes, angle, 0.0, 360.0, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    }
    cv::GaussianBlur(shapes, shapes, cv::Size(0, 0), 0.8 * scale);
    cv::GaussianBlur(cover, cover, cv::Size(0, 0), 0.8 * scale);
    cv::Mat shapesFloat;
    shapes.convertTo(shapesFloat, CV_32FC3);
    cv::Mat weight;
    cv::cvtColor(cover, weight, cv::COLOR_GRAY2BGR);
    weight.convertTo(weight, CV_32FC3, 0.7 / 255.0);
    scene = scene.mul(cv::Scalar::all(1.0) - weight) + shapesFloat.mul(weight);

    // Texture of a few pixels, mostly in brightness, then the noise of the
    // sensor, both as fine as the optics of a camera of that size leave them.
    const int grain = static_cast<int>(std::lround(std::sqrt(scale)));
    cv::Mat texture;
    cv::cvtColor(smoothField(size, 4 * grain, 6.0, rng), texture, cv::COLOR_BGR2GRAY);
    cv::cvtColor(texture, texture, cv::COLOR_GRAY2BGR);
    scene += texture + smoothField(size, grain, 0.6, rng);

    cv::Mat image;
    scene.convertTo(image, CV_8UC3);
    return image;
}

}  // namespace wb::test
