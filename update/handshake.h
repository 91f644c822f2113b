#pragma once

// Turns the open bootloader handle in DeviceHandle into an established conversation and loads
// the image; on failure it closes the conversation itself.
bool ConnectDevice();
