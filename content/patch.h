#pragma once

#include "content/clock_services.h"
#include "content/pitch_context.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Engine;

// The whole sound as one JSON document (97 template keys, 8 modulation slots, "presetVersion" 13)
// with the sample rate used for clock arithmetic and the direct clock flag. A plain value without
// locking: one thread at a time (the UI thread, or the plug-in's restore path under its mutex).
// A moved-from patch holds no body: only destruction and assignment are meaningful for it, and
// every other call returns its failure value.
class Patch {
public:
    Patch();
    Patch(const Patch& other);
    Patch(Patch&& other) noexcept;
    Patch& operator=(const Patch& other);
    Patch& operator=(Patch&& other) noexcept;
    ~Patch();

    void SetSampleRate(double sampleRate); // kept only when finite and above 0
    double GetSampleRate() const;
    void SetDirectClockApply(bool on);
    bool GetDirectClockApply() const;

    // Lookup in the patch root (the "params" object when the document has one). A name beginning
    // with "/" is a JSON pointer; index >= 0 selects an array element. Null on every failure.
    const nlohmann::json* FindValue(const char* name, int index = -1) const;
    double GetNumber(const char* name, int index = -1) const; // NaN when missing or not numeric
    float GetFloat(const char* name, int index = -1) const;   // 0 when missing or not numeric
    std::string GetString(const char* name) const;            // empty when missing or not a string

    // Writers: no normalising and no engine push (the caller pushes with ApplyKeyToEngine).
    bool SetNumber(const char* name, double value, int index = -1);
    // Text that is not valid UTF-8 is repaired first, so that saving can never fail.
    bool SetString(const char* name, std::string_view text);
    bool SetJson(const char* name, std::string_view jsonText);

    bool LoadJsonText(const char* data, int length);
    bool LoadJsonText(std::string_view text);
    std::string ToJsonText() const; // compact, keys sorted, UTF-8 unescaped
    const nlohmann::json& Document() const;
    const nlohmann::json& Root() const;

    // Patch to engine (UI thread). Every push returns false for a null engine.
    bool ApplyToEngine(Engine* engine, double hostTempo) const;
    bool ApplyKeyToEngine(Engine* engine, const char* key, int index, double hostTempo) const;
    void ApplyClockKeys(Engine* engine, double hostTempo) const;
    void GetClockSettings(ClockSettings& out) const;
    ClockSettings GetClockSettings() const;
    ClockHeadValues GetClockHeadValues() const;
    // Host parameter index 0..70 <-> patch key; the tempo is accepted for callers that pass it.
    bool SetParamNormalized(int index, double hostValue, double hostTempo = 0.0);
    double GetParamNormalized(int index, double hostTempo = 0.0) const;
    // What GetNumber of the parameter's key reads once SetParamNormalized has stored hostValue,
    // without copying or changing the patch.
    double ParamNumberAfterSet(int index, double hostValue) const;
    double WaveformPositionToHeadPosition(Engine* engine, int head, double position, double hostTempo) const;

    // Pitch context (UI thread).
    PitchContext BuildPitchContext(int periods) const;
    std::vector<float> GetScaleNotes(int periods) const;
    std::vector<float> GetPitchLadder() const;
    int GetTuningDegreeCount() const;
    void ApplyTuningToEngine(Engine* engine, bool resetRibbon) const;

private:
    struct Body;
    // What SetNumber stores in a value of that kind and GetNumber then reads; false when the value
    // does not fit the kind (SetNumber then leaves the target alone).
    static bool StoredNumber(const nlohmann::json& target, const char* name, double value, double* stored);
    nlohmann::json* MutableRoot();
    nlohmann::json* FindMutable(const char* name, int index);
    std::string ActiveScalaText() const;
    std::unique_ptr<Body> body_;
};

// Completes, repairs and migrates a patch object in place; never fails on an object.
void NormalizePatchJson(nlohmann::json& document);
// Completes and repairs one slot object in place; members it does not know stay.
void NormalizeModSlotJson(nlohmann::json& slot);
