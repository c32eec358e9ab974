/*
 * Turns the socket's byte stream into lines and raw chunks through one buffer. Line reading pulls
 * up to 64 KiB at a time into the buffer and may leave bytes past the line there; raw reading
 * hands those out first and then goes straight to the socket, so the two can be mixed without loss
 * or reordering. The end and a failure are remembered, and after either the socket is not read
 * again.
 */
#include "platform/SocketStream.h"

#include <cstring>

namespace {
constexpr qsizetype readChunk = qsizetype(64) * 1024;
// Each call converts on its own, so a character cut between two byte arrays is not joined; pass
// whole lines or texts.
constexpr auto stateless = QStringConverter::Flag::Stateless;
} // namespace

SocketStream::SocketStream(TcpSocket &socket)
    : socket(socket), decoder(QStringConverter::Utf8, stateless),
      encoder(QStringConverter::Utf8, stateless)
{
}

bool SocketStream::setStringEncoding(const QByteArray &name)
{
    // Both converters are built before either is replaced, so an unknown name leaves the pair as
    // it was.
    QStringDecoder newDecoder(name.constData(), stateless);
    QStringEncoder newEncoder(name.constData(), stateless);
    if (!newDecoder.isValid() || !newEncoder.isValid())
        return false;
    decoder = std::move(newDecoder);
    encoder = std::move(newEncoder);
    return true;
}

QString SocketStream::decode(const QByteArray &bytes)
{
    return decoder.decode(bytes);
}

QByteArray SocketStream::encode(const QString &text)
{
    return encoder.encode(text);
}

// Reads more bytes into the buffer; false at the end or on a failure.
bool SocketStream::fill()
{
    if (reachedEnd || hadFailure)
        return false;
    // Bytes already handed out go first, so the buffer holds no more than the unread rest plus one
    // chunk.
    if (position > 0) {
        buffer.remove(0, position);
        position = 0;
    }
    const qsizetype kept = buffer.size();
    buffer.resize(kept + readChunk);
    const qint64 got = socket.read(buffer.data() + kept, readChunk);
    buffer.resize(kept + qMax<qint64>(got, 0));
    if (got == 0)
        reachedEnd = true;
    else if (got < 0)
        hadFailure = true;
    return got > 0;
}

std::optional<QByteArray> SocketStream::readLineBytes(qsizetype maxLength, qsizetype maxConsumed)
{
    QByteArray line;
    bool overLong = false;
    consumed = 0;
    for (;;) {
        const qsizetype lineFeed = buffer.indexOf('\n', position);
        const qsizetype end = lineFeed >= 0 ? lineFeed : buffer.size();
        // Past maxLength the scan goes on to the line feed but stores nothing: with maxLength 3,
        // "abcde\n" gives "abc" and consumes 6.
        if (!overLong) {
            const qsizetype room = maxLength - line.size();
            const qsizetype take = qMin(room, end - position);
            line.append(buffer.constData() + position, take);
            overLong = take < end - position;
        }
        const qsizetype next = lineFeed >= 0 ? lineFeed + 1 : buffer.size();
        consumed += next - position;
        position = next;
        if (maxConsumed >= 0 && consumed > maxConsumed) {
            overRan = hadFailure = true;
            return std::nullopt;
        }
        if (lineFeed >= 0)
            break;
        if (!fill()) {
            // An unfinished last line is given at the orderly end but not after a failure, where
            // its rest may be missing.
            if (hadFailure || line.isEmpty())
                return std::nullopt;
            break;
        }
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

std::optional<QString> SocketStream::readLine()
{
    auto line = readLineBytes();
    if (!line)
        return std::nullopt;
    return decode(*line);
}

qint64 SocketStream::readRaw(char *target, qint64 maxLength)
{
    if (position < buffer.size()) {
        const qint64 take = qMin<qint64>(maxLength, buffer.size() - position);
        std::memcpy(target, buffer.constData() + position, size_t(take));
        position += take;
        return take;
    }
    if (reachedEnd)
        return 0;
    if (hadFailure)
        return -1;
    const qint64 got = socket.read(target, maxLength);
    if (got == 0)
        reachedEnd = true;
    else if (got < 0)
        hadFailure = true;
    return got;
}

QByteArray SocketStream::readData()
{
    QByteArray chunk(readChunk, Qt::Uninitialized);
    const qint64 got = readRaw(chunk.data(), chunk.size());
    chunk.resize(qMax<qint64>(got, 0));
    return chunk;
}
