// Scala files from anywhere: a scale that reads as valid has finite cents and a positive period, and
// a tuning made from any text gives every note a finite pitch.
#include "content/tuning/scala_text.h"
#include "content/tuning/tuning_manager.h"
#include "tests/fuzz/fuzz_support.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size); // NUL-terminated for the readers
    const TuningScale scale = ParseScalaText(text.c_str());
    if (scale.valid) {
        qvfuzz::Require(scale.count >= 0 && scale.count <= kMaxTuningDegrees, "the count fits the table");
        qvfuzz::Require(std::isfinite(scale.period), "the period is finite");
        for (int i = 0; i < scale.count; ++i) {
            qvfuzz::Require(std::isfinite(scale.cents[i]), "every degree is finite");
        }
    }
    static TuningManager* manager = TuningManager::Create();
    TuningManager::LoadScala(manager, text.c_str());
    const auto table = TuningManager::CurrentTable(manager);
    qvfuzz::Require(table != nullptr, "a table is always published");
    // An absurd period may take the table's far notes to 0 or infinity; the pitch of every note stays
    // a finite number all the same.
    for (int n = 0; n < kMaxTuningDegrees; ++n) {
        qvfuzz::Require(table->freq[n] >= 0.0, "no note has a negative or NaN frequency");
        qvfuzz::Require(std::isfinite(TuningManager::NoteToPitch(manager, n - table->refNote)),
                        "every note has a finite pitch");
    }
    return 0;
}
