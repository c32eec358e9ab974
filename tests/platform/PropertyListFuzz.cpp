// libFuzzer entry: any bytes as a property list. Built only with -DORVO_FUZZ=ON and clang;
// run by hand (fuzz_propertylist CORPUS_DIR -max_total_time=180). Whatever parses must write
// out and parse back, and every dictionary holds its keys once each, in order.
#include "platform/PropertyList.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Every dictionary of the tree holds its keys once each, in order.
void checkSorted(const PlistValue &value)
{
    if (const PlistDict *dict = value.dict()) {
        for (qsizetype i = 0; i < dict->size(); ++i) {
            if (i > 0 && !(dict->entries().at(i - 1).key < dict->entries().at(i).key))
                std::abort();
            checkSorted(dict->entries().at(i).value);
        }
    } else if (const PlistArray *array = value.array()) {
        for (const PlistValue &element : *array)
            checkSorted(element);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    PlistLimits limits;
    limits.maxBytes = 1 << 20;
    limits.maxDepth = 64;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PlistValue> root = PropertyList::parse(bytes, nullptr, limits);
    if (!root)
        return 0;
    checkSorted(*root);
    const std::optional<PlistValue> again =
        PropertyList::parse(PropertyList::toXml(*root), nullptr, limits);
    if (!again)
        std::abort();
    return 0;
}
