#pragma once

#include "sources/syrinx_table.h"

namespace velodrae {

// A self-oscillating labial pair of the bird syrinx: a two-variable normal-form oscillator placed in
// its (alpha, beta) plane by drive and tension and advanced so that it runs `pitch` cycles a second
// at any rate. Step returns the labial opening, 0 upward (o^2 times the smoothed gain).
//
// The songbird writes the controls once per control step and steps each source once per sample, on the
// thread that renders; nothing here allocates.
class SyrinxSource {
public:
    SyrinxSource(const SyrinxTable& table, double rate, double x0, double y0);

    // Audio thread. One sample; the result is also kept as Output().
    double Step();

    double Output() const { return output_; }
    double SmoothedGain() const { return smoothed_gain_; }
    double X() const { return x_; }
    double Y() const { return y_; }
    void SetState(double x, double y) {
        x_ = x;
        y_ = y;
    }

    // Controls: drive and tension are used clamped to 0..1; pitch in Hz; gain is the target level.
    double drive = 0.5;
    double tension = 0.4;
    double pitch = 3000.0;
    double gain = 1.0;

    // The oscillator's place in its plane for the given controls.
    static double Alpha(double drive);
    static double Beta(double tension);

    static constexpr double kMaxSubStep = 0.06; // oscillator time per Runge-Kutta step
    static constexpr double kRestartLimit = 10.0;
    static constexpr double kRestartX = 0.2;
    static constexpr double kGainSmoothing = 0.002;
    static constexpr double kMinRange = 0.001;

private:
    void UpdatePlane();

    const SyrinxTable* table_;
    double rate_;
    double x_;
    double y_;
    double output_ = 0.0;
    double smoothed_gain_ = 0.0;
    // Table values for the last drive and tension, looked up again only when those change.
    double cached_drive_ = -1.0;
    double cached_tension_ = -1.0;
    double alpha_ = 0.0;
    double beta_ = 0.0;
    double cycle_length_ = 0.0;
    double low_ = 0.0;
    double inv_range_ = 1.0;
};

} // namespace velodrae
