#pragma once

#include <span>
#include <string>
#include <vector>

#include "airway/network.h"

namespace velodrae {

// A tube whose section pressures the creature voice accumulates for telemetry.
struct ProbeTube {
    std::string name;
    TubeRef tube;
};

struct SourceActivity {
    std::string name;
    double value = 0.0;
};

// An animal voice model: an airway network with its sound sources. Built off the audio thread by its
// catalogue entry's build function; Update (once per control step) and Process (once per sample at the
// model rate) run on the rendering thread and allocate nothing.
class Creature {
public:
    virtual ~Creature() = default;

    virtual const Network* network() const = 0;
    virtual Network* network_mut() = 0;
    virtual const std::vector<ProbeTube>& ProbeTubes() const = 0;

    // values: smoothed parameters in the catalogue's order (the full list); level: the creature voice's
    // level, 0 upward; dt: the control period in seconds.
    virtual void Update(std::span<const double> values, double level, double dt) = 0;
    virtual double Process() = 0;
    virtual double OutputScale() const = 0;
    // Clears `out` and appends named activity levels of the sources.
    virtual void SourceActivityLevels(std::vector<SourceActivity>& out) const = 0;
    // The target of a gesture's trigger settings; no model has triggers.
    virtual void Trigger(int /*index*/, double /*value*/) {}
};

// Sets the target area and target end area of every section of `tube` to max(w[i], 0) (NaN stays NaN);
// the network ramps toward them after the next Network::BeginRamp.
void set_tube_targets(Network& network, const TubeRef& tube, std::span<const double> w);

} // namespace velodrae
