// What a host sees of each bundle before it processes: factory, class, buses and parameters.
#include "engine/param_table.h"
#include "framework/vst3/utf16.h"
#include "tests/tools/plugin_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using qvtest::BundleCase;
using qvtest::PluginHarness;

// Holds no harness of its own: the tests load the bundle themselves, because some of them check
// how a module or its factory comes and goes.
class BundleTest : public ::testing::TestWithParam<BundleCase> {};

// The two editions differ only in name, subcategory and the last byte of the class id, 6C ('l')
// for the instrument and 46 ('F') for the effect. Hosts find the plug-in of a saved project by
// this id, so changing it would orphan existing projects.
TEST_P(BundleTest, FactoryAndClassInfoAreTheEditionsIdentity) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    const bool fx = GetParam().effect;
    const auto& f = h.Module().Info();
    EXPECT_EQ(f.vendor, "Hollowmere");
    EXPECT_EQ(f.flags, 16);
    EXPECT_FALSE(f.url.empty());
    EXPECT_FALSE(f.email.empty());
    // Has to hold before the first class is read below.
    ASSERT_EQ(h.Module().Classes().size(), 1u);
    const auto& c = h.Module().Classes()[0];
    EXPECT_EQ(c.name, fx ? "Quorvel FX" : "Quorvel");
    EXPECT_EQ(c.category, "Audio Module Class");
    EXPECT_EQ(c.subCategories, fx ? "Fx" : "Instrument|Synth");
    EXPECT_EQ(c.cardinality, 2147483647);
    EXPECT_EQ(c.classFlags, 2u);
    EXPECT_EQ(c.vendor, "");
    EXPECT_EQ(c.version, "1.4.0");
    EXPECT_EQ(c.sdkVersion, "VST 3.8.0");
    // Linux byte order: the words F2AEE70D 00DE4F4E 'HwMr' 'QrVl'/'QrVF', each big-endian.
    EXPECT_EQ(c.classId, fx ? "F2AEE70D00DE4F4E48774D7251725646" : "F2AEE70D00DE4F4E48774D725172566C");
}

TEST_P(BundleTest, GetPluginFactoryReturnsOneObjectWithItsCountRaised) {
    const std::string library = qvhost::Vst3Module::LibraryPath(GetParam().path);
    // Opened directly, not through the harness, so that no host module holds references and the
    // counts below are exact.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // An object in the C binding is a pointer to its table of functions, so the factory is handled
    // as a pointer to that pointer.
    auto get = reinterpret_cast<v3_plugin_factory** (*)()>(dlsym(handle, "GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    // Nothing else is exported.
    EXPECT_EQ(dlsym(handle, "CreatePluginInstance"), nullptr);
    v3_plugin_factory** a = get();
    v3_plugin_factory** b = get();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    v3_funknown* unknown = qvf::vst3::Unknown(a);
    // The two get() calls each took a reference, so one more makes 3.
    EXPECT_EQ(unknown->ref(a), 3u);
    EXPECT_EQ(unknown->unref(a), 2u);
    void* f3 = nullptr;
    // A successful query adds a reference of its own: the count goes from 2 to 3, and the three
    // releases below take it to 2, 1 and 0.
    ASSERT_EQ(unknown->query_interface(a, v3_plugin_factory_3_iid, &f3), V3_OK);
    EXPECT_EQ(f3, static_cast<void*>(a));
    unknown->unref(a);
    unknown->unref(a);
    // Every reference must be given back before dlclose, since the object's functions live in the
    // library.
    EXPECT_EQ(unknown->unref(a), 0u);
    dlclose(handle);
}

TEST_P(BundleTest, TwoHostModulesOfOneBundleComeAndGoInAnyOrder) {
    // Both share the bundle's one factory; neither module's host context may be kept by it.
    for (const bool firstGoesFirst : {false, true}) {
        std::string error;
        auto first = qvhost::Vst3Module::Load(GetParam().path, error);
        ASSERT_TRUE(first) << error;
        auto second = qvhost::Vst3Module::Load(GetParam().path, error);
        ASSERT_TRUE(second) << error;
        // A count of 1 on each context, with both modules loaded, shows that the shared factory
        // has kept no reference to either.
        EXPECT_EQ(first->Host().References(), 1u);
        EXPECT_EQ(second->Host().References(), 1u);
        auto instance = qvhost::Vst3Instance::Create(*second, second->AudioModuleClass(), error);
        ASSERT_TRUE(instance) << error;
        // The instance goes before both modules, as it runs code from the library that they load.
        instance.reset();
        (firstGoesFirst ? first : second).reset();
        (firstGoesFirst ? second : first).reset();
    }
}

// Parameter ids equal the table's row numbers, and the test fixes that order, because saved
// automation refers to parameters by id. The bypass follows at index param_count().
TEST_P(BundleTest, ParametersAreTheTableThenBypassThenHiddenControllers) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    const auto params = h.Plugin().Params();
    int visible = 0;
    for (const auto& p : params) {
        // The factory presets' program list has a parameter of its own after the bypass.
        visible += (p.flags & (V3_PARAM_IS_HIDDEN | V3_PARAM_PROGRAM_CHANGE)) ? 0 : 1;
    }
    // Also makes sure that the indexing below, up to and including the bypass, stays inside the
    // list.
    ASSERT_EQ(visible, param_count() + 1);
    for (int i = 0; i < param_count(); ++i) {
        const ParamSpec* spec = param_spec(i);
        const auto& p = params[std::size_t(i)];
        SCOPED_TRACE(spec->label);
        EXPECT_EQ(p.id, v3_param_id(i));
        EXPECT_EQ(p.title, spec->label);
        EXPECT_EQ(p.units, std::strcmp(spec->unitKind, "milliseconds") == 0 && !spec->stepped ? "ms" : "");
        // Booleans are switches, lists of names are lists, other stepped rows count their steps.
        const bool boolean = std::strcmp(spec->unitKind, "boolean") == 0;
        const bool list = i == 0 || i == 6 || i == param::kAutoDivision || i == param::kAutoTuringLength;
        // A step count is the distance between the ends, not the number of values: a stepped row
        // from 0 to 4 has 4 steps and five values. Zero stands for a continuous parameter.
        EXPECT_EQ(p.stepCount, boolean ? 1 : (spec->stepped ? int(spec->max - spec->min) : 0));
        EXPECT_EQ(p.flags, V3_PARAM_CAN_AUTOMATE | (list ? V3_PARAM_IS_LIST : 0));
        // The default's place within its range: 0.25 in a range of -1 to 1 becomes 1.25 / 2 =
        // 0.625. One row is expected at 0 whatever its table entry says.
        const double expectDefault =
            i == param::kBloom ? 0.0 : (spec->defaultValue - spec->min) / (spec->max - spec->min);
        EXPECT_NEAR(p.defaultNormalized, expectDefault, 1e-9);
    }
    const auto& bypass = params[std::size_t(param_count())];
    EXPECT_EQ(bypass.title, "Bypass");
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.flags, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS);
    // What remains after the visible ones is one hidden parameter for each of the controllers 0 to
    // 129, and the program list.
    EXPECT_EQ(params.size() - std::size_t(visible), 130u + 1u); // controllers and the program list
}

// VST3 delivers MIDI controllers as parameter changes, so a host asks for the parameter behind
// each controller. The id it gets must exist in the parameter list and be hidden from the user.
TEST_P(BundleTest, EveryChannelsControllersMapToHiddenParameters) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    auto& mapping = h.Plugin().midiMapping;
    ASSERT_TRUE(mapping);
    const auto params = h.Plugin().Params();
    // The first, a middle and the last channel. Controllers 128 and 129 are VST3's numbers for
    // aftertouch and pitch bend, beyond the 128 MIDI ones.
    for (std::int16_t channel : {0, 9, 15}) {
        for (std::int16_t cc : {1, 64, 123, 128, 129}) {
            v3_param_id id = 0;
            ASSERT_EQ(mapping->get_midi_controller_assignment(mapping.Get(), 0, channel, cc, &id), V3_OK);
            const auto it =
                std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.id == id; });
            ASSERT_NE(it, params.end());
            EXPECT_TRUE(it->flags & V3_PARAM_IS_HIDDEN);
        }
    }
    v3_param_id id = 0;
    // One argument is out of range at a time, each by the smallest step: controller 130, bus 1,
    // then channel 16.
    EXPECT_NE(mapping->get_midi_controller_assignment(mapping.Get(), 0, 0, 130, &id), V3_OK);
    EXPECT_NE(mapping->get_midi_controller_assignment(mapping.Get(), 1, 0, 7, &id), V3_OK);
    EXPECT_NE(mapping->get_midi_controller_assignment(mapping.Get(), 0, 16, 7, &id), V3_OK);
}

TEST_P(BundleTest, BusesFollowTheChannelIoText) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    const bool fx = GetParam().effect;
    auto& comp = h.Plugin().component;
    auto& proc = h.Plugin().processor;
    ASSERT_EQ(comp->get_bus_count(comp.Get(), V3_AUDIO, V3_INPUT), 1);
    ASSERT_EQ(comp->get_bus_count(comp.Get(), V3_AUDIO, V3_OUTPUT), 1);
    EXPECT_EQ(comp->get_bus_count(comp.Get(), V3_EVENT, V3_INPUT), 1);
    EXPECT_EQ(comp->get_bus_count(comp.Get(), V3_EVENT, V3_OUTPUT), 1);
    v3_bus_info info{};
    // With one bus in each direction, index 1 is the first that must be refused.
    EXPECT_NE(comp->get_bus_info(comp.Get(), V3_AUDIO, V3_OUTPUT, 1, &info), V3_OK);
    EXPECT_NE(comp->activate_bus(comp.Get(), V3_AUDIO, V3_INPUT, 1, 1), V3_OK);

    ASSERT_EQ(comp->get_bus_info(comp.Get(), V3_AUDIO, V3_INPUT, 0, &info), V3_OK);
    // The effect's input is its main signal and active from the start. The instrument's is an
    // auxiliary input that the host has to switch on.
    EXPECT_EQ(info.bus_type, fx ? V3_MAIN : V3_AUX);
    EXPECT_EQ((info.flags & V3_DEFAULT_ACTIVE) != 0, fx);

    // Each arrangement the plug-in accepts is the one it then reports, with matching bus info.
    const v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    const v3_speaker_arrangement mono = V3_SPEAKER_M;
    struct Case {
        v3_speaker_arrangement in, out;
        bool accepted;
    };
    // The output must be stereo in both editions; a mono input is accepted by the effect only.
    const Case cases[] = {{stereo, stereo, true},
                          {mono, stereo, fx},
                          {stereo, mono, false},
                          {stereo, stereo | V3_SPEAKER_C, false}};
    for (const Case& c : cases) {
        // The call takes pointers to values it could change, so it gets copies and the table stays
        // constant.
        v3_speaker_arrangement in = c.in, out = c.out;
        EXPECT_EQ(proc->set_bus_arrangements(proc.Get(), &in, 1, &out, 1) == V3_OK, c.accepted);
        if (c.accepted) {
            v3_speaker_arrangement got = 0;
            ASSERT_EQ(proc->get_bus_arrangement(proc.Get(), V3_INPUT, 0, &got), V3_OK);
            EXPECT_EQ(got, c.in);
            ASSERT_EQ(comp->get_bus_info(comp.Get(), V3_AUDIO, V3_INPUT, 0, &info), V3_OK);
            // Each speaker is one bit of the arrangement, so the number of set bits is the channel
            // count: 2 for stereo, 1 for mono.
            EXPECT_EQ(info.channel_count, std::popcount(c.in));
        }
    }
    // The last two cases asked for other outputs and were refused; the stereo output must have
    // survived them.
    v3_speaker_arrangement out = 0;
    ASSERT_EQ(proc->get_bus_arrangement(proc.Get(), V3_OUTPUT, 0, &out), V3_OK);
    EXPECT_EQ(out, stereo);

    // No arrangement changes while active.
    ASSERT_TRUE(h.Start());
    v3_speaker_arrangement in = stereo;
    out = stereo;
    // Stereo to stereo was accepted above, so being active is the only reason left to refuse it.
    EXPECT_NE(proc->set_bus_arrangements(proc.Get(), &in, 1, &out, 1), V3_OK);
}

// Hosts reach the other interfaces by querying the component, so one object has to answer for all
// of them and must also turn down an unknown id properly.
TEST_P(BundleTest, AnswersTheInterfacesHostsAskFor) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    v3_component** comp = h.Plugin().component.Get();
    for (const auto* iid :
         {&v3_audio_processor_iid, &v3_edit_controller_iid, &v3_midi_mapping_iid, &v3_unit_information_iid,
          &v3_connection_point_iid, &v3_process_context_requirements_iid}) {
        void* obj = nullptr;
        ASSERT_EQ(qvf::vst3::Unknown(comp)->query_interface(comp, *iid, &obj), V3_OK);
        // Gives back the reference that the successful query added; without it the count would
        // never return to where it was.
        qvf::vst3::Unknown(obj)->unref(obj);
    }
    auto req =
        qvf::vst3::ComPtr<v3_process_context_requirements>::Query(comp, v3_process_context_requirements_iid);
    const std::uint32_t needs = req->get_process_context_requirements(req.Get());
    EXPECT_TRUE(needs & V3_PROCESS_CTX_NEED_TEMPO);
    EXPECT_TRUE(needs & V3_PROCESS_CTX_NEED_TRANSPORT_STATE);
    EXPECT_TRUE(needs & V3_PROCESS_CTX_NEED_PROJECT_TIME);

    auto units = qvf::vst3::ComPtr<v3_unit_information>::Query(comp, v3_unit_information_iid);
    // There is a single unit, the root: id 0, with -1 for no parent.
    EXPECT_EQ(units->get_unit_count(units.Get()), 1);
    v3_unit_info unit{};
    ASSERT_EQ(units->get_unit_info(units.Get(), 0, &unit), V3_OK);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parent_unit_id, -1);

    // Starts as a non-null value so the check below can tell that the failed query really cleared
    // the pointer.
    void* none = reinterpret_cast<void*>(1);
    const v3_tuid unknownIid = V3_ID(1, 2, 3, 4);
    EXPECT_EQ(qvf::vst3::Unknown(comp)->query_interface(comp, unknownIid, &none), V3_NO_INTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_P(BundleTest, ParameterTextRoundTrips) {
    PluginHarness h(GetParam().path);
    ASSERT_TRUE(h.Ok()) << h.Error();
    auto& ctrl = h.Plugin().controller;
    for (const auto& p : h.Plugin().Params()) {
        // The hidden controllers are not shown to the user, so their text is not held to this
        // rule.
        if (p.flags & V3_PARAM_IS_HIDDEN) {
            continue;
        }
        SCOPED_TRACE(p.title);
        // A text the host shows reads back as a value that shows the same text.
        for (const double at : {0.0, 0.37, 0.8, 1.0}) {
            v3_str_128 text{};
            ASSERT_EQ(ctrl->get_parameter_string_for_value(ctrl.Get(), p.id, at, text), V3_OK);
            double back = -1.0;
            ASSERT_EQ(ctrl->get_parameter_value_for_string(ctrl.Get(), p.id, text, &back), V3_OK)
                << qvf::vst3::Utf16ToUtf8(text, 128);
            v3_str_128 again{};
            ASSERT_EQ(ctrl->get_parameter_string_for_value(ctrl.Get(), p.id, back, again), V3_OK);
            // Texts are compared, not values, because the display rounds: a brightness of 0.455
            // shows as 46% and may read back as 0.46, which again shows 46%.
            EXPECT_EQ(qvf::vst3::Utf16ToUtf8(again, 128), qvf::vst3::Utf16ToUtf8(text, 128)) << at;
        }
    }
    // The plug-in's own readings, as its knobs show them.
    const auto textAt = [&](v3_param_id id, double plain) {
        // The formatter takes normalised values, so the plain reading is converted first. This
        // also tests the range of each parameter.
        v3_str_128 text{};
        ctrl->get_parameter_string_for_value(ctrl.Get(), id,
                                             ctrl->plain_parameter_to_normalised(ctrl.Get(), id, plain), text);
        return qvf::vst3::Utf16ToUtf8(text, 128);
    };
    // Ids and plain values are written out, so a row that moves in the table or changes its range
    // fails here. The cases cover names, a switch, the change from ms to s, and rounding: -37.6
    // shows as -38%.
    EXPECT_EQ(textAt(0, 4), "Symp Quantized");
    EXPECT_EQ(textAt(6, 10), "Maj");
    EXPECT_EQ(textAt(param::kAutoDivision, 7), "1/4");
    EXPECT_EQ(textAt(param::kAutoSync, 1), "On");
    EXPECT_EQ(textAt(28, 0.0), "1.0 ms");    // exciter attack
    EXPECT_EQ(textAt(29, 1.0), "8.00 s");    // exciter decay
    EXPECT_EQ(textAt(2, 0.455), "46%");      // brightness
    EXPECT_EQ(textAt(23, 0.0), "5.0 ms");    // delay time, unsynced
    EXPECT_EQ(textAt(41, -0.35), "L35");     // head 1 pan
    EXPECT_EQ(textAt(38, -37.6), "-38%");    // head 1 speed
    EXPECT_EQ(textAt(17, 0.46), "FLAT");     // cloud tone
    EXPECT_EQ(textAt(66, 0.06), "60 ms");    // vocal glide
    // Parameter 0 is a list of names and '?' is none of them, so the text must be refused and not
    // read as some value.
    v3_str_128 junk{'?', 0};
    double out = 0.0;
    EXPECT_NE(ctrl->get_parameter_value_for_string(ctrl.Get(), 0, junk, &out), V3_OK);
}

// Runs each test for both bundles; what differs between them is chosen inside the tests by the
// `effect` flag.
INSTANTIATE_TEST_SUITE_P(Bundles, BundleTest, ::testing::ValuesIn(qvtest::kBothBundles),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
