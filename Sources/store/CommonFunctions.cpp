/*
 * Independent helpers that keep no mutable state: each call works from its arguments, constants or
 * what the system reports. Some build on others: the temporary folder hangs off the user data
 * folder, an album lookup falls back to the parent folder, and localized text passes through the
 * product-name replacement, which asks for the display name. Colour texts share one hex formatter
 * and durations one padding helper. Most failures come back as an empty string or false.
 */
#include "store/CommonFunctions.h"

#include "platform/Resources.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUuid>
#include <algorithm>
#include <cmath>

int GetMacOSVersion()
{
    return kMacOSVersion;
}

int GetQuickTimeVersion()
{
    return kQuickTimeVersion;
}

QString GetDefaultAppLanguage()
{
    return QLocale::system().uiLanguages().value(0);
}

QString GetApplicationDisplayName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Orvo Studio") : name;
}

QString GetUserDataPath()
{
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath() + QStringLiteral("/Documents");
    return documents + QStringLiteral("/Orvo User Data");
}

QString GetTemporaryFilesPath()
{
    return GetUserDataPath() + QStringLiteral("/Temporary Files");
}

bool CreateUserDataFolders()
{
    // mkpath makes missing parents too and succeeds on folders already there, so one call covers
    // both levels and may be repeated.
    return QDir().mkpath(GetTemporaryFilesPath()) && QFileInfo(GetUserDataPath()).isDir();
}

QString GetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString GetParentPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString trimmed = path;
    // Trailing slashes would count as an empty last component; the size test keeps "/" itself from
    // being chopped away.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("");
    if (slash == 0)
        return QStringLiteral("/");
    QString parent = trimmed.left(slash);
    // Doubled separators leave a slash behind: "/a//b" is cut to "/a/" and then to "/a".
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    return parent;
}

QString GetAlbumPackagePath(const QString &path)
{
    static const QString marker = QStringLiteral(".album/");
    // "/x/A.album/B.album/c.jpg" splits into "/x/A", "B" and "c.jpg"; dropping the last and
    // rejoining gives "/x/A.album/B.album". The marker includes the slash, so a path ending in
    // ".album" does not count as inside that package.
    QStringList parts = path.split(marker);
    if (parts.size() == 1)
        return GetParentPath(path);
    parts.removeLast();
    return parts.join(marker) + QStringLiteral(".album");
}

QString GetVolumeName(const QString &path)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return QString();
    if (!storage.name().isEmpty())
        return storage.name();
    const QString root = storage.rootPath();
    // The root has no last component, so fileName() would be empty there; "/" stands for itself.
    return root == QLatin1String("/") ? root : QFileInfo(root).fileName();
}

bool MakeFSSpec(FSSpec &out, const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // A missing file passes as long as its folder exists; out is written only on success.
    if (!info.exists() && !QFileInfo(info.absolutePath()).isDir())
        return false;
    out.path = info.absoluteFilePath();
    return true;
}

void SetIconForFile(const QString &path, const QString &iconName)
{
    const QString icon = QFileInfo(iconName).isAbsolute() ? iconName : Resources::path(iconName);
    if (icon.isEmpty() || !QFileInfo::exists(path))
        return;
    Workspace::setCustomIcon(path, icon);
}

bool LaunchApplicationToOpenDocument(const QString &application, const QString &documentPath)
{
    if (application.isEmpty() || !QFileInfo::exists(documentPath))
        return false;
    return Workspace::openFileWithApplication(documentPath, application);
}

namespace {

QString lastHexDigits(quint64 value, int digits)
{
    // Pads and then cuts from the left: with six digits 0xff gives "0000ff" and 0xff00ff00 gives
    // "00ff00".
    return QString::number(value, 16).rightJustified(digits, QLatin1Char('0')).right(digits);
}

struct CompassSector
{
    double below;
    const char *name;
};

constexpr CompassSector kCompass[] = {
    {11.25, "N"},  {33.75, "NNE"},  {56.25, "NE"},  {78.75, "ENE"},
    {101.25, "E"}, {123.75, "ESE"}, {146.25, "SE"}, {168.75, "SSE"},
    {191.25, "S"}, {213.75, "SSW"}, {236.25, "SW"}, {258.75, "WSW"},
    {281.25, "W"}, {303.75, "WNW"}, {326.25, "NW"}, {348.75, "NNW"},
};

// printf's "%2d": at least two characters, padded on the left; here with "0" in place of the
// space, as the duration texts want.
QString twoDigits(int value)
{
    return QString::number(value)
        .rightJustified(2, QLatin1Char(' '))
        .replace(QLatin1Char(' '), QLatin1Char('0'));
}

} // namespace

QString GetRGBString(int color)
{
    return lastHexDigits(quint64(std::uint32_t(color)), 6);
}

QString GetRGBAString(std::uint32_t rgba)
{
    return lastHexDigits(rgba, 8);
}

int ChangeBrightness(int color, std::int16_t amount)
{
    auto channel = [&](int shift) {
        const int value = ((color >> shift) & 0xff) + amount;
        // Clamping before the shift keeps a channel from spilling into its neighbour: 0xf0 + 0x20
        // becomes 0xff, not 0x110.
        return std::clamp(value, 0, 255) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

int GetAveGray(int color)
{
    // Unweighted mean, rounded down: pure red, 0xff0000, gives 85.
    return (((color >> 16) & 0xff) + ((color >> 8) & 0xff) + (color & 0xff)) / 3;
}

QString GetDirectionByHeadingDegree(double degrees)
{
    // NaN needs its own test: it fails every comparison and would otherwise fall through to "N".
    if (std::isnan(degrees) || degrees < 0.0 || degrees > 360.0)
        return QString();
    for (const CompassSector &sector : kCompass) {
        if (degrees < sector.below)
            return QString::fromLatin1(sector.name);
    }
    // From 348.75 to 360 the heading is back in the north sector, whose other half opens the
    // table.
    return QStringLiteral("N");
}

QString GetStringWithBytes(long long value)
{
    if (value < 1)
        return QString();
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(value);
}

QString GetStringWithMBytes(int bytes)
{
    const float count = float(bytes);
    // Exactly 1048576 still reads "1024.0K"; 1572864 reads "1.5M".
    if (bytes > 1048576)
        return QString::number(double(count / 1048576.0f), 'f', 1) + QLatin1Char('M');
    return QString::number(double(count / 1024.0f), 'f', 1) + QLatin1Char('K');
}

QString GetDurationString(int seconds)
{
    // Hours are not wrapped: 3661 gives "01:01:01", 360000 gives "100:00:00".
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits((seconds / 60) % 60) +
           QLatin1Char(':') + twoDigits(seconds % 60);
}

QString GetDurationShortString(int seconds)
{
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

QString FixProductName(const QString &text)
{
    static const QString product = QStringLiteral("Orvo Studio");
    if (!text.contains(product))
        return text;
    QString result = text;
    result.replace(product, GetApplicationDisplayName());
    return result;
}

QString FixLocalizedString(const QString &key)
{
    return FixProductName(LocalizedString(key));
}
