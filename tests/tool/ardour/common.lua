-- Shared by the session scripts: the engine, the plug-in's controls by name, and a probe
-- reading that waits for fresh clicks.

function zr7_fail (message)
	print ("ZR7-ARDOUR-FAIL: " .. message)
	os.exit (1)
end

function zr7_start_engine ()
	-- Ardour hides its dummy backend unless asked.
	ARDOUR.config ():set_hide_dummy_backend (false)
	if AudioEngine:set_backend ("None (Dummy)", "", ""):isnil () then zr7_fail ("no dummy backend") end
	AudioEngine:set_sample_rate (48000)
	if AudioEngine:start (false) ~= 0 or not AudioEngine:running () then zr7_fail ("the dummy backend did not start") end
end

-- The plug-in's control index for a parameter name, as Ardour's LuaAPI counts them; the
-- pedal's "Bypass" comes before the VST3 host-bypass switch of the same name. An LV2
-- plug-in's controls are its control ports, the latency output among them.
function zr7_control (proc, name)
	local plugin = proc:to_insert ():plugin (0)
	local control = 0
	for j = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (j) and (zr7_is_lv2 () or plugin:parameter_is_input (j)) then
			if plugin:parameter_is_input (j) and plugin:parameter_label (j) == name then return control end
			control = control + 1
		end
	end
	zr7_fail ("the plug-in has no parameter " .. name)
end

-- The build under test: the VST3 one unless ZR7_PLUGIN_TYPE asks for LV2.
function zr7_is_lv2 () return os.getenv ("ZR7_PLUGIN_TYPE") == "LV2" end

function zr7_plugin_type ()
	if zr7_is_lv2 () then return ARDOUR.PluginType.LV2 end
	return ARDOUR.PluginType.VST3
end

-- A new session in ZR7_SESSION_DIR with one track: the test's click generator, the ZR-7
-- Delay and the test's probe, in that order. Returns the delay and the probe.
function zr7_new_session ()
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

	return delay, probe
end

function zr7_set (proc, name, value)
	if not ARDOUR.LuaAPI.set_processor_param (proc, zr7_control (proc, name), value) then
		zr7_fail ("cannot set " .. name)
	end
end

function zr7_get (proc, name)
	return ARDOUR.LuaAPI.get_processor_param (proc, zr7_control (proc, name))
end

-- Ardour's controls read `expected` (name to value, within half a grid step).
function zr7_expect_controls (proc, what, expected)
	for _, name in ipairs ({ "Time", "Feedback", "Level", "Bypass" }) do
		local value = zr7_get (proc, name)
		print (string.format ("%s: Ardour's control %s reads %.4f", what, name, value))
		if math.abs (value - expected[name]) > 0.0005 then
			zr7_fail (string.format ("%s: Ardour's control %s reads %.4f, expected %.4f", what, name, value, expected[name]))
		end
	end
end

-- Waits until the probe has seen three more clicks (the delay has settled by then) and
-- returns what it heard of the last one: the delay of its loudest echo in samples, the sum
-- of the echo's samples and of the second repeat's, in millionths.
function zr7_measure (probe)
	local shared = function () return probe:to_insert ():plugin (0):to_luaproc ():shmem ():to_int (0):array () end
	local target = shared ()[1] + 3
	for _ = 1, 100 do
		if shared ()[1] >= target then return shared ()[2], shared ()[3], shared ()[5] end
		ARDOUR.LuaAPI.usleep (100000)
	end
	zr7_fail ("the track did not process: " .. shared ()[4] .. " samples in 10 s")
end

function zr7_find_processor (route, name)
	local i = 0
	while true do
		local proc = route:nth_processor (i)
		if proc:isnil () then zr7_fail ("no processor " .. name .. " on " .. route:name ()) end
		if proc:display_name () == name then return proc end
		i = i + 1
	end
end

-- Checks what is heard of a full-scale click with the knobs at `time`, `feedback` and
-- `level`: its echo `expected` samples later summing to the level, and a second repeat
-- summing to the level times the feedback gain, feedback^1.5 x 0.8 (within a thousandth).
function zr7_expect_echo (probe, what, expected, feedback, level)
	local delay, first, second = zr7_measure (probe)
	print (string.format ("%s: echo %d samples after the click, summing to %.6f; second repeat %.6f", what, delay, first / 1e6, second / 1e6))
	if math.abs (delay - expected) > 1 then
		zr7_fail (string.format ("%s: echo at %d samples, expected %d", what, delay, expected))
	end
	if math.abs (first / 1e6 - level) > 0.001 then
		zr7_fail (string.format ("%s: echo sums to %.6f, expected the level %.3f", what, first / 1e6, level))
	end
	local secondExpected = level * feedback ^ 1.5 * 0.8
	if math.abs (second / 1e6 - secondExpected) > 0.001 then
		zr7_fail (string.format ("%s: second repeat sums to %.6f, expected %.6f", what, second / 1e6, secondExpected))
	end
end
