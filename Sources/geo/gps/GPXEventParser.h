// The event-driven XML reading under the GPX readers: element starts with their attributes,
// element ends and character data (entities and CDATA resolved), with the well-formedness
// checks a truncated or damaged file fails. UTF-8 files are tokenized directly; files in other
// encodings go through QXmlStreamReader. No entity declarations are honoured and nothing is
// fetched. Stateless between parses; safe on any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringView>
#include <optional>

class GPXEventHandler
{
public:
    // The attributes of one element start, decoded on demand.
    class Attributes
    {
    public:
        virtual ~Attributes() = default;
        virtual std::optional<QString> value(QByteArrayView name) const = 0;
    };

    virtual ~GPXEventHandler() = default;
    // Names exactly as written (prefixes kept, compared case-sensitively), in UTF-8.
    virtual void startElement(QByteArrayView name, const Attributes &attributes) = 0;
    virtual void endElement(QByteArrayView name) = 0;
    // Text in as many pieces as it comes.
    virtual void characters(QStringView text) = 0;
    // False while the handler would drop any text it is given: the parser then only checks
    // the text's references instead of decoding it.
    virtual bool wantsCharacters() const { return true; }
};

namespace GPXEventParser {

// False on a parse error (error then holds a short English description with the line).
bool parse(const QByteArray &document, GPXEventHandler &handler, QString *error = nullptr);
// The whole file, read once; missing when it cannot be read or is past the GPS file cap (error
// then says why).
std::optional<QByteArray> readFile(const QString &path, QString *error = nullptr);
// The same from a device, never taking more than the cap and a byte.
std::optional<QByteArray> readDevice(QIODevice &device, QString *error = nullptr);

} // namespace GPXEventParser
