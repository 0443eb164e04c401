#pragma once

#include <string>

namespace qvhost {

// The bundle's factory and class info, and for each audio-module class its buses and every
// parameter, as indented JSON. False with a message when the bundle or an instance fails.
bool InfoJson(const std::string& bundle, std::string& json, std::string& error);

// The bundle's Contents/Resources/moduleinfo.json, which lets hosts list the plug-in without
// loading it, written from what the loaded factory reports.
bool ModuleInfoJson(const std::string& bundle, std::string& json, std::string& error);

} // namespace qvhost
