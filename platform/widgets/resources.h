// Files of resources/ embedded into every binary at build time, found by their file name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The bytes of the embedded file with this name (e.g. "Form1.form", "Image6.png"); an empty span
// when there is none.
std::span<const std::uint8_t> EmbeddedResource(const std::string& name);
std::string EmbeddedResourceText(const std::string& name);
// Whether a resource of this name exists (an empty one included).
bool HasEmbeddedResource(const std::string& name);

// Adds (or replaces) a resource at run time, found before the embedded files of the same name.
// Tests use it to build small forms without touching resources/. Replacing a resource ends the
// life of the spans handed out for it before.
void RegisterEmbeddedResource(std::string name, std::vector<std::uint8_t> bytes);
void RegisterEmbeddedResource(std::string name, const std::string& text);
// Drops every resource added at run time: the embedded files alone are found again, as at process
// start. Ends the life of the spans handed out for the dropped ones.
void ForgetRegisteredResources();
