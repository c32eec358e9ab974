// The address a user types for an FTP server: "host", "host:port", "[v6 address]:port" or
// "ftp://host:port/" (a user name before "@" or a path after the host is ignored). Free
// functions; safe on any thread.
#pragma once

#include <QString>

struct FTPAddress
{
    QString host; // without brackets
    quint16 port = 21;
    bool valid = false; // false for an empty host, another scheme or a port outside 1..65535
};

// The host and port in text; defaultPort when the text names none.
FTPAddress ParseFTPAddress(const QString &text, quint16 defaultPort = 21);
