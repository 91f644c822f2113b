# Writes a C++ source that holds the given files as byte arrays, found by file name at run time.
# Files with the same bytes (the two controller scenes, say) share one array: the program carries
# each picture once however many names it has. The names and places are a plain array of entries,
# not an initialiser list of the map itself: the table costs the program its data, not a function
# that builds every entry in turn.
# Usage: cmake -DOUTPUT=file.cpp -DINPUTS="a;b;c" -P embed_resources.cmake
set(body "")
set(table "")
set(index 0)
foreach(input IN LISTS INPUTS)
  get_filename_component(name "${input}" NAME)
  file(SHA256 "${input}" digest)
  if(DEFINED array_of_${digest})
    string(APPEND table "    {\"${name}\", ${array_of_${digest}}, ${size_of_${digest}}},\n")
    continue()
  endif()
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "alignas(8) const std::uint8_t resource${index}[] = {${bytes} 0x00};\n")
  string(APPEND table "    {\"${name}\", resource${index}, ${size}},\n")
  set(array_of_${digest} resource${index})
  set(size_of_${digest} ${size})
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from resources/ at build time.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace {
${body}
struct Entry {
  const char* name;
  const std::uint8_t* bytes;
  std::size_t size;
};

const Entry kEntries[] = {
${table}};
}  // namespace

const std::map<std::string, std::span<const std::uint8_t>>& EmbeddedResourceTable() {
  static const std::map<std::string, std::span<const std::uint8_t>> table = [] {
    std::map<std::string, std::span<const std::uint8_t>> entries;
    for (const Entry& entry : kEntries) {
      entries.emplace(entry.name, std::span<const std::uint8_t>(entry.bytes, entry.size));
    }
    return entries;
  }();
  return table;
}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
