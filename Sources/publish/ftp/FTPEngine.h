// The blocking FTP client: one control connection, at most one passive data connection (EPSV,
// else PASV), binary transfers, over IPv4 or IPv6. Each caller makes its own engine for one
// connection and disconnects before dropping it. One thread at a time; every call blocks until the
// server answers or the deadline passes. Commands and replies are logged to standard error, the
// password masked.
#pragma once

#include "platform/InputLimits.h"
#include "publish/ftp/RemoteFileInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class SocketStream;
class TcpSocket;

class FTPEngine
{
public:
    // The deadline for connecting and for each read or write, in seconds.
    static constexpr const char *timeoutKey = "Options.FTPTimeout";
    static constexpr int defaultTimeoutSeconds = 30;
    // The most a list that its caller parses may hold: far above any real album's.
    static constexpr qint64 parsedFileLimit = InputLimits::kServerFile;

    FTPEngine();
    ~FTPEngine();
    FTPEngine(const FTPEngine &) = delete;
    FTPEngine &operator=(const FTPEngine &) = delete;

    // encoding: a name Qt knows ("UTF-8", "GB18030"); commands, replies and listed names
    // pass through it.
    bool connectToServerPortUserPasswordEncoding(const QString &server, quint16 port,
                                                 const QString &user, const QString &password,
                                                 const QByteArray &encoding);
    bool connectToServerPortUserPassword(const QString &server, quint16 port, const QString &user,
                                         const QString &password);
    bool disconnect();

    bool changeDirectory(const QString &path);
    bool makeDirectory(const QString &path);
    bool removeDirectory(const QString &path);
    bool removeFile(const QString &path);
    bool changeModeFile(const QString &mode, const QString &file);
    // RNFR then RNTO: on the servers we know, a rename over an existing file replaces it at once.
    bool renameFromTo(const QString &from, const QString &to);

    // A null path lists the current directory. Nothing on failure.
    std::optional<QString> list(const QString &path = QString());
    // Entries whose names fail RemoteFileInfo::isSafeName are left out.
    std::optional<QList<RemoteFileInfo>> listFiles(const QString &path = QString());
    // A folder by changing into it (and back); a file by SIZE, else by its parent's listing.
    bool fileExists(const QString &path);

    // A transfer succeeds only on a closing reply of 226 or 250, a download only when its data
    // connection also reached its end. The old local file stays as it was unless the whole
    // remote file arrived. Arguments holding CR, LF or NUL are refused before anything is sent.
    // A download larger than maxBytes fails once that many bytes have come (a server that
    // never stops sending would otherwise fill the disk).
    bool getTo(const QString &remoteName, const QString &localPath,
               qint64 maxBytes = parsedFileLimit);
    bool putTo(const QString &localPath, const QString &remoteName);
    // The same in memory, for files that must never touch the local disk; a download larger
    // than maxBytes fails.
    std::optional<QByteArray> getData(const QString &remoteName, qint64 maxBytes = 16 << 20);
    bool putData(const QByteArray &bytes, const QString &remoteName);

    // Also hands every logged line (password masked) to sink, on the engine's thread.
    void setLogSink(std::function<void(const QString &line)> sink) { logSink = std::move(sink); }

    bool isClientConnected() const { return connected; }
    QString getLastErrorString() const { return strLastError; }
    QString getLastResponseString() const { return strLastResponse; }

    // Overrides the user default for this engine, from the next connect or data connection on.
    void setTimeoutMilliseconds(int milliseconds) { timeoutOverrideMs = milliseconds; }

    struct PassiveReply
    {
        QString host; // as the server named it; the data connection ignores it
        quint16 port = 0;
    };
    // The six numbers of a 227 reply; nothing when the reply holds none.
    static std::optional<PassiveReply> parsePassiveReply(const QString &reply);
    // The port of a 229 reply; nothing when the reply holds none.
    static std::optional<quint16> parseExtendedPassiveReply(const QString &reply);

private:
    bool sendCommand(const QString &command, const QString &logged = QString());
    // Every reply has one deadline and a size; one that misses either drops the connection.
    int getResponseCode();
    int readReply();
    std::optional<QString> readReplyLine(qsizetype &bytesLeft);
    // Fails with error, followed by why the last reply was cut off when it was.
    bool failNamingCut(const QString &error);
    bool isResponseEqualTo(int code);
    bool sendAndExpect(const QString &command, int code);
    // "VERB path" expecting code; error is the text of its failure.
    bool pathCommand(const QString &verb, const QString &path, int code, const QString &error);
    // The port the server listens on for the next data connection, by EPSV or PASV.
    std::optional<quint16> askForDataPort();
    bool createDataConnection();
    bool finishDataConnection(bool abortive = false);
    void addFTPLog(const QString &text);
    void clearSocket();
    bool fail(const QString &error);
    bool refuseArgument(const QString &argument, const QString &error);
    // Data connection, binary mode, then the transfer command answered 125 or 150.
    bool openTransfer(const QString &command, const QString &refused);
    bool receive(const QString &remoteName, qint64 maxBytes,
                 const std::function<bool(const char *, qint64)> &sink);
    bool send(QIODevice &source, const QString &remoteName);
    // Nothing when the listing holds more entries than a real folder would.
    std::optional<QList<RemoteFileInfo>> parseListing(const QByteArray &listing);
    bool expectPreliminary();
    bool closingReplyOk();
    bool readListing(const QString &path, QByteArray &listing);
    std::optional<QString> currentDirectory();
    bool fileListedInParent(const QString &path);
    int timeoutMs() const;

    std::unique_ptr<TcpSocket> commandSocket;
    std::unique_ptr<SocketStream> commandSocketStream;
    std::unique_ptr<TcpSocket> dataSocket;
    std::unique_ptr<SocketStream> dataSocketStream;
    bool connected = false;
    QString strLastError;
    // Why the last reply ended before it was whole (too large, too slow, closed); empty when
    // it came whole.
    QString replyCut;
    QString strLastResponse;
    bool needChangeModeTo755 = true;
    bool extendedPassiveRefused = false; // on this control connection
    int timeoutOverrideMs = 0;           // 0: the user default
    std::function<void(const QString &)> logSink;
};
