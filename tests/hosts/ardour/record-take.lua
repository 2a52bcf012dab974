-- Creates a session with one stereo track, "Take", holding a recording of a few seconds
-- from the Dummy backend's input; the caller replaces the recorded files with its own
-- signal. Ardour's Lua has no audio import, so a take is recorded.
--   ardour7-lua record-take.lua SESSION_DIR SESSION_NAME SECONDS
local dir, name, seconds = arg[1], arg[2], tonumber (arg[3])

dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "dummy-engine.lua") -- beside this script
start_dummy_engine ("Sine Wave")

assert (create_session (dir, name, 48000), "cannot create the session")
local track = Session:new_audio_track (2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true, false):front ()

track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
sleep (seconds)
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (1)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record (false, false)

Session:save_state ("", false, false, false, false, false)
close_session ()
