#include "creatures/creature.h"

#include "lib/voice_math.h"

namespace velodrae {

void set_tube_targets(Network& network, const TubeRef& tube, std::span<const double> w) {
    for (int i = 0; i < tube.section_count; ++i) {
        // MaxOf(NaN, 0) is NaN: a NaN target passes through, as the models expect.
        const double area = MaxOf(w[std::size_t(i)], 0.0);
        network.SetTargetArea(tube.first_section + i, area);
        network.SetTargetEndArea(tube.first_section + i, area);
    }
}

} // namespace velodrae
