/*
 * Looks a host up afresh at each call and keeps nothing itself; a value of slashes alone ends up
 * as the fallback.
 */
#include "platform/ServiceHosts.h"

#include "platform/UserDefaults.h"

QString ServiceHost(const char *key, const char *fallback)
{
    QString host = UserDefaults::standard().stringForKey(QLatin1String(key));
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host.isEmpty() ? QLatin1String(fallback) : host;
}

QString ServiceHosts::webSite()
{
    return ServiceHost(kWebSiteKey, kDefaultWebSite);
}
