ardour {
	["type"]    = "dsp",
	name        = "Tolvane Test Capture",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Ostrell Studios",
	description = [[Tolvane FX's tests: keeps what it hears while the transport rolls, and each block's length]]
}

local frames = 48000     -- as render.lua
local max_blocks = 4096  -- as render.lua

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

-- Shared memory, read by render.lua: [0] frames kept, [1] blocks kept, [2 ...] the length of
-- each block, then the left and the right channel, `frames` samples each.
function dsp_init (rate)
	self:shmem ():allocate (2 + max_blocks + 2 * frames)
	self:shmem ():clear ()
end

function dsp_run (ins, outs, n_samples)
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
	end
	if not Session:transport_rolling () then
		return
	end
	local shm = self:shmem ()
	local kept = shm:atomic_get_int (0)
	local blocks = shm:atomic_get_int (1)
	if kept >= frames or blocks >= max_blocks then
		return
	end
	local n = math.min (n_samples, frames - kept)
	local data = shm:to_float (0):array ()
	for c = 1, 2 do
		local samples = ins[c]:array ()
		local base = 2 + max_blocks + (c - 1) * frames + kept
		for i = 1, n do
			data[base + i] = samples[i]
		end
	end
	shm:to_int (0):array ()[3 + blocks] = n
	shm:atomic_set_int (1, blocks + 1)
	shm:atomic_set_int (0, kept + n)
end
