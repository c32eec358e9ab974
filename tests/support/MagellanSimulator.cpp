#include "MagellanSimulator.h"

MagellanSimulator::~MagellanSimulator()
{
    running = false;
    pty.stop();
    if (worker.joinable())
        worker.join();
}

QByteArray MagellanSimulator::sentence(const QByteArray &body)
{
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

bool MagellanSimulator::start()
{
    if (!pty.isValid())
        return false;
    running = true;
    worker = std::thread([this] { run(); });
    return true;
}

void MagellanSimulator::run()
{
    QByteArray pending;
    std::uint8_t buffer[256];
    while (running) {
        const std::size_t n = pty.readSome(buffer, sizeof buffer, 100);
        pending.append(reinterpret_cast<const char *>(buffer), qsizetype(n));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!silent)
                answer(line);
        }
    }
}

void MagellanSimulator::answer(const QByteArray &line)
{
    if (line.startsWith("$PMGNCMD,VERSION")) {
        pty.write(sentence("PMGNVER,19,1.00,MERIDIAN"));
    } else if (line.startsWith("$PMGNCMD,TRACK")) {
        for (const QByteArray &body : track)
            pty.write(sentence(body));
        pty.write(sentence("PMGNCMD,END"));
    } else if (line.startsWith("$PMGNCMD,WAYPOINT")) {
        for (const QByteArray &body : waypoints)
            pty.write(sentence(body));
        pty.write(sentence("PMGNCMD,END"));
    }
}
