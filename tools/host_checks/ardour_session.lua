-- Loads both bundles in Ardour's VST3 host, headless: an effect on an audio track and the
-- instrument on a MIDI track, processed by the dummy backend, then saved, reopened and checked.
-- Needs Debian's ardour package (not part of scripts/setup):
--   LD_LIBRARY_PATH=/usr/lib/ardour7 VST3_PATH=build ardour7-lua tools/host_checks/ardour_session.lua
local dir = os.getenv ("QV_ARDOUR_SESSION") or "/tmp/quorvel-ardour-check"
os.execute ("rm -rf '" .. dir .. "'")

local function fail (why)
  print ("FAIL: " .. why)
  os.exit (1)
end

AudioEngine:set_backend ("None (Dummy)", "", "")
if not create_session (dir, "check", 48000) then fail ("no session") end

local fx = Session:new_audio_track (2, 2, nil, 1, "fx", ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front ()
local effect = ARDOUR.LuaAPI.new_plugin (Session, "Quorvel FX", ARDOUR.PluginType.VST3, "")
if effect:isnil () then fail ("Quorvel FX not found") end
fx:add_processor_by_index (effect, 0, nil, true)

local info = ARDOUR.LuaAPI.new_plugin_info ("Quorvel", ARDOUR.PluginType.VST3)
if info:isnil () then fail ("Quorvel not found") end
local synth = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
                                      ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil,
                                      1, "synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                      true):front ()
local instrument = synth:nth_plugin (0)
for _, p in ipairs ({effect, instrument}) do
  local count = p:to_insert ():plugin (0):parameter_count ()
  if count ~= 72 then fail (p:display_name () .. " shows " .. count .. " parameters") end
end

-- Parameter 3 (Damping) runs 0..1, so Ardour's plain value is the normalised one.
ARDOUR.LuaAPI.set_processor_param (effect, 3, 0.7)
ARDOUR.LuaAPI.set_processor_param (instrument, 3, 0.3)
ARDOUR.LuaAPI.usleep (1500000) -- the dummy backend processes in real time
Session:save_state ("", false, false, false, false, false)
close_session ()

if not load_session (dir, "check") then fail ("the saved session does not load") end
local values = {fx = {3, 0.7}, synth = {3, 0.3}}
for r in Session:get_routes ():iter () do
  local want = values[r:name ()]
  if want then
    local got = ARDOUR.LuaAPI.get_processor_param (r:nth_plugin (0), want[1], true)
    if math.abs (got - want[2]) > 1e-3 then fail (r:name () .. " restored " .. got) end
  end
end
ARDOUR.LuaAPI.usleep (500000)
close_session ()
print ("PASS: both bundles load, process, save and restore in Ardour")
