/*
 * Brings GPS logs from receivers and files into GPX form. Tables map the choices offered to the
 * user to gpsbabel formats, small functions build the argument lists, and runGpsbabel runs the
 * tool as a child process and reduces its outcome to a flag and one error line. Two receiver types
 * and the gisteq files do not go through gpsbabel. The remaining functions find serial ports, test
 * one before a download and deal with ModemManager, which may hold a port.
 */
#include "geo/panel/GPSImport.h"

#include "geo/loggers/GPS2GPX.h"
#include "platform/InputLimits.h"
#include "platform/Resources.h"
#include "platform/SerialPort.h"
#include "platform/Task.h"
#include "platform/WholeFile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace GPSImport {

namespace {

// gpsbabel reads large logs in seconds, a receiver download in minutes.
constexpr int kGpsbabelTimeoutMsecs = 30 * 60 * 1000;

} // namespace

// Several titles may share a tag, as the three mtk entries share 4, so a tag does not lead back to
// one title. A null format marks the types that isLoggerManagerType accepts.
const QList<ReceiverType> &receiverTypes()
{
    static const QList<ReceiverType> types{
        {"Garmin", 0, "garmin"},
        {"Magellan", 1, "magellan"},
        {"GiSTEQ PhotoTrackr", kGPSTypeBTCD110, nullptr},
        {"GiSTEQ PhotoTrackr Mini", kGPSTypeSkytraq, nullptr},
        {"Wintec WBT", 2, "wbt"},
        {"G-Rays 2", 2, "wbt"},
        {"GlobalSat DG100/BT335", 3, "dg-100"},
        {"MTK", 4, "mtk"},
        {"iBlue 747", 4, "mtk"},
        {"Qstarz BT1000", 4, "mtk"},
        {"NaviGPS GT-11/BGT-11", 5, "navilink"},
        {"Brauniger IQ", 6, "baroiq"},
        {"SkyTraq", kGPSTypeSkytraq, nullptr},
    };
    return types;
}

// Returns the first format found for the tag, so entries sharing a tag must share the format too.
// Tags without one give an empty string.
QString gpsbabelFormatOfReceiver(int tag)
{
    for (const ReceiverType &type : receiverTypes())
        if (type.tag == tag && type.format)
            return QString::fromLatin1(type.format);
    return {};
}

bool isLoggerManagerType(int tag)
{
    return tag == kGPSTypeBTCD110 || tag == kGPSTypeSkytraq;
}

QString gpsbabelDeviceOfPort(const QString &portTitle)
{
    return portTitle == QLatin1String(kUSBPortTitle) ? QStringLiteral("usb:")
                                                     : QStringLiteral("/dev/") + portTitle;
}

// Unlike gpsbabelDeviceOfPort this gives an empty path for the USB entry, which has no device file
// to open; checkPortBeforeDownload then skips its test.
QString deviceFileOfPort(const QString &portTitle)
{
    return portTitle == QLatin1String(kUSBPortTitle) || portTitle.isEmpty()
               ? QString()
               : QStringLiteral("/dev/") + portTitle;
}

// Meant for receivers with a gpsbabel format; for others the value after -i would be empty. Tag 2
// on ttyUSB0 with a log type other than waypoints gives -t -i wbt -f /dev/ttyUSB0 -o gpx -F and
// the path.
QStringList downloadArguments(int logType, int receiverTag, const QString &portTitle,
                              const QString &gpxPath)
{
    return {logType == kWaypoints ? QStringLiteral("-w") : QStringLiteral("-t"),
            QStringLiteral("-i"),
            gpsbabelFormatOfReceiver(receiverTag),
            QStringLiteral("-f"),
            gpsbabelDeviceOfPort(portTitle),
            QStringLiteral("-o"),
            QStringLiteral("gpx"),
            QStringLiteral("-F"),
            gpxPath};
}

const QList<FileType> &fileTypes()
{
    // The first field also serves as the gpsbabel format name in convertFileToGPXFile, except for
    // sony and gisteq, which are handled there by name.
    static const QList<FileType> types{
        {"gpx", "ImportGPX", "gpx", "ImportFromGPXFile"},
        {"nmea", "ImportNMEA", nullptr, "ImportFromNMEAFile"},
        {"ozi", "ImportOzi", "plt", "ImportFromOziFile"},
        {"sony", "ImportSONY", "log", "ImportFromSonyFile"},
        {"magellanx", "ImportMagellanXSD", nullptr, "ImportFromMagellanXSDFile"},
        {"magellan", "ImportMagellanSD", nullptr, "ImportFromMagellanSDFile"},
        {"gisteq", "ImportGiSTEQ", "gps", "ImportFromGiSTEQFile"},
    };
    return types;
}

std::optional<FileType> fileTypeNamed(const QString &fileType)
{
    for (const FileType &type : fileTypes())
        if (fileType == QLatin1String(type.fileType))
            return type;
    return std::nullopt;
}

// The order matters, as gpsbabel works through its arguments from left to right: the filter has to
// stand after the input and before the output. It drops waypoints that agree in both name and
// position.
QStringList conversionArguments(const QString &format, const QString &inputPath,
                                const QString &gpxPath)
{
    // -p "" keeps a user's gpsbabel.ini from changing the conversion.
    return {QStringLiteral("-p"), QString(),
            QStringLiteral("-t"), QStringLiteral("-w"),
            QStringLiteral("-i"), format,
            QStringLiteral("-f"), inputPath,
            QStringLiteral("-x"), QStringLiteral("duplicate,shortname,location"),
            QStringLiteral("-o"), QStringLiteral("gpx"),
            QStringLiteral("-F"), gpxPath};
}

PortList listSerialPorts(const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames,
                         const QStringList &previousTitles)
{
    PortList list;
    QStringList found;
    for (const QString &path : devicePaths)
        found.append(path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path);
    // When no port is found the earlier titles stay. They may already contain the USB entry, so it
    // is removed and appended again, which keeps it single and last.
    list.titles = found.isEmpty() ? previousTitles : found;
    list.titles.removeAll(QLatin1String(kUSBPortTitle));
    list.titles.append(QLatin1String(kUSBPortTitle));
    // With ports found, this index is the USB entry behind them, the choice when no ttyUSB port
    // exists: ttyS0 alone gives 1. For ttyS0 and ttyUSB0 the loop below also arrives at 1, now
    // meaning ttyUSB0.
    list.selected = found.isEmpty() ? 0 : int(found.size());
    for (qsizetype i = 0; i < found.size(); ++i)
        if (found[i].startsWith(QLatin1String("ttyUSB"))) {
            list.selected = int(i);
            break;
        }
    // Runs second so that a recognised WBT200 overrides the first ttyUSB port.
    for (qsizetype i = 0; i < found.size(); ++i) {
        const QString device = QStringLiteral("/dev/") + found[i];
        bool wintec = false;
        for (const auto &[name, target] : byIdNames)
            wintec = wintec || (target == device && name.contains(QLatin1String("WBT200")));
        if (wintec) {
            list.selected = int(i);
            list.choosesWintec = true;
            break;
        }
    }
    return list;
}

QList<QPair<QString, QString>> serialByIdNames(const QString &folder)
{
    QList<QPair<QString, QString>> names;
    // System is needed because links to device nodes are not regular files. The resolved target is
    // what listSerialPorts compares with its /dev paths.
    const QFileInfoList links = QDir(folder).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &link : links)
        names.append({link.fileName(), link.canonicalFilePath()});
    return names;
}

// Drops a first line that starts with @ and writes the rest to destination. A file with such a
// header, one sentence and a final line break splits into three parts, the last empty, so the
// final break survives the join. Returns false without writing when there is no CRLF or no such
// header.
bool fixNMEAFile(const QString &path, const QString &destination)
{
    const std::optional<QByteArray> read = InputLimits::readFile(path, InputLimits::kGpsFile);
    if (!read)
        return false;
    const QByteArray &text = *read;
    QList<QByteArray> joined;
    qsizetype start = 0;
    while (true) {
        const qsizetype at = text.indexOf("\r\n", start);
        if (at < 0) {
            joined.append(text.mid(start));
            break;
        }
        joined.append(text.mid(start, at - start));
        start = at + 2;
    }
    if (joined.size() <= 1 || !joined.first().startsWith('@'))
        return false;
    joined.removeFirst();
    return WholeFile::writeFile(destination, joined.join("\r\n"));
}

RunResult runGpsbabel(const QStringList &arguments, const std::function<bool()> &cancelled)
{
    RunResult result;
    const QString program = Task::findProgram(QStringLiteral("gpsbabel"));
    if (program.isEmpty()) {
        result.errorLine = LocalizedString(QStringLiteral("MessageGpsbabelMissing"));
        return result;
    }
    Task task(program, arguments);
    task.addEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Without TZ the C library looks at /etc/localtime again on every time conversion, several
    // for each point of a log: most of a large log's conversion. Naming the same file keeps
    // the zone and reads it once.
    if (!qEnvironmentVariableIsSet("TZ"))
        task.addEnvironment(QStringLiteral("TZ"), QStringLiteral(":/etc/localtime"));
    task.setTimeout(kGpsbabelTimeoutMsecs);
    if (cancelled)
        task.setCancelPredicate(cancelled);
    const Task::Result run = task.run();
    result.ok = run.ok();
    if (!result.ok) {
        // The last line of the error output is taken as the cause. Splitting empty output still
        // yields one empty element, so last() is valid, and the task's error text or the exit code
        // steps in.
        const QList<QByteArray> lines = run.standardError.trimmed().split('\n');
        result.errorLine = QString::fromUtf8(lines.last()).trimmed();
        if (result.errorLine.isEmpty())
            result.errorLine = run.errorString.isEmpty()
                                   ? QStringLiteral("gpsbabel exit code %1").arg(run.exitCode)
                                   : run.errorString;
    }
    return result;
}

RunResult convertFileToGPXFile(const QString &path, const QString &fileType, const QString &gpxPath,
                               const QString &workFolder)
{
    // An old result must go first, or the existence check after the run could take it for new
    // output.
    QFile::remove(gpxPath);
    RunResult result;
    // gpsbabel holds a whole file in memory as well, and a device would feed it without end.
    const QFileInfo source(path);
    // A missing file passes this check and is left to the converter to report.
    if (source.exists() && (!source.isFile() || source.size() > InputLimits::kGpsFile)) {
        result.errorLine = source.isFile() ? QStringLiteral("the file is ") +
                                                 InputLimits::largerThan(InputLimits::kGpsFile)
                                           : QStringLiteral("not a regular file");
        return result;
    }
    if (fileType == QLatin1String("gisteq")) {
        GPS2GPX manager;
        result.ok = manager.convertBTCD110FileToGPXFile(path, gpxPath);
        if (!result.ok)
            result.errorLine = manager.failureReason();
        return result;
    }
    QString input = path;
    QString format = fileType;
    const QString repaired = workFolder + QStringLiteral("/~temp.nmea");
    // These logs are read as NMEA. When fixNMEAFile returns false, the original file is used as it
    // is.
    if (fileType == QLatin1String("sony")) {
        format = QStringLiteral("nmea");
        if (fixNMEAFile(path, repaired))
            input = repaired;
    }
    result = runGpsbabel(conversionArguments(format, input, gpxPath));
    QFile::remove(repaired);
    // A successful exit does not prove that a file was written, so a missing one counts as a
    // failure.
    if (result.ok && !QFileInfo::exists(gpxPath)) {
        result.ok = false;
        result.errorLine = LocalizedString(QStringLiteral("MessageGPSFileNotConverted"));
    }
    return result;
}

// An empty result means the download may go on. Being refused access gets its own message, since
// the user can act on it; every other error is reported as no logger found.
QString checkPortBeforeDownload(const QString &devicePath)
{
    if (devicePath.isEmpty())
        return {};
    SerialPort port;
    if (port.open(devicePath))
        return {};
    if (port.errorNumber() == EACCES || port.errorNumber() == EPERM)
        return LocalizedString(GPS2GPX::failureMessageKey(GPS2GPX::Failure::PortPermission));
    return LocalizedString(GPS2GPX::failureMessageKey(GPS2GPX::Failure::NoLogger));
}

QString modemManagerUdevRule(const QString &devicePath, const QString &sysRoot)
{
    const QString name = QFileInfo(devicePath).fileName();
    // The tty's device is the USB interface; its parent holds the vendor and product.
    QString folder =
        QFileInfo(sysRoot + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"))
            .canonicalFilePath();
    // Tries the device folder itself and then up to three parents, and stops at the first that has
    // both ID files. Ports without USB IDs above them, such as a built-in ttyS0, end with an empty
    // rule.
    for (int up = 0; up < 4 && !folder.isEmpty(); ++up) {
        QFile vendor(folder + QStringLiteral("/idVendor"));
        QFile product(folder + QStringLiteral("/idProduct"));
        if (vendor.open(QIODevice::ReadOnly) && product.open(QIODevice::ReadOnly)) {
            const QString v = QString::fromLatin1(vendor.readAll()).trimmed();
            const QString p = QString::fromLatin1(product.readAll()).trimmed();
            // The IDs go inside quotes in a udev rule, so only four hex digits are accepted; 0403
            // passes, 403 does not.
            const auto hex = [](const QString &text) {
                if (text.size() != 4)
                    return false;
                for (QChar c : text)
                    if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
                        return false;
                return true;
            };
            if (!hex(v) || !hex(p))
                return {};
            // Lower case, because udev compares text exactly and the kernel writes these IDs that
            // way.
            return QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\", "
                                  "ENV{ID_MM_DEVICE_IGNORE}=\"1\"")
                .arg(v.toLower(), p.toLower());
        }
        folder = QFileInfo(folder).path();
    }
    return {};
}

bool modemManagerRuns()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Only asks whether the name has an owner, which does not start the service. Without a system
    // bus the answer is false.
    return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.ModemManager1"));
}

} // namespace GPSImport
