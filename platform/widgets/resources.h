// Files of resources/ embedded into every binary at build time, found by their file name.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The bytes of the embedded file with this name (e.g. "Form1.form", "Image6.png"); an empty span
// when there is none.
std::span<const std::uint8_t> EmbeddedResource(const std::string& name);
std::string EmbeddedResourceText(const std::string& name);
