-- Reopens a session as a user would, lets the engine run, saves it as another snapshot and
-- exports it: saving is when Ardour hands the values it shows back to its plug-ins, so the
-- export plays what the reopened session keeps from now on.
--   ardour7-lua reopen-and-export.lua SESSION_DIR SESSION_NAME SNAPSHOT EXPORT_FOLDER
-- The export format is the preset "6f1e2a0c-5b7d-4e8a-9c3f-2d4b6a8e0c13" (32-bit float WAV),
-- which reopen-check writes into Ardour's configuration.
local dir, name, snapshot, folder = arg[1], arg[2], arg[3], arg[4]

dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "dummy-engine.lua") -- beside this script
start_dummy_engine ("Silence")
assert (load_session (dir, name), "cannot open the session")
sleep (2)
Session:save_state (snapshot, false, false, false, false, false)
sleep (1)

local export = Session:simple_export ()
export:set_folder (folder)
export:set_range (Session:current_start_sample (), Session:current_end_sample ())
assert (export:set_preset ("6f1e2a0c-5b7d-4e8a-9c3f-2d4b6a8e0c13"), "no float WAV export preset")
assert (export:check_outputs (), "nothing to export")
assert (export:run_export (), "the export failed")
close_session ()
