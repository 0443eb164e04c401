#pragma once

#include <cstdint>
#include <string>

namespace qvf {

// A message a host sends its plug-in (VST3: IConnectionPoint::notify), read by attribute key. A
// key that is missing or of another type reads false and leaves the value alone. UI thread.
class HostMessage {
public:
    virtual ~HostMessage() = default;
    virtual bool GetInt(const char* key, std::int64_t& value) const = 0;
    virtual bool GetFloat(const char* key, double& value) const = 0;
    // UTF-8.
    virtual bool GetString(const char* key, std::string& value) const = 0;
};

} // namespace qvf
