-- Lists the plug-ins Ardour knows by name and type, one "plugin NAME TYPE" a line, for
-- scripts/package-test.

dofile (os.getenv ("ZR7_ARDOUR_SCRIPTS") .. "/common.lua")

zr7_start_engine ()

for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
	local type = plugin.type == ARDOUR.PluginType.LV2 and "LV2"
	          or plugin.type == ARDOUR.PluginType.VST3 and "VST3"
	          or "other"
	print ("plugin " .. plugin.name .. " " .. type)
end
