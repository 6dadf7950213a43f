ardour {
	["type"]    = "dsp",
	name        = "Tolvane Test Source",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Ostrell Studios",
	description = [[Tolvane FX's tests: silence while the transport stands, the test signal while it rolls]]
}

-- tests/lv2/test_lv2_hosts.cpp computes the same signal (ardourTestSignal) for the lilv render:
-- change both or neither.

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local sent = 0 -- frames of signal sent since the transport started

function dsp_run (ins, outs, n_samples)
	local rolling = Session:transport_rolling ()
	for c = 1, #outs do
		local out = outs[c]:array ()
		for i = 1, n_samples do
			local k = sent + i - 1
			if rolling then
				out[i] = 0.4 * math.sin (2 * math.pi * (110 + 50 * (c - 1)) * k / 48000)
				         + 0.25 * (((k * 1103515245 + 12345 + c) % 65536) / 32768 - 1)
			else
				out[i] = 0
			end
		end
	end
	if rolling then
		sent = sent + n_samples
	end
end
