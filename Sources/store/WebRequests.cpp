/*
 * Builds a request address from user defaults and checked input, fetches it while blocking, and
 * cuts the wanted text out of the reply. Coordinates and base URLs are validated before the
 * network is touched, and every failure on the way ends as an empty optional. Replies are searched
 * as text between markers, not parsed as XML, so just the first match of an element counts.
 */
#include "store/WebRequests.h"

#include "platform/HttpRequest.h"
#include "platform/UserDefaults.h"
#include "store/StringHelpers.h"

#include <QLocale>
#include <QStringDecoder>
#include <QUrl>
#include <cmath>

namespace {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of the body count as an error instead of
    // being held back for a next chunk that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A blocking GET; the body as UTF-8 text, or nothing for any failure or a non-2xx status.
std::optional<QString> fetchText(const QString &url, int timeoutSeconds)
{
    // Strict mode refuses a malformed address where the default mode would try to repair it; the
    // host test also stops relative addresses.
    const QUrl target = QUrl(url, QUrl::StrictMode);
    if (!target.isValid() || target.host().isEmpty())
        return std::nullopt;
    HttpRequest request(target);
    request.setTimeout(timeoutSeconds * 1000);
    request.setConnectTimeout(timeoutSeconds * 1000);
    const HttpRequest::Response response = request.get();
    if (!response.ok())
        return std::nullopt;
    return decodeUtf8(response.body);
}

QString geocodingBase()
{
    const QString setting =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kReverseGeocodingServerKey),
                                              QString::fromLatin1(kReverseGeocodingServerDefault));
    return BaseURLFromSetting(setting);
}

QString geocodingKeyQuery(bool always)
{
    const QString key =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kReverseGeocodingKeyKey));
    // With always set, an empty key still yields "&key=", so the parameter is present in the
    // query.
    if (key.isEmpty() && !always)
        return QString();
    return QStringLiteral("&key=") + URLEncode(key);
}

// The latitude,longitude pair for a query, from the item's texts; nothing when either is not a
// coordinate.
std::optional<QString> coordinatePair(const QString &longitude, const QString &latitude)
{
    // The parameters come longitude first but the query wants latitude first: "139,7454" and
    // "35.6586" give "35.658600,139.745400".
    const auto lat = FormatCoordinateForURL(latitude, 90.0);
    const auto lon = FormatCoordinateForURL(longitude, 180.0);
    if (!lat || !lon)
        return std::nullopt;
    return *lat + QLatin1Char(',') + *lon;
}

// An element's decoded text, or nothing when it is missing, empty or holds markup.
std::optional<QString> elementText(const QString &reply, const QString &name)
{
    // The opening tag must match exactly: "<address>" is found, while one with attributes is not.
    const auto inner =
        substringWithinBoundsLeftRight(reply, QLatin1Char('<') + name + QLatin1Char('>'),
                                       QStringLiteral("</") + name + QLatin1Char('>'));
    // The markup test runs before decoding, because an encoded "&lt;" in the text may rightly
    // become "<" afterwards.
    if (!inner || inner->isEmpty() || inner->contains(QLatin1Char('<')))
        return std::nullopt;
    return HTMLDecode(*inner);
}

} // namespace

std::optional<QString> FormatCoordinateForURL(const QString &text, double limit)
{
    QString value = text.trimmed();
    // A comma is taken as the decimal sign. "1,234.5" becomes "1.234.5", which is no number and
    // gives nothing.
    value.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double number = QLocale::c().toDouble(value, &ok);
    // Texts such as "nan" and "inf" can parse successfully, and NaN would pass the range test,
    // since comparing it gives false. The limit itself is allowed.
    if (!ok || !std::isfinite(number) || std::fabs(number) > limit)
        return std::nullopt;
    // Fixed notation keeps small values out of exponent form: 0.00001 is written "0.000010", not
    // "1e-05".
    return QString::number(number, 'f', 6);
}

QString BaseURLFromSetting(const QString &value, const QString &hostPrefix)
{
    QString base = value.trimmed();
    // Callers append paths that begin with "/", so closing slashes would double up. A value of
    // nothing but slashes ends up empty.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return QString();
    if (!base.contains(QStringLiteral("://")))
        base = QStringLiteral("https://") + hostPrefix + base;
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A query or fragment is refused because an appended path would become part of it; a path in
    // the base is accepted.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.hasQuery() ||
        url.hasFragment())
        return QString();
    return base;
}

bool ReverseGeocodingIsSet()
{
    const QString base = geocodingBase();
    if (base.isEmpty())
        return false;
    // Both sides are in normalised form, so the default host typed without a scheme or with a
    // closing slash still counts as the default and needs a key.
    return base != QLatin1String(kReverseGeocodingServerDefault) ||
           !UserDefaults::standard()
                .stringForKey(QString::fromLatin1(kReverseGeocodingKeyKey))
                .trimmed()
                .isEmpty();
}

std::optional<QString> ReverseGeocodingToAddressString(const QString &longitude,
                                                       const QString &latitude)
{
    const auto pair = coordinatePair(longitude, latitude);
    const QString base = geocodingBase();
    if (!pair || base.isEmpty())
        return std::nullopt;
    const auto reply = fetchText(base + QStringLiteral("/maps/api/geocode/xml?latlng=") + *pair +
                                     QStringLiteral("&sensor=false") + geocodingKeyQuery(false),
                                 kReverseGeocodingTimeoutSeconds);
    // A successful status can also come with some other page, so the reply must show the expected
    // root element.
    if (!reply || !reply->contains(QLatin1String("<GeocodeResponse")))
        return std::nullopt;
    const auto status = substringWithinBoundsLeftRight(*reply, QStringLiteral("<status>"),
                                                       QStringLiteral("</status>"));
    // A reply without a status element is let through; one with another status, such as
    // ZERO_RESULTS, is not.
    if (status && *status != QLatin1String("OK"))
        return std::nullopt;
    return elementText(*reply, QStringLiteral("formatted_address"));
}

std::optional<QMap<QString, QString>> ReverseGeocodingToAddressDictionary(const QString &longitude,
                                                                          const QString &latitude)
{
    // Pairs the element searched for in the reply with the key it gets in the result, so either
    // can change without the other.
    struct Part
    {
        const char *element;
        const char *key;
    };
    static constexpr Part kParts[] = {
        {"address", "address"},
        {"CountryName", "CountryName"},
        {"AdministrativeAreaName", "AdministrativeAreaName"},
        {"PostalCodeNumber", "PostalCodeNumber"},
        {"SubAdministrativeAreaName", "SubAdministrativeAreaName"},
        {"AddressLine", "AddressLine"},
    };
    const auto pair = coordinatePair(longitude, latitude);
    const QString base = geocodingBase();
    if (!pair || base.isEmpty())
        return std::nullopt;
    const auto reply =
        fetchText(base + QStringLiteral("/maps/geo?q=") + *pair +
                      QStringLiteral("&output=xml&oe=utf8&sensor=false") + geocodingKeyQuery(true),
                  kReverseGeocodingTimeoutSeconds);
    if (!reply)
        return std::nullopt;
    QMap<QString, QString> parts;
    // Each element is looked up on its own, so a missing one leaves its key out and the rest are
    // still returned.
    for (const Part &part : kParts) {
        if (const auto text = elementText(*reply, QString::fromLatin1(part.element)))
            parts.insert(QString::fromLatin1(part.key), *text);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

std::optional<QString> HTTPTalkWithSharedServer(const QString &path)
{
    const QString setting =
        UserDefaults::standard().stringForKey(QString::fromLatin1(kSharedServerKey));
    if (setting.trimmed().isEmpty() || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QString base = BaseURLFromSetting(setting, QStringLiteral("www."));
    if (base.isEmpty())
        return std::nullopt;
    const auto reply = fetchText(base + path, kSharedServerTimeoutSeconds);
    if (!reply)
        return std::nullopt;
    // Anything before the XML declaration is dropped. The closing tag must follow it, which
    // rejects a reply that was cut short; text after that tag is kept.
    const qsizetype start = reply->indexOf(QLatin1String("<?xml"));
    if (start < 0 || reply->indexOf(QLatin1String("</plist>"), start) < 0)
        return std::nullopt;
    return reply->mid(start);
}
