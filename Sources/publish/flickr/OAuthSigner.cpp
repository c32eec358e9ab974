/*
 * Signs request parameters with OAuth 1.0 HMAC-SHA1. sign adds the protocol parameters to the
 * caller's, hashes the base string made of them all, and appends the signature last, since it
 * cannot cover itself. The base string, the key and queryString share percentEncode, so the text
 * sent matches the text signed. Parameters changed after sign make the signature invalid.
 */
#include "publish/flickr/OAuthSigner.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace OAuthSigner {

QByteArray percentEncode(const QString &text)
{
    // Leaves letters, digits and - . _ ~ as they are; a space becomes %20, not a plus sign, as
    // OAuth demands.
    return text.toUtf8().toPercentEncoding();
}

namespace {

// The URL as the signature names it: scheme and host in lower case, the default port left
// out, no query or fragment.
QString baseStringUri(const QString &url)
{
    QUrl u(url);
    u.setScheme(u.scheme().toLower());
    u.setHost(u.host().toLower());
    // Port 443 on https is dropped, while 8443 is kept; -1 means no port.
    if ((u.scheme() == QLatin1String("http") && u.port() == 80) ||
        (u.scheme() == QLatin1String("https") && u.port() == 443))
        u.setPort(-1);
    // Query parameters in the URL are not signed from here, so they have to be in the parameter
    // list. A null string removes the question mark as well.
    u.setQuery(QString());
    u.setFragment(QString());
    return u.toString(QUrl::FullyEncoded);
}

} // namespace

QByteArray signatureBaseString(const QByteArray &method, const QString &url,
                               const Parameters &parameters)
{
    QList<QPair<QByteArray, QByteArray>> encoded;
    encoded.reserve(parameters.size());
    for (const auto &p : parameters)
        encoded.append({percentEncode(p.first), percentEncode(p.second)});
    // Sorted after encoding, because OAuth orders by the encoded bytes. Equal names are ordered by
    // value: a=2 and a=1 become a=1&a=2.
    std::sort(encoded.begin(), encoded.end());
    QByteArray normalised;
    for (const auto &p : encoded) {
        if (!normalised.isEmpty())
            normalised += '&';
        normalised += p.first + '=' + p.second;
    }
    // The joined parameters are encoded a second time: a=1&b=2 becomes a%3D1%26b%3D2, and a space
    // in a value ends up as %2520.
    return method.toUpper() + '&' + percentEncode(baseStringUri(url)) + '&' +
           percentEncode(QString::fromLatin1(normalised));
}

QString hmacSha1Signature(const QByteArray &baseString, const QString &consumerSecret,
                          const QString &tokenSecret)
{
    // The ampersand stays even when there is no token secret yet.
    const QByteArray key = percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64());
}

Parameters protocolParameters(const QString &consumerKey, const QString &token,
                              const QString &nonce, qint64 timestamp)
{
    Parameters p{{QStringLiteral("oauth_consumer_key"), consumerKey},
                 {QStringLiteral("oauth_nonce"), nonce},
                 {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
                 {QStringLiteral("oauth_timestamp"), QString::number(timestamp)},
                 {QStringLiteral("oauth_version"), QStringLiteral("1.0")}};
    // Left out rather than sent empty for requests made before a token exists.
    if (!token.isEmpty())
        p.append({QStringLiteral("oauth_token"), token});
    return p;
}

QString newNonce()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

qint64 currentTimestamp()
{
    return QDateTime::currentSecsSinceEpoch();
}

Parameters sign(const QByteArray &method, const QString &url, const Parameters &parameters,
                const QString &consumerKey, const QString &consumerSecret, const QString &token,
                const QString &tokenSecret)
{
    Parameters all = parameters;
    // Each call takes a new nonce and time, so a repeated request should be signed again.
    all += protocolParameters(consumerKey, token, newNonce(), currentTimestamp());
    const QByteArray base = signatureBaseString(method, url, all);
    all.append(
        {QStringLiteral("oauth_signature"), hmacSha1Signature(base, consumerSecret, tokenSecret)});
    return all;
}

QByteArray queryString(const Parameters &parameters)
{
    // The order is kept as given; the signature does not depend on it, as the base string is
    // sorted.
    QByteArray out;
    for (const auto &p : parameters) {
        if (!out.isEmpty())
            out += '&';
        out += percentEncode(p.first) + '=' + percentEncode(p.second);
    }
    return out;
}

} // namespace OAuthSigner
