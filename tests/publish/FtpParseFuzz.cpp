// The listing parser under libFuzzer: any bytes, and every name and identifier it reports
// lies inside the line it was given.
#include "publish/ftp/ftpparse.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const char *line = reinterpret_cast<const char *>(data);
    const int length = int(size > 4096 ? 4096 : size);
    ftpentry entry;
    const int accepted = ftpparse(&entry, line, length, 1718409600);
    if (accepted != 0 && accepted != 1)
        std::abort();
    if (!accepted)
        return 0;
    const auto inside = [&](const char *start, int count) {
        return count >= 0 && start >= line && start + count <= line + length;
    };
    if (!inside(entry.name, entry.nameLength))
        std::abort();
    if (entry.idKind && !inside(entry.id, entry.idLength))
        std::abort();
    return 0;
}
