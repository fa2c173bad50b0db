#pragma once

#include "modbus.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::protocol {

// Address, function with the exception flag, exception code, CRC.
constexpr std::size_t kExceptionReplyBytes = 5;

// Bytes of the normal reply to one of our request frames: a read of N registers 5 + 2N, a write's echo 8.
// 0 for a frame that is not a request this module answers.
std::size_t ReplyLengthFor(const Frame& request);

// Whether the received bytes hold a whole reply to the request, so the exchange can end now rather than at a
// timeout: exactly the normal reply's length or, when the function byte carries the exception flag, the
// exception reply's, with the CRC holding. Which reply it is, and whether it is acceptable, is JudgeReply's.
bool ReplyComplete(const Frame& request, const std::uint8_t* received, std::size_t count);
// The same on transcripts, as an exchange keeps them.
bool ReplyComplete(const std::string& sendText, const std::string& receiveText);

// The code of a well-formed exception reply from the addressed module to this request, nothing for any other.
std::optional<std::uint8_t> ExceptionCodeOf(const Frame& request, const std::uint8_t* received, std::size_t count);
std::optional<std::uint8_t> ExceptionCodeOf(const std::string& sendText, const std::string& receiveText);

// "illegal function", "illegal data address", "illegal data value", or "exception N" for another code.
std::string ExceptionText(std::uint8_t code);

} // namespace loadpanel::protocol
