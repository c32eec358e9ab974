/*
 * Runs one table of names through both the check and the join, so the two have to agree: a name
 * the check refuses comes back from the join as an empty path.
 */
#include "store/FileNames.h"

#include <gtest/gtest.h>

TEST(FileNamesTest, OnlySinglePathComponentsAreJoined)
{
    struct Case
    {
        QString name;
        bool single;
    };
    // Leading dots alone are accepted, as in "..jpg". The last name holds a null character, where
    // a C path would end as "a.jpg".
    const Case cases[] = {
        {QStringLiteral("IMG_0001.JPG"), true},
        {QStringLiteral(".hidden.jpg"), true},
        {QStringLiteral("two words, ünïcode.jpg"), true},
        {QStringLiteral("..jpg"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../../secret.png"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("sub/a.jpg"), false},
        {QStringLiteral("a.jpg") + QChar(0) + QStringLiteral(".png"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsSinglePathComponent(c.name), c.single) << c.name.toStdString();
        EXPECT_EQ(JoinSinglePathComponent(QStringLiteral("/album"), c.name).isEmpty(), !c.single)
            << c.name.toStdString();
    }
    EXPECT_EQ(JoinSinglePathComponent(QStringLiteral("/album"), QStringLiteral("a.jpg")),
              QStringLiteral("/album/a.jpg"));
}
