/*
 * Walks the store's marks rather than its readings to find the events in a time range, so the cost
 * follows the events and not the length of the run; the words for a set of events come from its
 * bits.
 */
#include "event_marks.h"

#include <cmath>

namespace loadpanel::chart {

std::vector<EventMark> EventMarks(const protocol::MeasurementStore& store, double xFirst, double xLast,
                                  std::size_t limit) {
    std::vector<EventMark> marks;
    // Rounded up because reading times are whole milliseconds: a range from 1000.4 starts at 1001.
    const std::size_t first = store.LowerBound(static_cast<std::int64_t>(std::ceil(xFirst)));
    const auto& all = store.Marks();
    for (std::size_t k = store.FirstMarkFrom(first); k < all.size() && marks.size() < limit; ++k) {
        const protocol::Measurement& m = store[all[k].index];
        if (static_cast<double>(m.acceptedMs) > xLast) {
            break;
        }
        const auto shown = static_cast<protocol::MeasurementEvents>(all[k].events & ~protocol::kEventGap);
        // A reading whose only event is a gap has nothing left here and uses up none of the limit.
        if (shown != protocol::kEventNone) {
            marks.push_back({static_cast<double>(m.acceptedMs), m.VoltageV(), shown});
        }
    }
    return marks;
}

std::string EventText(protocol::MeasurementEvents events) {
    const auto words = protocol::EventWords();
    std::string text;
    for (std::size_t bit = 0; bit < words.size(); ++bit) {
        if ((events & (1u << bit)) != 0) {
            text += text.empty() ? "" : " ";
            text += words[bit];
        }
    }
    return text;
}

} // namespace loadpanel::chart
