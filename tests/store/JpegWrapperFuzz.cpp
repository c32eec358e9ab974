// libFuzzer entry: any bytes as a JPEG file through every query the import makes. Built only
// with -DORVO_FUZZ=ON and clang; run by hand (fuzz_jpegwrapper CORPUS_DIR -max_total_time=60).
#include "store/JpegWrapper.h"
#include "store/PhotoItemTags.h"

#include <QString>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Touches each byte it is handed, so a wrong pointer or length leads to a real bad read during the
// run instead of passing unnoticed.
struct Everything : TagReadObserver
{
    bool ExifRead(std::uint16_t, std::uint16_t, const std::uint8_t *value,
                  std::uint32_t bytes) override
    {
        for (std::uint32_t i = 0; i < bytes; ++i)
            sum += value[i];
        return true;
    }
    // No length is passed, so the text has to end in a NUL.
    bool IptcRead(std::uint16_t, const char *text) override
    {
        while (*text)
            sum += std::uint8_t(*text++);
        return true;
    }
    bool GpsRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                 std::uint32_t bytes) override
    {
        return ExifRead(tag, format, value, bytes);
    }
    unsigned sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // One memory file serves all inputs. It is cut to zero before each write, or a short input
    // would keep the tail of a longer one before it.
    static const int fd = memfd_create("jpeg", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    // The readers take a path, and this one opens the memory file without touching the disk.
    const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    ReadPhotoItemTags(path);
    GetEXIFRotation(path);
    JpegWrapper reader;
    if (reader.OpenFile(path) == 0) {
        Everything all;
        reader.ReadTagValue(&all);
        reader.ReadIPTCTagValue(&all);
        double a, b, c, d;
        reader.ReadGPSTags(&a, &b, &c, &d);
    }
    return 0;
}
