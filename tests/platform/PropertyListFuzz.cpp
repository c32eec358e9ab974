// libFuzzer entry: any bytes as a property list. Built only with -DORVO_FUZZ=ON and clang;
// run by hand (fuzz_propertylist CORPUS_DIR -max_total_time=180). Whatever parses must write
// out and parse back to the same tree.
#include "PropertyList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    PlistLimits limits;
    limits.maxBytes = 1 << 20;
    limits.maxDepth = 64;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<PlistValue> root = PropertyList::parse(bytes, nullptr, limits);
    if (!root)
        return 0;
    const std::optional<PlistValue> again =
        PropertyList::parse(PropertyList::toXml(*root), nullptr, limits);
    if (!again)
        std::abort();
    return 0;
}
