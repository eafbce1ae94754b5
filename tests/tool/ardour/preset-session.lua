-- A new session with the click, the ZR-7 Delay and the probe, the delay's values taken from
-- a preset that holds only the plug-in's own state (time 0.25, feedback 0.6, level 0.75; its
-- ports left at their defaults), as the face leaves them or an earlier build saved them.
-- Saved for reopen-session.lua to find.

dofile (os.getenv ("ZR7_ARDOUR_SCRIPTS") .. "/common.lua")

zr7_start_engine ()

local delay, probe = zr7_new_session ()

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
