ardour { ["type"] = "dsp", name = "ZR7 Test Probe", category = "Utility", license = "MIT", author = "ZR-7 tests",
         description = "Passes audio through and measures how long after each click its loudest echo comes" }

function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end

local position = 0
local lastClick = -1
local loudest = 0
local loudestAt = -1

-- Shared with the session script, as integers:
-- [1] clicks seen, [2] samples from the last finished click to its loudest echo (-1: none),
-- [3] that echo's level in thousandths, [4] samples processed.
function dsp_init (rate)
	self:shmem ():allocate (4)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_int (0):array ()
	local left = ins[1]:array ()
	for i = 1, n_samples do
		local x = math.abs (left[i])
		if x > 0.9 then
			if lastClick >= 0 then
				shared[2] = loudestAt >= 0 and (loudestAt - lastClick) or -1
				shared[3] = math.floor (loudest * 1000 + 0.5)
			end
			shared[1] = shared[1] + 1
			lastClick = position
			loudest = 0
			loudestAt = -1
		elseif lastClick >= 0 and x > loudest and x > 0.001 then
			loudest = x
			loudestAt = position
		end
		position = position + 1
	end
	shared[4] = position
	for c = 1, #ins do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
end
