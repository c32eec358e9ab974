#include "publish/ftp/FTPAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

FTPAddress ParseFTPAddress(const QString &text, quint16 defaultPort)
{
    FTPAddress address;
    address.port = defaultPort;
    QString rest = text.trimmed();
    const qsizetype scheme = rest.indexOf(QStringLiteral("://"));
    if (scheme >= 0) {
        if (rest.left(scheme).compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0)
            return address;
        rest = rest.mid(scheme + 3);
        rest = rest.left(rest.indexOf(QLatin1Char('/')));
        rest = rest.mid(rest.lastIndexOf(QLatin1Char('@')) + 1);
    }
    static const QRegularExpression form(QStringLiteral(
        "^(?:\\[([0-9A-Fa-f:.]+)\\]|([^\\s/:@\\[\\]]+)|([0-9A-Fa-f:]*:[0-9A-Fa-f:]*))"
        "(?::(\\d{1,5}))?$"));
    const QRegularExpressionMatch match = form.match(rest);
    if (!match.hasMatch())
        return address;
    // A bare IPv6 address has no room for a port: it needs the brackets for one.
    if (!match.captured(3).isEmpty() && !match.captured(4).isEmpty())
        return address;
    // At most one of the three captures, bracketed, plain or bare IPv6, is filled, so joining them
    // yields the host.
    address.host = match.captured(1) + match.captured(2) + match.captured(3);
    // Brackets and bare colons are for IPv6 alone: "abc:" or "[1.2.3.4]" is no address.
    if (match.captured(2).isEmpty() &&
        QHostAddress(address.host).protocol() != QAbstractSocket::IPv6Protocol)
        return {QString(), defaultPort, false};
    if (!match.captured(4).isEmpty()) {
        const int port = match.captured(4).toInt();
        if (port < 1 || port > 65535)
            return address;
        address.port = quint16(port);
    }
    address.valid = !address.host.isEmpty();
    return address;
}
