/*
 * Looks up the effective user's password record on each call and copies the account and full names
 * out of it, falling back to the USER variable when no record is found.
 */
#include "platform/UserAccount.h"

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

struct Entry
{
    QString name;
    QString gecos;
};

Entry entry()
{
    std::vector<char> buffer(16384);
    passwd record{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &record, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {QString::fromLocal8Bit(qgetenv("USER")), {}};
    // The record's strings point into buffer, so they are copied before it is freed.
    return {QString::fromLocal8Bit(found->pw_name), QString::fromLocal8Bit(found->pw_gecos)};
}

} // namespace

QString UserAccountName()
{
    return entry().name;
}

QString UserFullName()
{
    const Entry user = entry();
    // GECOS: "Full Name,Room,Work phone,Home phone,Other".
    const QString full = user.gecos.section(QLatin1Char(','), 0, 0).trimmed();
    return full.isEmpty() ? user.name : full;
}
