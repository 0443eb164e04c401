/*
 * Produces one voice's level as a state machine driven by Next, one call per sample. Start arms
 * it, and Release either switches to the release stage or leaves a request that Next serves later
 * in the attack. The coefficients are cached, so a change of rate, attack, decay or release needs
 * UpdateCoefficients; sustain is read directly.
 */
#pragma once

#include <algorithm>
#include <cmath>

// Delay, linear attack, exponential decay to the sustain level and exponential release of one exciter
// voice, evaluated per sample. A release during the delay waits for the attack to reach 1; a release in
// the first 5 ms of the attack waits until 5 ms of attack have run. Audio thread.
struct ExciterEnvelope {
    enum State { kIdle = 0, kDelay = 1, kAttack = 2, kDecay = 3, kSustain = 4, kRelease = 5 };
    enum Request { kNoRequest = 0, kAfterAttack = 1, kAfterMinAttack = 2 };
    static constexpr float kMinAttackSeconds = 0.005f;
    // Decay and release times are the time to fall by a factor of 1000. A release of 0.01 s at
    // 48000 Hz multiplies by exp(-6.9078 / 480), about 0.9857, per sample, and takes about 800
    // samples from 1 to kEndLevel.
    static constexpr float kSixtyDb = 6.9078f; // ln(1000)
    static constexpr float kEndLevel = 0.00001f;

    float attack = 0.002f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.01f;
    float rate = 48000.0f;
    int state = kIdle;
    float level = 0.0f;
    int delayCounter = 0;
    int releaseRequest = kNoRequest;
    int attackCount = 0;
    int minAttack = 240;
    float attackStep = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;

    ExciterEnvelope() { UpdateCoefficients(); }

    void UpdateCoefficients() {
        minAttack = int(rate * kMinAttackSeconds + 0.5f);
        // The floor of one sample avoids a division by zero and lets a zero attack reach 1 on its
        // first step.
        attackStep = 1.0f / std::max(1.0f, rate * attack);
        decayCoef = std::exp(-kSixtyDb / std::max(1.0f, rate * decay));
        releaseCoef = std::exp(-kSixtyDb / std::max(1.0f, rate * release));
    }
    void Idle() {
        state = kIdle;
        level = 0.0f;
        delayCounter = 0;
        releaseRequest = kNoRequest;
        attackCount = 0;
    }
    void Start(int delaySamples) {
        delayCounter = delaySamples;
        level = 0.0f;
        releaseRequest = kNoRequest;
        attackCount = 0;
        state = delaySamples > 0 ? kDelay : kAttack;
    }
    void Release() {
        if (state == kIdle) {
            return;
        }
        if (state == kDelay) {
            releaseRequest = kAfterAttack;
        } else if (state == kAttack && attackCount < minAttack) {
            releaseRequest = kAfterMinAttack;
        } else {
            // The level is kept, so the release falls from wherever the decay, sustain or attack
            // had got to.
            state = kRelease;
        }
    }
    float Next() {
        switch (state) {
        case kDelay:
            // A delay of 3 returns three zeros; the fourth call makes the first attack step.
            if (--delayCounter < 1) {
                state = kAttack;
                delayCounter = 0;
            }
            return 0.0f;
        case kAttack:
            ++attackCount;
            level += attackStep;
            if (level >= 1.0f) {
                level = 1.0f;
                // Either kind of request is served here and skips the decay. With a 2 ms attack at
                // 48000 Hz the level reaches 1 after about 96 steps, before the 240 of minAttack,
                // so an early release starts at the peak.
                state = releaseRequest != kNoRequest ? kRelease : kDecay;
                releaseRequest = kNoRequest;
                return 1.0f;
            }
            if (releaseRequest == kAfterMinAttack && attackCount >= minAttack) {
                state = kRelease;
                releaseRequest = kNoRequest;
            }
            return level;
        case kDecay:
            level = (level - sustain) * decayCoef + sustain;
            // A sustain of 1 ends the decay on its first step, because the difference is already
            // zero.
            if (level - sustain <= kEndLevel) {
                level = sustain;
                state = kSustain;
            }
            return level;
        case kSustain:
            level = sustain;
            return level;
        case kRelease:
            level *= releaseCoef;
            if (level <= kEndLevel) {
                state = kIdle;
                level = 0.0f;
                return 0.0f;
            }
            return level;
        default:
            return 0.0f;
        }
    }
};
