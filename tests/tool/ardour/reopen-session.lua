-- Opens the session create-session.lua saved: the plug-in must come back with the
-- settings it was saved with, and sound like them: each of time, feedback and level is
-- checked by what is heard.

dofile (os.getenv ("ZR7_ARDOUR_SCRIPTS") .. "/common.lua")

zr7_start_engine ()

local folder = os.getenv ("ZR7_SESSION_DIR")
if not load_session (folder, "zr7") then zr7_fail ("cannot open the session in " .. folder) end

local track = Session:route_by_name ("Echo")
if track:isnil () then zr7_fail ("the track is gone") end

local delay = zr7_find_processor (track, "ZR-7 Delay")
local probe = zr7_find_processor (track, "ZR7 Test Probe")

zr7_expect_echo (probe, "reopened", 3104, 0.6, 0.7)

-- Ardour 7.3 shows an LV2 plug-in's patch parameters through controls of its own: their
-- values are neither saved with the session nor taken from the plug-in's patch:Set messages
-- (it keeps those apart and shows them only for file properties), so they read 0 after
-- reopening whatever the plug-in plays and announces. The echo above is what tells the
-- restored settings there; Ardour's readings are printed, not compared.
if zr7_is_lv2 () then
	for _, name in ipairs ({ "Time", "Feedback", "Level", "Bypass" }) do
		print (string.format ("reopened: Ardour's control %s reads %.4f", name, zr7_get (delay, name)))
	end
	print ("ZR7-ARDOUR-OK")
	return
end

for name, expected in pairs ({ Time = 0.3, Feedback = 0.6, Level = 0.7, Bypass = 0.0 }) do
	local value = zr7_get (delay, name)
	print (string.format ("reopened: %s = %.4f", name, value))
	if math.abs (value - expected) > 0.0005 then
		zr7_fail (string.format ("%s came back as %.4f, saved as %.4f", name, value, expected))
	end
end

print ("ZR7-ARDOUR-OK")
