/*
 * Checks that a login token serves 99 items and is renewed just before the next one, with the
 * count running on from additions to documents.
 */
#include "api/TokenUseCounter.h"

#include <QList>
#include <gtest/gtest.h>

using namespace veltrano;

TEST(TokenUseCounter, EachTokenServesNinetyNineItemsAcrossPhases)
{
    const struct {
        const char *name;
        int items;
        // Renewals fall 99 items apart: the first token serves items 1 to 99, the second 100 to
        // 198, so the next login comes before item 199.
        QList<int> renewedBefore; // 1-based items before which a new login happens
    } cases[] = {
        { "fewer than a hundred", 99, {} },
        { "250 additions", 250, { 100, 199 } },
        { "60 additions then 50 documents", 110, { 100 } },
        { "exactly the second renewal", 199, { 100, 199 } },
    };
    for (const auto &c : cases) {
        TokenUseCounter counter;
        QList<int> renewals;
        for (int item = 1; item <= c.items; ++item)
            counter.countItem([&] { renewals << item; });
        QList<int> expected;
        for (int item : c.renewedBefore) {
            if (item <= c.items)
                expected << item;
        }
        EXPECT_EQ(renewals, expected) << c.name;
    }
    TokenUseCounter counter;
    for (int i = 0; i < 99; ++i)
        counter.countItem([] {});
    EXPECT_EQ(counter.value(), 99);
    // Item 100 brings the renewal and is itself the new token's first use, so the count is 1, not
    // 0.
    counter.countItem([] {});
    EXPECT_EQ(counter.value(), 1);
}
