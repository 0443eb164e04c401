/*
 * Builds the instrument's signal chain and renders it one sub-block at a time. A host call passes
 * from the C entry point through the controller map to Process, which applies queued editor notes
 * and modulation once and then hands slices to RenderBlock. There an excitation drives the
 * resonators, their mix feeds the cloud, and the blend of both runs through delay, reverb and
 * output stage. Followers, means and "heard" values carry over between sub-blocks, so the order of
 * stages matters. Prepare sizes the buffers and resets that state, so it must precede rendering.
 */
#include "engine/engine.h"

#include "engine/engine_api.h"
#include "engine/output_stage.h"
#include "engine/sub_blocks.h"
#include "platform/mapped_memory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <random>

namespace {

constexpr float kExciterClamp = 0.85f;
constexpr float kBloomMeanClamp = 0.85f;
// The release and glide factors here apply once per sub-block, not per sample or second, so
// shorter sub-blocks make these movements faster in real time.
constexpr float kBloomFollowerRelease = 0.05f;
constexpr float kDampingGlide = 0.12f;
constexpr float kDampingGlideEpsilon = 1e-5f;
constexpr float kLevelFollowerRelease = 0.03f;
constexpr float kSlotLevelFloor = 1e-4f;
constexpr double kDefaultCloudSeconds = 6.0;
constexpr double kDefaultDelayMs = 500.0;

// assign overwrites old contents as well as setting the length, so a second Prepare leaves no
// earlier audio in the buffers.
void Resize(std::vector<float>& buffer, int frames) { buffer.assign(std::size_t(frames), 0.0f); }

// What the cloud reads this block: the stored settings, the active mode record, and the requests the
// setters raised.
CloudControls TakeCloudControls(CloudSettings& s, GranularCloud& cloud) {
    CloudControls c;
    c.size = s.size;
    c.density = s.density;
    c.texture = s.texture;
    c.spread = s.spread;
    c.position = s.position;
    c.positionJitter = s.positionJitter;
    c.deterministic = s.seedDeterministic;
    c.feedback = s.feedback;
    c.freeze = s.freeze;
    c.tone = s.tone;
    c.grainSyncBeats = s.headSyncBeats;
    c.lengthSeconds = s.loopSeconds;
    c.lengthSync = s.syncEnabled;
    c.syncBeats = s.loopBeats;
    c.tempo = s.tempoBpm;
    c.headsLocked = s.stretchHeadsLocked;
    // The acquire load makes the fields written before a release switch of the index visible here.
    // Both modes come from the one record chosen, so they belong together.
    const CloudModeRecord& modes =
        s.modeRecords[std::size_t(s.activeModeRecord.load(std::memory_order_acquire))];
    c.tapeMode = modes.tapeMode;
    c.playbackMode = modes.engineMode;
    c.crossfadeJumps = s.crossfadeJumps;
    c.scale = s.tuningPitches;
    c.scaleCount = s.tuningPitchCount;
    for (std::size_t h = 0; h < c.heads.size(); ++h) {
        const HeadSettings& in = s.heads[h];
        c.heads[h] = {in.enabled, in.speed, in.pitch, in.position, in.pan, in.loopLength, in.sync, in.divBeats};
    }
    // exchange reads and clears the request in one step: a request raised once acts once, and one
    // raised just after this waits for the next sub-block.
    if (s.headsResyncRequest.exchange(false)) {
        cloud.RequestPhaseSync();
    }
    if (s.timeChangeReset.exchange(false)) {
        cloud.StopJumpCrossfades();
    }
    return c;
}

} // namespace

// Sets values that must hold from the first render, then prepares. The pool starts with the single
// note 60, so it is not empty before the editor supplies notes.
Engine::Engine(double rate, int block) : sampleRate(rate), blockSize(block) {
    delay.SetTime(kDefaultDelayMs);
    resonatorDampingForSlots = resonator.damping;
    const float defaultPool[] = {60.0f};
    notePool.Publish(defaultPool, 1);
    // The particle clock's random state is seeded from the system random device.
    std::random_device device;
    // The two draws fill the upper and lower 32 bits of the seed. Taking the upper one in its own
    // statement fixes the order of the calls.
    const std::uint64_t upper = device();
    clock.Seed((upper << 32) | std::uint64_t(device()));
    Prepare(rate, block);
}

Engine::~Engine() { engine_free_voices(this); }

void Engine::Prepare(double rate, int block) {
    // Requests outside 1..4096 are pulled in: 0 becomes 1 and 10000 becomes 4096. The buffers
    // below take this length, and RenderBlock relies on it.
    blockSize = std::clamp(block, 1, kMaxBlockSize);
    sampleRate = rate;

    resA.Prepare(float(rate));
    BuildVoicesForPrepare(*this);
    tame.Prepare(rate);

    resA.SetPitchOffset(0.5f);
    resB.Prepare(float(rate));
    resB.SetPitchOffset(0.5f);
    // RES B gets its excitation from the buffer that RenderBlock fills, so its own exciter stays
    // off.
    resB.SetInternalExciter(false);
    resB.SetStrikeDepth(0.0f);

    motor.Prepare(float(rate));

    modulation.ResetOscillators();
    // Default bases are loaded on the first prepare only; a later change of rate or block size
    // keeps the bases set since.
    if (!prepared) {
        modulation.LoadDefaultBases();
    }

    bloomDetector.Prepare(float(std::max(1.0, rate)));
    bloomDetectorResting = false;
    delay.Prepare(rate);
    reverb.Prepare(rate);
    // With these flags raised, the next sub-block takes both levels as they are instead of ramping
    // from a value heard before the prepare.
    textureMixUnheard = true;
    vocalDirectUnheard = true;

    slotLevels.fill(0.0f);
    rings[history::kOutput].Clear();
    rings[history::kReverbWet].Clear();

    for (auto* buffer : {&mixL, &mixR, &sourceL, &sourceR, &exciterBuffer, &resBIn, &resBOutL, &resBOutR,
                         &preReverbL, &preReverbR, &voiceScratch, &voiceRender, &voiceSum}) {
        Resize(*buffer, blockSize);
    }

    cloud.Prepare(rate, kDefaultCloudSeconds);
    bloomMeanL = bloomMeanR = 0.0f;

    // Level and damping jump to their targets here, so the first sub-block after a prepare starts
    // without a glide.
    drone.levelState = drone.droneLevel;
    drone.dampingState = drone.dampingTarget;
    resB.SetDamping(drone.dampingState);
    ApplyBrightness();
    ApplyPartSettings();

    prepared = true;
}

void Engine::Process(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL,
                     float* outR, int frames) {
    if (frames <= 0) {
        return;
    }
    // Notes and modulation are handled once per call, ahead of the split, so all sub-blocks of the
    // call start from the same updated settings.
    DrainUiNotes();
    StepModulation(*this, frames);
    ForEachSubBlock(frames, blockSize, [&](int offset, int n) {
        // A null input stays null for each slice, since RenderBlock chooses its sources by testing
        // for null.
        RenderBlock(exciterIn ? exciterIn + offset : nullptr, hostInL ? hostInL + offset : nullptr,
                    hostInR ? hostInR + offset : nullptr, outL + offset, outR + offset, n);
    });
}

void Engine::RenderBlock(const float* exciterIn, const float* hostInL, const float* hostInR, float* outL,
                         float* outR, int frames) {
    // Caps the count at the buffer length, because every loop below indexes buffers of blockSize
    // samples.
    const int n = std::min(blockSize, frames);
    const float rate = float(sampleRate > 0.0 ? sampleRate : 48000.0);
    float* excite = exciterBuffer.data();
    float* mixLeft = mixL.data();
    float* mixRight = mixR.data();

    StepParticleClock(n);

    // Bloom send from the previous sub-block's detector means.
    const float bloomSend = (bloomMeanL + bloomMeanR) * 0.5f * bloomAmount;
    // Rises at once and falls by 5% of the gap per sub-block: from 0.4 with a send of 0.2 it moves
    // to 0.39.
    if (std::fabs(bloomSend) > bloomFollower) {
        bloomFollower = std::fabs(bloomSend);
    } else {
        bloomFollower += (std::fabs(bloomSend) - bloomFollower) * kBloomFollowerRelease;
    }
    bloomLevel.store(bloomFollower, std::memory_order_relaxed);

    // Sung voices take over the excitation when they are routed to the resonators.
    voiceStepRan = RenderVoices(*this, n);
    if (voiceStepRan && vocal.toResonator > 0.0f) {
        const float* voice = voiceSum.data();
        for (int i = 0; i < n; ++i) {
            excite[i] = voice[i] * vocal.toResonator;
        }
    } else if (exciterIn != nullptr) {
        // The first available source wins: routed voices, then the caller's exciter, then the
        // bloom send as a constant level. In a parallel mode the send goes to RES B instead, so
        // RES A gets silence here.
        std::copy(exciterIn, exciterIn + n, excite);
    } else if (drone.parallelMode != 0 || !(bloomAmount > 0.0f)) {
        std::fill(excite, excite + n, 0.0f);
    } else {
        std::fill(excite, excite + n, bloomSend);
    }
    for (int i = 0; i < n; ++i) {
        excite[i] = std::clamp(excite[i], -kExciterClamp, kExciterClamp);
    }
    rings[history::kExciterInput].WriteMono(excite, n);

    resA.Process(excite, mixLeft, mixRight, n);
    rings[history::kResA].Write(mixLeft, mixRight, n);

    // RES B: drone or the tail of a visual strum.
    if (drone.parallelMode != 0 || drone.strumCountdown > 0) {
        // Moves 12% of the remaining way per sub-block: from 0.5 towards 1.0 it gives 0.56, then
        // 0.6128. Once the gap is within the epsilon, RES B is no longer updated.
        if (std::fabs(drone.dampingTarget - drone.dampingState) > kDampingGlideEpsilon) {
            drone.dampingState += (drone.dampingTarget - drone.dampingState) * kDampingGlide;
            resB.SetDamping(drone.dampingState);
        }
        float* bIn = resBIn.data();
        if (drone.parallelMode != 0) {
            // Turns the send down as the resonators get louder: a follower of 0 gives a gain of 1,
            // and 0.4 gives 0.5. The follower still holds the previous sub-block's value, as it is
            // updated further down.
            const float g = 1.0f / (2.5f * levelFollower + 1.0f);
            std::fill(bIn, bIn + n, std::clamp(bloomSend * g, -kExciterClamp, kExciterClamp));
        } else {
            std::fill(bIn, bIn + n, 0.0f);
        }
        float* bL = resBOutL.data();
        float* bR = resBOutR.data();
        resB.Process(bIn, bL, bR, n);
        const float target = drone.parallelMode != 0 ? drone.droneLevel : drone.strumLevel;
        // Spreads the level change over the sub-block to avoid a step. Storing the target
        // afterwards keeps rounding errors from building up.
        const float step = (target - drone.levelState) / float(n);
        float level = drone.levelState;
        for (int i = 0; i < n; ++i) {
            level += step;
            bL[i] *= level;
            bR[i] *= level;
            mixLeft[i] += bL[i];
            mixRight[i] += bR[i];
        }
        drone.levelState = target;
        rings[history::kResB].Write(bL, bR, n);
        // Counted down after rendering, so the sub-block in which the strum runs out is still
        // rendered whole.
        drone.strumCountdown = std::max(0, drone.strumCountdown - n);
    } else {
        rings[history::kResB].WriteSilence(n);
    }

    tame.Process(mixLeft, mixRight, n);

    // Stereo width.
    if (!(drone.widthTarget == 1.0f && drone.widthState == 1.0f)) {
        const float step = (drone.widthTarget - drone.widthState) / float(n);
        float w = drone.widthState;
        for (int i = 0; i < n; ++i) {
            w += step;
            // Scales only the difference between the channels. With left 1 and right 0, a width of
            // 0 gives 0.5 on both, 1 changes nothing, and 2 gives 1.5 and -0.5.
            const float mid = (mixLeft[i] + mixRight[i]) * 0.5f;
            const float side = (mixLeft[i] - mixRight[i]) * 0.5f * w;
            mixLeft[i] = mid + side;
            mixRight[i] = mid - side;
        }
        drone.widthState = drone.widthTarget;
    }

    if (motor.Process(mixLeft, mixRight, n)) {
        ApplyBrightness();
    }

    // Level follower of the resonator mix.
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        peak = std::max(peak, std::max(std::fabs(mixLeft[i]), std::fabs(mixRight[i])));
    }
    if (peak > levelFollower) {
        levelFollower = peak;
    } else {
        levelFollower += (peak - levelFollower) * kLevelFollowerRelease;
    }

    // Note-slot display levels decay with the damping.
    const float d = std::clamp(resonatorDampingForSlots, 0.0f, 1.0f);
    // The time to fall to a tenth runs from 5 s at damping 0 to 0.7 s at damping 1. Dividing by
    // 2.303, the natural logarithm of 10, turns it into the time constant that exp needs.
    const float decaySeconds = ((1.0f - d) * 4.3f + 0.7f) / 2.303f;
    const float slotDecay = std::exp(-(float(n) / rate) / std::max(decaySeconds, 0.001f));
    for (float& level : slotLevels) {
        level *= slotDecay;
        if (level < kSlotLevelFloor) {
            level = 0.0f;
        }
    }

    const float directTo = vocal.direct;
    // The ramp also runs when the new level is 0 but the old one was not, so a voice being turned
    // off fades instead of stopping dead.
    const float directFrom = vocalDirectUnheard ? directTo : vocalDirectHeard;
    if (voiceStepRan && (directTo > 0.0f || directFrom > 0.0f)) {
        const float* voice = voiceSum.data();
        const float directStep = (directTo - directFrom) / float(n);
        for (int i = 0; i < n; ++i) {
            // Using i + 1 makes the last sample land on the target: from 1 to 0 over four samples
            // the gains are 0.75, 0.5, 0.25 and 0.
            const float g = directFrom + directStep * float(i + 1);
            mixLeft[i] += g * voice[i];
            mixRight[i] += g * voice[i];
        }
    }
    // Stored even when no voice ran, so a voice that returns later starts at the current level
    // rather than ramping from an old one.
    vocalDirectHeard = directTo;
    vocalDirectUnheard = false;

    // Source mix: what the cloud records.
    const float* srcL = mixLeft;
    const float* srcR = mixRight;
    // A single host channel is ignored. The source level scales only the resonator mix on its way
    // to the cloud; the host input and the dry signal used later keep their own level.
    if (hostInL != nullptr && hostInR != nullptr) {
        for (int i = 0; i < n; ++i) {
            sourceL[std::size_t(i)] = sourceLevel * mixLeft[i] + hostInL[i];
            sourceR[std::size_t(i)] = sourceLevel * mixRight[i] + hostInR[i];
        }
        srcL = sourceL.data();
        srcR = sourceR.data();
    } else if (sourceLevel != 1.0f) {
        for (int i = 0; i < n; ++i) {
            sourceL[std::size_t(i)] = sourceLevel * mixLeft[i];
            sourceR[std::size_t(i)] = sourceLevel * mixRight[i];
        }
        srcL = sourceL.data();
        srcR = sourceR.data();
    }

    // The inputs for these frames have all been read by now, so clearing the outputs does no harm
    // even if the caller passes the same memory for both.
    std::fill(outL, outL + n, 0.0f);
    std::fill(outR, outR + n, 0.0f);
    // The cloud's players and the bloom detector rest while nobody hears or reads what they make.
    const bool bloomOn = bloomAmount > 0.0f;
    // A mix ramping down to 0 still hears the cloud in this sub-block.
    const bool cloudHeard = textureMix != 0.0f || (!textureMixUnheard && textureMixHeard != 0.0f) || bloomOn ||
                            cloudSettings.telemetry;
    // The controls are an argument, so pending resync and reset requests reach the cloud before
    // Process starts. The cloud is called even when unheard and learns that from the last flag.
    cloud.Process(TakeCloudControls(cloudSettings, cloud), srcL, srcR, outL, outR, n, cloudHeard);
    rings[history::kCloud].Write(outL, outR, n);

    if (bloomOn) {
        if (bloomDetectorResting) {
            bloomDetector.Clear();
            bloomDetectorResting = false;
        }
        float sumL = 0.0f;
        float sumR = 0.0f;
        // Must run while the outputs hold the cloud alone, before the dry mix is blended in. The
        // clamped means become the bloom send of the next sub-block, which closes the feedback
        // loop.
        bloomDetector.Measure(outL, outR, n, sumL, sumR);
        bloomMeanL = n >= 1 ? std::clamp(sumL / float(n), -kBloomMeanClamp, kBloomMeanClamp) : 0.0f;
        bloomMeanR = n >= 1 ? std::clamp(sumR / float(n), -kBloomMeanClamp, kBloomMeanClamp) : 0.0f;
    } else {
        // Without bloom the means feed nothing; the detector starts afresh when bloom returns.
        bloomDetectorResting = true;
        bloomMeanL = bloomMeanR = 0.0f;
    }

    const float mixTo = textureMix;
    const float mixFrom = textureMixUnheard ? mixTo : textureMixHeard;
    const float mixStep = (mixTo - mixFrom) / float(n);
    for (int i = 0; i < n; ++i) {
        const float m = mixFrom + mixStep * float(i + 1);
        // Reads the cloud from the output and overwrites it with the blend: at a mix of 0.65, 35%
        // dry and 65% cloud.
        outL[i] = (1.0f - m) * mixLeft[i] + m * outL[i];
        outR[i] = (1.0f - m) * mixRight[i] + m * outR[i];
    }
    textureMixHeard = mixTo;
    textureMixUnheard = false;

    delay.TakeOver(delaySettings, clock.tempoBpm);
    if (delay.Active()) {
        delay.Process(outL, outR, n);
    }

    // Keeps the signal from before the reverb so that the loop below can subtract it. What goes to
    // the wet history is the change the reverb made.
    std::copy(outL, outL + n, preReverbL.data());
    std::copy(outR, outR + n, preReverbR.data());
    reverb.Process(reverbSettings, outL, outR, n);
    for (int i = 0; i < n; ++i) {
        preReverbL[std::size_t(i)] = outL[i] - preReverbL[std::size_t(i)];
        preReverbR[std::size_t(i)] = outR[i] - preReverbR[std::size_t(i)];
    }
    rings[history::kReverbWet].Write(preReverbL.data(), preReverbR.data(), n);

    output_stage::Process(outL, outR, n);
    rings[history::kOutput].Write(outL, outR, n);
    // The mix buffers still hold resonators and direct voice, without host input, source level or
    // cloud.
    rings[history::kDryMix].Write(mixLeft, mixRight, n);
}

// Turns the allocator's exception into null, which makes a nothrow new expression skip the
// constructor and return null.
void* Engine::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    try {
        return HugePageAllocator<std::byte>().allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The language calls this form when the constructor throws after a nothrow new, so the memory is
// returned in that case too.
void Engine::operator delete(void* engine, const std::nothrow_t&) noexcept {
    operator delete(engine);
}

void Engine::operator delete(void* engine) noexcept {
    if (engine != nullptr) {
        // The size must equal what operator new was given, which is sizeof(Engine) bytes; a larger
        // derived class would break this.
        HugePageAllocator<std::byte>().deallocate(static_cast<std::byte*>(engine), sizeof(Engine));
    }
}

Engine* engine_create(double sampleRate, int blockSize) {
    try {
        return new (std::nothrow) Engine(sampleRate, blockSize);
    } catch (const std::bad_alloc&) {
        // Prepare's buffers failed after the object itself was allocated.
        return nullptr;
    }
}

void engine_destroy(Engine* engine) { delete engine; }

void engine_prepare(Engine* engine, double sampleRate, int blockSize) {
    if (engine != nullptr) {
        engine->Prepare(sampleRate, blockSize);
    }
}

void engine_process(Engine* engine, const float* exciterIn, const float* hostInL, const float* hostInR,
                    float* outL, float* outR, int frames) {
    if (engine == nullptr || outL == nullptr || outR == nullptr) {
        return;
    }
    // Controller changes are processed once for the whole call, ahead of the queued notes,
    // modulation and rendering in Process.
    engine->ccMap.ProcessBlock(frames, engine->sampleRate, engine);
    engine->Process(exciterIn, hostInL, hostInR, outL, outR, frames);
}

// Reports the clamped size, so an engine created with 10000 returns 4096; 0 means there is no
// engine.
int engine_get_block_size(const Engine* engine) { return engine != nullptr ? engine->blockSize : 0; }
double engine_get_sample_rate(const Engine* engine) { return engine != nullptr ? engine->sampleRate : 0.0; }
