ardour { ["type"] = "dsp", name = "ZR7 Test Click", category = "Utility", license = "MIT", author = "ZR-7 tests",
         description = "Replaces its input with one full-scale sample every half second" }

function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end

local period = 24000
local counter = 0

function dsp_init (rate) period = math.floor (rate / 2) end

function dsp_run (ins, outs, n_samples)
	local block = {}
	for i = 1, n_samples do
		if counter == 0 then block[i] = 1.0 else block[i] = 0.0 end
		counter = (counter + 1) % period
	end
	for c = 1, #outs do outs[c]:set_table (block, n_samples) end
end
