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

    // The address of a module topic ending in leaf: one module's (1..255), written plainly; nothing for any other
    // topic.
    std::optional<int> AddressOf(const std::string& topic, const char* leaf) const;

private:
    std::string head_; // before {address}, with the bench filled in
    std::string tail_; // after {address}
};

} // namespace loadpanel::mqtt
