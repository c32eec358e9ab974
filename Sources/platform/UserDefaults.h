// Application-wide settings with dotted keys ("Options.JPEGQuality"), kept in an INI file
// under $XDG_CONFIG_HOME/Orvo/ (default ~/.config/Orvo/Orvo.ini). One shared instance;
// safe on any thread (each call holds a lock). Numbers and dates are stored as text written
// locale-independently, so the file reads the same whatever the user's locale.
#pragma once

#include <QDateTime>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class UserDefaults
{
public:
    static UserDefaults &standard();

    // Points the shared instance at another file (tests use a temporary one); an empty path
    // goes back to the default place. Values of the previous file are not carried over.
    static void useFile(const QString &path);
    QString fileName() const;

    QString stringForKey(const QString &key, const QString &defaultValue = {}) const;
    int integerForKey(const QString &key, int defaultValue = 0) const;
    double doubleForKey(const QString &key, double defaultValue = 0.0) const;
    bool boolForKey(const QString &key, bool defaultValue = false) const;
    // Stored as ISO 8601 text with its offset; a time without one reads as UTC.
    QDateTime dateForKey(const QString &key, const QDateTime &defaultValue = {}) const;
    QStringList stringListForKey(const QString &key, const QStringList &defaultValue = {}) const;

    void setString(const QString &key, const QString &value);
    void setInteger(const QString &key, int value);
    void setDouble(const QString &key, double value);
    void setBool(const QString &key, bool value);
    void setDate(const QString &key, const QDateTime &value);
    void setStringList(const QString &key, const QStringList &value);

    bool containsKey(const QString &key) const;
    void removeObjectForKey(const QString &key);
    QStringList allKeys() const;

    // Writes pending changes to disk; returns false when the file could not be written.
    bool synchronize();

private:
    UserDefaults();
    void openFile(const QString &path);
    QVariant rawValue(const QString &key) const;
    void setRawValue(const QString &key, const QVariant &value);

    mutable QMutex mutex;
    std::unique_ptr<QSettings> settings;
};
