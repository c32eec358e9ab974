// Receives every EXIF entry, IPTC dataset and GPS entry that a JpegWrapper walk meets, and
// says whether the walk goes on. Owned by whoever starts the walk; used on that walk's thread.
#pragma once

#include <cstdint>

class TagReadObserver
{
public:
    virtual ~TagReadObserver() = default;

    // value points into the reader's kept section and stays valid until CloseFile.
    virtual bool ExifRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                          std::uint32_t byteCount) = 0;
    // dataset is record * 256 + dataset; text is a NUL-terminated copy, valid during the call.
    virtual bool IptcRead(std::uint16_t dataset, const char *text) = 0;
    virtual bool GpsRead(std::uint16_t tag, std::uint16_t format, const std::uint8_t *value,
                         std::uint32_t byteCount) = 0;
};
