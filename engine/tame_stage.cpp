#include "engine/tame_stage.h"

void TameStage::Prepare(double sampleRate) { sampleRate_ = sampleRate; }

void TameStage::Process(float*, float*, int) {}
