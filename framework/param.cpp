/*
 * Keeps a parameter's plain value within its range and converts it to and from the 0..1 scale and
 * display text. The typed initialisers all go through Init, and the setters and both conversions
 * share Constrain, so they agree on clamping and rounding.
 */
#include "framework/param.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qvf {

void Param::Init(Type type, const std::string& name, double defaultValue, double min, double max, double step,
                 const std::string& unit) {
    type_ = type;
    name_ = name;
    unit_ = unit;
    // Swapped limits are put in order because std::clamp requires the lower one first.
    min_ = std::min(min, max);
    max_ = std::max(min, max);
    step_ = step > 0.0 ? step : 0.0;
    default_ = std::clamp(defaultValue, min_, max_);
    value_.store(default_);
}

void Param::InitDouble(const std::string& name, double defaultValue, double min, double max, double step,
                       const std::string& unit) {
    Init(Type::Double, name, defaultValue, min, max, step, unit);
}

void Param::InitInt(const std::string& name, int defaultValue, int min, int max, const std::string& unit) {
    Init(Type::Int, name, defaultValue, min, max, 1.0, unit);
}

void Param::InitBool(const std::string& name, bool defaultValue) {
    Init(Type::Bool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, "");
}

void Param::InitEnum(const std::string& name, int defaultValue, const std::vector<std::string>& labels) {
    // Values are label indices, so four labels give the range 0..3; an empty list gives 0..0.
    Init(Type::Enum, name, defaultValue, 0.0, labels.empty() ? 0.0 : double(labels.size() - 1), 1.0, "");
    labels_ = labels;
}

int Param::Int() const { return int(std::lround(Value())); }

int Param::StepCount() const { return Stepped() ? int(std::lround(max_ - min_)) : 0; }

double Param::Constrain(double plain) const {
    // NaN would pass through std::clamp unchanged, since its comparisons are all false.
    if (std::isnan(plain)) {
        return default_;
    }
    double v = std::clamp(plain, min_, max_);
    if (Stepped()) {
        // Whole steps are counted from min_: 3.6 in 1..10 becomes 1 + round(2.6) = 4.
        v = std::clamp(min_ + std::round(v - min_), min_, max_);
    }
    return v;
}

double Param::ToNormalized(double plain) const {
    const double span = max_ - min_;
    // An empty range would divide by zero below.
    if (span <= 0.0) {
        return 0.0;
    }
    return std::clamp((Constrain(plain) - min_) / span, 0.0, 1.0);
}

double Param::FromNormalized(double normalized) const {
    if (std::isnan(normalized)) {
        return default_;
    }
    // On an enum of 0..3, 0.5 maps to 1.5 and rounds to 2, which reads back as about 0.667.
    return Constrain(min_ + std::clamp(normalized, 0.0, 1.0) * (max_ - min_));
}

std::string Param::DisplayText(double plain) const {
    if (format_) {
        return format_(plain);
    }
    char text[64];
    switch (type_) {
    case Type::Enum: {
        const long i = std::lround(plain);
        return i >= 0 && i < long(labels_.size()) ? labels_[std::size_t(i)] : std::string();
    }
    case Type::Bool:
        return plain >= 0.5 ? "On" : "Off";
    case Type::Int:
        std::snprintf(text, sizeof(text), "%ld", std::lround(plain));
        return text;
    case Type::Double:
        break;
    }
    // A step of 0.05 shows two decimals; a step of 0 shows three.
    std::snprintf(text, sizeof(text), "%.*f", step_ >= 0.1 ? 1 : (step_ >= 0.01 ? 2 : 3), plain);
    return text;
}

void Param::CopyFrom(const Param& other) {
    Init(other.type_, other.name_, other.default_, other.min_, other.max_, other.step_, other.unit_);
    labels_ = other.labels_;
    format_ = other.format_;
    parse_ = other.parse_;
    // Stored last, because Init has just put the default in value_.
    value_.store(other.Value(), std::memory_order_relaxed);
}

} // namespace qvf
