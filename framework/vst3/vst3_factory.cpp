/*
 * Gives a host the description of the bundle's one audio-module class and makes instances of it.
 * AcquireFactory hands out a single shared Factory, which gFactory points at while references
 * remain. Host calls arrive through the static functions in kVtable, which find the object again
 * through its slot. The info calls copy the stored description into the host's records, and
 * CreateInstance wraps what the description's creator makes in a Vst3Plugin. gFactoryLock orders
 * the making of the factory against the release of its last reference.
 */
#include "framework/vst3/vst3_factory.h"

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/utf16.h"
#include "framework/vst3/vst3_plugin.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace qvf::vst3 {

namespace {

class Factory;

std::mutex gFactoryLock;
// Holds no reference of its own; Release() clears it when the count reaches 0, and the next
// AcquireFactory then makes a new factory.
Factory* gFactory = nullptr;

class Factory {
public:
    explicit Factory(const FactoryDescription& description) : description_(description) {}

    static Factory* Self(void* self) { return OwnerOf<Factory>(self); }
    // The slot's first word is the table pointer, so the slot's address has the
    // v3_plugin_factory** shape the host expects.
    v3_plugin_factory** Interface() { return reinterpret_cast<v3_plugin_factory**>(&slot_); }
    std::uint32_t AddRef() { return refs_.Add(); }

    // The lock covers both the decrement and the clearing of gFactory; otherwise AcquireFactory
    // could add a reference to an object whose count had just reached 0. The mutex is global, so
    // it outlives the deleted object and can still be unlocked afterwards.
    std::uint32_t Release() {
        std::lock_guard<std::mutex> lock(gFactoryLock);
        const std::uint32_t left = refs_.Release();
        if (left == 0) {
            gFactory = nullptr;
            delete this;
        }
        return left;
    }

    static v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
        if (obj == nullptr) {
            return V3_INVALID_ARG;
        }
        // One pointer serves all four ids, because kVtable lays out the later interface versions
        // directly behind the earlier ones.
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
            v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
            Self(self)->AddRef();
            *obj = self;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static std::uint32_t V3_API Ref(void* self) { return Self(self)->AddRef(); }
    static std::uint32_t V3_API Unref(void* self) { return Self(self)->Release(); }

    static v3_result V3_API FactoryInfo(void* self, v3_factory_info* info) {
        if (info == nullptr) {
            return V3_INVALID_ARG;
        }
        const FactoryDescription& d = Self(self)->description_;
        std::memset(info, 0, sizeof(*info));
        CopyText(d.vendor, info->vendor, sizeof(info->vendor));
        CopyText(d.url, info->url, sizeof(info->url));
        CopyText(d.email, info->email, sizeof(info->email));
        info->flags = d.flags;
        return V3_OK;
    }
    static std::int32_t V3_API ClassCount(void*) { return 1; }

    // The fields the three class-info records share.
    template <class Info> static void FillClassHead(const FactoryDescription& d, Info* info) {
        // Clearing the whole record first leaves the fields a caller does not fill at zero.
        std::memset(info, 0, sizeof(*info));
        std::memcpy(info->class_id, d.classId.data(), 16);
        info->cardinality = d.cardinality;
        CopyText(d.category, info->category, sizeof(info->category));
    }

    static v3_result V3_API ClassInfo(void* self, std::int32_t index, v3_class_info* info) {
        // ClassCount reports one class, so 0 is the only valid index.
        if (info == nullptr || index != 0) {
            return V3_INVALID_ARG;
        }
        const FactoryDescription& d = Self(self)->description_;
        FillClassHead(d, info);
        CopyText(d.name, info->name, sizeof(info->name));
        return V3_OK;
    }

    static v3_result V3_API ClassInfo2(void* self, std::int32_t index, v3_class_info_2* info) {
        if (info == nullptr || index != 0) {
            return V3_INVALID_ARG;
        }
        const FactoryDescription& d = Self(self)->description_;
        FillClassHead(d, info);
        CopyText(d.name, info->name, sizeof(info->name));
        info->class_flags = d.classFlags;
        CopyText(d.subCategories, info->sub_categories, sizeof(info->sub_categories));
        CopyText(d.classVendor, info->vendor, sizeof(info->vendor));
        CopyText(d.version, info->version, sizeof(info->version));
        CopyText(d.sdkVersion, info->sdk_version, sizeof(info->sdk_version));
        return V3_OK;
    }

    static v3_result V3_API ClassInfoUtf16(void* self, std::int32_t index, v3_class_info_3* info) {
        if (info == nullptr || index != 0) {
            return V3_INVALID_ARG;
        }
        const FactoryDescription& d = Self(self)->description_;
        FillClassHead(d, info);
        CopyUtf8ToUtf16(d.name, info->name);
        info->class_flags = d.classFlags;
        CopyText(d.subCategories, info->sub_categories, sizeof(info->sub_categories));
        CopyUtf8ToUtf16(d.classVendor, info->vendor);
        CopyUtf8ToUtf16(d.version, info->version);
        CopyUtf8ToUtf16(d.sdkVersion, info->sdk_version);
        return V3_OK;
    }

    // The factory is shared by every host module that loads the bundle and may outlive any of them,
    // so it keeps no reference to a host context; instances get theirs in initialize().
    static v3_result V3_API SetHostContext(void*, v3_funknown**) { return V3_OK; }

    static v3_result V3_API CreateInstance(void* self, const v3_tuid classId, const v3_tuid iid, void** obj) {
        if (obj == nullptr) {
            return V3_INVALID_ARG;
        }
        *obj = nullptr;
        const FactoryDescription& d = Self(self)->description_;
        // obj was cleared above, so a refusal from here on leaves the host with null rather than a
        // stale pointer.
        if (classId == nullptr || std::memcmp(classId, d.classId.data(), 16) != 0) {
            return V3_INVALID_ARG;
        }
        // The rate and block size are only starting values; SetSampleRateAndBlockSize replaces
        // them later.
        std::unique_ptr<PluginBase> plugin =
            d.create != nullptr ? d.create(InstanceInfo{HostApi::Vst3, 48000.0, 512}) : nullptr;
        if (plugin == nullptr) {
            std::fprintf(stderr, "%s: the plug-in could not be created\n", d.name.c_str());
            return V3_NOMEM;
        }
        Vst3Plugin* instance = nullptr;
        try {
            // The unique_ptr owns the plug-in throughout, so a failed allocation here still
            // destroys it.
            instance = new Vst3Plugin(std::move(plugin));
        } catch (const std::bad_alloc&) {
            return V3_NOMEM;
        }
        const v3_result result = instance->QueryInterface(iid, obj);
        instance->Release(); // the query holds the host's reference, or nothing does
        return result;
    }

private:
    // The member order is part of the binary interface: a host calls by position, with the three
    // FUnknown functions first and then each version's functions after those of the version
    // before. Reordering or inserting a member would send calls to the wrong function.
    struct Vtable {
        v3_funknown unknown;
        v3_plugin_factory v1;
        v3_plugin_factory_2 v2;
        v3_plugin_factory_3 v3;
    };
    static constexpr Vtable kVtable = {{&QueryInterface, &Ref, &Unref},
                                       {&FactoryInfo, &ClassCount, &ClassInfo, &CreateInstance},
                                       {&ClassInfo2},
                                       {&ClassInfoUtf16, &SetHostContext}};

    // Stores this beside the table pointer, so the factory has to stay at the address where it was
    // built.
    InterfaceSlot<Factory> slot_{&kVtable, this};
    RefCount refs_;
    FactoryDescription description_;
};

} // namespace

// The description counts only when no factory exists; while one is alive, later callers get it
// with the description it was made from. A new factory's initial count of 1 is the caller's
// reference, which is why only the reuse path calls AddRef. Returns null when the allocation
// fails.
v3_plugin_factory** AcquireFactory(const FactoryDescription& description) {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gFactory != nullptr) {
        gFactory->AddRef();
        return gFactory->Interface();
    }
    gFactory = new (std::nothrow) Factory(description);
    return gFactory != nullptr ? gFactory->Interface() : nullptr;
}

} // namespace qvf::vst3
