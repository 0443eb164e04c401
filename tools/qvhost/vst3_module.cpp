/*
 * Opens a VST3 plug-in's shared library, runs its entry function, takes its factory and copies out
 * the vendor and class details, so reading them later needs no call into the plug-in. Load returns
 * either a complete module or null. Each step is stored in the object once it holds, and the
 * destructor undoes the steps that were reached. Instances made from the factory must be gone
 * before the module is.
 */
#include "tools/qvhost/vst3_module.h"

#include "framework/vst3/class_id.h"
#include "framework/vst3/utf16.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

namespace qvhost {

namespace {

// A field filled to its capacity has no terminating zero, so the length is capped: "ab" in a
// 4-byte field gives 2 characters, "abcd" gives 4.
std::string Field(const char* text, std::size_t capacity) {
    return std::string(text, strnlen(text, capacity));
}

} // namespace

std::string Vst3Module::LibraryPath(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    while (!p.empty() && !p.has_filename()) {
        p = p.parent_path(); // "X.vst3/" -> "X.vst3"
    }
    if (p.extension() == ".vst3" && fs::is_directory(p)) {
        // The library's name follows the folder's, so a bundle Echo.vst3 renamed to Old.vst3 is
        // searched for Old.so. A plain file ending in .vst3 is not a directory and is returned as
        // given.
        return (p / "Contents" / "x86_64-linux" / (p.stem().string() + ".so")).string();
    }
    return path;
}

std::unique_ptr<Vst3Module> Vst3Module::Load(const std::string& path, std::string& error) {
    const std::string library = LibraryPath(path);
    if (!std::filesystem::exists(library)) {
        error = "no plug-in library at " + library;
        return nullptr;
    }
    std::unique_ptr<Vst3Module> m(new Vst3Module());
    // RTLD_NOW makes unresolved functions fail here rather than during a later call.
    m->library_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->library_ == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + library + ": " + (why != nullptr ? why : "unknown error");
        return nullptr;
    }
    using EntryFn = bool (*)(void*);
    using FactoryFn = v3_plugin_factory** (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(m->library_, "ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(dlsym(m->library_, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(m->library_, "GetPluginFactory"));
    if (entry == nullptr || exit == nullptr || getFactory == nullptr) {
        error = library + " does not export ModuleEntry, ModuleExit and GetPluginFactory";
        return nullptr;
    }
    if (!entry(m->library_)) {
        error = library + ": ModuleEntry failed";
        return nullptr;
    }
    // Set only after ModuleEntry succeeded, so the destructor skips ModuleExit when entry failed.
    m->exit_ = exit;
    m->factory_ = qvf::vst3::ComPtr<v3_plugin_factory>::Adopt(getFactory());
    if (!m->factory_) {
        error = library + ": GetPluginFactory returned nothing";
        return nullptr;
    }

    v3_factory_info info{};
    if (m->factory_->get_factory_info(m->factory_.Get(), &info) != V3_OK) {
        error = library + ": the factory gives no factory info";
        return nullptr;
    }
    m->info_ = {Field(info.vendor, sizeof(info.vendor)), Field(info.url, sizeof(info.url)),
                Field(info.email, sizeof(info.email)), info.flags};

    // Declared after m, so on an early return they are released before m unloads the library they
    // point into.
    auto f2 = qvf::vst3::ComPtr<v3_plugin_factory_2>::Query(m->factory_.Get(), v3_plugin_factory_2_iid);
    auto f3 = qvf::vst3::ComPtr<v3_plugin_factory_3>::Query(m->factory_.Get(), v3_plugin_factory_3_iid);
    if (f3) {
        f3->set_host_context(f3.Get(), m->host_.Unknown());
    }
    const std::int32_t count = m->factory_->num_classes(m->factory_.Get());
    for (std::int32_t i = 0; i < count; ++i) {
        ClassRecord r;
        v3_class_info c1{};
        if (m->factory_->get_class_info(m->factory_.Get(), i, &c1) != V3_OK) {
            // One unreadable class fails the load; skipping it would shift the later indexes away
            // from the factory's own.
            error = library + ": no class info for class " + std::to_string(i);
            return nullptr;
        }
        std::memcpy(r.id, c1.class_id, 16);
        r.cardinality = c1.cardinality;
        r.category = Field(c1.category, sizeof(c1.category));
        r.name = Field(c1.name, sizeof(c1.name));
        v3_class_info_3 c3{};
        v3_class_info_2 c2{};
        // The richest description wins: version 3 replaces the name too, version 2 keeps the basic
        // one, and with neither the extra fields stay empty and classFlags zero.
        if (f3 && f3->get_class_info_utf16(f3.Get(), i, &c3) == V3_OK) {
            r.name = qvf::vst3::Utf16ToUtf8(c3.name, 64);
            r.classFlags = c3.class_flags;
            r.subCategories = Field(c3.sub_categories, sizeof(c3.sub_categories));
            r.vendor = qvf::vst3::Utf16ToUtf8(c3.vendor, 64);
            r.version = qvf::vst3::Utf16ToUtf8(c3.version, 64);
            r.sdkVersion = qvf::vst3::Utf16ToUtf8(c3.sdk_version, 64);
        } else if (f2 && f2->get_class_info_2(f2.Get(), i, &c2) == V3_OK) {
            r.classFlags = c2.class_flags;
            r.subCategories = Field(c2.sub_categories, sizeof(c2.sub_categories));
            r.vendor = Field(c2.vendor, sizeof(c2.vendor));
            r.version = Field(c2.version, sizeof(c2.version));
            r.sdkVersion = Field(c2.sdk_version, sizeof(c2.sdk_version));
        }
        r.classId = qvf::vst3::ClassIdToHex(r.id);
        m->classes_.push_back(r);
    }
    return m;
}

Vst3Module::~Vst3Module() {
    // The factory's code lives in the library, so its reference goes before ModuleExit, and the
    // unloading comes last.
    factory_.Reset();
    if (exit_ != nullptr) {
        exit_();
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

int Vst3Module::AudioModuleClass() const {
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].category == "Audio Module Class") {
            return int(i);
        }
    }
    return -1;
}

} // namespace qvhost
