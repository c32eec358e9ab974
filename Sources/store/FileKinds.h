// Kinds of file by the extension of the last path component, and the name of an item's JPEG
// preview; no file is opened. Kept apart from the image operations, so that a program that
// only names files (albumpeek) links none of what those operations use. Safe on any thread.
#pragma once

#include <QString>
#include <span>
#include <string_view>

// True when the extension of the last path component is one of suffixes, in any case.
bool HasFileSuffix(const QString &path, std::span<const std::string_view> suffixes);

bool IsJpegFile(const QString &path);
bool IsTiffFile(const QString &path);
bool IsRawFile(const QString &path);
bool IsPsdFile(const QString &path);
bool IsStereoImageFile(const QString &path);
bool IsImageFile(const QString &path);
bool IsVideoFile(const QString &path);
bool IsH264VideoFile(const QString &path);

// The name of an item's preview and thumbnail: the name itself for a JPEG, else name + ".jpg".
QString JpegFileName(const QString &fileName);
