#pragma once
// Validates outputs against docs/schema with python3-jsonschema (validate.py beside this file).

#include <string>

namespace loadpanel::testing {

enum class Documents { One, Lines };

// "" when every document in json is valid against SHAPE's schema, else the validator's problems. An array given
// as one document is validated element by element.
std::string SchemaProblems(const std::string& shape, const std::string& json, Documents documents = Documents::One);

} // namespace loadpanel::testing
