#pragma once

#include <functional>
#include <string>

// What a file path in a message is for.
enum class FilePurpose { PresetImport, PresetExport, TakeExport, ScalaImport };

// How the editor's file dialogs grant the path the user chose, for its purpose, to the dialog layer
// of their own instance before a panel sends it. UI thread.
using GrantChosenPath = std::function<void(FilePurpose purpose, const std::string& path)>;
