#pragma once
// Where each value of a JSON text begins, by its path (`steps[2].until.voltage_v_below`): the line of its key,
// or of the value itself in an array. For naming the line of a problem nlohmann-json finds no line for.

#include <map>
#include <string>

namespace loadpanel::capacity {

std::map<std::string, int> JsonPathLines(const std::string& text);

// The line (from 1) of a byte offset.
int LineOfOffset(const std::string& text, std::size_t offset);

} // namespace loadpanel::capacity
