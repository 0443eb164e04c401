#pragma once

#include "framework/vst3/vst3_abi.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace qvf::vst3 {

// The reference count of an object that hands out VST3 interfaces. Starts at 1 for its creator.
class RefCount {
public:
    std::uint32_t Add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Returns the count left; the caller deletes the object at 0.
    std::uint32_t Release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    std::uint32_t Count() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> count_{1};
};

// One interface of a multi-interface object: what the other side sees as the interface pointer
// is the address of this slot, whose first word points at the interface's function table.
template <class Owner> struct InterfaceSlot {
    const void* vtable;
    Owner* owner;
};

template <class Owner> Owner* OwnerOf(void* self) {
    return static_cast<InterfaceSlot<Owner>*>(self)->owner;
}

// The FUnknown functions of any interface pointer (T** in the ABI's terms).
inline v3_funknown* Unknown(void* object) {
    return *static_cast<v3_funknown**>(object);
}

// Holds one reference to an interface pointer of the other side and releases it on destruction.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    // Adopts a reference the caller already owns.
    static ComPtr Adopt(T** object) {
        ComPtr p;
        p.object_ = object;
        return p;
    }
    // Takes a new reference.
    static ComPtr Share(T** object) {
        if (object != nullptr) {
            Unknown(object)->ref(object);
        }
        return Adopt(object);
    }
    // Asks any interface pointer for another interface; empty when it has none.
    template <class U> static ComPtr Query(U** from, const v3_tuid iid) {
        if (from == nullptr) {
            return {};
        }
        void* out = nullptr;
        if (Unknown(from)->query_interface(from, iid, &out) != V3_OK || out == nullptr) {
            return {};
        }
        return Adopt(static_cast<T**>(out));
    }

    ComPtr(const ComPtr& other) : object_(other.object_) {
        if (object_ != nullptr) {
            Unknown(object_)->ref(object_);
        }
    }
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (T** o = std::exchange(object_, nullptr)) {
            Unknown(o)->unref(o);
        }
    }
    T** Get() const { return object_; }
    // The function table; the first argument of every call is Get().
    T* operator->() const { return v3_cpp_obj(object_); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T** object_ = nullptr;
};

} // namespace qvf::vst3
