// The IPTC caption and keywords of a JPEG, decoded by the coded character set the picture
// names (dataset 1:90) or, when it names none, as UTF-8 when valid and else Windows-1252.
// Free functions; safe on any thread (each call reads the file's header on its own).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct IptcTexts
{
    std::optional<QString> caption;  // 2:120
    std::optional<QString> keywords; // every 2:25, joined by ";"
};

// Reads the first Photoshop APP13 section up to the start of scan; nothing when there is none.
IptcTexts ReadIptcTexts(const QString &path);
// The datasets of an APP13 payload (after the marker and length).
IptcTexts IptcTextsFromApp13(const QByteArray &payload);
// Text of one dataset under the coded character set (the raw 1:90 bytes; empty when absent).
QString DecodeIptcText(const QByteArray &bytes, const QByteArray &codedCharacterSet);
