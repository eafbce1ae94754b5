-- A new session with one track: a click generator, the ZR-7 Delay and a probe, in that
-- order. Turns the knobs as a user would and checks the echo at the plug-in's output,
-- then saves the session with a setting for reopen-session.lua to find.

dofile (os.getenv ("ZR7_ARDOUR_SCRIPTS") .. "/common.lua")

zr7_start_engine ()

local delay, probe = zr7_new_session ()

-- The LV2 build's parameters are its control ports: Ardour reads their defaults.
if zr7_is_lv2 () then
	zr7_expect_controls (delay, "inserted", { Time = 0.5, Feedback = 0.35, Level = 0.5, Bypass = 0.0 })
end

-- 20 ms is 960 samples at 48 kHz.
zr7_set (delay, "Time", 0.0)
zr7_set (delay, "Feedback", 0.0)
zr7_set (delay, "Level", 0.5)
zr7_expect_echo (probe, "time 0", 960, 0.0, 0.5)

-- 20 ms x 50^0.3 = 64.67 ms: 3104.4 samples. Feedback 0.25 feeds back 0.25^1.5 x 0.8 = 0.1.
zr7_set (delay, "Time", 0.3)
zr7_set (delay, "Feedback", 0.25)
zr7_expect_echo (probe, "time 0.3", 3104, 0.25, 0.5)

zr7_set (delay, "Bypass", 1.0)
local _, bypassedLevel = zr7_measure (probe)
print (string.format ("bypass on: the echo sums to %.6f", bypassedLevel / 1e6))
if bypassedLevel ~= 0 then zr7_fail ("an echo while the pedal is bypassed") end

zr7_set (delay, "Bypass", 0.0)
zr7_set (delay, "Feedback", 0.6)
zr7_set (delay, "Level", 0.7)
zr7_expect_echo (probe, "bypass off again", 3104, 0.6, 0.7)

-- 20 ms x 50^0.25 = 53.18 ms: 2552.7 samples.
if zr7_is_lv2 () then
	zr7_set (delay, "Time", 0.25)
	zr7_set (delay, "Level", 0.75)
	zr7_expect_echo (probe, "time 0.25", 2553, 0.6, 0.75)
end

if Session:save_state ("", false, false, false, false, false) ~= 0 then zr7_fail ("cannot save the session") end
if zr7_is_lv2 () then
	print ("saved with time 0.25, feedback 0.6, level 0.75")
else
	print ("saved with time 0.3, feedback 0.6, level 0.7")
end
print ("ZR7-ARDOUR-OK")
