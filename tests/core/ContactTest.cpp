/*
 * Checks that copying a contact preserves its fields and that a fresh row starts with nothing set.
 */
#include "core/Contact.h"

#include <gtest/gtest.h>

TEST(Contact, CopyKeepsEveryFieldAndNewRowsStartEmpty)
{
    Contact c;
    QString *texts[] = {&c.name, &c.number, &c.firstname, &c.lastname, &c.phone, &c.mobile, &c.email,
                        &c.address, &c.city, &c.state, &c.zip, &c.comment, &c.id, &c.info};
    // Each text gets its own value, v1 to v14, so a copy that mixed up two fields would be
    // noticed.
    int n = 0;
    for (QString *t : texts)
        *t = QStringLiteral("v%1").arg(++n);
    c.presence = c.starred = c.directory = true;
    c.ringing = 1;
    c.image = 9;
    const Contact copy = c;
    EXPECT_EQ(copy, c);

    const ContactWithFields row;
    EXPECT_TRUE(row.fields.isEmpty());
    EXPECT_FALSE(row.matched);
    EXPECT_EQ(static_cast<const Contact &>(row), Contact());
    EXPECT_FALSE(row.presence || row.starred || row.directory);
    EXPECT_EQ(row.ringing, 0);
    EXPECT_EQ(row.image, 0);
}
