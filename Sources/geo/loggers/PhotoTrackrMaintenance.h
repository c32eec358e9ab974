// The PhotoTrackr maintenance entry points, kept in the library without a user command: the
// version of a firmware file, the firmware upgrade, a new serial number and the library's
// version. The file functions are pure; the others belong to the library's one connection.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

constexpr int kBTCD110FirmwareSize = 65536;
constexpr int kBTCD110MarkerOffset = 65480;
constexpr int kBTCD110MarkerLength = 30;
constexpr int kBTCD110VersionOffset = 65409;
constexpr int kBTCD110SumOffset = 65520;
// A firmware file that carries these 30 bytes (29 characters and the zero) is refused.
constexpr char kBTCD110KernelMarker[] = "Orvo refuses this kernel file";
// The distributors a serial number may be written for.
constexpr const char *kBTCD110Distributors[] = {"WondeProud Tech. Co.", "WP Global", "PhotoTrk",
                                                "GiSTEQ"};

struct BTCD110Firmware
{
    QByteArray data;           // 65536 bytes, unscrambled, the last 16 zero
    std::uint8_t checkSum = 0; // XOR of bytes 0-65407
    QString version;           // "major.minor"
};

// Reads and checks a firmware file: 1; 32 it cannot be opened; 33 not 65536 bytes; 34 the
// marker text; 36 the sum does not match.
int Open_Kernel_Code_File(const QString &path, BTCD110Firmware *firmware);
// The two unscrambling passes over the words of bytes 0-65519 (seeded by the word at 65520).
void unscrambleFirmware(QByteArray &data);

// Writes "2.7": 21.
int WP_BTCD110_READ_DLL_VERSION(QString *version);
// 37 with "major.minor"; 31 the path names no file; else the file reader's code.
int WP_BTCD110_Read_BinFile_FW_Version(QString *version, const QString &path);
// 35 done (the port is then closed); 26 not in dump mode; 31; the file reader's codes; 18, 12.
int WP_BTCD110_FW_UPGRADE(const QString &path);
// 41 sent; 40 above 1000000000; 27, 28, 12 the device information; 42 unknown distributor.
int WP_BTCD110_Setting_SN(std::uint32_t serialNumber);
// The hexadecimal digit of the low four bits.
char NumberHex2ASCII(int number);
