#include "topics.h"

#include "address_rule.h"

namespace loadpanel::mqtt {

namespace {

std::string Filled(std::string text, const std::string& bench) {
    const std::string key = "{bench}";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + bench.size())) {
        text.replace(at, key.size(), bench);
    }
    return text;
}

} // namespace

Topics::Topics(const std::string& bench, const std::string& prefix) {
    const std::size_t at = prefix.find("{address}");
    head_ = Filled(prefix.substr(0, at), bench);
    tail_ = Filled(prefix.substr(at + 9), bench);
}

std::string Topics::Module(int address, const char* leaf) const {
    return head_ + std::to_string(address) + tail_ + leaf;
}

std::string Topics::Status() const {
    return head_ + "status";
}

std::string Topics::AllModules(const char* leaf) const {
    return head_ + "+" + tail_ + leaf;
}

std::optional<int> Topics::AddressOf(const std::string& topic, const char* leaf) const {
    const std::string end = tail_ + leaf;
    if (topic.size() <= head_.size() + end.size() || topic.compare(0, head_.size(), head_) != 0 ||
        topic.compare(topic.size() - end.size(), end.size(), end) != 0) {
        return std::nullopt;
    }
    const std::string digits = topic.substr(head_.size(), topic.size() - head_.size() - end.size());
    if (digits.size() > 3 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint8_t> address = protocol::AddressIn(protocol::kModuleAddressRange, digits);
    if (!address) {
        return std::nullopt;
    }
    return *address;
}

} // namespace loadpanel::mqtt
