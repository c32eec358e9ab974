// Getting GPS data into an album: the receiver families and how each is read out, the
// gpsbabel arguments of a receiver download and of a file conversion, the port list of the
// receiver window, the Sony log repair, and the runs themselves. Every run works inside a
// folder of its own, so two albums importing at once never take each other's files.
// Free functions and value types; the runs block and belong on a job thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace GPSImport {

// Log type: what a download or a file import reads.
enum LogType { kWaypoints = 0, kTracks = 1, kBoth = 2 };

struct ReceiverType
{
    const char *title;
    int tag;
    const char *format; // the gpsbabel input format; null for the built-in logger manager
};
// The receiver pop-up's entries, in order.
const QList<ReceiverType> &receiverTypes();
// The gpsbabel format of a receiver tag 0-6, empty for the others.
QString gpsbabelFormatOfReceiver(int tag);
// Tags read by the built-in logger manager instead of gpsbabel.
bool isLoggerManagerType(int tag);

// The title of the port entry that stands for a receiver on USB without a port.
inline constexpr const char *kUSBPortTitle = "USB";
// "usb:" for the USB entry, else "/dev/" and the title.
QString gpsbabelDeviceOfPort(const QString &portTitle);
// "/dev/" and the title; empty for the USB entry.
QString deviceFileOfPort(const QString &portTitle);

// -w or -t, -i FORMAT, -f DEVICE, -o gpx, -F FILE.
QStringList downloadArguments(int logType, int receiverTag, const QString &portTitle,
                              const QString &gpxPath);

struct FileType
{
    const char *fileType;
    const char *titleKey;   // the open panel's title
    const char *extension;  // null: any file
    const char *commandKey; // the menu item's title
};
// The seven file formats of the import menu, in order.
const QList<FileType> &fileTypes();
std::optional<FileType> fileTypeNamed(const QString &fileType);
// -p "" -t -w -i FORMAT -f INPUT -x duplicate,shortname,location -o gpx -F OUTPUT.
QStringList conversionArguments(const QString &format, const QString &inputPath,
                                const QString &gpxPath);

// The port list of a receiver window: titles in the order found, "USB" last, and the entry
// chosen by the rules (the USB entry; the first ttyUSB port; a port whose by-id name holds
// "WBT200", which also chooses the Wintec receiver).
struct PortList
{
    QStringList titles;
    int selected = 0;
    bool choosesWintec = false;
};
// devicePaths: the machine's ports (/dev/ttyUSB0, ...). byIdNames maps a device path to the
// names under /dev/serial/by-id that lead to it. previousTitles are kept when no port is found.
PortList listSerialPorts(const QStringList &devicePaths,
                         const QList<QPair<QString, QString>> &byIdNames,
                         const QStringList &previousTitles);
// The names under /dev/serial/by-id with the device each leads to.
QList<QPair<QString, QString>>
serialByIdNames(const QString &folder = QStringLiteral("/dev/serial/by-id"));

// The Sony log repair: a first line starting with "@" is dropped (lines split at CR LF). True
// when the repaired copy was written.
bool fixNMEAFile(const QString &path, const QString &destination);

// One run of gpsbabel: the program found beside our own or on PATH.
struct RunResult
{
    bool ok = false;
    QString errorLine; // the last line gpsbabel wrote to its error output, or why it did not run
};
RunResult runGpsbabel(const QStringList &arguments, const std::function<bool()> &cancelled = {});

// A conversion of one file into a GPX file at gpxPath (in the caller's own folder). A Sony log
// goes through the repair in workFolder first. A file past the GPS file cap, or one that is
// no regular file, is refused before any conversion.
RunResult convertFileToGPXFile(const QString &path, const QString &fileType, const QString &gpxPath,
                               const QString &workFolder);

// The localized reason a port cannot be used, checked before gpsbabel opens it: empty when it
// opens. The permission case names the dialout group.
QString checkPortBeforeDownload(const QString &devicePath);

// The udev rule that keeps ModemManager away from the USB device behind a tty (found through
// sysRoot/class/tty/NAME/device), empty when its vendor and product are unknown.
QString modemManagerUdevRule(const QString &devicePath,
                             const QString &sysRoot = QStringLiteral("/sys"));
// True while ModemManager owns its name on the system bus.
bool modemManagerRuns();

} // namespace GPSImport
