#pragma once

#include "phonetics/articulatory_target.h"

#include <map>
#include <string>
#include <string_view>

namespace velodrae::phonetics {

// Voice type name -> consonant symbol -> the slots that voice sets differently, read once from
// consonantTargets.generated.json.
using ConsonantOverrideTable =
    std::map<std::string, std::map<std::string, ArticulatoryTarget, std::less<>>, std::less<>>;

// Built once per process on first use; any thread.
const ConsonantOverrideTable& consonant_override_table();

// The base targets with every slot the voice type's override sets replaced.
ArticulatoryTarget consonant_override(std::string_view symbol, const ArticulatoryTarget& base,
                                      std::string_view voice_type);

} // namespace velodrae::phonetics
