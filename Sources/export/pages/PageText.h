// Values made safe for the place they take in a generated page, list or script: markup text
// and attributes (the apostrophe too), URL paths (each segment percent-encoded), script
// values (JSON), CDATA sections (a "]]>" inside split), links a page may follow, and numbers
// and colours written the same in every locale. Pure functions; safe on any thread.
#pragma once

#include <QString>

namespace PageText {

// For HTML or XML text and attribute values: "&", "<", ">", the double quote and the
// apostrophe become entities; characters XML cannot hold (most control characters) are left out.
QString markup(const QString &text);
// A relative path for href or src: each "/"-separated segment percent-encoded from its UTF-8
// bytes except A-Z a-z 0-9 "-" "." "_" "~" ("a&b #1.jpg" -> "a%26b%20%231.jpg").
QString urlPath(const QString &path);
// A JavaScript string literal (JSON, in double quotes); "</" is written "<\/" so the value
// cannot close the script element it stands in.
QString script(const QString &text);
// Text for the inside of <![CDATA[ ... ]]>: each "]]>" split across two sections.
QString cdata(const QString &text);
// Whether a page may follow the link: http, https or a relative link (no scheme).
bool isFollowableURL(const QString &url);
// "%.Nf" with a point whatever the locale.
QString number(double value, int decimals);
// "#" and six lower-case hex digits of 0xRRGGBB.
QString colour(int rgb);

} // namespace PageText
