/*
 * Turns the parameters and programs that a plug-in instance reports into plain listings, and loads
 * a program by name or index. Values pass through the edit controller, which converts normalized
 * 0..1 to plain units and to text, so the listings carry the plug-in's own wording. Loading looks
 * the request up in the same name list, then sets the program-change parameter to the matching
 * normalized position.
 */
#include "tools/qvhost/listings.h"

#include "framework/vst3/utf16.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qvhost {

namespace {

// Stepped parameters with at most this many values list them all.
constexpr int kMaxListedValues = 24;

std::string TextAt(Vst3Instance& plugin, v3_param_id id, double normalized) {
    v3_str_128 text{};
    // A refused value yields an empty string, so a listing goes on without that text instead of
    // failing.
    if (plugin.controller->get_parameter_string_for_value(plugin.controller.Get(), id, normalized, text) !=
        V3_OK) {
        return {};
    }
    return qvf::vst3::Utf16ToUtf8(text, 128);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::optional<ParamRecord> ProgramParam(Vst3Instance& plugin) {
    for (const ParamRecord& p : plugin.Params()) {
        if (p.flags & V3_PARAM_PROGRAM_CHANGE) {
            return p;
        }
    }
    return std::nullopt;
}

} // namespace

void PlainRange(Vst3Instance& plugin, v3_param_id id, double& min, double& max) {
    auto& c = plugin.controller;
    min = c->normalised_parameter_to_plain(c.Get(), id, 0.0);
    max = c->normalised_parameter_to_plain(c.Get(), id, 1.0);
}

std::vector<ParamListing> ListParams(Vst3Instance& plugin) {
    std::vector<ParamListing> out;
    auto& c = plugin.controller;
    for (const ParamRecord& p : plugin.Params()) {
        if (p.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_PROGRAM_CHANGE)) {
            continue;
        }
        ParamListing l;
        l.title = p.title;
        PlainRange(plugin, p.id, l.min, l.max);
        l.defaultPlain = c->normalised_parameter_to_plain(c.Get(), p.id, p.defaultNormalized);
        l.defaultText = TextAt(plugin, p.id, p.defaultNormalized);
        l.units = p.units;
        // A step count of n means n + 1 values, so the strict comparison admits at most 24 labels.
        // Step i sits at i / stepCount: with 4 steps, i = 1 is 0.25. A count of 0 would make that
        // division 0 / 0.
        if (p.stepCount > 0 && p.stepCount < kMaxListedValues) {
            for (int i = 0; i <= p.stepCount; ++i) {
                l.valueLabels.push_back(TextAt(plugin, p.id, double(i) / p.stepCount));
            }
        }
        out.push_back(l);
    }
    return out;
}

std::vector<std::string> ListPrograms(Vst3Instance& plugin) {
    std::vector<std::string> names;
    auto units =
        qvf::vst3::ComPtr<v3_unit_information>::Query(plugin.controller.Get(), v3_unit_information_iid);
    // Unit information is an optional interface, so lacking it means no programs, not an error.
    if (!units || units->get_program_list_count(units.Get()) < 1) {
        return names;
    }
    v3_program_list_info list{};
    if (units->get_program_list_info(units.Get(), 0, &list) != V3_OK) {
        return names;
    }
    for (std::int32_t i = 0; i < list.programCount; ++i) {
        // A name is added whatever the call returns, which keeps vector positions equal to program
        // indices.
        v3_str_128 name{};
        units->get_program_name(units.Get(), list.id, i, name);
        names.push_back(qvf::vst3::Utf16ToUtf8(name, 128));
    }
    return names;
}

bool LoadProgram(Vst3Module& module, Vst3Instance& plugin, const std::string& nameOrIndex, JobError& error) {
    const std::vector<std::string> names = ListPrograms(plugin);
    const auto program = ProgramParam(plugin);
    if (names.empty() || !program) {
        error.Usage("the plug-in has no presets");
        return false;
    }
    int index = -1;
    // The exact pass covers the whole list before case is ignored, so "Pad" finds "Pad" even
    // behind an earlier "PAD". Among equal names the first wins.
    for (int pass = 0; pass < 2 && index < 0; ++pass) {
        for (std::size_t i = 0; i < names.size() && index < 0; ++i) {
            if (pass == 0 ? names[i] == nameOrIndex : Lower(names[i]) == Lower(nameOrIndex)) {
                index = int(i);
            }
        }
    }
    char* end = nullptr;
    const long number = std::strtol(nameOrIndex.c_str(), &end, 10);
    // A name beats a number: a preset titled "7" is found above, and only unmatched text that
    // parses completely counts as an index.
    if (index < 0 && !nameOrIndex.empty() && *end == '\0') {
        if (number < 0 || number >= long(names.size())) {
            error.Usage("--preset " + nameOrIndex + ": the presets are numbered 0.." +
                        std::to_string(names.size() - 1));
            return false;
        }
        index = int(number);
    }
    if (index < 0) {
        error.Usage("--preset: no preset named \"" + nameOrIndex + "\" (qvhost presets BUNDLE lists them)");
        return false;
    }
    // Programs spread evenly over 0..1: index 2 of 5 gives 0.5. A single program would divide by
    // zero, hence 0.
    const double normalized = names.size() > 1 ? double(index) / double(names.size() - 1) : 0.0;
    if (const v3_result r = plugin.SetParamNormalized(program->id, normalized); r != V3_OK) {
        error.message =
            "the plug-in could not load the preset \"" + names[std::size_t(index)] + "\": " + ResultText(r);
        return false;
    }
    module.Host().RunTimers();
    return true;
}

} // namespace qvhost
