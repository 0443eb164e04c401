#include "content/tuning/mts_esp_client.h"
#include "content/tuning/tuning_manager.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Resets the path on scope exit. Declared first in each test, it is destroyed last, after the
// clients are gone.
struct MtsLibraryPath {
    explicit MtsLibraryPath(const char* path) { SetMtsEspLibraryPath(path); }
    ~MtsLibraryPath() { SetMtsEspLibraryPath(nullptr); }
};

} // namespace

TEST(MtsEspClient, MasterLibraryRetunesNotes) {
    const MtsLibraryPath path(QV_FAKE_MTS_MASTER);
    MTSClient* client = MTS_RegisterClient();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(MTS_HasMaster(client));
    // The master raises notes by half a semitone, hence the 0.5 / 12 octave here and pitch 69.5
    // below for note 0.
    EXPECT_NEAR(MTS_NoteToFrequency(client, 69, -1), 440.0 * std::exp2(0.5 / 12.0), 1e-9);

    TuningManager* manager = TuningManager::Create();
    ASSERT_TRUE(TuningManager::AttachMtsEspClient(manager));
    EXPECT_NEAR(TuningManager::NoteToPitch(manager, 0), 69.5f, 1e-4);
    TuningManager::Destroy(manager);
    MTS_DeregisterClient(client);
}

TEST(MtsEspClient, WithoutTheLibraryTheOwnTuningHolds) {
    const MtsLibraryPath path("/nonexistent/libMTS.so");
    MTSClient* client = MTS_RegisterClient();
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(MTS_HasMaster(client));
    EXPECT_NEAR(MTS_NoteToFrequency(client, 57, -1), 220.0, 1e-9);
    MTS_DeregisterClient(client);

    TuningManager* manager = TuningManager::Create();
    TuningManager::AttachMtsEspClient(manager);
    TuningManager::SetEqualDivision(manager, 24);
    // With 24 divisions one step is 12 / 24 = 0.5 semitone above 69.
    EXPECT_NEAR(TuningManager::NoteToPitch(manager, 1), 69.5f, 1e-4);
    TuningManager::Destroy(manager);
    EXPECT_FALSE(MTS_HasMaster(nullptr));
    MTS_DeregisterClient(nullptr);
}
