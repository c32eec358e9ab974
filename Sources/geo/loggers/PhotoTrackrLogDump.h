// The PhotoTrackr log: the dump of the whole log memory in dump mode, the order of the ring of
// 16-byte records, and the log text file of GGA and RMC lines with a tag column and NMEA
// checksums (also the format of GiSTEQ ".gps" files). The record and text functions are pure
// (any thread); the dump belongs to the library's one connection (PhotoTrackrProtocol.h).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>

constexpr int kBTCD110RecordSize = 16;

struct BTCD110Record
{
    bool west = false, south = false;
    std::uint32_t longitude = 0;                                        // DDDMMmmmm
    std::uint32_t latitude = 0;                                         // DDMMmmmm
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // two-digit year
    int altitude = 0;
    int speed = 0;
    int tag = 0xFF; // 0xFF: none
};

bool isEmptyRecord(const std::uint8_t *record);
BTCD110Record decodeBTCD110Record(const std::uint8_t *record);

// The XOR of the characters between "$" and "*".
std::uint8_t nmeaChecksum(QByteArrayView sentence);
// The GGA and RMC lines of one record, each with its checksum and CR LF.
QByteArray btcd110RecordLines(const BTCD110Record &record);
// The indices of the non-empty records of the log memory in the order they were written. The
// ring's wrap point is the first record after a run of empty ones that is older than the last
// record before that run; a torn (empty) record elsewhere is only skipped.
QList<int> btcd110RingOrder(QByteArrayView memory, int maxRecords);
// The whole log text file: the two header lines, then the records in written order.
QByteArray btcd110LogText(QByteArrayView memory, int maxRecords);

// The folder and the file name of `path` (mode 0: a file; mode 1: a folder). A relative path
// is taken from the working folder, which is never changed. Mode 0 creates a missing folder
// (0700). 0 done, -1 no file name, -2 the folder cannot be used, -3 another mode.
int CheckDir(const QString &path, int mode, QString *folder, QString *fileName);

// Reads the whole log memory (DATA_LOG_SIZE bytes) into `memory`: 1, 12 (the transfer failed
// or its end mark did not come).
int DUMP_DB(QByteArray &memory);
// Dumps the log and writes the log text file at `outputPath` (whole or not at all): 2 done,
// 26 not in dump mode, 6 the folder cannot be used, 12 the transfer failed, 8 the text file
// cannot be written, 5 out of memory.
int WP_BTCD110_DUMP_DB(const QString &outputPath);
