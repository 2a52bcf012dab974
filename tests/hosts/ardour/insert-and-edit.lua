-- Inserts Tolvane on the track "Take", chooses "Vocal Throw" from the host's preset list,
-- moves knobs as a user would (mix 60 %, delay 600 ms, drive 70 %, and the wobble's depth to
-- 0, so that a render does not depend on where the wobble stood when it began), lets the
-- engine run and saves the session.
--   ardour7-lua insert-and-edit.lua SESSION_DIR SESSION_NAME VST3|LV2
local dir, name, format = arg[1], arg[2], arg[3]

dofile (debug.getinfo (1, "S").source:match ("^@(.*/)") .. "dummy-engine.lua") -- beside this script
start_dummy_engine ("Silence")
assert (load_session (dir, name), "cannot open the session")

local plugins = {
	VST3 = { id = "ABCDEF019182FAEB546C766E546C7673", type = ARDOUR.PluginType.VST3 },
	LV2 = { id = "https://tolvane.audio/plugins/tolvane", type = ARDOUR.PluginType.LV2 },
}
local processor = ARDOUR.LuaAPI.new_plugin (Session, plugins[format].id, plugins[format].type, "")
assert (not processor:isnil (), "Ardour does not know Tolvane's " .. format)
Session:route_by_name ("Take"):add_processor_by_index (processor, 0, nil, true)

local plugin = processor:to_insert ():plugin (0)
local preset = plugin:preset_by_label ("Vocal Throw")
assert (preset and preset.valid, "no preset \"Vocal Throw\"")
assert (plugin:load_preset (preset), "cannot load \"Vocal Throw\"")
sleep (1)

-- The VST3's controls run 0 to 1 (the plug-in's own positions); the LV2's take plain
-- values. The delay's position is the skewed range's: ((600 - 20) / 1980) ^ 0.4.
local edits = {
	VST3 = { ["Mix"] = 0.6, ["Delay Time"] = ((600 - 20) / 1980) ^ 0.4, ["Brask Drive"] = 0.7, ["Wobble Depth"] = 0 },
	LV2 = {
		["property-https://tolvane.audio/plugins/tolvane:mix"] = 0.6,
		["property-https://tolvane.audio/plugins/tolvane:delayTime"] = 600,
		["property-https://tolvane.audio/plugins/tolvane:drive"] = 0.7,
		["property-https://tolvane.audio/plugins/tolvane:wobbleDepth"] = 0,
	},
}
local automatable = processor:to_automatable ()
local edited = 0
for parameter in automatable:all_automatable_params ():iter () do
	local control = automatable:automation_control (parameter, false)
	local value = edits[format][control:name ()]
	if value then
		control:set_value (value, PBD.GroupControlDisposition.NoGroup)
		edited = edited + 1
	end
end
assert (edited == 4, "found " .. edited .. " of the four controls")
sleep (1)

Session:save_state ("", false, false, false, false, false)
close_session ()
