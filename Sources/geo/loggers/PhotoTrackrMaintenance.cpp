/*
 * Reads and checks firmware files, uploads them, and rewrites the serial number record of the
 * logger. A firmware path goes through readFirmwareAt to Open_Kernel_Code_File, whose decoded
 * image serves both the version query and the upload. The upload needs dump mode and closes the
 * connection when it is done. The serial number writer first reads the device information into the
 * shared state, since the new record repeats its other fields.
 */
#include "geo/loggers/PhotoTrackrMaintenance.h"

#include "geo/loggers/PhotoTrackrLogDump.h"
#include "geo/loggers/PhotoTrackrProtocol.h"
#include "geo/loggers/PhotoTrackrSettings.h"

#include <QFile>
#include <cstring>

namespace {

std::uint16_t wordAt(const QByteArray &data, int offset)
{
    return std::uint16_t(std::uint8_t(data[offset]) | std::uint8_t(data[offset + 1]) << 8);
}

void putWordAt(QByteArray &data, int offset, std::uint16_t value)
{
    data[offset] = char(value & 0xFF);
    data[offset + 1] = char(value >> 8);
}

// The firmware file a path names: 1, 31 the path names no file, or the file reader's code.
int readFirmwareAt(const QString &path, BTCD110Firmware *firmware)
{
    QString folder;
    QString name;
    if (CheckDir(path, 0, &folder, &name) != 0)
        return WP_BTCD110::FirmwarePathFailed;
    return Open_Kernel_Code_File(folder + name, firmware);
}

} // namespace

// Each 16-bit word is XORed with the still scrambled word before it, the first one with the stored
// sum. With sum S, words A and B become A^S and B^A in the first pass, then A and B^S in the
// second. The sum word itself is not changed, so both passes start from the same value.
void unscrambleFirmware(QByteArray &data)
{
    for (int pass = 0; pass < 2; ++pass) {
        std::uint16_t before = wordAt(data, kBTCD110SumOffset);
        for (int offset = 0; offset < kBTCD110SumOffset; offset += 2) {
            // Saved before the overwrite because the next word needs the old value.
            const std::uint16_t original = wordAt(data, offset);
            putWordAt(data, offset, original ^ before);
            before = original;
        }
    }
}

int Open_Kernel_Code_File(const QString &path, BTCD110Firmware *firmware)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return WP_BTCD110::FirmwareOpenFailed;
    if (file.size() != kBTCD110FirmwareSize)
        return WP_BTCD110::FirmwareSize;
    QByteArray data = file.readAll();
    // Tested again because a read can come back short even when the file size was right.
    if (data.size() != kBTCD110FirmwareSize)
        return WP_BTCD110::FirmwareSize;
    // Equality is the failure here: a file that shows the marker before unscrambling is refused.
    if (std::memcmp(data.constData() + kBTCD110MarkerOffset, kBTCD110KernelMarker,
                    kBTCD110MarkerLength) == 0)
        return WP_BTCD110::FirmwareMarker;
    unscrambleFirmware(data);
    // A 16-bit sum that wraps around, taken over the unscrambled bytes; it must follow the
    // unscrambling.
    std::uint16_t sum = 0;
    for (int i = 0; i < kBTCD110SumOffset; ++i)
        sum = std::uint16_t(sum + std::uint8_t(data[i]));
    if (sum != wordAt(data, kBTCD110SumOffset))
        return WP_BTCD110::FirmwareChecksum;
    // Clears the stored sum as well, so it has to come after the comparison.
    std::memset(data.data() + kBTCD110SumOffset, 0, kBTCD110FirmwareSize - kBTCD110SumOffset);
    if (firmware) {
        firmware->data = data;
        // An XOR byte separate from the sum above; the upload passes it on with the data.
        firmware->checkSum = 0;
        for (int i = 0; i < 65408; ++i)
            firmware->checkSum ^= std::uint8_t(data[i]);
        // Two three-bit numbers in one byte: 0x17 reads as "2.7".
        const auto version = std::uint8_t(data[kBTCD110VersionOffset]);
        firmware->version =
            QString::number((version >> 3) & 7) + QLatin1Char('.') + QString::number(version & 7);
    }
    return 1;
}

int WP_BTCD110_READ_DLL_VERSION(QString *version)
{
    if (version)
        *version = QStringLiteral("2.7");
    return WP_BTCD110::DllVersionDone;
}

// Works on the file alone, without a logger or dump mode. On failure the version string is left as
// it was.
int WP_BTCD110_Read_BinFile_FW_Version(QString *version, const QString &path)
{
    BTCD110Firmware firmware;
    const int read = readFirmwareAt(path, &firmware);
    if (read != 1)
        return read;
    if (version)
        *version = firmware.version;
    return WP_BTCD110::FirmwareVersionDone;
}

int WP_BTCD110_FW_UPGRADE(const QString &path)
{
    PhotoTrackrState &state = photoTrackrState();
    if (!state.In_dump_mode)
        return WP_BTCD110::NotInDumpMode;
    BTCD110Firmware firmware;
    // The file passes all its checks before anything is sent, so a damaged image is refused while
    // the logger is still untouched.
    const int read = readFirmwareAt(path, &firmware);
    if (read != 1)
        return read;
    const int uploaded = Update_Data_To_Flash(3, firmware.data, firmware.checkSum);
    if (uploaded == WP_BTCD110::ChecksumError || uploaded == WP_BTCD110::NoEndMark)
        return uploaded;
    // The logger restarts with its new firmware: the line is let go without the exit text.
    CloseComm();
    // Later calls that need dump mode now stop with their own code and do not use the closed line.
    state.In_dump_mode = false;
    return WP_BTCD110::FirmwareDone;
}

int WP_BTCD110_Setting_SN(std::uint32_t serialNumber)
{
    PhotoTrackrState &state = photoTrackrState();
    if (serialNumber > 1000000000)
        return WP_BTCD110::SerialNumberTooLarge;
    // Fills the device state from which the codes, the distributor and the model name below are
    // copied.
    const int read = Read_SN_From_Device();
    if (read != 1)
        return read;
    const PhotoTrackrDeviceInfo &device = state.device;
    bool accepted = false;
    for (const char *name : kBTCD110Distributors)
        accepted = accepted || device.dev_DistributorName == QByteArray(name);
    if (!accepted)
        return WP_BTCD110::UnknownDistributor;
    // Four code bytes, the serial number with its lowest byte first, then two name fields of 32
    // bytes at 8 and 40. Shorter names stay padded with zeros, and the cut at 32 keeps the first
    // name out of the second field.
    QByteArray record(kDeviceInfoLength, '\0');
    record[0] = char(device.snCountry);
    record[1] = char(device.snFWVersion);
    record[2] = char(device.snHWVersion);
    record[3] = char(device.snDateCode);
    for (int i = 0; i < 4; ++i)
        record[4 + i] = char((serialNumber >> (8 * i)) & 0xFF);
    record.replace(8, device.dev_DistributorName.left(32).size(),
                   device.dev_DistributorName.left(32));
    record.replace(40, device.dev_ModeName.left(32).size(), device.dev_ModeName.left(32));
    if (!SendCommAll(commandFrame(0x5C, 0xB1, kDeviceInfoLength)))
        return WP_BTCD110::NoEndMark;
    if (state.port.write(record) != std::size_t(record.size()))
        return WP_BTCD110::NoEndMark;
    Wait_Device_Update_Over(state.timings.endMarkMs);
    return WP_BTCD110::SerialNumberSent;
}

char NumberHex2ASCII(int number)
{
    // Only the low four bits count, so 0x1F gives "F" and the index cannot leave the table.
    return "0123456789ABCDEF"[number & 0xF];
}
