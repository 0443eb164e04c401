#pragma once

#include "tools/qvhost/render_job.h"
#include "tools/qvhost/vst3_instance.h"

#include <string>
#include <vector>

namespace qvhost {

// One host-visible parameter as a user reads it: plain range, default, unit and, for stepped
// parameters of few steps, the text of every value.
struct ParamListing {
    std::string title;
    double min = 0.0;
    double max = 1.0;
    double defaultPlain = 0.0;
    std::string defaultText;
    std::string units;
    std::vector<std::string> valueLabels;
};

std::vector<ParamListing> ListParams(Vst3Instance& plugin);
// The names of the plug-in's program list, in order; empty when it has none.
std::vector<std::string> ListPrograms(Vst3Instance& plugin);
// The plain value range of a parameter.
void PlainRange(Vst3Instance& plugin, v3_param_id id, double& min, double& max);

// Loads program NAME (exact, else ignoring case) or INDEX through the program parameter, as a host
// does, then lets the host's run loop deliver what the plug-in deferred. False with a message.
bool LoadProgram(Vst3Module& module, Vst3Instance& plugin, const std::string& nameOrIndex, JobError& error);

} // namespace qvhost
