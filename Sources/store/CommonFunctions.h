// Small shared functions every subsystem calls: version queries, the user data folder and
// album paths, file references, colour/size/duration/compass formatting, launching another
// application with a document, and the product-name fixing of texts. Stateless; safe on any
// thread except LaunchApplicationToOpenDocument and SetIconForFile (main thread).
#pragma once

#include <QString>
#include <cstdint>

// Versions and environment. The system and media versions are fixed answers: this build
// behaves as the newest system the album format knows (10.6.8) with QuickTime 7.6.
constexpr int kMacOSVersion = 0x1068;
constexpr int kQuickTimeVersion = 0x07608000;
int GetMacOSVersion();
int GetQuickTimeVersion();
// The user's preferred language code ("de", "en-US"), from the system locale.
QString GetDefaultAppLanguage();
// The application's name as the user sees it ("Orvo Studio" unless the program was renamed).
QString GetApplicationDisplayName();

// Paths and files.
// The XDG Documents folder + "/Orvo User Data"; never creates it.
QString GetUserDataPath();
// GetUserDataPath() + "/Temporary Files"; never creates it.
QString GetTemporaryFilesPath();
// Creates the user data folder and its Temporary Files folder; false when either is missing after.
bool CreateUserDataFolders();
// A new UUID, 36 characters, upper-case hexadecimal groups 8-4-4-4-12.
QString GetUUID();
// The path without its last component ("/a/b/c" -> "/a/b", "/a" -> "/"); a null string for a
// path without components.
QString GetParentPath(const QString &path);
// The innermost ".album" package holding the path, or the path's parent folder when none does.
QString GetAlbumPackagePath(const QString &path);
// Name of the volume (file system label or mount point name) holding the path; null if none.
QString GetVolumeName(const QString &path);

// A reference to a file that may not exist yet. Making one never creates a file: readers
// report a missing file themselves and writers create theirs whole.
struct FSSpec
{
    QString path;
};
// True when the path names an existing file, or a file that could be created in an existing
// folder. Never touches the file system.
bool MakeFSSpec(FSSpec &out, const QString &path);

// Sets the icon file (a Resources image name with extension, or an absolute path) as the
// custom icon of the file or folder where the desktop honours custom icons; else does nothing.
void SetIconForFile(const QString &path, const QString &iconName);
// Opens the document with the application named (a display name such as "Google Earth", a
// program name on PATH, a path to a program, or a desktop entry id). False when no such
// application could be started.
bool LaunchApplicationToOpenDocument(const QString &application, const QString &documentPath);

// Formatting. Every number is formatted locale-independently except GetStringWithBytes.
QString GetRGBString(int color);           // 0x00ff00 -> "00ff00"; last six hex digits
QString GetRGBAString(std::uint32_t rgba); // eight lower-case hex digits
int ChangeBrightness(int color, std::int16_t amount);
int GetAveGray(int color);
// 16-point compass name of a heading in degrees; "" for NaN or outside 0..360.
QString GetDirectionByHeadingDegree(double degrees);
// The number with the current locale's digit grouping ("1,234,567"); "" below 1.
QString GetStringWithBytes(long long value);
// "%1.1fM" above 1048576 bytes, else "%1.1fK", always with a decimal point.
QString GetStringWithMBytes(int bytes);
// "HH:MM:SS", each field at least two digits (61 -> "00:01:01").
QString GetDurationString(int seconds);
// "MM:SS", minutes not wrapped at 60 (61 -> "01:01", 3600 -> "60:00").
QString GetDurationShortString(int seconds);

// Display-name fixing: texts name the product "Orvo Studio".
// The localized text of the key with every "Orvo Studio" replaced by the display name.
QString FixLocalizedString(const QString &key);
// The same replacement on any text.
QString FixProductName(const QString &text);
