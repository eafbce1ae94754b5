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

-- A session whose values were only in the plug-in's state (preset-session.lua): Ardour
-- restores the ports at their defaults, then the state, which the plug-in keeps.
if os.getenv ("ZR7_STATE_ONLY") == "1" then
	zr7_expect_echo (probe, "reopened", 2553, 0.6, 0.75)
	for _, name in ipairs ({ "Time", "Feedback", "Level", "Bypass" }) do
		print (string.format ("reopened: Ardour's control %s reads %.4f", name, zr7_get (delay, name)))
	end
	print ("ZR7-ARDOUR-OK")
	return
end

-- The LV2 build's parameters are control ports, which Ardour saves and restores itself.
if zr7_is_lv2 () then
	zr7_expect_echo (probe, "reopened", 2553, 0.6, 0.75)
	zr7_expect_controls (delay, "reopened", { Time = 0.25, Feedback = 0.6, Level = 0.75, Bypass = 0.0 })
	print ("ZR7-ARDOUR-OK")
	return
end

zr7_expect_echo (probe, "reopened", 3104, 0.6, 0.7)

for name, expected in pairs ({ Time = 0.3, Feedback = 0.6, Level = 0.7, Bypass = 0.0 }) do
	local value = zr7_get (delay, name)
	print (string.format ("reopened: %s = %.4f", name, value))
	if math.abs (value - expected) > 0.0005 then
		zr7_fail (string.format ("%s came back as %.4f, saved as %.4f", name, value, expected))
	end
end

print ("ZR7-ARDOUR-OK")
