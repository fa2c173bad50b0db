#pragma once

#include "modbus.h"
#include "registers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace loadpanel::protocol {

// Why a reply was or was not taken. JudgeReply gives the first six, in this order; an exchange that knows how it
// ended (JudgeExchange) tells the last four apart as well.
enum class ReplyVerdict {
    Accepted,
    WrongAddressOrFunction, // address or function differ from the request's
    WrongLength,            // not a length any accepted reply can have
    NotTranscript,          // the text is not made of well-formed hex groups
    BadCrc,
    BadByteCount, // a read-block reply that does not carry all 18 registers
    NoReply,      // nothing came back
    Incomplete,   // some bytes, never a whole reply
    Exception,    // the addressed module refused the request with an exception reply
    WrongAddress, // a whole reply, from another address
};

// A short English word for the verdict, for diagnostics; the operator's text is session::VerdictText's.
const char* ReplyVerdictText(ReplyVerdict verdict);

// Judges the bytes that came back against the request frame.
ReplyVerdict JudgeReply(const Frame& request, const std::uint8_t* received, std::size_t count);
// The same on transcripts, as the window keeps them; a text that is no transcript is NotTranscript.
ReplyVerdict JudgeReply(const std::string& sendText, const std::string& receiveText);
inline bool ReplyAccepted(const std::string& sendText, const std::string& receiveText) {
    return JudgeReply(sendText, receiveText) == ReplyVerdict::Accepted;
}
// An exchange's verdict once it has ended: JudgeReply's, with nothing, too little, an exception and a whole
// frame from another module told apart.
ReplyVerdict JudgeExchange(const Frame& request, const std::uint8_t* received, std::size_t count);

// Transcript length of the one decodable reply: address, function, byte count 36, 36 data bytes, CRC.
constexpr std::size_t kReadBlockReplyLength = 123;

// Everything one read-block reply shows; the window only copies these into its controls.
struct Reading {
    std::array<std::uint16_t, kReadBlockRegisters> registers{};
    std::array<std::string, 8> aiShow;        // AI_SHOW elements 0..5 and 7; element 6 stays empty
    std::optional<std::string> status;        // Label20; empty optional: leave the label as it is
    std::array<std::string, 3> dischargeTime; // Label17 elements 0, 1, 2
    std::string setCurrent;                   // Text3
    std::string setVoltage;                   // Text4
    std::string setPower;                     // Text5
    std::optional<int> baudCode;              // Combo6 list index; empty optional: leave the list
    std::int16_t powerState = 0;
    bool outputOn = false; // Command5 "ON" and a green Label15 patch; otherwise "OFF" and white
};

// Decodes an accepted read-block reply; gives nothing for any other reply (a write echo, say).
std::optional<Reading> DecodeReply(const std::string& receiveText);
// The same on the reply's bytes.
std::optional<Reading> DecodeReply(const std::uint8_t* received, std::size_t count);

} // namespace loadpanel::protocol
