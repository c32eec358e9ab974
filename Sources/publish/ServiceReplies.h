// Readers of the short XML-like replies of the web services the publishing windows talk to
// (Flickr, the online album site): the text of an element and the value of an attribute, found
// by name. Names match whole and in any case; a closing tag is looked for only after its
// opening tag. Plain functions; safe on any thread.
#pragma once

#include <QString>
#include <optional>

namespace ServiceReplies {

// The text between the first <name> and the first </name> after it.
std::optional<QString> elementText(const QString &body, const QString &name);
// The value of attribute in the first element called element (at most 128 characters).
std::optional<QString> attributeValue(const QString &body, const QString &element,
                                      const QString &attribute);
// True when the body holds marker, compared in any case.
bool containsMarker(const QString &body, const QString &marker);

} // namespace ServiceReplies
