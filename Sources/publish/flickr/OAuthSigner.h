// OAuth 1.0a request signing (RFC 5849) with HMAC-SHA1: the signature base string over the
// method, the URL and every parameter that is sent, keyed by the consumer secret and the
// token secret. Plain functions; safe on any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace OAuthSigner {

using Parameters = QList<QPair<QString, QString>>;

// RFC 3986 percent-encoding: unreserved characters stay, every other UTF-8 byte is %XX.
QByteArray percentEncode(const QString &text);
// METHOD&url&normalised-parameters, each part percent-encoded.
QByteArray signatureBaseString(const QByteArray &method, const QString &url,
                               const Parameters &parameters);
QString hmacSha1Signature(const QByteArray &baseString, const QString &consumerSecret,
                          const QString &tokenSecret);

// The oauth_* parameters of one request (oauth_token left out when token is empty).
Parameters protocolParameters(const QString &consumerKey, const QString &token,
                              const QString &nonce, qint64 timestamp);
// A fresh nonce and the current time.
QString newNonce();
qint64 currentTimestamp();

// parameters plus the protocol parameters and oauth_signature, for a request whose signed
// parameters are exactly these (a file part is never among them).
Parameters sign(const QByteArray &method, const QString &url, const Parameters &parameters,
                const QString &consumerKey, const QString &consumerSecret, const QString &token,
                const QString &tokenSecret);

// A query string of the parameters, encoded as they were signed.
QByteArray queryString(const Parameters &parameters);

} // namespace OAuthSigner
