#include "engine/PowerDb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::uint64_t bitsOf(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Powers across the whole double range, the frame levels' range above all, with the places where the
// mantissa's range switches (either side of sqrt(2)) and values the library handles itself.
std::vector<double> testPowers()
{
    std::vector<double> powers;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(-307.0, 308.0), levelExponent(-12.5, 4.0);
    for (int i = 0; i < 20000; ++i)
        powers.push_back(std::pow(10.0, i % 2 == 0 ? exponent(random) : levelExponent(random)));
    for (double scale : {1.0, 0.5, 0x1p-40, 0x1p60})
        for (double m : {1.4142135623730949, 1.4142135623730951, 1.4142135623730954, 1.0, 0.7071067811865475})
            powers.push_back(m * scale);
    for (double special :
         {0.0, -0.0, -1.0, 1e-310, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
          std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        powers.push_back(special);
    return powers;
}

TEST(PowerDb, PairsGiveTheBitsOfOneAtATime)
{
    const std::vector<double> powers = testPowers();
    // Every count and offset, so that a lone last power and a pair holding a special value are met.
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}})
    {
        std::vector<double> db(powers.size() - offset);
        power_db::powersToDb(powers.data() + offset, db.data(), static_cast<int>(db.size()));
        for (std::size_t i = 0; i < db.size(); ++i)
        {
            const double one = power_db::powerToDb(powers[i + offset]);
            ASSERT_EQ(bitsOf(db[i]), bitsOf(one)) << "power " << powers[i + offset];
        }
    }
}

TEST(PowerDb, MatchesTheLibraryWithinThreeUnitsInTheLastPlace)
{
    for (double power : testPowers())
    {
        const double library = 10.0 * std::log10(power);
        const double db = power_db::powerToDb(power);
        if (!std::isfinite(library))
        {
            EXPECT_EQ(bitsOf(db), bitsOf(library)) << "power " << power;
            continue;
        }
        const double ulp = std::nextafter(std::abs(library), INFINITY) - std::abs(library);
        ASSERT_LE(std::abs(db - library), 3.0 * ulp) << "power " << power;
    }
}

TEST(PowerDb, PowersOfTenAndTwoReadExactDecibels)
{
    for (int n = -12; n <= 3; ++n)
        EXPECT_EQ(power_db::powerToDb(std::pow(10.0, n)), 10.0 * n) << "10^" << n;
    EXPECT_EQ(power_db::powerToDb(1.0), 0.0);
    EXPECT_EQ(power_db::powerToDb(0.5), -power_db::powerToDb(2.0));
}
} // namespace
