#pragma once

namespace loadpanel::sim {

// Fault triggers of the simulated module. The simulator applies them to its replies and the tests set them,
// so both sides name the same faults from this one header.
struct Faults {
    bool noReply = false;      // the request is carried out but no reply goes out
    int replyDelayMs = 0;      // extra delay before the reply, on top of the answer delay
    int replyEndMs = 0;        // 0: off; else the reply starts so its last byte leaves this long after the request
    int splitPieces = 0;       // 0 or 1: whole; N>1: reply written in N pieces
    int splitGapMs = 20;       // gap between pieces
    bool corruptCrc = false;   // the reply's CRC is wrong
    bool noise = false;        // a few stray bytes written before the reply
    int exceptionCode = 0;     // 0: none; 1,2,3: answer every request with this exception
    bool wrongAddress = false; // reply carries another slave address (valid CRC)
    int strayBytesAfterMs = 0; // 0: off; else stray bytes written this long after each reply (bytes between polls)
};

} // namespace loadpanel::sim
