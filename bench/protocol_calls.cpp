// A fixed number of protocol calls, for counting instructions under callgrind: two runs with different counts
// give the instructions of one call as the difference over the extra calls, free of start-up.
//   protocol_calls request|judge|judge-decode N
#include "good_reply.h"
#include "modbus.h"
#include "reply.h"
#include "requests.h"
#include "transcript.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using loadpanel::protocol::DecodeReply;
using loadpanel::protocol::ReadBlockRequest;
using loadpanel::protocol::Reading;
using loadpanel::protocol::ReplyAccepted;
using loadpanel::protocol::TranscriptOf;

int main(int argc, char** argv) {
    const std::string what = argc == 3 ? argv[1] : "";
    const long count = argc == 3 ? std::atol(argv[2]) : 0;
    if (count <= 0 || (what != "request" && what != "judge" && what != "judge-decode")) {
        std::fprintf(stderr, "usage: protocol_calls request|judge|judge-decode N\n");
        return 2;
    }
    const std::string send = TranscriptOf(ReadBlockRequest(1));
    const std::string receive = GoodReply();
    volatile std::size_t sink = 0; // keeps every call's result alive
    if (what == "request") {
        for (long i = 0; i < count; ++i) {
            sink = sink + ReadBlockRequest(1).size();
        }
    } else if (what == "judge") {
        for (long i = 0; i < count; ++i) {
            sink = sink + static_cast<std::size_t>(ReplyAccepted(send, receive));
        }
    } else {
        for (long i = 0; i < count; ++i) {
            if (ReplyAccepted(send, receive)) {
                const std::optional<Reading> reading = DecodeReply(receive);
                sink = sink + (reading ? reading->aiShow[0].size() : 0);
            }
        }
    }
    return sink == 0 ? 1 : 0;
}
