#include "framework/param.h"

#include <algorithm>
#include <cmath>

namespace qvf {

void Param::Init(Type type, const std::string& name, double defaultValue, double min, double max, double step,
                 const std::string& unit) {
    type_ = type;
    name_ = name;
    unit_ = unit;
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
    Init(Type::Enum, name, defaultValue, 0.0, labels.empty() ? 0.0 : double(labels.size() - 1), 1.0, "");
    labels_ = labels;
}

int Param::Int() const { return int(std::lround(Value())); }

int Param::StepCount() const { return Stepped() ? int(std::lround(max_ - min_)) : 0; }

double Param::Constrain(double plain) const {
    if (std::isnan(plain)) {
        return default_;
    }
    double v = std::clamp(plain, min_, max_);
    if (Stepped()) {
        v = std::clamp(min_ + std::round(v - min_), min_, max_);
    }
    return v;
}

double Param::ToNormalized(double plain) const {
    const double span = max_ - min_;
    if (span <= 0.0) {
        return 0.0;
    }
    return std::clamp((Constrain(plain) - min_) / span, 0.0, 1.0);
}

double Param::FromNormalized(double normalized) const {
    if (std::isnan(normalized)) {
        return default_;
    }
    return Constrain(min_ + std::clamp(normalized, 0.0, 1.0) * (max_ - min_));
}

} // namespace qvf
