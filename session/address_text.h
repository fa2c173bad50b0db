#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace loadpanel::session {

// The byte an address list's text names: a whole number 0..255 (spaces around it allowed); nothing otherwise.
std::optional<std::uint8_t> AddressOf(const QString& text);

} // namespace loadpanel::session
