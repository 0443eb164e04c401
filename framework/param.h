#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace qvf {

// One host parameter: a plain value in [min, max] with a step, shown by the host under its name.
// The value is atomic so the host's audio-thread automation and the UI thread may both touch it.
class Param {
public:
    enum class Type { Double, Int, Bool, Enum };

    void InitDouble(const std::string& name, double defaultValue, double min, double max, double step,
                    const std::string& unit = "");
    void InitInt(const std::string& name, int defaultValue, int min, int max, const std::string& unit = "");
    void InitBool(const std::string& name, bool defaultValue);
    void InitEnum(const std::string& name, int defaultValue, const std::vector<std::string>& labels);

    double Value() const { return value_.load(std::memory_order_relaxed); }
    bool Bool() const { return Value() >= 0.5; }
    int Int() const;
    void Set(double plain) { value_.store(Constrain(plain), std::memory_order_relaxed); }
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    double GetNormalized() const { return ToNormalized(Value()); }
    void SetToDefault() { Set(default_); }

    // Plain <-> 0..1, linear; stepped types round to their step.
    double ToNormalized(double plain) const;
    double FromNormalized(double normalized) const;
    // Clamps into range and snaps stepped types; NaN gives the default.
    double Constrain(double plain) const;

    Type GetType() const { return type_; }
    const std::string& Name() const { return name_; }
    const std::string& Unit() const { return unit_; }
    double Default() const { return default_; }
    double Min() const { return min_; }
    double Max() const { return max_; }
    double Step() const { return step_; }
    bool Stepped() const { return type_ != Type::Double; }
    // Number of discrete steps the host sees (0 for continuous parameters).
    int StepCount() const;
    const std::vector<std::string>& EnumLabels() const { return labels_; }
    // The value as the host and the editor show it: the plug-in's own text when it set one (SetTexts),
    // else an enum's label, "On"/"Off", an integer, or a number with as many decimals as the step needs.
    std::string DisplayText(double plain) const;
    std::string DisplayText() const { return DisplayText(Value()); }
    // Takes another parameter's definition and current value (an editor's mirror of the plug-in's).
    void CopyFrom(const Param& other);

    // The plug-in's own text for a plain value (DisplayText then gives it), and the plain value of a
    // text a host was given (false when it does not read as one). UI thread.
    using Formatter = std::function<std::string(double plain)>;
    using Parser = std::function<bool(const std::string& text, double& plain)>;
    void SetTexts(Formatter format, Parser parse) {
        format_ = std::move(format);
        parse_ = std::move(parse);
    }
    bool Parse(const std::string& text, double& plain) const { return parse_ && parse_(text, plain); }
    bool HasParser() const { return bool(parse_); }

private:
    void Init(Type type, const std::string& name, double defaultValue, double min, double max, double step,
              const std::string& unit);

    Type type_ = Type::Double;
    std::string name_;
    std::string unit_;
    std::vector<std::string> labels_;
    Formatter format_;
    Parser parse_;
    double default_ = 0.0;
    double min_ = 0.0;
    double max_ = 1.0;
    double step_ = 0.001;
    std::atomic<double> value_{0.0};
};

} // namespace qvf
