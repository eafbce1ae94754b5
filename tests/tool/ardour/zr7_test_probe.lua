ardour { ["type"] = "dsp", name = "ZR7 Test Probe", category = "Utility", license = "MIT", author = "ZR-7 tests",
         description = "Passes audio through and measures each click's echo: when it comes and how much of it" }

function dsp_ioconfig () return { { audio_in = -1, audio_out = -1 } } end

local position = 0
local lastClick = -1
local loudest = 0
local loudestAt = -1
local firstAt = -1
local firstSum = 0
local secondSum = 0

-- Shared with the session script, as integers:
-- [1] clicks seen, [2] samples from the last finished click to its loudest echo (-1: none),
-- [3] the sum of that echo's samples, [4] samples processed, [5] the sum of the second
-- repeat's samples; sums in millionths. Linear interpolation and the low-pass both keep the
-- sum of an impulse, so the sums do not depend on where between two samples a delay falls:
-- the first echo sums to the level, the second to the level times the feedback gain.
function dsp_init (rate)
	self:shmem ():allocate (5)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	local shared = self:shmem ():to_int (0):array ()
	local left = ins[1]:array ()
	for i = 1, n_samples do
		local x = left[i]
		if math.abs (x) > 0.9 then
			if lastClick >= 0 then
				shared[2] = loudestAt >= 0 and (loudestAt - lastClick) or -1
				shared[3] = math.floor (firstSum * 1000000 + 0.5)
				shared[5] = math.floor (secondSum * 1000000 + 0.5)
			end
			shared[1] = shared[1] + 1
			lastClick = position
			loudest = 0
			loudestAt = -1
			firstAt = -1
			firstSum = 0
			secondSum = 0
		elseif lastClick >= 0 then
			if firstAt < 0 and math.abs (x) > 0.001 then firstAt = position end
			if firstAt >= 0 then
				-- The first echo within 8 samples of its start; the second repeat from just
				-- before twice that delay until the low-pass has let it die away.
				local secondAt = lastClick + 2 * (firstAt - lastClick) - 4
				if position < firstAt + 8 then
					firstSum = firstSum + x
					if math.abs (x) > loudest then
						loudest = math.abs (x)
						loudestAt = position
					end
				elseif position >= secondAt and position < secondAt + 64 then
					secondSum = secondSum + x
				end
			end
		end
		position = position + 1
	end
	shared[4] = position
	for c = 1, #ins do
		if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
	end
end
