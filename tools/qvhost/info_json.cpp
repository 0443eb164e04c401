/*
 * Turns a plug-in bundle into JSON text in two forms. InfoJson is the detailed one: it loads the
 * module, copies its factory and class records, and also creates an instance of each audio class
 * to read its buses and parameters. ModuleInfoJson needs the module's records alone and creates no
 * instances. Both return false when the bundle doesn't load, and they assign the output string
 * only as their last step, so a failed call leaves the caller's text as it was.
 */
#include "tools/qvhost/info_json.h"

#include "tools/qvhost/vst3_instance.h"
#include "tools/qvhost/vst3_module.h"

#include <nlohmann/json.hpp>

namespace qvhost {

namespace {

// Tests each table entry against the mask, so the names come out in table order, whatever the
// mask. V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST gives ["canAutomate", "isList"]. A bit without an
// entry adds no name, but still shows in the raw "flags" number that InfoJson writes beside the
// names.
nlohmann::json FlagNames(std::int32_t flags) {
    static const std::pair<std::int32_t, const char*> kNames[] = {
        {V3_PARAM_CAN_AUTOMATE, "canAutomate"}, {V3_PARAM_READ_ONLY, "readOnly"},
        {V3_PARAM_WRAP_AROUND, "wrapAround"},   {V3_PARAM_IS_LIST, "isList"},
        {V3_PARAM_IS_HIDDEN, "isHidden"},       {V3_PARAM_PROGRAM_CHANGE, "isProgramChange"},
        {V3_PARAM_IS_BYPASS, "isBypass"}};
    // Made an array explicitly, because a default json value is null and a parameter without flags
    // would then print null instead of [].
    nlohmann::json names = nlohmann::json::array();
    for (const auto& [bit, name] : kNames) {
        if (flags & bit) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace

// One audio class that can't be created fails the whole call, even if earlier classes were already
// described.
bool InfoJson(const std::string& bundle, std::string& json, std::string& error) {
    auto module = Vst3Module::Load(bundle, error);
    if (!module) {
        return false;
    }
    const FactoryRecord& f = module->Info();
    nlohmann::json doc;
    doc["bundle"] = bundle;
    doc["factory"] = {{"vendor", f.vendor}, {"url", f.url}, {"email", f.email}, {"flags", f.flags}};
    doc["classes"] = nlohmann::json::array();
    // Counted by index, because Create takes the class's position in Classes().
    for (std::size_t i = 0; i < module->Classes().size(); ++i) {
        const ClassRecord& c = module->Classes()[i];
        nlohmann::json cls = {{"name", c.name},
                              {"vendor", c.vendor},
                              {"version", c.version},
                              {"sdkVersion", c.sdkVersion},
                              {"category", c.category},
                              {"subCategories", c.subCategories},
                              {"classId", c.classId},
                              {"cardinality", c.cardinality},
                              {"classFlags", c.classFlags}};
        // Classes of other categories are listed without the "buses" and "parameters" keys, so a
        // reader must not expect them on every entry.
        if (c.category == "Audio Module Class") {
            auto plugin = Vst3Instance::Create(*module, int(i), error);
            if (!plugin) {
                return false;
            }
            nlohmann::json buses = nlohmann::json::array();
            for (const BusRecord& b : plugin->Buses()) {
                // Each of these choices has two outcomes: any media type other than V3_AUDIO is
                // written as "event", and likewise for "output" and "aux".
                buses.push_back({{"media", b.mediaType == V3_AUDIO ? "audio" : "event"},
                                 {"direction", b.direction == V3_INPUT ? "input" : "output"},
                                 {"index", b.index},
                                 {"name", b.name},
                                 {"channels", b.channels},
                                 {"type", b.busType == V3_MAIN ? "main" : "aux"},
                                 {"defaultActive", (b.flags & V3_DEFAULT_ACTIVE) != 0}});
            }
            nlohmann::json params = nlohmann::json::array();
            for (const ParamRecord& p : plugin->Params()) {
                params.push_back({{"id", p.id},
                                  {"title", p.title},
                                  {"shortTitle", p.shortTitle},
                                  {"units", p.units},
                                  {"stepCount", p.stepCount},
                                  {"defaultNormalized", p.defaultNormalized},
                                  {"unitId", p.unitId},
                                  {"flags", p.flags},
                                  {"flagNames", FlagNames(p.flags)}});
            }
            cls["buses"] = buses;
            cls["parameters"] = params;
        }
        doc["classes"].push_back(cls);
    }
    // The replace handler puts U+FFFD in place of invalid UTF-8 in the plug-in's strings; the
    // default handler would throw from dump.
    json = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return true;
}

bool ModuleInfoJson(const std::string& bundle, std::string& json, std::string& error) {
    auto module = Vst3Module::Load(bundle, error);
    if (!module) {
        return false;
    }
    const FactoryRecord& f = module->Info();
    // ordered_json keeps keys in the order they are inserted, where plain json sorts them, so the
    // order of the statements below is the order in the output.
    nlohmann::ordered_json doc;
    // The first class stands for the whole module; without classes, name and version are empty
    // strings.
    doc["Name"] = module->Classes().empty() ? std::string() : module->Classes()[0].name;
    doc["Version"] = module->Classes().empty() ? std::string() : module->Classes()[0].version;
    // The flags are split into booleans: a value of 17 (16 + 1) gives Unicode and Classes
    // Discardable true, Component Non Discardable false.
    doc["Factory Info"] = {{"Vendor", f.vendor},
                           {"URL", f.url},
                           {"E-Mail", f.email},
                           {"Flags",
                            {{"Unicode", (f.flags & 16) != 0},
                             {"Classes Discardable", (f.flags & 1) != 0},
                             {"Component Non Discardable", (f.flags & 8) != 0}}}};
    doc["Compatibility"] = nlohmann::ordered_json::array();
    doc["Classes"] = nlohmann::ordered_json::array();
    for (const ClassRecord& c : module->Classes()) {
        nlohmann::ordered_json sub = nlohmann::ordered_json::array();
        std::size_t start = 0;
        // Splits at each '|': "Fx|Delay" yields "Fx" with start moving to 3, then "Delay", where
        // no bar is left and the loop ends. The empty check keeps an empty string from adding one
        // blank entry. Because start may equal the size, a trailing bar does add a blank one.
        while (start <= c.subCategories.size() && !c.subCategories.empty()) {
            const std::size_t bar = c.subCategories.find('|', start);
            sub.push_back(
                c.subCategories.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
        // A class without its own vendor takes the factory's here, whereas InfoJson reports the
        // empty string unchanged.
        doc["Classes"].push_back({{"CID", c.classId},
                                  {"Category", c.category},
                                  {"Name", c.name},
                                  {"Vendor", c.vendor.empty() ? f.vendor : c.vendor},
                                  {"Version", c.version},
                                  {"SDKVersion", c.sdkVersion},
                                  {"Sub Categories", sub},
                                  {"Class Flags", c.classFlags},
                                  {"Cardinality", c.cardinality},
                                  {"Snapshots", nlohmann::ordered_json::array()}});
    }
    json = doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return true;
}

} // namespace qvhost
