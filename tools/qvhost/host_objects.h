#pragma once

#include "framework/vst3/ref_counted.h"
#include "framework/vst3/vst3_abi.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The objects a host hands to a plug-in. They are owned by the host and outlive the plug-in's use
// of them, so their reference counts are kept for checking but never delete them.
namespace qvhost {

// The host context: IHostApplication, and the run loop (IRunLoop) whose timers the host fires on
// its UI thread between its other calls (RunTimers).
class HostApplication {
public:
    HostApplication();
    v3_funknown** Unknown() { return reinterpret_cast<v3_funknown**>(&slot_); }
    std::uint32_t References() const { return refs_.Count(); }

    // Calls every registered timer once.
    void RunTimers();
    int TimerCount() const { return int(timers_.size()); }
    // One turn of the run loop: waits up to timeoutMs for a registered file descriptor, calls the
    // handlers of those that are readable, then the timers whose interval has passed.
    void Serve(int timeoutMs);
    int EventHandlerCount() const { return int(fdHandlers_.size()); }
    v3_run_loop** RunLoop() { return reinterpret_cast<v3_run_loop**>(&runLoopSlot_); }

private:
    friend struct HostVtables;
    qvf::vst3::InterfaceSlot<HostApplication> slot_;
    qvf::vst3::InterfaceSlot<HostApplication> runLoopSlot_;
    qvf::vst3::RefCount refs_;
    std::vector<v3_timer_handler**> timers_;
    std::vector<std::uint64_t> timerIntervalsMs_;   // beside timers_
    std::vector<std::uint64_t> timerDueMs_;
    std::vector<std::pair<v3_event_handler**, int>> fdHandlers_;
};

// The frame a host gives a plug-in view: it offers the host's run loop and takes resize requests.
class PlugFrame {
public:
    explicit PlugFrame(HostApplication& app);
    v3_plugin_frame** Interface() { return reinterpret_cast<v3_plugin_frame**>(&slot_); }
    int resizeRequests = 0;
    // The host's window around the view takes the size the view asked for (before its onSize).
    std::function<void(int width, int height)> onResize;

private:
    friend struct HostVtables;
    qvf::vst3::InterfaceSlot<PlugFrame> slot_;
    HostApplication& app_;
    qvf::vst3::RefCount refs_;
};

// Records what the plug-in reports about parameter edits and its state. A call that arrives while
// the host is inside one of its own calls into the plug-in (hostCallDepth > 0) is counted as
// re-entrant: a real host may hold a lock there that the handler takes again.
class ComponentHandler {
public:
    ComponentHandler();
    v3_component_handler** Interface() { return reinterpret_cast<v3_component_handler**>(&slot_); }
    std::uint32_t References() const { return refs_.Count(); }

    int beginEdits = 0;
    int performEdits = 0;
    int endEdits = 0;
    int restarts = 0;
    std::int32_t restartFlags = 0; // all flags seen
    int dirtyCalls = 0;
    int hostCallDepth = 0;
    int reentrantCalls = 0;
    // Called for every edit: "begin" and "end" with value -1, "value" with the normalised value.
    std::function<void(const char* kind, v3_param_id id, double value)> onEdit;

private:
    friend struct HostVtables;
    void Called() { reentrantCalls += hostCallDepth > 0 ? 1 : 0; }
    qvf::vst3::InterfaceSlot<ComponentHandler> slot_;
    qvf::vst3::InterfaceSlot<ComponentHandler> slot2_;
    qvf::vst3::RefCount refs_;
};

// Marks a host call into the plug-in for the handler's re-entrancy check.
class InsidePluginCall {
public:
    explicit InsidePluginCall(ComponentHandler& handler) : handler_(handler) { ++handler_.hostCallDepth; }
    ~InsidePluginCall() { --handler_.hostCallDepth; }
    InsidePluginCall(const InsidePluginCall&) = delete;
    InsidePluginCall& operator=(const InsidePluginCall&) = delete;

private:
    ComponentHandler& handler_;
};

// A growable byte stream in memory.
class MemoryStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<std::uint8_t> bytes);
    v3_bstream** Interface() { return reinterpret_cast<v3_bstream**>(&slot_); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    void Rewind() { position_ = 0; }

private:
    friend struct HostVtables;
    qvf::vst3::InterfaceSlot<MemoryStream> slot_;
    qvf::vst3::RefCount refs_;
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

// Parameter changes of one block: queues of (offset, value) points per parameter id. Storage is
// reserved up front, as a real host's would be.
class ParameterChanges {
public:
    explicit ParameterChanges(int maxQueues = 512, int maxPoints = 256);
    v3_param_changes** Interface() { return reinterpret_cast<v3_param_changes**>(&slot_); }

    void Clear();
    // Adds a point; false when the storage is full.
    bool Add(v3_param_id id, std::int32_t offset, double value);
    int QueueCount() const { return used_; }
    v3_param_id QueueId(int q) const { return queues_[std::size_t(q)].id; }
    int PointCount(int q) const { return int(queues_[std::size_t(q)].points.size()); }
    std::pair<std::int32_t, double> Point(int q, int i) const {
        return queues_[std::size_t(q)].points[std::size_t(i)];
    }

private:
    friend struct HostVtables;
    struct Queue {
        qvf::vst3::InterfaceSlot<Queue> slot;
        ParameterChanges* owner = nullptr;
        v3_param_id id = 0;
        std::vector<std::pair<std::int32_t, double>> points;
        // False when the queue holds its owner's most points already.
        bool AddPoint(std::int32_t offset, double value);
    };
    Queue* FindOrAdd(v3_param_id id, int* index);

    qvf::vst3::InterfaceSlot<ParameterChanges> slot_;
    qvf::vst3::RefCount refs_;
    std::vector<Queue> queues_;
    int used_ = 0;
    int maxPoints_;
};

class EventList {
public:
    EventList();
    v3_event_list** Interface() { return reinterpret_cast<v3_event_list**>(&slot_); }
    void Clear() { events_.clear(); }
    void Add(const v3_event& e) { events_.push_back(e); }
    const std::vector<v3_event>& Events() const { return events_; }

private:
    friend struct HostVtables;
    qvf::vst3::InterfaceSlot<EventList> slot_;
    qvf::vst3::RefCount refs_;
    std::vector<v3_event> events_;
};

// A message the host sends to the plug-in (IMessage with its IAttributeList) through the plug-in's
// IConnectionPoint::notify.
class HostMessage {
public:
    explicit HostMessage(std::string id);
    v3_message** Interface() { return reinterpret_cast<v3_message**>(&slot_); }
    void SetInt(const std::string& key, std::int64_t value) { ints_[key] = value; }
    void SetFloat(const std::string& key, double value) { floats_[key] = value; }
    void SetString(const std::string& key, const std::string& utf8);

private:
    friend struct HostVtables;
    qvf::vst3::InterfaceSlot<HostMessage> slot_;
    qvf::vst3::InterfaceSlot<HostMessage> listSlot_;
    qvf::vst3::RefCount refs_;
    std::string id_;
    std::map<std::string, std::int64_t> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::vector<std::int16_t>> strings_; // UTF-16, terminated
    std::map<std::string, std::vector<std::uint8_t>> binaries_;
};

// What a result code means, for messages: "refused", "invalid argument", "out of memory", ...
std::string ResultText(v3_result result);

v3_event NoteOnEvent(std::int32_t offset, int pitch, float velocity, int channel = 0);
v3_event NoteOffEvent(std::int32_t offset, int pitch, int channel = 0);

} // namespace qvhost
