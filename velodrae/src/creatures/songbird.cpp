/*
 * Models a voice with two sound sources feeding one tract. A fixed-pressure air sac feeds two
 * bronchi, each ending in a valve link into the common trachea, which leads through the OEC cavity
 * to the radiating beak. Update sets pressure, source controls and target areas; Process then
 * turns each source's output into a valve area before it steps the network.
 */
#include "creatures/songbird.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr double kElementArea = 100.0;
constexpr double kRestingOecVolume = 0.4;         // cm3
constexpr double kPascalsPerKilopascal = 10000.0; // dyn/cm2 per kPa
// The OEC as a Helmholtz resonator tuned to the note: V = 0.03 / (0.35 (f / 5570)^2) cm3.
constexpr double kOecTuningVolume = 0.03;
constexpr double kOecTuningFactor = 0.35;
constexpr double kOecTuningHz = 5570.0;
constexpr double kOecMinVolume = 0.04;
constexpr double kOecMaxVolume = 2.5;

} // namespace

Songbird::Songbird(double rate)
    : network_(rate), left_(shared_syrinx_table(), rate, 0.2, 0.0),
      right_(shared_syrinx_table(), rate, 0.25, 0.0), oec_edge_(std::cbrt(kRestingOecVolume)) {
    const TubeRef bronchusL = network_.AddTube("bronchusL", 0.8, 0.02);
    const TubeRef bronchusR = network_.AddTube("bronchusR", 0.8, 0.02);
    TubeOptions tracheaOptions;
    tracheaOptions.wall = kTracheaWall;
    const TubeRef trachea = network_.AddTube("trachea", 3.6, 0.045, tracheaOptions);

    TubeDesc airSac;
    airSac.name = "air sac";
    airSac.areas = {kElementArea};
    air_sac_ = network_.PushTube(airSac).first_section;
    network_.FixPressure(air_sac_);
    const LinkParams bronchial{0.05, 0.4, 0.4, 1.0, 0.0, 0.0, true};
    network_.AddLink(air_sac_, bronchusL.first_section, 1, bronchial);
    network_.AddLink(air_sac_, bronchusR.first_section, 1, bronchial);
    // Both valves start at zero area and stay so until Process first sets them.
    const LinkParams labial{0.0, 0.08, 0.5, 1.0, 0.0, 0.0, true};
    left_link_ = network_.AddLink(bronchusL.LastSection(), trachea.first_section, 1, labial);
    right_link_ = network_.AddLink(bronchusR.LastSection(), trachea.first_section, 1, labial);

    TubeDesc oec;
    oec.name = "oec";
    // The length stays fixed at the cube root of the resting volume, about 0.737 cm, so later
    // volume changes are made through the area alone.
    oec.length = oec_edge_;
    oec.areas = {kRestingOecVolume / oec_edge_};
    oec.perimeter_factor = 1.2;
    oec_ = network_.PushTube(oec).first_section;
    network_.AddLink(trachea.LastSection(), oec_, 1, LinkParams{0.03, 0.25, 0.3, 0.8, 0.0, 0.0, true});
    beak_ = network_.AddTube("beak", 1.3, 0.08);
    network_.AddLink(oec_, beak_.first_section, 0);
    network_.AddRadiator(beak_.LastSection());
    network_.Finalize();

    probes_ = {{"trachea", trachea}, {"beak", beak_}, {"bronchusL", bronchusL}, {"bronchusR", bronchusR}};
    beak_targets_.assign(std::size_t(beak_.section_count), 0.0);
}

std::unique_ptr<Creature> Songbird::New(double rate) {
    return std::make_unique<Songbird>(rate);
}

void Songbird::Update(std::span<const double> values, double level, double /*dt*/) {
    assert(values.size() >= kParamCount);
    const double pitch = values[0], interval = values[1], voices = values[2], drive = values[3];
    const double tension = values[4], pressure = values[5], purity = values[6], oecVolume = values[7];
    const double gape = values[8];

    network_.SetPressure(air_sac_, level * pressure * kPascalsPerKilopascal);
    left_.pitch = pitch;
    // The interval is in semitones: 12 doubles the pitch, and a negative value puts the right side
    // below the left.
    right_.pitch = pitch * std::exp2(interval / 12.0);
    left_.drive = right_.drive = drive;
    left_.tension = right_.tension = tension;
    // Crossfade with both sides at full gain in the middle: voices 0 gives left 1 and right 0, 0.5
    // gives 1 and 1, 0.75 gives 0.5 and 1.
    left_.gain = voices <= 0.5 ? 1.0 : 2.0 - 2.0 * voices;
    right_.gain = voices >= 0.5 ? 1.0 : 2.0 * voices;

    const double f = MinOf(left_.pitch, right_.pitch);
    const double ratio = f / kOecTuningHz;
    // The cavity follows the lower of the two pitches, and its volume falls with the square of the
    // frequency: 5570 Hz gives about 0.086 cm3, half that pitch four times as much.
    const double tuned = kOecTuningVolume / (kOecTuningFactor * ratio * ratio);
    // Purity blends from the volume set by hand to the tuned one. At purity 1 the limits stop the
    // tracking below about 1030 Hz and above about 8150 Hz.
    const double volume =
        std::clamp((1.0 - purity) * oecVolume + purity * tuned, kOecMinVolume, kOecMaxVolume);
    // Start and end get the same area, which keeps the section uniform so that area times edge
    // equals the wanted volume.
    network_.SetTargetArea(oec_, volume / oec_edge_);
    network_.SetTargetEndArea(oec_, volume / oec_edge_);

    const int n = beak_.section_count;
    for (int i = 0; i < n; ++i) {
        // The beak widens toward its tip as the gape grows. With gape 1 and four sections the
        // areas run from 0.0895 to 0.2545; with gape 0 all stay at 0.012.
        beak_targets_[std::size_t(i)] = 0.012 + gape * (0.05 + 0.22 * (i + 0.5) / n);
    }
    set_tube_targets(network_, beak_, beak_targets_);
}

double Songbird::Process() {
    // A negative source value means a closed valve, as an area cannot go below zero. Step takes no
    // pressure, unlike the mammals' glottis. Both links must be set before the network runs, or it
    // would use the previous sample's areas.
    const double left = MaxOf(kLabialAreaPerOpening * left_.Step(), 0.0);
    network_.SetLinkArea(left_link_, left, left, 0.0);
    const double right = MaxOf(kLabialAreaPerOpening * right_.Step(), 0.0);
    network_.SetLinkArea(right_link_, right, right, 0.0);
    return network_.Process();
}

void Songbird::SourceActivityLevels(std::vector<SourceActivity>& out) const {
    out.clear();
    out.push_back({"left", left_.Output()});
    out.push_back({"right", right_.Output()});
}

} // namespace velodrae
