// The update run's steps below the window. The window's "Update" handler and its result timer
// (app/update_button.cpp) take them in the run's order and show what they came to.
#pragma once

#include <cstdint>

// Closes the handle held in DeviceHandle and probes for the bootloader again: DeviceHandle then
// holds the bootloader's open handle, or none. True when the bootloader answered.
bool ReopenBootloader();

// Numbers a new conversation from packet 1, starting with command.
void BeginConversation(std::uint32_t command);

// Writes the loaded image as a new conversation under CmdWriteApplication; true when the device's
// checksum matched.
bool ProgramFromStart();
