/*
 * Keeps settings in one QSettings object behind a mutex and converts between its stored values and
 * typed ones. The typed getters go through rawValue() and the setters through setRawValue(), which
 * take the lock and, for writes, sync to disk at once. Conversion happens outside the lock, and
 * text that cannot be converted yields the caller's default. The mutex is not recursive, so a
 * method that holds it must not call another that locks.
 */
#include "platform/UserDefaults.h"

#include "platform/InputLimits.h"
#include "platform/SysLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimeZone>
#include <limits>

namespace {

QString defaultFile()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/Orvo/Orvo.ini");
}

// The settings are read whole: a file past the cap, or one that is no regular file, is set
// aside and the defaults start afresh.
void setAsideWhenUnreadable(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too; such a
    // link is set aside as well.
    if (!info.exists() && !info.isSymLink())
        return;
    if (info.isFile() && info.size() <= InputLimits::kSettings)
        return;
    const QString aside = path + QStringLiteral(".unreadable");
    // QFile::rename does not overwrite, so an earlier set-aside file has to go first.
    QFile::remove(aside);
    const bool moved = QFile::rename(path, aside);
    SysLog(QStringLiteral("the settings file '%1' is %2 or no regular file; %3.")
               .arg(path, InputLimits::largerThan(InputLimits::kSettings),
                    moved ? QStringLiteral("it is set aside as '%1'").arg(aside)
                          : QStringLiteral("it could not be set aside")));
}

} // namespace

UserDefaults &UserDefaults::standard()
{
    // Built on first use; the language makes this initialization thread-safe, which is why the
    // constructor opens the file without the lock.
    static UserDefaults instance;
    return instance;
}

UserDefaults::UserDefaults()
{
    openFile(defaultFile());
}

void UserDefaults::openFile(const QString &path)
{
    // Pending changes reach the old file before its object is replaced. On the first call there is
    // none. Apart from the constructor, callers must hold the mutex.
    if (settings)
        settings->sync();
    setAsideWhenUnreadable(path);
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void UserDefaults::useFile(const QString &path)
{
    // On the very first use this also opens the default file, before the switch to path.
    UserDefaults &defaults = standard();
    QMutexLocker lock(&defaults.mutex);
    defaults.openFile(path.isEmpty() ? defaultFile() : path);
}

QString UserDefaults::fileName() const
{
    QMutexLocker lock(&mutex);
    return settings->fileName();
}

QVariant UserDefaults::rawValue(const QString &key) const
{
    QMutexLocker lock(&mutex);
    return settings->value(key);
}

void UserDefaults::setRawValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&mutex);
    settings->setValue(key, value);
    // Written at once: a crash or a quit without an event loop must not lose a setting.
    settings->sync();
}

QString UserDefaults::stringForKey(const QString &key, const QString &defaultValue) const
{
    const QVariant value = rawValue(key);
    if (!value.isValid())
        return defaultValue;
    // QSettings reads an unquoted comma in an INI value as a list separator, so a hand-written a,b
    // arrives as a list and is joined back into "a,b".
    if (value.metaType().id() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

int UserDefaults::integerForKey(const QString &key, int defaultValue) const
{
    // A missing key gives an empty text, which fails both conversions and ends at defaultValue.
    const QString text = stringForKey(key).trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number;
    // A value written as a real number ("3.0") still reads as its whole part.
    const double real = text.toDouble(&ok);
    // Converting a double outside the int range is undefined, so "3000000000" gives the default,
    // as does NaN, which fails both comparisons. "-2.7" passes and is cut towards zero to -2.
    if (ok && real >= double(std::numeric_limits<int>::min()) &&
        real <= double(std::numeric_limits<int>::max()))
        return int(real);
    return defaultValue;
}

double UserDefaults::doubleForKey(const QString &key, double defaultValue) const
{
    bool ok = false;
    const double number = stringForKey(key).trimmed().toDouble(&ok);
    return ok ? number : defaultValue;
}

bool UserDefaults::boolForKey(const QString &key, bool defaultValue) const
{
    const QString text = stringForKey(key).trimmed().toLower();
    // Case and outer spaces do not matter, so " Yes " is true. Any other word, such as "on", gives
    // the default rather than false.
    if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0"))
        return false;
    return defaultValue;
}

QDateTime UserDefaults::dateForKey(const QString &key, const QDateTime &defaultValue) const
{
    const QString text = stringForKey(key).trimmed();
    if (text.isEmpty())
        return defaultValue;
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return defaultValue;
    // Text without an offset parses as local time. Changing the zone keeps the clock reading:
    // "2024-05-01T10:00:00" becomes 10:00 UTC, whatever the machine's zone.
    if (date.timeSpec() == Qt::LocalTime)
        date.setTimeZone(QTimeZone::utc());
    return date;
}

QStringList UserDefaults::stringListForKey(const QString &key,
                                           const QStringList &defaultValue) const
{
    const QVariant value = rawValue(key);
    if (!value.isValid())
        return defaultValue;
    // The INI format reads a list of one back as a plain string.
    if (value.metaType().id() == QMetaType::QString)
        return {value.toString()};
    return value.toStringList();
}

void UserDefaults::setString(const QString &key, const QString &value)
{
    setRawValue(key, value);
}

void UserDefaults::setInteger(const QString &key, int value)
{
    setRawValue(key, QString::number(value));
}

void UserDefaults::setDouble(const QString &key, double value)
{
    // The shortest form that reads back as the same double: 0.1 is written as "0.1", with a point
    // in every locale.
    setRawValue(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void UserDefaults::setBool(const QString &key, bool value)
{
    setRawValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void UserDefaults::setDate(const QString &key, const QDateTime &value)
{
    // An invalid date has no text form, so storing one removes the key and later reads give their
    // default. No lock is held here, as removeObjectForKey() takes it.
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    setRawValue(key, value.toString(Qt::ISODateWithMs));
}

void UserDefaults::setStringList(const QString &key, const QStringList &value)
{
    setRawValue(key, value);
}

bool UserDefaults::containsKey(const QString &key) const
{
    QMutexLocker lock(&mutex);
    return settings->contains(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    QMutexLocker lock(&mutex);
    settings->remove(key);
    // Synced at once like setRawValue(), so a removed key does not come back after a crash.
    settings->sync();
}

QStringList UserDefaults::allKeys() const
{
    QMutexLocker lock(&mutex);
    return settings->allKeys();
}

bool UserDefaults::synchronize()
{
    QMutexLocker lock(&mutex);
    settings->sync();
    // sync() returns nothing; failure shows only in the status, such as AccessError for a file
    // that cannot be written.
    return settings->status() == QSettings::NoError;
}
