/*
 * Implements the host side of VST3 that a plug-in calls back into: application, run loop, plug
 * frame, edit handler, streams, messages, parameter changes and event lists. An interface pointer
 * given to the plug-in is the address of a slot, which pairs a function table from HostVtables
 * with the owning object; the static functions there get from self back to the owner and work on
 * its fields. Reference counts are kept but free nothing, so the host decides how long an object
 * lives. HostApplication holds the registered timers and descriptors, and they run when the host
 * calls Serve or RunTimers.
 */
#include "tools/qvhost/host_objects.h"

#include "framework/vst3/utf16.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <thread>
#include <cstring>

namespace qvhost {

using qvf::vst3::OwnerOf;

namespace {

// The base interface is accepted beside the given one, since a VST3 object has to answer a query
// for FUnknown too.
bool IsOneOf(const v3_tuid iid, const v3_tuid a) {
    return v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, a);
}

} // namespace

// Function tables of the host objects. Unref never deletes: the host owns these objects.
struct HostVtables {
    // The count is tracked and returned to the caller, but reaching zero has no effect.
    template <class T> static std::uint32_t V3_API Ref(void* self) { return OwnerOf<T>(self)->refs_.Add(); }
    template <class T> static std::uint32_t V3_API Unref(void* self) {
        return OwnerOf<T>(self)->refs_.Release();
    }
    // The query of an object with one interface besides FUnknown.
    template <class T, const v3_tuid& Iid>
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj) {
        // A failed query sets the result to null and leaves the count alone; a successful one adds
        // the reference that the caller has to release.
        if (!IsOneOf(iid, Iid)) {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        Ref<T>(self);
        *obj = self;
        return V3_OK;
    }

    // IHostApplication
    static v3_result V3_API AppName(void*, v3_str_128 name) {
        qvf::vst3::CopyUtf8ToUtf16("qvhost", name, 128);
        return V3_OK;
    }
    static v3_result V3_API AppCreate(void*, v3_tuid, v3_tuid, void** obj) {
        *obj = nullptr;
        // The host creates no objects on request; a plug-in that asks for a message gets null and
        // this result.
        return V3_NOT_IMPLEMENTED;
    }
    static v3_result V3_API AppQuery(void* self, const v3_tuid iid, void** obj) {
        // Serves both the application table and the run loop table. A query for FUnknown through
        // either returns slot_, so the object has one identity whichever pointer the plug-in
        // starts from.
        HostApplication* app = OwnerOf<HostApplication>(self);
        if (IsOneOf(iid, v3_host_application_iid)) {
            *obj = &app->slot_;
        } else if (v3_tuid_match(iid, v3_run_loop_iid)) {
            *obj = &app->runLoopSlot_;
        } else {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        app->refs_.Add();
        return V3_OK;
    }
    static constexpr v3_host_application_cpp kApp = {
        {&AppQuery, &Ref<HostApplication>, &Unref<HostApplication>}, {&AppName, &AppCreate}};

    // IRunLoop: timers and file-descriptor handlers, served by Serve (and RunTimers).
    static v3_result V3_API AddFdHandler(void* self, v3_event_handler** handler, int fd) {
        // A negative descriptor is refused because Serve hands the stored ones straight to poll,
        // which skips negative entries without a sign.
        if (handler == nullptr || fd < 0) {
            return V3_INVALID_ARG;
        }
        // The raw pointer is stored with no reference added, so the plug-in must unregister the
        // handler before destroying it.
        OwnerOf<HostApplication>(self)->fdHandlers_.emplace_back(handler, fd);
        return V3_OK;
    }
    static v3_result V3_API RemoveFdHandler(void* self, v3_event_handler** handler) {
        auto& h = OwnerOf<HostApplication>(self)->fdHandlers_;
        // Matched by handler alone, as the call names no descriptor; an unknown handler gets an
        // invalid argument result.
        const auto it = std::find_if(h.begin(), h.end(), [&](const auto& e) { return e.first == handler; });
        if (it == h.end()) {
            return V3_INVALID_ARG;
        }
        h.erase(it);
        return V3_OK;
    }
    static v3_result V3_API AddTimer(void* self, v3_timer_handler** handler, std::uint64_t ms) {
        if (handler == nullptr) {
            return V3_INVALID_ARG;
        }
        // Handler, interval and due time sit at the same index of three vectors, so an entry has
        // to be added to and removed from them together.
        HostApplication* app = OwnerOf<HostApplication>(self);
        app->timers_.push_back(handler);
        // An interval of 0 becomes 1 ms. Otherwise the timer would be due at all times and Serve
        // would stop waiting, turning the run loop into a busy loop.
        app->timerIntervalsMs_.push_back(std::max<std::uint64_t>(ms, 1));
        app->timerDueMs_.push_back(NowMs() + std::max<std::uint64_t>(ms, 1));
        return V3_OK;
    }
    static v3_result V3_API RemoveTimer(void* self, v3_timer_handler** handler) {
        HostApplication* app = OwnerOf<HostApplication>(self);
        auto& timers = app->timers_;
        const auto it = std::find(timers.begin(), timers.end(), handler);
        if (it == timers.end()) {
            return V3_INVALID_ARG;
        }
        // The index is taken before the erase, which invalidates the iterator, and then removes
        // the matching interval and due time. Skipping one of them would give later timers their
        // neighbour's schedule.
        const auto at = it - timers.begin();
        timers.erase(it);
        app->timerIntervalsMs_.erase(app->timerIntervalsMs_.begin() + at);
        app->timerDueMs_.erase(app->timerDueMs_.begin() + at);
        return V3_OK;
    }
    // Read from the steady clock, so changing the system time neither fires nor delays a timer.
    // The value has meaning only when compared with another from here.
    static std::uint64_t NowMs() {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    }

    // IPlugFrame: its run loop is the application's.
    static v3_result V3_API FrameQuery(void* self, const v3_tuid iid, void** obj) {
        PlugFrame* f = OwnerOf<PlugFrame>(self);
        if (IsOneOf(iid, v3_plugin_frame_iid)) {
            f->refs_.Add();
            *obj = &f->slot_;
            return V3_OK;
        }
        // On Linux a plug-in finds the run loop by querying its plug frame. The reference goes to
        // the application, because that is the object the returned pointer belongs to and will be
        // released through.
        if (v3_tuid_match(iid, v3_run_loop_iid)) {
            f->app_.refs_.Add();
            *obj = f->app_.RunLoop();
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    // The host window is resized first, then the view is told through on_size, and the view's
    // answer becomes the result. A rectangle from 0,0 to 800,600 calls onResize with 800 and 600.
    static v3_result V3_API ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect) {
        PlugFrame* frame = OwnerOf<PlugFrame>(self);
        // Counted before the checks, so refused requests show up in the total as well.
        ++frame->resizeRequests;
        if (view == nullptr || rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top) {
            return V3_INVALID_ARG;
        }
        if (frame->onResize) {
            frame->onResize(rect->right - rect->left, rect->bottom - rect->top);
        }
        return v3_cpp_obj(view)->on_size(view, rect);
    }
    static constexpr v3_plugin_frame_cpp kFrame = {{&FrameQuery, &Ref<PlugFrame>, &Unref<PlugFrame>}, {&ResizeView}};
    static constexpr v3_run_loop_cpp kRunLoop = {{&AppQuery, &Ref<HostApplication>, &Unref<HostApplication>},
                                                 {&AddFdHandler, &RemoveFdHandler, &AddTimer, &RemoveTimer}};

    // IComponentHandler and IComponentHandler2 on one object.
    static v3_result V3_API HandlerQuery(void* self, const v3_tuid iid, void** obj) {
        // Both slots lead to the same owner, and either can be used to reach the other interface
        // or FUnknown.
        ComponentHandler* h = OwnerOf<ComponentHandler>(self);
        if (IsOneOf(iid, v3_component_handler_iid)) {
            *obj = &h->slot_;
        } else if (v3_tuid_match(iid, v3_component_handler2_iid)) {
            *obj = &h->slot2_;
        } else {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        h->refs_.Add();
        return V3_OK;
    }
    static v3_result V3_API BeginEdit(void* self, v3_param_id id) {
        OwnerOf<ComponentHandler>(self)->Called();
        ComponentHandler* h = OwnerOf<ComponentHandler>(self);
        ++h->beginEdits;
        if (h->onEdit) {
            // -1 marks a gesture without a value; parameter values in VST3 are normalised to 0..1,
            // so it cannot be mistaken for one.
            h->onEdit("begin", id, -1.0);
        }
        return V3_OK;
    }
    static v3_result V3_API PerformEdit(void* self, v3_param_id id, double value) {
        OwnerOf<ComponentHandler>(self)->Called();
        ComponentHandler* h = OwnerOf<ComponentHandler>(self);
        ++h->performEdits;
        if (h->onEdit) {
            h->onEdit("value", id, value);
        }
        return V3_OK;
    }
    static v3_result V3_API EndEdit(void* self, v3_param_id id) {
        OwnerOf<ComponentHandler>(self)->Called();
        ComponentHandler* h = OwnerOf<ComponentHandler>(self);
        ++h->endEdits;
        if (h->onEdit) {
            h->onEdit("end", id, -1.0);
        }
        return V3_OK;
    }
    static v3_result V3_API Restart(void* self, std::int32_t flags) {
        ComponentHandler* h = OwnerOf<ComponentHandler>(self);
        h->Called();
        ++h->restarts;
        // Flags from several calls are merged, so a later restart does not hide an earlier one: 2
        // followed by 4 leaves 6.
        h->restartFlags |= flags;
        return V3_OK;
    }
    static v3_result V3_API SetDirty(void* self, v3_bool) {
        OwnerOf<ComponentHandler>(self)->Called();
        ++OwnerOf<ComponentHandler>(self)->dirtyCalls;
        return V3_OK;
    }
    static v3_result V3_API RequestOpenEditor(void*, const char*) { return V3_NOT_IMPLEMENTED; }
    // Fills both the start and the finish entry of the second handler's table; groups are accepted
    // but not recorded.
    static v3_result V3_API GroupEdit(void*) { return V3_OK; }
    static constexpr struct {
        v3_funknown unknown;
        v3_component_handler handler;
    } kHandler = {{&HandlerQuery, &Ref<ComponentHandler>, &Unref<ComponentHandler>},
                  {&BeginEdit, &PerformEdit, &EndEdit, &Restart}};
    // A table of its own is needed because the entries after the three FUnknown functions differ:
    // the fourth is SetDirty here and BeginEdit in the first table.
    static constexpr struct {
        v3_funknown unknown;
        v3_component_handler2 handler2;
    } kHandler2 = {{&HandlerQuery, &Ref<ComponentHandler>, &Unref<ComponentHandler>},
                   {&SetDirty, &RequestOpenEditor, &GroupEdit, &GroupEdit}};

    // IBStream
    static v3_result V3_API Read(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
        MemoryStream* s = OwnerOf<MemoryStream>(self);
        if (buffer == nullptr || size < 0) {
            return V3_INVALID_ARG;
        }
        const auto left = std::int64_t(s->bytes_.size()) - s->position_;
        // Seek may leave the position past the end, which makes left negative; the clamp turns
        // that into a read of 0 bytes. With 10 bytes stored and the position at 8, a request for 4
        // yields 2. A short or empty read still returns V3_OK, so the caller has to look at done.
        const auto n = std::int32_t(std::clamp<std::int64_t>(left, 0, size));
        if (n > 0) {
            std::memcpy(buffer, s->bytes_.data() + s->position_, std::size_t(n));
        }
        s->position_ += n;
        if (done != nullptr) {
            *done = n;
        }
        return V3_OK;
    }
    static v3_result V3_API Write(void* self, void* buffer, std::int32_t size, std::int32_t* done) {
        MemoryStream* s = OwnerOf<MemoryStream>(self);
        if (buffer == nullptr || size < 0) {
            return V3_INVALID_ARG;
        }
        // Writing overwrites from the current position and grows the buffer only when it runs past
        // the end. With 10 bytes stored, 4 bytes at position 8 make 12; at position 15 they make
        // 19, and resize fills bytes 10 to 14 with zeros.
        const auto end = std::size_t(s->position_) + std::size_t(size);
        if (end > s->bytes_.size()) {
            s->bytes_.resize(end);
        }
        std::memcpy(s->bytes_.data() + s->position_, buffer, std::size_t(size));
        s->position_ += size;
        if (done != nullptr) {
            *done = size;
        }
        return V3_OK;
    }
    static v3_result V3_API Seek(void* self, std::int64_t pos, std::int32_t mode, std::int64_t* result) {
        MemoryStream* s = OwnerOf<MemoryStream>(self);
        // A mode other than set or current counts from the end, so -4 on a 10 byte stream lands on
        // 6.
        const std::int64_t base =
            mode == V3_SEEK_SET ? 0 : (mode == V3_SEEK_CUR ? s->position_ : std::int64_t(s->bytes_.size()));
        // A target before the start is refused with the position unchanged. One past the end is
        // allowed, and Read and Write both cope with it.
        if (base + pos < 0) {
            return V3_INVALID_ARG;
        }
        s->position_ = base + pos;
        if (result != nullptr) {
            *result = s->position_;
        }
        return V3_OK;
    }
    static v3_result V3_API Tell(void* self, std::int64_t* pos) {
        if (pos == nullptr) {
            return V3_INVALID_ARG;
        }
        *pos = OwnerOf<MemoryStream>(self)->position_;
        return V3_OK;
    }
    static constexpr struct {
        v3_funknown unknown;
        v3_bstream stream;
    } kStream = {{&Query<MemoryStream, v3_bstream_iid>, &Ref<MemoryStream>, &Unref<MemoryStream>},
                 {&Read, &Write, &Seek, &Tell}};

    // IMessage and its IAttributeList
    static HostMessage* MessageOf(void* self) { return OwnerOf<HostMessage>(self); }
    // Message and attribute list are two slots of one object with one shared count, so each can be
    // queried from the other.
    static v3_result V3_API MessageQuery(void* self, const v3_tuid iid, void** obj) {
        HostMessage* m = MessageOf(self);
        if (IsOneOf(iid, v3_message_iid)) {
            *obj = &m->slot_;
        } else if (v3_tuid_match(iid, v3_attribute_list_iid)) {
            *obj = &m->listSlot_;
        } else {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        m->refs_.Add();
        return V3_OK;
    }
    // The pointer refers to the stored string and becomes stale once SetMessageId changes it.
    static const char* V3_API MessageId(void* self) { return MessageOf(self)->id_.c_str(); }
    static void V3_API SetMessageId(void* self, const char* id) { MessageOf(self)->id_ = id != nullptr ? id : ""; }
    // Hands out the list without adding a reference, so the caller borrows it for as long as the
    // message exists.
    static v3_attribute_list** V3_API Attributes(void* self) {
        return reinterpret_cast<v3_attribute_list**>(&MessageOf(self)->listSlot_);
    }
    // Stores under the key, replacing an earlier value of the same type. Each type has its own
    // map, so an integer and a float may share a key, and neither is converted when read as the
    // other.
    template <class Map, class Value> static v3_result Put(Map& map, const char* key, Value value) {
        if (key == nullptr) {
            return V3_INVALID_ARG;
        }
        map[key] = std::move(value);
        return V3_OK;
    }
    template <class Map, class Value> static v3_result Take(const Map& map, const char* key, Value* value) {
        // A null key, a null target and an unknown key all take the same path to V3_FALSE, and the
        // target is left untouched.
        const auto it = key != nullptr && value != nullptr ? map.find(key) : map.end();
        if (it == map.end()) {
            return V3_FALSE;
        }
        *value = it->second;
        return V3_OK;
    }
    static v3_result V3_API SetInt(void* self, const char* key, std::int64_t v) {
        return Put(MessageOf(self)->ints_, key, v);
    }
    static v3_result V3_API GetInt(void* self, const char* key, std::int64_t* v) {
        return Take(MessageOf(self)->ints_, key, v);
    }
    static v3_result V3_API SetFloat(void* self, const char* key, double v) {
        return Put(MessageOf(self)->floats_, key, v);
    }
    static v3_result V3_API GetFloat(void* self, const char* key, double* v) {
        return Take(MessageOf(self)->floats_, key, v);
    }
    static v3_result V3_API SetString(void* self, const char* key, const std::int16_t* text) {
        std::vector<std::int16_t> units;
        // Copies up to the terminator and then stores one itself. Null text therefore becomes an
        // empty string of one unit, and GetString can rely on finding at least that unit.
        for (; text != nullptr && *text != 0; ++text) {
            units.push_back(*text);
        }
        units.push_back(0);
        return Put(MessageOf(self)->strings_, key, std::move(units));
    }
    // size in bytes, as the interface counts it; the text is cut to fit and always terminated.
    static v3_result V3_API GetString(void* self, const char* key, std::int16_t* out, std::uint32_t size) {
        const auto& map = MessageOf(self)->strings_;
        const auto it = key != nullptr ? map.find(key) : map.end();
        const std::size_t units = size / sizeof(std::int16_t);
        if (it == map.end() || out == nullptr || units == 0) {
            return V3_FALSE;
        }
        // One unit is kept back for the terminator. A buffer of 8 bytes holds 4 units, so a stored
        // "hello" of 6 units copies min(3, 5) = 3 and the caller reads "hel". The subtraction on
        // the stored size cannot wrap, because both string setters store a terminator.
        const std::size_t n = std::min(units - 1, it->second.size() - 1);
        std::copy_n(it->second.begin(), n, out);
        out[n] = 0;
        return V3_OK;
    }
    static v3_result V3_API SetBinary(void* self, const char* key, const void* data, std::uint32_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Null data stores an empty block whatever size says, so the pointer is not read.
        return Put(MessageOf(self)->binaries_, key,
                   bytes != nullptr ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>());
    }
    // Returns a pointer into the stored bytes, not a copy; it holds until the key is set again or
    // the message is destroyed.
    static v3_result V3_API GetBinary(void* self, const char* key, const void** data, std::uint32_t* size) {
        const auto& map = MessageOf(self)->binaries_;
        const auto it = key != nullptr ? map.find(key) : map.end();
        if (it == map.end() || data == nullptr || size == nullptr) {
            return V3_FALSE;
        }
        *data = it->second.data();
        *size = std::uint32_t(it->second.size());
        return V3_OK;
    }
    static constexpr v3_message_cpp kMessage = {
        {&MessageQuery, &Ref<HostMessage>, &Unref<HostMessage>}, {&MessageId, &SetMessageId, &Attributes}};
    static constexpr v3_attribute_list_cpp kAttributes = {
        {&MessageQuery, &Ref<HostMessage>, &Unref<HostMessage>},
        {&SetInt, &GetInt, &SetFloat, &GetFloat, &SetString, &GetString, &SetBinary, &GetBinary}};

    // IParameterChanges and IParamValueQueue
    static std::int32_t V3_API ChangesCount(void* self) { return OwnerOf<ParameterChanges>(self)->used_; }
    static v3_param_value_queue** V3_API ChangesData(void* self, std::int32_t index) {
        ParameterChanges* c = OwnerOf<ParameterChanges>(self);
        // Queues beyond used_ exist in the pool but belong to no parameter in this round, so they
        // are not handed out.
        if (index < 0 || index >= c->used_) {
            return nullptr;
        }
        return reinterpret_cast<v3_param_value_queue**>(&c->queues_[std::size_t(index)].slot);
    }
    static v3_param_value_queue** V3_API ChangesAdd(void* self, v3_param_id* id, std::int32_t* index) {
        if (id == nullptr) {
            return nullptr;
        }
        int i = 0;
        // An id that already has a queue gets the same one back. Null means the pool is full and
        // the change cannot be recorded.
        ParameterChanges::Queue* q = OwnerOf<ParameterChanges>(self)->FindOrAdd(*id, &i);
        if (index != nullptr) {
            *index = i;
        }
        return q != nullptr ? reinterpret_cast<v3_param_value_queue**>(&q->slot) : nullptr;
    }
    static constexpr v3_param_changes_cpp kChanges = {
        {&Query<ParameterChanges, v3_param_changes_iid>, &Ref<ParameterChanges>, &Unref<ParameterChanges>},
        {&ChangesCount, &ChangesData, &ChangesAdd}};

    using Queue = ParameterChanges::Queue;
    // Queues are parts of their ParameterChanges and have no count of their own; a query adds no
    // reference, and QueueRef answers 1 for both adding and releasing.
    static v3_result V3_API QueueQuery(void* self, const v3_tuid iid, void** obj) {
        if (!IsOneOf(iid, v3_param_value_queue_iid)) {
            *obj = nullptr;
            return V3_NO_INTERFACE;
        }
        *obj = self;
        return V3_OK;
    }
    static std::uint32_t V3_API QueueRef(void*) { return 1; }
    static v3_param_id V3_API QueueId(void* self) { return OwnerOf<Queue>(self)->id; }
    static std::int32_t V3_API QueuePoints(void* self) {
        return std::int32_t(OwnerOf<Queue>(self)->points.size());
    }
    static v3_result V3_API QueuePoint(void* self, std::int32_t i, std::int32_t* offset, double* value) {
        Queue* q = OwnerOf<Queue>(self);
        if (i < 0 || i >= std::int32_t(q->points.size()) || offset == nullptr || value == nullptr) {
            return V3_INVALID_ARG;
        }
        *offset = q->points[std::size_t(i)].first;
        *value = q->points[std::size_t(i)].second;
        return V3_OK;
    }
    static v3_result V3_API QueueAdd(void* self, std::int32_t offset, double value, std::int32_t* index) {
        Queue* q = OwnerOf<Queue>(self);
        // A full queue refuses the point rather than growing. A stored point goes to the end, so
        // its index is the last one, and points are read back in the order they were added.
        if (!q->AddPoint(offset, value)) {
            return V3_FALSE;
        }
        if (index != nullptr) {
            *index = std::int32_t(q->points.size() - 1);
        }
        return V3_OK;
    }
    static constexpr v3_param_value_queue_cpp kQueue = {{&QueueQuery, &QueueRef, &QueueRef},
                                                        {&QueueId, &QueuePoints, &QueuePoint, &QueueAdd}};

    // IEventList
    static std::uint32_t V3_API EventCount(void* self) {
        return std::uint32_t(OwnerOf<EventList>(self)->events_.size());
    }
    // Copies the event out, so the caller's version stays intact when the list changes.
    static v3_result V3_API GetEvent(void* self, std::int32_t i, v3_event* e) {
        EventList* l = OwnerOf<EventList>(self);
        if (e == nullptr || i < 0 || i >= std::int32_t(l->events_.size())) {
            return V3_INVALID_ARG;
        }
        *e = l->events_[std::size_t(i)];
        return V3_OK;
    }
    static v3_result V3_API AddEvent(void* self, v3_event* e) {
        if (e == nullptr) {
            return V3_INVALID_ARG;
        }
        OwnerOf<EventList>(self)->events_.push_back(*e);
        return V3_OK;
    }
    static constexpr v3_event_list_cpp kEvents = {
        {&Query<EventList, v3_event_list_iid>, &Ref<EventList>, &Unref<EventList>},
        {&EventCount, &GetEvent, &AddEvent}};
};

// The slots store this object's address, so it must stay where it was constructed while a plug-in
// holds one of its interfaces. The same goes for the other objects built below.
HostApplication::HostApplication() : slot_{&HostVtables::kApp, this}, runLoopSlot_{&HostVtables::kRunLoop, this} {
}

PlugFrame::PlugFrame(HostApplication& app) : slot_{&HostVtables::kFrame, this}, app_(app) {}

// One turn of the run loop: waits for a descriptor or the next timer, then calls the ready
// descriptor handlers, then the due timers. Handlers run on the calling thread, so a slow one
// delays the rest.
void HostApplication::Serve(int timeoutMs) {
    std::vector<pollfd> fds;
    for (const auto& [handler, fd] : fdHandlers_) {
        fds.push_back({fd, POLLIN, 0});
    }
    std::uint64_t now = HostVtables::NowMs();
    std::uint64_t wait = std::uint64_t(std::max(timeoutMs, 0));
    for (std::uint64_t due : timerDueMs_) {
        // The wait is the shorter of the timeout and the time to the nearest timer. With a timeout
        // of 5 and a timer due in 3 ms it is 3, and an overdue timer makes it 0. The comparison
        // keeps the unsigned difference from wrapping.
        wait = std::min(wait, due > now ? due - now : 0);
    }
    if (!fds.empty()) {
        // The result is not needed: revents starts at 0 and stays so after a timeout or an
        // interrupting signal, and then no handler is called.
        poll(fds.data(), fds.size(), int(wait));
    } else if (wait > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    }
    // Copies: a handler may unregister itself or another from inside its call.
    const auto handlers = fdHandlers_;
    // The copy is made before the first handler runs, so index i still refers to the same
    // registration in both lists.
    for (std::size_t i = 0; i < handlers.size() && i < fds.size(); ++i) {
        // Looked up again in the live list, since an earlier handler in this pass may have removed
        // this one and destroyed it.
        const bool still = std::find(fdHandlers_.begin(), fdHandlers_.end(), handlers[i]) != fdHandlers_.end();
        if (still && (fds[i].revents & POLLIN)) {
            v3_cpp_obj(handlers[i].first)->on_fd_is_set(handlers[i].first, handlers[i].second);
        }
    }
    // Read again because the wait and the handlers took time, and timers may have become due
    // meanwhile.
    now = HostVtables::NowMs();
    const std::vector<v3_timer_handler**> timers = timers_;
    for (v3_timer_handler** t : timers) {
        const auto it = std::find(timers_.begin(), timers_.end(), t);
        if (it == timers_.end()) {
            continue;
        }
        // The index is found afresh for each timer, as a removal during an earlier call shifts
        // those behind it.
        const std::size_t at = std::size_t(it - timers_.begin());
        if (timerDueMs_[at] <= now) {
            // Rescheduled before the call, because on_timer may remove the timer and make the
            // index invalid. Counting from now drops missed ticks: with interval 10, due at 100
            // and served at 135, it fires once and is next due at 145.
            timerDueMs_[at] = now + timerIntervalsMs_[at];
            v3_cpp_obj(t)->on_timer(t);
        }
    }
}

// Calls the registered timers whether due or not and leaves their due times as they are, so a
// later Serve keeps its own schedule.
void HostApplication::RunTimers() {
    // A copy: a timer may unregister itself or another from inside its call.
    const std::vector<v3_timer_handler**> timers = timers_;
    for (v3_timer_handler** t : timers) {
        if (std::find(timers_.begin(), timers_.end(), t) != timers_.end()) {
            v3_cpp_obj(t)->on_timer(t);
        }
    }
}

ComponentHandler::ComponentHandler()
    : slot_{&HostVtables::kHandler, this}, slot2_{&HostVtables::kHandler2, this} {
}

MemoryStream::MemoryStream() : slot_{&HostVtables::kStream, this} {
}

MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes)
    : slot_{&HostVtables::kStream, this}, bytes_(std::move(bytes)) {
}

// The whole pool of queues and their point storage is allocated here, so that adding changes later
// needs no allocation.
ParameterChanges::ParameterChanges(int maxQueues, int maxPoints)
    : slot_{&HostVtables::kChanges, this}, queues_(std::size_t(maxQueues)), maxPoints_(maxPoints) {
    for (auto& q : queues_) {
        // Each slot stores the address of its queue inside the vector. Growing queues_ afterwards
        // would move the queues and leave these pointers dangling, so its size is fixed here.
        q.slot = {&HostVtables::kQueue, &q};
        q.owner = this;
        q.points.reserve(std::size_t(maxPoints));
    }
}

void ParameterChanges::Clear() {
    for (int i = 0; i < used_; ++i) {
        // clear keeps the reserved capacity, so the queues can be filled again without allocating.
        queues_[std::size_t(i)].points.clear();
    }
    used_ = 0;
}

// Returns the one queue for an id, searching those in use and otherwise taking the next free one.
// With 2 of 4 in use, a new id gets index 2 and used_ becomes 3. If the pool is full the result is
// null and index is not written.
ParameterChanges::Queue* ParameterChanges::FindOrAdd(v3_param_id id, int* index) {
    for (int i = 0; i < used_; ++i) {
        if (queues_[std::size_t(i)].id == id) {
            *index = i;
            return &queues_[std::size_t(i)];
        }
    }
    if (used_ >= int(queues_.size())) {
        return nullptr;
    }
    *index = used_;
    Queue& q = queues_[std::size_t(used_++)];
    q.id = id;
    q.points.clear();
    return &q;
}

bool ParameterChanges::Queue::AddPoint(std::int32_t offset, double value) {
    // The limit equals the capacity reserved in the constructor, so emplace_back does not
    // reallocate.
    if (int(points.size()) >= owner->maxPoints_) {
        return false;
    }
    points.emplace_back(offset, value);
    return true;
}

// False means the change was dropped, either because no queue was free or because the parameter's
// queue was full.
bool ParameterChanges::Add(v3_param_id id, std::int32_t offset, double value) {
    int index = 0;
    Queue* q = FindOrAdd(id, &index);
    return q != nullptr && q->AddPoint(offset, value);
}

HostMessage::HostMessage(std::string id)
    : slot_{&HostVtables::kMessage, this}, listSlot_{&HostVtables::kAttributes, this}, id_(std::move(id)) {
}

void HostMessage::SetString(const std::string& key, const std::string& utf8) {
    // UTF-16 needs no more units than UTF-8 has bytes, so the byte count plus a terminator is
    // enough. The resize then trims the rest: "é" takes 2 bytes, starts with 3 units and ends with
    // 2, the letter and the terminator.
    std::vector<std::int16_t> units(utf8.size() + 1);
    units.resize(qvf::vst3::CopyUtf8ToUtf16(utf8, units.data(), units.size()) + 1);
    strings_[key] = std::move(units);
}

EventList::EventList() : slot_{&HostVtables::kEvents, this} {
}

// Turns a result code into words for messages; a code not listed keeps its number, so it can still
// be looked up.
std::string ResultText(v3_result result) {
    switch (result) {
    case V3_OK: return "success";
    case V3_FALSE: return "refused";
    case V3_NO_INTERFACE: return "no such interface";
    case V3_INVALID_ARG: return "invalid argument";
    case V3_NOT_IMPLEMENTED: return "not implemented";
    case V3_INTERNAL_ERR: return "internal error";
    case V3_NOT_INITIALIZED: return "not initialised";
    case V3_NOMEM: return "out of memory";
    default: return "unknown result " + std::to_string(result);
    }
}

// offset counts frames from the start of the block, and velocity runs from 0 to 1, not to 127.
v3_event NoteOnEvent(std::int32_t offset, int pitch, float velocity, int channel) {
    v3_event e{};
    e.sample_offset = offset;
    e.type = V3_EVENT_NOTE_ON;
    e.flags = V3_EVENT_IS_LIVE;
    e.note_on.channel = std::int16_t(channel);
    e.note_on.pitch = std::int16_t(pitch);
    e.note_on.velocity = velocity;
    // -1 means that the note has no id, so the plug-in has to match the note-off by channel and
    // pitch.
    e.note_on.note_id = -1;
    return e;
}

// Channel and pitch must equal those of the note-on, as the id is -1 here too and cannot link the
// two.
v3_event NoteOffEvent(std::int32_t offset, int pitch, int channel) {
    v3_event e{};
    e.sample_offset = offset;
    e.type = V3_EVENT_NOTE_OFF;
    e.note_off.channel = std::int16_t(channel);
    e.note_off.pitch = std::int16_t(pitch);
    e.note_off.note_id = -1;
    return e;
}

} // namespace qvhost
