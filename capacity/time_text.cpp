/*
 * Turns millisecond timestamps and second counts into fixed-format text. Both timestamp forms go
 * through LocalTm, so they name the same second in the process's time zone.
 */
#include "time_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace loadpanel::capacity {

namespace {

std::tm LocalTm(std::int64_t msSinceEpoch) {
    // Floor, so that a time before the epoch still names the second it falls in.
    const std::int64_t seconds = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : -((-msSinceEpoch + 999) / 1000);
    // For example, -1 ms becomes second -1, where plain integer division would give 0.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

} // namespace

std::string ReadableLocalTime(std::int64_t msSinceEpoch) {
    const std::tm local = LocalTm(msSinceEpoch);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

std::string IsoLocalTime(std::int64_t msSinceEpoch) {
    const std::tm local = LocalTm(msSinceEpoch);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    const long offsetMinutes = local.tm_gmtoff / 60;
    // The sign is printed apart, so hours and minutes come from the magnitude: -210 minutes gives
    // "-03:30".
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[80];
    std::snprintf(text, sizeof text, "%s%c%02ld:%02ld", stamp, offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::string DurationText(double seconds) {
    // Zero, negative and NaN input all give "0:00:00"; 3725.9 gives "1:02:05".
    const long long whole = seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

} // namespace loadpanel::capacity
