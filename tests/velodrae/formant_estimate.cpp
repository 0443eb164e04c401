/*
 * Estimates formant frequencies by linear prediction. The signal is decimated to roughly 12 kHz,
 * pre-emphasised and windowed; its autocorrelation then yields an all-pole filter whose envelope
 * is searched for peaks. The peaks come back in rising order, and the list is empty when the input
 * is too short or silent.
 */
#include "tests/velodrae/formant_estimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qvtest {
namespace {

constexpr double kAnalysisRate = 12000.0;
constexpr double kPreEmphasis = 0.97;

// Two cascaded moving averages of `factor` samples, then every factor-th sample.
std::vector<double> Decimate(const float* x, std::size_t count, int factor) {
    std::vector<double> a(count, 0.0);
    std::vector<double> b(count, 0.0);
    for (int pass = 0; pass < 2; ++pass) {
        const auto in = [&](std::size_t i) { return pass == 0 ? double(x[i]) : a[i]; };
        std::vector<double>& out = pass == 0 ? a : b;
        double sum = 0.0;
        std::vector<double> result(count, 0.0);
        for (std::size_t i = 0; i < count; ++i) {
            sum += in(i);
            // A running sum: the sample that leaves the window is taken off. Before the window is
            // full the sum is still divided by the whole factor, so the output ramps up at the
            // start.
            if (i >= std::size_t(factor)) {
                sum -= in(i - std::size_t(factor));
            }
            result[i] = sum / factor;
        }
        out = result;
    }
    std::vector<double> y;
    // Skips the ramps of both passes. With factor 4 the kept samples are 8, 12, 16 and so on.
    for (std::size_t i = std::size_t(2 * factor); i < count; i += std::size_t(factor)) {
        y.push_back(b[i]);
    }
    return y;
}

} // namespace

std::vector<double> EstimateFormants(const float* samples, std::size_t count, double sampleRate, int order,
                                     double maxHz) {
    // 48000 gives 4; 44100 gives 3.675, rounded to 4, so the working rate becomes 11025. The lower
    // bound keeps very low rates undecimated.
    const int factor = std::max(1, int(std::lround(sampleRate / kAnalysisRate)));
    const double rate = sampleRate / factor;
    std::vector<double> y = Decimate(samples, count, factor);
    const std::size_t n = y.size();
    if (n <= std::size_t(order) + 1) {
        return {};
    }
    // Runs backwards so that y[i - 1] is still the unfiltered sample when it is subtracted.
    for (std::size_t i = n - 1; i > 0; --i) {
        y[i] -= kPreEmphasis * y[i - 1];
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Hamming window, 0.08 at the ends and 1 in the middle, which softens the cut edges.
        y[i] *= 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * double(i) / double(n - 1));
    }
    std::vector<double> r(std::size_t(order) + 1, 0.0);
    for (int k = 0; k <= order; ++k) {
        for (std::size_t i = std::size_t(k); i < n; ++i) {
            r[std::size_t(k)] += y[i] * y[i - std::size_t(k)];
        }
    }
    // Silence has no energy, and the recursion would divide by it.
    if (r[0] <= 0.0) {
        return {};
    }
    // Levinson-Durbin recursion.
    std::vector<double> a(std::size_t(order) + 1, 0.0);
    a[0] = 1.0;
    double error = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[std::size_t(i)];
        for (int j = 1; j < i; ++j) {
            acc += a[std::size_t(j)] * r[std::size_t(i - j)];
        }
        const double k = -acc / error;
        // Works on a copy because each update needs the old values at both j and i - j.
        std::vector<double> next = a;
        for (int j = 1; j < i; ++j) {
            next[std::size_t(j)] = a[std::size_t(j)] + k * a[std::size_t(i - j)];
        }
        next[std::size_t(i)] = k;
        a = next;
        error *= 1.0 - k * k;
    }
    // Envelope on a 2 Hz grid, local maxima refined by a parabola.
    const double step = 2.0;
    std::vector<double> envelope;
    // Goes 100 Hz past maxHz so that a peak near the limit still has a right-hand neighbour.
    for (double f = 0.0; f <= std::min(maxHz + 100.0, rate / 2.0); f += step) {
        const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * f / rate);
        std::complex<double> sum = 0.0;
        std::complex<double> zk = 1.0;
        for (int k = 0; k <= order; ++k) {
            sum += a[std::size_t(k)] * zk;
            zk *= z;
        }
        // The envelope is one over the filter's magnitude, hence the minus sign on the log; the
        // small constant avoids log of 0.
        envelope.push_back(-std::log(std::abs(sum) + 1e-30));
    }
    std::vector<double> peaks;
    for (std::size_t i = 1; i + 1 < envelope.size(); ++i) {
        // Strict on the left only, so a flat top of two points counts once.
        if (envelope[i] > envelope[i - 1] && envelope[i] >= envelope[i + 1]) {
            const double d = envelope[i - 1] - 2.0 * envelope[i] + envelope[i + 1];
            // For heights 1, 3, 2 the offset is 0.5 * (1 - 2) / -3, about 0.17 of a step towards
            // the higher neighbour.
            const double offset = d != 0.0 ? 0.5 * (envelope[i - 1] - envelope[i + 1]) / d : 0.0;
            const double f = (double(i) + offset) * step;
            if (f >= 90.0 && f <= maxHz) {
                peaks.push_back(f);
            }
        }
    }
    return peaks;
}

} // namespace qvtest
