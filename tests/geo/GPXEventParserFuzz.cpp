// libFuzzer entry: any bytes as a GPX document through the event parser. Built only with
// -DORVO_FUZZ=ON and clang, twice: fuzz_gpx_utf8 feeds the bytes as they come (the UTF-8
// tokenizer), fuzz_gpx_latin1 behind an ISO-8859-1 declaration (the stream-reader path).
// Run by hand (fuzz_gpx_utf8 CORPUS_DIR -max_total_time=180). When the first byte is odd the
// document starts with a DOCTYPE declaring an entity, and then every parse must fail.
#include "geo/gps/GPXEventParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Collector : public GPXEventHandler
{
public:
    void startElement(QByteArrayView, const Attributes &attributes) override
    {
        for (const char *name : {"lat", "lon", "version"})
            if (const std::optional<QString> value = attributes.value(name))
                characters(*value);
    }
    void endElement(QByteArrayView) override {}
    void characters(QStringView text) override { length += text.size(); }
    qsizetype length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const bool declaresEntity = size > 0 && (data[0] & 1);
    QByteArray document;
#ifdef ORVO_FUZZ_LATIN1
    document = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
#endif
    if (declaresEntity)
        document += "<!DOCTYPE gpx [<!ENTITY e \"entity text\">]>\n";
    QByteArrayView rest;
    if (size > 0)
        rest = QByteArrayView(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
#ifdef ORVO_FUZZ_LATIN1
    // Sample files bring their own declaration, which would stop the reader at once.
    if (rest.startsWith("<?xml") && rest.indexOf("?>") > 0)
        rest = rest.sliced(rest.indexOf("?>") + 2);
#endif
    document.append(rest);
    Collector collector;
    if (GPXEventParser::parse(document, collector) && declaresEntity)
        std::abort();
    return 0;
}
