/*
 * Builds and reads the topic names of one bench. The constructor splits the prefix at {address}
 * into a head and a tail; the other methods join these with an address, a wildcard or a fixed
 * word. AddressOf goes the other way and takes a topic apart by the same head and tail. Cell IDs
 * are escaped by CellTopicLevel before they join a topic.
 */
#include "topics.h"

#include "address_rule.h"

#include <algorithm>
#include <cstdint>

namespace loadpanel::mqtt {

namespace {

std::string Filled(std::string text, const std::string& bench) {
    const std::string key = "{bench}";
    // The search resumes after the inserted text, so a bench name that itself holds {bench} is not
    // filled in again and the loop ends.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + bench.size())) {
        text.replace(at, key.size(), bench);
    }
    return text;
}

void Escape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t at) {
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    // C0 and C1 could begin only overlong forms, and F5 upwards only codes beyond U+10FFFF, so
    // none of them counts as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (at + length > s.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0U) != 0x80U) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3FU);
    }
    // The lead byte does not rule these out: E0 80 80 decodes to 0, which fits one byte, and ED A0
    // 80 to the surrogate U+D800.
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return overlong || surrogate || code > 0x10FFFF ? 0 : length;
}

} // namespace

std::string CellTopicLevel(const std::string& cellId) {
    std::string out;
    for (std::size_t at = 0; at < cellId.size();) {
        const auto byte = static_cast<unsigned char>(cellId[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F || byte == '%' || byte == '+' || byte == '#' || byte == '/') {
                Escape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        const std::size_t length = Utf8Length(cellId, at);
        // U+0080 to U+009F are valid UTF-8 yet control characters, so both bytes are escaped: C2
        // 85 becomes %C2%85. Testing the length first keeps at + 1 inside the string.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(cellId[at + 1]) < 0xA0;
        if (length == 0 || c1) {
            // With length 0 one byte is escaped, and decoding starts afresh at the next.
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
                Escape(out, static_cast<unsigned char>(cellId[at + i]));
            }
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        out.append(cellId, at, length);
        at += length;
    }
    return out;
}

Topics::Topics(const std::string& bench, const std::string& prefix) {
    // Splitting before filling keeps a bench name that holds {address} from moving the split. The
    // prefix must contain {address}, whose length is the 9 below.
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

std::string Topics::Cell(const std::string& cellId) const {
    return head_ + "cells/" + CellTopicLevel(cellId);
}

std::string Topics::AllModules(const char* leaf) const {
    return head_ + "+" + tail_ + leaf;
}

std::optional<int> Topics::AddressOf(const std::string& topic, const char* leaf) const {
    const std::string end = tail_ + leaf;
    // The size test leaves at least one character between head and end, so the two cannot overlap
    // and digits[0] below exists.
    if (topic.size() <= head_.size() + end.size() || topic.compare(0, head_.size(), head_) != 0 ||
        topic.compare(topic.size() - end.size(), end.size(), end) != 0) {
        return std::nullopt;
    }
    const std::string digits = topic.substr(head_.size(), topic.size() - head_.size() - end.size());
    // Refusing a leading zero gives each address one spelling: "7" is taken, "07" is not.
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
