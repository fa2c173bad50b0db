#pragma once
// Topic names of one bench: a prefix per module with {bench} and {address} filled in, and the bench's status.

#include <optional>
#include <string>

namespace loadpanel::mqtt {

class Topics {
public:
    // prefix as BrokerSettings holds it, already checked by CheckSettings.
    Topics(const std::string& bench, const std::string& prefix);

    std::string Module(int address, const char* leaf) const; // e.g. Module(1, "state")
    std::string Status() const;                              // the prefix up to {address}, then "status"
    std::string AllModules(const char* leaf) const;          // {address} as +, to subscribe
    // A cell's retained summary: the prefix up to {address}, then "cells/" and the cell's ID as one topic level.
    std::string Cell(const std::string& cellId) const;

    // The address of a module topic ending in leaf: one module's (1..255), written plainly; nothing for any other
    // topic.
    std::optional<int> AddressOf(const std::string& topic, const char* leaf) const;

private:
    std::string head_; // before {address}, with the bench filled in
    std::string tail_; // after {address}
};

// A cell ID as one topic level, so no ID can span levels or be a wildcard: every byte of '%', '+', '#', '/', a
// control character (U+0000–U+001F, U+007F, U+0080–U+009F) or a byte that is not UTF-8 becomes %XX (upper-case
// hex); everything else is kept. Undone by replacing each %XX with its byte.
std::string CellTopicLevel(const std::string& cellId);

} // namespace loadpanel::mqtt
