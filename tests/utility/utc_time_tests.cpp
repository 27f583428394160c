/*
 * Checks that MakeUtcTime gives the same seconds since 1970 whatever the local time zone is, and
 * that SplitDuration breaks seconds into days, hours, minutes and seconds. The zone is
 * process-wide state, so a scoped helper switches it for each round and puts it back afterwards.
 */
#include "utility/utc_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace
{
    // Restores TZ so that other tests in the program see the zone they started with.
    class ScopedTimeZone
    {
    public:
        explicit ScopedTimeZone(const char* zone)
        {
            if (const char* old = std::getenv("TZ"))
            {
                // The text is copied because the pointer from getenv may become invalid once
                // setenv changes the variable.
                had_ = true;
                old_ = old;
            }
            ::setenv("TZ", zone, 1);
            ::tzset();
        }
        ~ScopedTimeZone()
        {
            // A variable that was absent before is removed again, and tzset then makes the C
            // library take up the restored zone.
            if (had_)
                ::setenv("TZ", old_.c_str(), 1);
            else
                ::unsetenv("TZ");
            ::tzset();
        }

    private:
        bool had_ = false;
        std::string old_;
    };

    TEST(UtcTime, OpenBetaMomentsAreTheSameInEveryTimeZone)
    {
        // 2013-01-03 21:00:00 and 2013-01-23 21:00:00 UTC, worked out by hand from 2013-01-01 = 1356998400.
        for (const char* zone : {"UTC", "America/New_York", "Asia/Tokyo", "Pacific/Chatham", "XYZ+5:30"})
        {
            SCOPED_TRACE(zone);
            ScopedTimeZone scoped(zone);
            // The arguments are an hour and a day of January 2013, and the hour may lie outside 0
            // to 23: hour -3 of day 4 is 21:00 on day 3, two whole days and 21 hours after the
            // first.
            EXPECT_EQ(Utility::MakeUtcTime(-3, 4), 1356998400 + 2 * 86400 + 21 * 3600);
            EXPECT_EQ(Utility::MakeUtcTime(-3, 24), 1356998400 + 22 * 86400 + 21 * 3600);
            EXPECT_EQ(Utility::MakeUtcTime(0, 1), 1356998400);
            EXPECT_EQ(Utility::MakeUtcTime(24, 31), 1356998400 + 31 * 86400); // carries into February
        }
    }

    TEST(UtcTime, SplitDurationKeepsEachUnitInRange)
    {
        struct Case
        {
            std::uint32_t seconds;
            Utility::Duration expected;
        };
        const Case cases[] = {
            {0, {0, 0, 0, 0}},
            {59, {0, 0, 0, 59}},
            {90061, {1, 1, 1, 1}},
            {100 * 86400, {100, 0, 0, 0}},
            {86399, {0, 23, 59, 59}},
            {0xFFFFFFFFu, {49710, 6, 28, 15}},
        };
        // 90061 is 86400 + 3600 + 60 + 1, one of each unit. The largest input, 4294967295, leaves
        // 23295 seconds after 49710 days, which is 6 h 28 min 15 s.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.seconds);
            const Utility::Duration d = Utility::SplitDuration(c.seconds);
            EXPECT_EQ(d.days, c.expected.days);
            EXPECT_EQ(d.hours, c.expected.hours);
            EXPECT_EQ(d.minutes, c.expected.minutes);
            EXPECT_EQ(d.seconds, c.expected.seconds);
        }
    }
}
