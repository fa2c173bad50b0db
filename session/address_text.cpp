/*
 * Trims the text, then leaves the range check to the protocol's address rule.
 */
#include "address_text.h"

#include "address_rule.h"

namespace loadpanel::session {

std::optional<std::uint8_t> AddressOf(const QString& text) {
    return protocol::AddressIn(protocol::kWindowAddressRange, text.trimmed().toStdString());
}

} // namespace loadpanel::session
