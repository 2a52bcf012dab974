-- Starts Ardour's Dummy backend at 48 kHz with 1024-sample cycles, its input playing the
-- named test signal. Loaded by the other scripts here.
function start_dummy_engine (input)
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	backend:set_device_name (input)
	backend:set_sample_rate (48000)
	backend:set_buffer_size (1024)
	assert (AudioEngine:start (false) == 0, "the Dummy backend does not start")
end
