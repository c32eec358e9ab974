// The form the WAP page service takes: the picture as "file.jpg", the interface language and
// "pro", each behind the service's fixed boundary. Plain functions; safe on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace WapPost {

inline constexpr qsizetype kMaxPictureBytes = 655360;
inline constexpr char kBoundary[] = "---------------------------*************";

QByteArray contentType();
// The body for the picture's bytes, or nothing when the picture is empty, larger than the
// service takes, or holds the delimiter line (the boundary is fixed, so it would cut the form).
std::optional<QByteArray> body(const QByteArray &picture, const QString &language);
// The same for a file: nothing when it is missing, not a regular file or too large.
std::optional<QByteArray> bodyForFile(const QString &path, const QString &language);

} // namespace WapPost
