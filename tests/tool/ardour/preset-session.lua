-- A new session with the click, the ZR-7 Delay and the probe, the delay's values taken from
-- a preset that holds only the plug-in's own state (time 0.25, feedback 0.6, level 0.75; its
-- ports left at their defaults), as the face leaves them or an earlier build saved them.
-- Saved for reopen-session.lua to find.

dofile (os.getenv ("ZR7_ARDOUR_SCRIPTS") .. "/common.lua")

zr7_start_engine ()

local folder = os.getenv ("ZR7_SESSION_DIR")
if not create_session (folder, "zr7", 48000) then zr7_fail ("cannot create a session in " .. folder) end

local tracks = Session:new_audio_track (2, 2, nil, 1, "Echo", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local click = ARDOUR.LuaAPI.new_luaproc (Session, "ZR7 Test Click")
local delay = ARDOUR.LuaAPI.new_plugin (Session, "ZR-7 Delay", zr7_plugin_type (), "")
local probe = ARDOUR.LuaAPI.new_luaproc (Session, "ZR7 Test Probe")

if click:isnil () or probe:isnil () then zr7_fail ("the test's Lua processors did not load") end
if delay:isnil () then zr7_fail ("Ardour did not find the ZR-7 Delay (scan failed?)") end

for index, proc in ipairs ({ click, delay, probe }) do
	if track:add_processor_by_index (proc, index - 1, nil, true) ~= 0 then zr7_fail ("cannot insert " .. proc:display_name ()) end
end

local plugin = delay:to_insert ():plugin (0)
local preset = plugin:preset_by_label ("ZR7 test: state only")
if preset == nil or preset.uri == "" then zr7_fail ("Ardour lists no preset \"ZR7 test: state only\"") end
if not plugin:load_preset (preset) then zr7_fail ("Ardour did not load the preset") end
print ("preset loaded: " .. preset.label)

zr7_expect_echo (probe, "preset", 2553, 0.6, 0.75)

-- LV2 lets a plug-in tell its host nothing about its input ports: Ardour's controls keep the
-- ports' values. Printed, not compared.
for _, name in ipairs ({ "Time", "Feedback", "Level", "Bypass" }) do
	print (string.format ("preset: Ardour's control %s reads %.4f", name, zr7_get (delay, name)))
end

if Session:save_state ("", false, false, false, false, false) ~= 0 then zr7_fail ("cannot save the session") end
print ("saved with the preset's values in the plug-in's state")
print ("ZR7-ARDOUR-OK")
