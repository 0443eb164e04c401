#pragma once

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/vst3_abi.h"
#include "tools/qvhost/host_objects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvhost {

struct FactoryRecord {
    std::string vendor;
    std::string url;
    std::string email;
    std::int32_t flags = 0;
};

struct ClassRecord {
    std::uint8_t id[16] = {};
    std::string classId; // hex
    std::int32_t cardinality = 0;
    std::string category;
    std::string name;
    std::uint32_t classFlags = 0;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

// A loaded VST3 bundle (or bare .so): its module entry has run and its factory is held.
class Vst3Module {
public:
    // Null with a message in error when the bundle cannot be loaded.
    static std::unique_ptr<Vst3Module> Load(const std::string& path, std::string& error);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // BUNDLE.vst3 -> BUNDLE.vst3/Contents/x86_64-linux/BUNDLE.so; other paths are taken as they are.
    static std::string LibraryPath(const std::string& path);

    v3_plugin_factory** Factory() const { return factory_.Get(); }
    const FactoryRecord& Info() const { return info_; }
    const std::vector<ClassRecord>& Classes() const { return classes_; }
    // Index of the first audio-module class, or -1.
    int AudioModuleClass() const;
    HostApplication& Host() { return host_; }

private:
    Vst3Module() = default;

    void* library_ = nullptr;
    bool (*exit_)() = nullptr;
    qvf::vst3::ComPtr<v3_plugin_factory> factory_;
    FactoryRecord info_;
    std::vector<ClassRecord> classes_;
    HostApplication host_;
};

} // namespace qvhost
