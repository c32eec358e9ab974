/*
 * Speaks FTP as a blocking client: one control connection carries commands and replies, and each
 * listing or transfer opens a passive data connection of its own. Operations send through
 * sendCommand() and read the answer with getResponseCode(), which keeps the reply's first line in
 * strLastResponse and the reason for a broken reply in replyCut; strLastError holds the text for
 * the caller. A file transfer keeps a fixed order: data connection, binary mode, command,
 * preliminary reply, bytes, closing reply. Each reply has to be read before the next command, or
 * later commands would be matched with the wrong answers.
 */
#include "publish/ftp/FTPEngine.h"

#include "platform/PackageFile.h"
#include "platform/SocketStream.h"
#include "platform/TcpSocket.h"
#include "platform/UserDefaults.h"
#include "publish/ftp/FTPAddress.h"
#include "publish/ftp/ftpparse.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The texts callers show inside their alerts; kept word for word.
const QString errConnect = QStringLiteral("Unable to connect to specified server.");
const QString errLogin = QStringLiteral("Invalid user or password.");
const QString errDisconnect = QStringLiteral("Could not disconnect from server.");
const QString errCwd = QStringLiteral("Can't change directory. Path does not exist.");
const QString errMkd =
    QStringLiteral("Couldn't create directory. Make sure you have write access.");
const QString errRmd =
    QStringLiteral("Couldn't remove the directory. Make sure you have the right access.");
const QString errDele =
    QStringLiteral("Couldn't remove the file. Make sure you have the right access.");
const QString errChmod = QStringLiteral("Unable to change file mode.");
const QString errList = QStringLiteral("Could't list remote directory.");
const QString errSaveLocal = QStringLiteral("Could't save file to the specified location.");
const QString errBinary = QStringLiteral("Unable to swith transfer mode to binary.");
const QString errGet = QStringLiteral("Could't get data of remote file.");
const QString errOpenLocal = QStringLiteral("Could't open the specified local file.");
const QString errPut = QStringLiteral("Could't put data of local file.");
const QString errDataExists = QStringLiteral("Data connection already exists.");
const QString errPassive = QStringLiteral("Unable to enable passive mode.");
const QString errDataConnect = QStringLiteral("Unable to create data connection.");
const QString errNoData = QStringLiteral("Data connection does not exist.");
const QString errRename =
    QStringLiteral("Couldn't rename the file. Make sure you have the right access.");
// receive() fills in the size text.
const QString errTooLarge = QStringLiteral("The remote file is %1.");

constexpr qint64 transferChunk = qint64(64) * 1024;
// Fewer sends for a large file cost a quarter less of our time than 64 KB pieces do.
constexpr qint64 uploadChunk = qint64(1024) * 1024;
// Longer listing lines are cut to this many bytes before they are parsed.
constexpr int listingLineLimit = 1023;
// A listing is kept whole for its caller, and each entry costs a few hundred bytes once
// parsed: past these a server is not sending a listing, and memory stays bounded.
constexpr qsizetype listingLimit = qsizetype(32) * 1024 * 1024;
constexpr qsizetype listingEntryLimit = 250000;
// One reply: real ones are a few lines (a FEAT or HELP a few dozen); a server that goes on
// past these is not answering.
constexpr int replyLineLimit = 1000;
constexpr qsizetype replyByteLimit = qsizetype(256) * 1024;
constexpr qsizetype replyLineBytes = qsizetype(8) * 1024;
// What one reply or one entry may write to the log.
constexpr qsizetype logEntryLimit = qsizetype(16) * 1024;

// A CR or LF would end the command early and let the rest run as a command of its own.
bool isSendable(const QString &argument)
{
    for (const QChar c : argument) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

// Reads the three leading digits, so "226 Done" grows from 2 to 22 to 226. isDigit() also accepts
// digits of other scripts, which lie above '9' and are turned away here.
int replyCode(const QString &line)
{
    if (line.size() < 3)
        return -1;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (!line[i].isDigit() || line[i].unicode() > '9')
            return -1;
        code = code * 10 + (line[i].unicode() - '0');
    }
    return code;
}

QString ctimeText(std::time_t value)
{
    // ctime_r needs 26 bytes, and its text ends with a line break that is kept. A time it cannot
    // express gives an empty string.
    char text[32] = {};
    if (!ctime_r(&value, text))
        return {};
    return QString::fromLatin1(text);
}

qint32 typeOf(const ftpentry &entry)
{
    if (entry.mayBeDirectory)
        return entry.mayBeFile ? RemoteFileInfo::Either : RemoteFileInfo::Directory;
    return entry.mayBeFile ? RemoteFileInfo::File : RemoteFileInfo::Neither;
}

} // namespace

FTPEngine::FTPEngine() = default;

FTPEngine::~FTPEngine()
{
    clearSocket();
}

// An override above zero wins, then the user's setting in seconds; a setting of zero or less falls
// back to the default instead of meaning no wait or no limit.
int FTPEngine::timeoutMs() const
{
    if (timeoutOverrideMs > 0)
        return timeoutOverrideMs;
    const int seconds =
        UserDefaults::standard().integerForKey(QLatin1String(timeoutKey), defaultTimeoutSeconds);
    return (seconds > 0 ? seconds : defaultTimeoutSeconds) * 1000;
}

// Returns false so that callers can record the error and leave in one statement.
bool FTPEngine::fail(const QString &error)
{
    strLastError = error;
    return false;
}

// True means the argument was refused and the error is set, so callers stop on true, the reverse
// of most methods here.
bool FTPEngine::refuseArgument(const QString &argument, const QString &error)
{
    if (isSendable(argument))
        return false;
    addFTPLog(QStringLiteral("Refused to send an argument holding a line break or NUL."));
    fail(error);
    return true;
}

void FTPEngine::addFTPLog(const QString &text)
{
    // Cut before it is converted, so a huge text from the server costs no more than the limit. The
    // added note says how much was dropped.
    QString entry = text.left(logEntryLimit);
    if (text.size() > logEntryLimit)
        entry +=
            QStringLiteral("\n(%1 more characters not logged)").arg(text.size() - logEntryLimit);
    entry.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!entry.endsWith(u'\n'))
        entry.append(u'\n');
    const QByteArray bytes = entry.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    if (logSink)
        logSink(entry);
}

// The streams are built on the sockets, so each stream goes before its socket.
void FTPEngine::clearSocket()
{
    dataSocketStream.reset();
    dataSocket.reset();
    commandSocketStream.reset();
    commandSocket.reset();
}

// The second text, when given, is logged in place of the command; the login uses it to keep the
// password out of the log. False means the command was not written, and no reply should be waited
// for.
bool FTPEngine::sendCommand(const QString &command, const QString &logged)
{
    if (!commandSocketStream)
        return false;
    const bool written = commandSocketStream->writeString(command);
    addFTPLog(logged.isEmpty() ? command : logged);
    if (!written)
        addFTPLog(commandSocket->errorString());
    return written;
}

// Reads one line of the current reply within what the reply has left; nothing when the
// connection ended, failed, or the reply ran past its deadline or size.
std::optional<QString> FTPEngine::readReplyLine(qsizetype &bytesLeft)
{
    const qsizetype leftBefore = bytesLeft;
    const auto line = commandSocketStream->readLineBytes(replyLineBytes, bytesLeft);
    // Counted for failed lines as well, since those bytes also came out of this reply's allowance.
    bytesLeft -= commandSocketStream->lastLineConsumed();
    if (line)
        return commandSocketStream->decode(*line);
    // Two limits can stop a line. With 8 KB or less left of the reply's 256 KB, the reply's total
    // was the tighter one and is named; otherwise the line itself was too long.
    if (!commandSocketStream->lineTooLong())
        replyCut = commandSocket->timedOut()
                       ? QStringLiteral("The server sent no whole reply within %1 s.")
                             .arg(QString::number(timeoutMs() / 1000.0))
                       : QStringLiteral("The server closed the connection.");
    else if (leftBefore <= replyLineBytes)
        replyCut = QStringLiteral("The server's reply ran past %1 KB.").arg(replyByteLimit >> 10);
    else
        replyCut = QStringLiteral("A line of the server's reply ran past %1 KB.")
                       .arg(replyLineBytes >> 10);
    addFTPLog(replyCut);
    return std::nullopt;
}

// Adds why the last reply broke off, if it did, so the user sees a timeout or a closed connection
// and not just the general text.
bool FTPEngine::failNamingCut(const QString &error)
{
    return fail(replyCut.isEmpty() ? error : error + u' ' + replyCut);
}

int FTPEngine::getResponseCode()
{
    if (!commandSocketStream)
        return -1;
    replyCut.clear();
    // However the server trickles its lines, one reply gets one deadline.
    commandSocket->setReadDeadline(QDeadlineTimer(timeoutMs()));
    const int code = readReply();
    commandSocket->setReadDeadline(QDeadlineTimer(QDeadlineTimer::Forever));
    // Whatever came late or was left unread would pass for the answer to the next command.
    if (code == -2) {
        // With the socket aborted, later commands fail instead of reading leftovers.
        commandSocket->abort();
        return -1;
    }
    return code;
}

// The reply's code, -1 for a line too short to hold one, -2 when no whole reply came.
int FTPEngine::readReply()
{
    qsizetype bytesLeft = replyByteLimit;
    qsizetype logLeft = logEntryLimit;
    bool logCut = false;
    // Logs line by line until the reply's share of the log is spent, then writes one note and
    // stays silent. The extra one counts the line break.
    const auto logLine = [&](const QString &line) {
        if (logLeft > 0) {
            addFTPLog(line.left(logLeft));
        } else if (!logCut) {
            addFTPLog(QStringLiteral("(the rest of this reply is not logged)"));
            logCut = true;
        }
        logLeft -= line.size() + 1;
    };
    const auto first = readReplyLine(bytesLeft);
    if (!first)
        return -2;
    strLastResponse = *first;
    logLine(*first);
    const int code = replyCode(*first);
    // A hyphen after the code opens a reply of several lines. "211-Features" runs on until a line
    // starts with "211 "; "211-" again or another code in between is just text.
    if (code < 0 || first->size() < 4 || first->at(3) != u'-')
        return code;
    // Starts at one because the first line has been read already, so the limit covers the whole
    // reply.
    for (int lines = 1; lines < replyLineLimit; ++lines) {
        const auto next = readReplyLine(bytesLeft);
        if (!next)
            return -2;
        logLine(*next);
        if (next->size() >= 4 && replyCode(*next) == code && next->at(3) == u' ')
            return code;
    }
    replyCut = QStringLiteral("The server's reply ran past %1 lines.").arg(replyLineLimit);
    addFTPLog(replyCut);
    return -2;
}

bool FTPEngine::isResponseEqualTo(int code)
{
    return getResponseCode() == code;
}

bool FTPEngine::sendAndExpect(const QString &command, int code)
{
    return sendCommand(command) && isResponseEqualTo(code);
}

// 125 says the data connection is already open, 150 that it is about to be; after either the bytes
// may flow.
bool FTPEngine::expectPreliminary()
{
    const int code = getResponseCode();
    return code == 125 || code == 150;
}

// Servers end a transfer with 226 or 250, and both mean that it was completed.
bool FTPEngine::closingReplyOk()
{
    const int code = getResponseCode();
    return code == 226 || code == 250;
}

bool FTPEngine::connectToServerPortUserPasswordEncoding(const QString &server, quint16 port,
                                                        const QString &user,
                                                        const QString &password,
                                                        const QByteArray &encoding)
{
    // Any earlier session is dropped first, even if the new one is then refused for its arguments.
    clearSocket();
    if (!isSendable(user) || !isSendable(password)) {
        addFTPLog(QStringLiteral("Refused to send a user or password holding a line break."));
        return fail(errLogin);
    }
    // The address field may carry its own port ("host:2121", "ftp://host:2121/").
    const FTPAddress address = ParseFTPAddress(server, port);
    if (!address.valid) {
        addFTPLog(QStringLiteral("Not a server address: %1").arg(server));
        return fail(errConnect);
    }
    // A new server may know EPSV even if the last one did not.
    extendedPassiveRefused = false;
    commandSocket = std::make_unique<TcpSocket>();
    if (!commandSocket->connectToHost(address.host, address.port, timeoutMs())) {
        const QString reason = commandSocket->errorString();
        addFTPLog(reason);
        clearSocket();
        return fail(reason);
    }
    commandSocketStream = std::make_unique<SocketStream>(*commandSocket);
    // Set before the greeting is read, as replies are decoded and commands written in this
    // encoding.
    if (!commandSocketStream->setStringEncoding(encoding)) {
        clearSocket();
        return fail(
            QStringLiteral("Unknown command encoding %1.").arg(QString::fromLatin1(encoding)));
    }

    if (!isResponseEqualTo(220)) {
        clearSocket();
        // replyCut belongs to the engine and not to the sockets, so the reason is still there
        // after they are cleared.
        return failNamingCut(errConnect);
    }
    // A server that takes the user without a password (230 to USER) fails the login too.
    const bool loggedIn = sendAndExpect(QStringLiteral("USER %1\r\n").arg(user), 331) &&
                          sendCommand(QStringLiteral("PASS %1\r\n").arg(password),
                                      QStringLiteral("PASS ********\r\n")) &&
                          isResponseEqualTo(230);
    if (!loggedIn) {
        clearSocket();
        return failNamingCut(errLogin);
    }
    connected = true;
    return true;
}

bool FTPEngine::connectToServerPortUserPassword(const QString &server, quint16 port,
                                                const QString &user, const QString &password)
{
    return connectToServerPortUserPasswordEncoding(server, port, user, password, "UTF-8");
}

bool FTPEngine::disconnect()
{
    if (!sendAndExpect(QStringLiteral("QUIT\r\n"), 221))
        return fail(errDisconnect);
    clearSocket();
    connected = false;
    return true;
}

// Sends a verb with one path and compares the reply with the single code that counts as success.
// Both values go into one arg() call, so a path that contains "%1" is not expanded again.
bool FTPEngine::pathCommand(const QString &verb, const QString &path, int code,
                            const QString &error)
{
    if (refuseArgument(path, error))
        return false;
    if (!sendAndExpect(QStringLiteral("%1 %2\r\n").arg(verb, path), code))
        return fail(error);
    return true;
}

bool FTPEngine::changeDirectory(const QString &path)
{
    return pathCommand(QStringLiteral("CWD"), path, 250, errCwd);
}

bool FTPEngine::makeDirectory(const QString &path)
{
    if (!pathCommand(QStringLiteral("MKD"), path, 257, errMkd))
        return false;
    // The result is not looked at: the directory exists by now, and a server without SITE CHMOD
    // should not turn that into a failure.
    if (needChangeModeTo755)
        changeModeFile(QStringLiteral("755"), path);
    return true;
}

bool FTPEngine::removeDirectory(const QString &path)
{
    return pathCommand(QStringLiteral("RMD"), path, 250, errRmd);
}

bool FTPEngine::removeFile(const QString &path)
{
    return pathCommand(QStringLiteral("DELE"), path, 250, errDele);
}

bool FTPEngine::renameFromTo(const QString &from, const QString &to)
{
    // The new name is checked before RNFR is sent, so a bad one does not leave the server waiting
    // for the second half of a rename.
    if (refuseArgument(to, errRename))
        return false;
    return pathCommand(QStringLiteral("RNFR"), from, 350, errRename) &&
           pathCommand(QStringLiteral("RNTO"), to, 250, errRename);
}

bool FTPEngine::changeModeFile(const QString &mode, const QString &file)
{
    if (refuseArgument(mode, errChmod))
        return false;
    // The mode becomes part of the verb, giving for example "SITE CHMOD 755 name".
    return pathCommand(QStringLiteral("SITE CHMOD ") + mode, file, 200, errChmod);
}

std::optional<FTPEngine::PassiveReply> FTPEngine::parsePassiveReply(const QString &reply)
{
    // Scanned for the six numbers rather than for parentheses, which some servers leave out.
    static const QRegularExpression numbers(
        QStringLiteral("(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3}),(\\d{1,3})"));
    // The search starts behind the reply code, so its digits are not taken for part of the
    // address.
    const auto match = numbers.match(reply, reply.size() >= 3 ? 3 : 0);
    if (!match.hasMatch())
        return std::nullopt;
    int values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = match.captured(i + 1).toInt();
        if (values[i] > 255)
            return std::nullopt;
    }
    PassiveReply result;
    result.host =
        QStringLiteral("%1.%2.%3.%4").arg(values[0]).arg(values[1]).arg(values[2]).arg(values[3]);
    // The last two numbers are the high and low byte of the port: 195 and 80 give 195 * 256 + 80 =
    // 50000.
    result.port = quint16(values[4] * 256 + values[5]);
    return result;
}

std::optional<quint16> FTPEngine::parseExtendedPassiveReply(const QString &reply)
{
    // "229 text (|||port|)": three delimiters, the port, the delimiter again.
    const qsizetype open = reply.indexOf(u'(', reply.size() >= 3 ? 3 : 0);
    // Makes sure that the three delimiters and at least one more character can be read below
    // without passing the end.
    if (open < 0 || open + 5 >= reply.size())
        return std::nullopt;
    const QChar delimiter = reply[open + 1];
    // The server chooses the delimiter among printable ASCII characters. A digit is refused
    // because it could not be told from the port.
    if (delimiter.unicode() < 33 || delimiter.unicode() > 126 || delimiter.isDigit() ||
        reply[open + 2] != delimiter || reply[open + 3] != delimiter)
        return std::nullopt;
    const qsizetype end = reply.indexOf(delimiter, open + 4);
    if (end < 0 || end + 1 >= reply.size() || reply[end + 1] != u')')
        return std::nullopt;
    const QStringView digits = QStringView(reply).mid(open + 4, end - open - 4);
    // Five digits at most keep toInt() far from overflow; the range is checked afterwards, so
    // "70000" gets this far and is then refused.
    if (digits.isEmpty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const int port = digits.toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

std::optional<quint16> FTPEngine::askForDataPort()
{
    // EPSV names no address, so it works over IPv4 and IPv6 alike; PASV stays for servers
    // that refuse it, and once one has, we stop asking.
    if (!extendedPassiveRefused) {
        if (!sendCommand(QStringLiteral("EPSV\r\n"))) {
            fail(errPassive);
            return std::nullopt;
        }
        const int code = getResponseCode();
        if (code == 229) {
            const auto port = parseExtendedPassiveReply(strLastResponse);
            if (!port)
                fail(errDataConnect);
            // A 229 without a usable port is an error and does not lead to PASV, because the
            // server did accept the command.
            return port;
        }
        // getResponseCode() aborts the socket when no whole reply came. That is a lost connection,
        // not a refusal, so EPSV is not marked as refused.
        if (!commandSocket || !commandSocket->isOpen()) {
            fail(errPassive);
            return std::nullopt;
        }
        extendedPassiveRefused = true;
        addFTPLog(QStringLiteral("The server refused EPSV; trying PASV."));
    }
    if (!sendAndExpect(QStringLiteral("PASV\r\n"), 227)) {
        fail(errPassive);
        return std::nullopt;
    }
    const auto reply = parsePassiveReply(strLastResponse);
    // Port 0 cannot be connected to, though the six numbers allow it.
    if (!reply || reply->port == 0) {
        fail(errDataConnect);
        return std::nullopt;
    }
    // The server picks only the port: its address in the reply could aim our bytes at any
    // host, and behind NAT it is often wrong anyway.
    if (reply->host != commandSocket->peerAddress())
        addFTPLog(QStringLiteral("Data connection to %1 (the reply named %2).")
                      .arg(commandSocket->peerAddress(), reply->host));
    return reply->port;
}

// Only one data connection may exist at a time, so each path that opens one must end it with
// finishDataConnection(). The error is already set when this returns false.
bool FTPEngine::createDataConnection()
{
    if (dataSocket)
        return fail(errDataExists);
    // Without a connection the command is not sent, and that fails as a refusal.
    const auto port = askForDataPort();
    if (!port)
        return false;
    auto socket = std::make_unique<TcpSocket>();
    if (!socket->connectToHost(commandSocket->peerAddress(), *port, timeoutMs())) {
        addFTPLog(socket->errorString());
        return fail(errDataConnect);
    }
    // Stored only once connected, so a failed attempt leaves nothing behind that would block the
    // next.
    dataSocket = std::move(socket);
    dataSocketStream = std::make_unique<SocketStream>(*dataSocket);
    return true;
}

// Ends the data connection and frees its place for the next one. An abortive end is for transfers
// given up or broken off, an orderly one for those that ran to their end.
bool FTPEngine::finishDataConnection(bool abortive)
{
    if (!dataSocket)
        return fail(errNoData);
    dataSocketStream.reset();
    if (abortive)
        dataSocket->abort();
    else
        dataSocket->close();
    dataSocket.reset();
    return true;
}

// A null path sends a bare LIST for the current directory, while an empty but non-null path still
// goes out as an argument. The listing comes back as raw bytes because parsing works on bytes and
// decodes names afterwards.
bool FTPEngine::readListing(const QString &path, QByteArray &listing)
{
    if (!path.isNull() && refuseArgument(path, errList))
        return false;
    if (!createDataConnection())
        return false;
    const QString command =
        path.isNull() ? QStringLiteral("LIST\r\n") : QStringLiteral("LIST %1\r\n").arg(path);
    if (!sendCommand(command) || !expectPreliminary()) {
        finishDataConnection(true);
        return fail(errList);
    }
    listing.clear();
    char chunk[16 * 1024];
    qint64 got;
    while (listing.size() <= listingLimit &&
           (got = dataSocketStream->readRaw(chunk, sizeof chunk)) > 0)
        listing.append(chunk, got);
    // Only a read of zero is the server's orderly end. A negative one is an error, and passing the
    // limit stops the loop while data is still coming.
    const bool complete = listing.size() <= listingLimit && got == 0;
    if (listing.size() > listingLimit) {
        addFTPLog(QStringLiteral("The listing ran past %1 MB.").arg(listingLimit >> 20));
        listing.clear();
    } else if (!complete) {
        // Logged before finishDataConnection(), which destroys the socket that knows the reason.
        addFTPLog(dataSocket->errorString());
    }
    finishDataConnection(!complete);
    // The closing reply is read first, even for a listing already known to be broken, or it would
    // be taken for the answer to the next command.
    if (!closingReplyOk() || !complete)
        return fail(errList);
    return true;
}

std::optional<QString> FTPEngine::list(const QString &path)
{
    QByteArray listing;
    if (!readListing(path, listing))
        return std::nullopt;
    return commandSocketStream->decode(listing);
}

// Turns raw lines into entries and skips those that ftpparse does not recognise, such as a "total"
// line. An empty listing gives an empty list; nothing comes back only when there are too many
// entries.
std::optional<QList<RemoteFileInfo>> FTPEngine::parseListing(const QByteArray &listing)
{
    QList<RemoteFileInfo> entries;
    const std::time_t now = std::time(nullptr);
    for (qsizetype start = 0; start < listing.size();) {
        qsizetype end = listing.indexOf('\n', start);
        // The last line may come without a line break.
        if (end < 0)
            end = listing.size();
        QByteArrayView line(listing.constData() + start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        line = line.first(qMin<qsizetype>(line.size(), listingLineLimit));
        ftpentry entry;
        if (!ftpparse(&entry, line.data(), int(line.size()), now))
            continue;
        // The name is a stretch of the line with its own length and no terminator, so it is copied
        // by length before decoding.
        const QString name = commandSocketStream->decode(QByteArray(entry.name, entry.nameLength));
        if (!RemoteFileInfo::isSafeName(name)) {
            // The entries for the directory itself and its parent are normal in listings and are
            // dropped without a log line.
            if (name != u"." && name != u"..")
                addFTPLog(QStringLiteral("Left out a listed name that is not a plain file name."));
            continue;
        }
        // Checked before adding, so exactly 250000 entries pass and one more fails the listing; a
        // shortened list would look complete to the caller.
        if (entries.size() == listingEntryLimit) {
            addFTPLog(
                QStringLiteral("The listing holds more than %1 entries.").arg(listingEntryLimit));
            return std::nullopt;
        }
        entries.append(RemoteFileInfo(name, typeOf(entry), entry.size, ctimeText(entry.time)));
    }
    return entries;
}

std::optional<QList<RemoteFileInfo>> FTPEngine::listFiles(const QString &path)
{
    QByteArray listing;
    if (!readListing(path, listing))
        return std::nullopt;
    auto entries = parseListing(listing);
    // readListing() sets its own error, but parseListing() only logs, so the error is recorded
    // here.
    if (!entries)
        fail(errList);
    return entries;
}

std::optional<QString> FTPEngine::currentDirectory()
{
    if (!sendAndExpect(QStringLiteral("PWD\r\n"), 257))
        return std::nullopt;
    // 257 "/the/path" created: a quote inside the path is written twice.
    const qsizetype open = strLastResponse.indexOf(u'"');
    if (open < 0)
        return std::nullopt;
    QString path;
    // A doubled quote stands for one quote and a single one ends the path: 257 "/a""b" gives /a"b.
    // Without a closing quote the path is incomplete and nothing is returned.
    for (qsizetype i = open + 1; i < strLastResponse.size(); ++i) {
        if (strLastResponse[i] != u'"') {
            path.append(strLastResponse[i]);
        } else if (i + 1 < strLastResponse.size() && strLastResponse[i + 1] == u'"') {
            path.append(u'"');
            ++i;
        } else {
            return path;
        }
    }
    return std::nullopt;
}

// Looks a path up by listing the directory above it: "/photos/2024/" is sought as "2024" in
// "/photos", "/a.jpg" in the root, and "a.jpg" in the current directory through a null parent.
bool FTPEngine::fileListedInParent(const QString &path)
{
    QString trimmed = path;
    // Stops at one character so that "/" itself is not emptied.
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    const QString name = trimmed.mid(slash + 1);
    const QString parent = slash < 0    ? QString()
                           : slash == 0 ? QStringLiteral("/")
                                        : trimmed.left(slash);
    QByteArray listing;
    if (!readListing(parent, listing))
        return false;
    addFTPLog(commandSocketStream->decode(listing));
    const auto entries = parseListing(listing);
    return entries &&
           std::any_of(entries->begin(), entries->end(),
                       [&](const RemoteFileInfo &entry) { return entry.filename() == name; });
}

bool FTPEngine::fileExists(const QString &path)
{
    if (path.isEmpty() || !isSendable(path))
        return false;
    // The probes below are expected to fail for a missing file, and their errors must not replace
    // the one the caller may still want to show.
    const QString keptError = strLastError;
    bool found = false;
    const auto here = currentDirectory();
    // CWD succeeds only for a directory. It is tried only when the current directory is known and
    // can be sent back, because the session must return there afterwards.
    if (here && isSendable(*here) && sendAndExpect(QStringLiteral("CWD %1\r\n").arg(path), 250)) {
        found = true;
        if (!sendAndExpect(QStringLiteral("CWD %1\r\n").arg(*here), 250))
            addFTPLog(QStringLiteral("Could not return to %1.").arg(*here));
    } else if (sendAndExpect(QStringLiteral("TYPE I\r\n"), 200) &&
               sendAndExpect(QStringLiteral("SIZE %1\r\n").arg(path), 213)) {
        found = true;
    } else {
        found = fileListedInParent(path);
    }
    strLastError = keptError;
    return found;
}

// Prepares a binary transfer up to the point where bytes may flow. Each failure after the first
// step gives the data connection up, since one left over would make the next transfer fail as
// already connected.
bool FTPEngine::openTransfer(const QString &command, const QString &refused)
{
    if (!createDataConnection())
        return false;
    if (!sendAndExpect(QStringLiteral("TYPE I\r\n"), 200)) {
        finishDataConnection(true);
        return fail(errBinary);
    }
    if (!sendCommand(command) || !expectPreliminary()) {
        finishDataConnection(true);
        return fail(refused);
    }
    return true;
}

bool FTPEngine::receive(const QString &remoteName, qint64 maxBytes,
                        const std::function<bool(const char *, qint64)> &sink)
{
    // openTransfer() has set the error and cleaned up by the time it returns false.
    if (!openTransfer(QStringLiteral("RETR %1\r\n").arg(remoteName), errGet))
        return false;
    QByteArray chunk(transferChunk, Qt::Uninitialized);
    bool saved = true;
    bool tooLarge = false;
    qint64 total = 0;
    qint64 got;
    while ((got = dataSocketStream->readRaw(chunk.data(), chunk.size())) > 0) {
        total += got;
        // Checked before the sink is called, so the sink gets no more than maxBytes. With a limit
        // of 100000 and two full reads of 65536, the first is passed on and the second, at 131072,
        // stops the transfer. A file of exactly the limit is accepted.
        if (total > maxBytes) {
            tooLarge = true;
            break;
        }
        if (!sink(chunk.constData(), got)) {
            saved = false;
            break;
        }
    }
    // An orderly end counts only if nothing stopped the loop; a connection that broke off leaves a
    // negative count.
    const bool received = saved && !tooLarge && got == 0;
    if (saved && !tooLarge && got < 0) {
        replyCut = dataSocket->timedOut() ? QStringLiteral("The server sent no data within %1 s.")
                                                .arg(QString::number(timeoutMs() / 1000.0))
                                          : dataSocket->errorString();
        addFTPLog(replyCut);
    }
    finishDataConnection(!received);
    // Kept aside because reading the closing reply clears replyCut.
    const QString dataCut = replyCut;
    // Read even when we gave up, so that the server's last word on this transfer is not left for
    // the next command.
    const bool closed = closingReplyOk();
    // The reasons on our side come first, since the server's reply to an aborted transfer would
    // only hide them.
    if (tooLarge) {
        const QString error = errTooLarge.arg(InputLimits::largerThan(maxBytes));
        addFTPLog(error);
        return fail(error);
    }
    if (!saved)
        return fail(errSaveLocal);
    if (!received || !closed) {
        // A cut in the control connection is named before one in the data connection; the latter
        // is used when the reply itself came whole.
        if (replyCut.isEmpty())
            replyCut = dataCut;
        return failNamingCut(errGet);
    }
    return true;
}

bool FTPEngine::getTo(const QString &remoteName, const QString &localPath, qint64 maxBytes)
{
    if (refuseArgument(remoteName, errGet))
        return false;
    const QFileInfo target(localPath);
    // Written beside the target and renamed over it only once the whole file is here.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    // Opening comes last, so no temporary file is created for an empty path or a directory.
    if (localPath.isEmpty() || target.isDir() || !part.open())
        return fail(errSaveLocal);
    if (!receive(remoteName, maxBytes,
                 [&part](const char *data, qint64 size) { return part.write(data, size) == size; }))
        return false;

    const bool existed = target.exists();
    // A temporary file is readable by its owner alone. An existing target passes on its
    // permissions, and a new file becomes readable by all and writable by its owner.
    const QFileDevice::Permissions permissions =
        existed ? target.permissions()
                : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther;
    part.setPermissions(permissions);
    // Buffered bytes must be on file before the rename shows it under its final name. The
    // temporary file lies in the same directory, so the rename replaces the target in one step,
    // and a failure leaves the old file in place.
    if (!part.flush() || ::rename(QFile::encodeName(part.fileName()).constData(),
                                  QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(errSaveLocal);
    // The temporary name is gone after the rename, so there is nothing left under it to remove.
    part.setAutoRemove(false);
    return true;
}

std::optional<QByteArray> FTPEngine::getData(const QString &remoteName, qint64 maxBytes)
{
    if (refuseArgument(remoteName, errGet))
        return std::nullopt;
    QByteArray bytes;
    // This sink accepts everything; maxBytes alone bounds the memory used.
    if (!receive(remoteName, maxBytes, [&bytes](const char *data, qint64 size) {
            bytes.append(data, size);
            return true;
        }))
        return std::nullopt;
    return bytes;
}

// Uploads from the source's current position to its end. The buffer fits the source between 64 KB
// and 1 MB: 10 KB of data gets 64 KB, 300 KB is read in one piece, and 5 MB takes five full reads.
bool FTPEngine::send(QIODevice &source, const QString &remoteName)
{
    if (refuseArgument(remoteName, errPut))
        return false;
    if (!openTransfer(QStringLiteral("STOR %1\r\n").arg(remoteName), errPut))
        return false;

    // Read through our buffer, not sendfile: the server, the slower end on a fast link, then
    // copies bytes still in cache instead of cold page-cache pages.
    QByteArray chunk(qBound(transferChunk, source.size(), uploadChunk), Qt::Uninitialized);
    bool sent = true;
    for (;;) {
        const qint64 got = source.read(chunk.data(), chunk.size());
        // A negative count is a read error and zero the end of the source; both leave the loop,
        // but only the first spoils the upload.
        if (got < 0)
            sent = false;
        if (got <= 0)
            break;
        if (!dataSocket->writeAll(chunk.constData(), got)) {
            addFTPLog(dataSocket->errorString());
            sent = false;
            break;
        }
    }
    // The server knows the file is whole only from an orderly end after the last byte.
    sent = sent && dataSocket->shutdownWrite();
    // A failed upload is aborted before the closing reply is awaited, or the server would wait for
    // more data while we wait for its answer. After a good one the reply is read first and the
    // connection closed afterwards.
    if (!sent)
        finishDataConnection(true);
    const bool closed = closingReplyOk();
    if (sent)
        finishDataConnection();
    if (!sent || !closed)
        return fail(errPut);
    // As with a new directory, the upload stands whatever the server says to the mode change.
    if (needChangeModeTo755)
        changeModeFile(QStringLiteral("755"), remoteName);
    return true;
}

bool FTPEngine::putTo(const QString &localPath, const QString &remoteName)
{
    // A pipe or device is refused at once instead of waited on or read without end.
    const std::unique_ptr<QFile> file = PackageFile::open(localPath).takeDevice();
    if (!file)
        return fail(errOpenLocal);
    // The file stays owned here and open until send() has returned.
    return send(*file, remoteName);
}

bool FTPEngine::putData(const QByteArray &bytes, const QString &remoteName)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return send(buffer, remoteName);
}
