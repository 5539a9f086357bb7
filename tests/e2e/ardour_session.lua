-- A session in Ardour 7 on JACK, run headless by ardour7-lua, with Quorvane
-- on its one track, as a person would set it up; the test steers it through
-- the lines of a file it writes (a line read from standard input would hold
-- up the session's own work), and reads what this prints.
--
-- ardour7-lua ardour_session.lua SESSION_FOLDER FORMAT PLUGIN COMMANDS_FILE
--
-- FORMAT is LV2 or VST3; PLUGIN the LV2 plug-in's URI, or the VST3 one's name.
-- Each line of the commands file is done once, in order:
--   controls                 prints "control NAME VALUE TEXT" for each of the
--                            plug-in's settings, as the host's controls show them
--   set NAME VALUE           sets a control from the host, in its own units
--   ports                    prints "ports IN OUT", the track's JACK ports
--   save                     saves the session
--   reload                   closes the session and opens it again
--   quit                     closes the session and ends
-- Each command done prints "done COMMAND". The file is read while the engine
-- runs, so the host's own threads go on between the lines.

local folder, format, plugin_id, commands_file = arg[1], arg[2], arg[3], arg[4]
local session_name = "quorvane"
local track_name = "Tuner"
local poll_us = 50000

local function say (...)
	print (...)
	io.stdout:flush ()
end

local function the_plugin ()
	local route = Session:route_by_name (track_name)
	assert (not route:isnil (), "no track")
	local processor = route:nth_plugin (0)
	assert (not processor:isnil (), "no plug-in on the track")
	return processor
end

-- The controls of the plug-in's own settings, by their names.
local function controls ()
	local found = {}
	local automatable = the_plugin ():to_automatable ()

	for _, parameter in ipairs (automatable:all_automatable_params ():table ()) do
		local control = automatable:automation_control (parameter, false)

		if not control:isnil () then
			found[control:desc ().label] = control
		end
	end

	return found
end

local function print_controls ()
	for _, name in ipairs ({ "Reference", "Mute", "Instrument", "Temperament", "Tonic" }) do
		local control = controls ()[name]

		if control then
			say ("control", name, control:get_value ())
		else
			say ("control", name, "missing")
		end
	end
end

AudioEngine:set_backend ("JACK", "", "")
assert (create_session (folder, session_name, 48000), "no session")

local track = Session:new_audio_track (1, 1, nil, 1, track_name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
-- The track plays what comes in, as while a musician tunes before recording.
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

local kind = format == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local processor = ARDOUR.LuaAPI.new_plugin (Session, plugin_id, kind, "")
assert (not processor:isnil (), "no plug-in " .. plugin_id)
track:add_processor_by_index (processor, 0, nil, true)
say ("inserted")

local done = 0

while true do
	local lines = {}
	local file = io.open (commands_file, "r")

	if file then
		for line in file:lines () do
			table.insert (lines, line)
		end

		file:close ()
	end

	for index = done + 1, #lines do
		local words = {}

		for word in lines[index]:gmatch ("%S+") do
			table.insert (words, word)
		end

		local command = words[1]

		if command == "controls" then
			print_controls ()
		elseif command == "set" then
			controls ()[words[2]]:set_value (tonumber (words[3]), PBD.GroupControlDisposition.NoGroup)
		elseif command == "ports" then
			local route = Session:route_by_name (track_name)
			say ("ports", route:input ():audio (0):name (), route:output ():audio (0):name ())
		elseif command == "save" then
			Session:save_state ("", false, false, false, false, false)
		elseif command == "reload" then
			close_session ()
			assert (load_session (folder, session_name), "the session does not load")
		elseif command == "quit" then
			close_session ()
			say ("done quit")
			os.exit (0)
		end

		say ("done", command)
		done = index
	end

	ARDOUR.LuaAPI.usleep (poll_us)
end
