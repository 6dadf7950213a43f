-- Run by ardour7-lua for tests/lv2/test_lv2_hosts.cpp: one session (Dummy backend) with one
-- stereo bus holding the test source, Tolvane FX (LV2) and the capture; the transport rolls
-- until the capture holds a second, which is written with each block's length to a file.
--   TOLVANE_SESSION_DIR   folder for the session (created)
--   TOLVANE_CAPTURE_FILE  the file written: int32 frames, int32 blocks, int32 length of each
--                         block, then the left and right samples as float32, little-endian
--   TOLVANE_SETTINGS      "INDEX=VALUE,..." control inputs of the plug-in to set
--   TOLVANE_PRESET        the label of a preset of the plug-in to load after the settings
--                         (empty: none); every preset's label is printed first

local frames = 48000     -- as tolvane_test_capture.lua
local max_blocks = 4096  -- as tolvane_test_capture.lua

local function fail (message)
	io.stderr:write ("render.lua: " .. message .. "\n")
	os.exit (1)
end

local s = create_session (os.getenv ("TOLVANE_SESSION_DIR"), "tolvane", 48000)
if not s then fail ("no session") end

local routes = s:new_audio_route (2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.Flag.AudioBus,
                                  ARDOUR.PresentationInfo.max_order)
local route = routes:front ()
local source = ARDOUR.LuaAPI.new_luaproc (s, "Tolvane Test Source")
local fx = ARDOUR.LuaAPI.new_plugin (s, "urn:ostrell-studios:tolvane-fx", ARDOUR.PluginType.LV2, "")
local capture = ARDOUR.LuaAPI.new_luaproc (s, "Tolvane Test Capture")
if source:isnil () or capture:isnil () then fail ("the test scripts were not found") end
if fx:isnil () then fail ("Ardour does not find urn:ostrell-studios:tolvane-fx") end
for index, processor in ipairs ({ source, fx, capture }) do
	if route:add_processor_by_index (processor, index - 1, nil, true) ~= 0 then
		fail ("cannot add processor " .. index)
	end
end
print ("plugin: " .. fx:to_plugininsert ():plugin (0):name ())

for index, value in string.gmatch (os.getenv ("TOLVANE_SETTINGS") or "", "(%d+)=([-%d.e]+)") do
	if not ARDOUR.LuaAPI.set_processor_param (fx, tonumber (index), tonumber (value)) then
		fail ("cannot set control input " .. index)
	end
end
local preset = os.getenv ("TOLVANE_PRESET") or ""
if preset ~= "" then
	local info = ARDOUR.LuaAPI.new_plugin_info ("urn:ostrell-studios:tolvane-fx", ARDOUR.PluginType.LV2)
	for record in info:get_presets (false):iter () do
		print ("preset: " .. record.label)
	end
	local plugin = fx:to_plugininsert ():plugin (0)
	local record = plugin:preset_by_label (preset)
	if not record or not record.valid or not plugin:load_preset (record) then
		fail ("cannot load the preset " .. preset)
	end
end
-- A few cycles for the values to arrive, then roll.
ARDOUR.LuaAPI.usleep (300000)
s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local shm = capture:to_plugininsert ():plugin (0):to_luaproc ():shmem ()
for _ = 1, 3000 do
	if shm:atomic_get_int (0) >= frames then break end
	ARDOUR.LuaAPI.usleep (10000)
end
s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)

local kept = shm:atomic_get_int (0)
local blocks = shm:atomic_get_int (1)
print ("captured " .. kept .. " frames in " .. blocks .. " blocks")
local file = io.open (os.getenv ("TOLVANE_CAPTURE_FILE"), "wb")
if not file then fail ("cannot write the capture") end
local ints = shm:to_int (0):array ()
local data = shm:to_float (0):array ()
file:write (string.pack ("<i4i4", kept, blocks))
for b = 1, blocks do
	file:write (string.pack ("<i4", ints[2 + b]))
end
for c = 1, 2 do
	local base = 2 + max_blocks + (c - 1) * frames
	for i = 1, kept do
		file:write (string.pack ("<f", data[base + i]))
	end
end
file:close ()
close_session ()
