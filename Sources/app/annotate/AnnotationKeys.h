// What the annotation commands' files share: the data list keys they read and write, and the
// localized text of a key. Private to Sources/app/annotate.
#pragma once

#include "platform/Resources.h"

#include <QString>

namespace AnnotationKeys {

inline const QString kFile = QStringLiteral("File");
inline const QString kDescription = QStringLiteral("Description");
inline const QString kStar = QStringLiteral("Star");
inline const QString kCoverFile = QStringLiteral("CoverFile");

inline QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

} // namespace AnnotationKeys
