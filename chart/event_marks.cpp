#include "event_marks.h"

#include <cmath>

namespace loadpanel::chart {

std::vector<EventMark> EventMarks(const protocol::MeasurementStore& store, double xFirst, double xLast,
                                  std::size_t limit) {
    std::vector<EventMark> marks;
    const auto words = protocol::EventWords();
    const std::size_t first = store.LowerBound(static_cast<std::int64_t>(std::ceil(xFirst)));
    const auto& all = store.Marks();
    for (std::size_t k = store.FirstMarkFrom(first); k < all.size() && marks.size() < limit; ++k) {
        const protocol::Measurement& m = store[all[k].index];
        if (static_cast<double>(m.acceptedMs) > xLast) {
            break;
        }
        const protocol::MeasurementEvents shown = all[k].events & ~protocol::kEventGap;
        if (shown == protocol::kEventNone) {
            continue;
        }
        std::string text;
        for (std::size_t bit = 0; bit < words.size(); ++bit) {
            if ((shown & (1u << bit)) != 0) {
                text += text.empty() ? "" : " ";
                text += words[bit];
            }
        }
        marks.push_back({static_cast<double>(m.acceptedMs), m.VoltageV(), text});
    }
    return marks;
}

} // namespace loadpanel::chart
