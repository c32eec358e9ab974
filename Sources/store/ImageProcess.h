// The image engine: one decoded picture (the work image) with a backup, an optional watermark
// and the metadata and colour profile of the file it came from; edits in place and saves as
// JPEG carrying that metadata. Owned by its caller; one thread at a time, no shared state
// (text marks need a QGuiApplication for fonts).
#pragma once

#include "platform/PackageFile.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

// A rectangle in the work image: y grows downwards; width = right - left.
struct ImageRect
{
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const ImageRect &, const ImageRect &) = default;
};

// A rectangle in drawing coordinates: origin at the bottom-left corner, y grows upwards.
struct ImageDrawRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageDrawRect &, const ImageDrawRect &) = default;
};

// Width, height and depth (bits per pixel) of one of the engine's bitmaps.
struct ImageDescription
{
    int width = 0;
    int height = 0;
    int depth = 0;
};

// What an image object needs to know of a bitmap; the pixels are not copied.
struct BitmapRecord
{
    enum class Alpha { None, First, SkipFirst };
    int width = 0;
    int height = 0;
    int bitsPerComponent = 0;
    int bitsPerPixel = 0;
    qsizetype bytesPerRow = 0;
    qsizetype byteSize = 0;
    uchar *baseAddress = nullptr;
    Alpha alpha = Alpha::None;
};

class ImageProcess
{
public:
    // Status codes of the engine's operations.
    enum : int {
        noErr = 0,
        effectErr = -1,     // not 32-bit, nothing to stretch, no profile
        ioErr = -36,        // the file could not be read or written
        fnfErr = -43,       // no such file or folder
        paramErr = -50,     // a required image or argument is missing
        memFullErr = -108,  // the picture is larger than the engine takes
        drawingErr = -4960, // an image object or drawing context cannot be made
        codecErr = -8960,   // the data cannot be decoded or encoded
    };

    static constexpr unsigned kDefaultJPEGQuality = 768;
    static constexpr unsigned kMaxJPEGQuality = 1023;

    // Watermark positions.
    static constexpr unsigned kLeftTop = 1;
    static constexpr unsigned kRightTop = 2;
    static constexpr unsigned kLeftBottom = 4;
    static constexpr unsigned kRightBottom = 8;
    static constexpr unsigned kCenter = 16;

    ImageProcess();
    ~ImageProcess();
    ImageProcess(const ImageProcess &) = delete;
    ImageProcess &operator=(const ImageProcess &) = delete;
    ImageProcess(ImageProcess &&) = default;
    ImageProcess &operator=(ImageProcess &&) = default;

    void SetJPEGQuality(unsigned quality);
    // The encoder's 1..100 quality for the engine's 0..1023: rounded linear, so the
    // preference values 640, 768, 896 and 1023 give 63, 75, 88 and 100.
    static int EncoderQuality(unsigned quality);

    // Files are opened by PackageFile: one of an album is refused (ioErr, refusal() says why)
    // when it is a link, a pipe or a device.
    // Decodes the file at its natural size, pixels as stored.
    int ReadImageFile(const FileSource &path);
    // Decodes a JPEG at the smallest DCT scale that still covers wanted (other formats at
    // their natural size) and reports the natural size; the work image is the decoded size.
    int ReadImageFile(const FileSource &path, QSize wanted, QSize *naturalSize);
    // The same with the wanted size worked out from the natural size once it is known.
    int ReadImageFile(const FileSource &path, const std::function<QSize(QSize natural)> &wanted,
                      QSize *naturalSize);
    // Decodes a picture held in memory at its natural size.
    int ReadImageData(const QByteArray &data);
    // Decodes a picture held in memory as ReadImageFile decodes a file.
    int ReadImageData(const QByteArray &data, const std::function<QSize(QSize natural)> &wanted,
                      QSize *naturalSize);
    // The next read's JPEG at 1/8 scale, already made (by a lossless turn): that read takes it
    // in place of decoding at that scale when its size fits the stream.
    void OfferEighthScale(QImage picture) { offeredEighth = std::move(picture); }
    // The bytes of a file, refused (memFullErr) before reading when larger than any picture
    // the engine would hold.
    static int ReadFileData(const FileSource &path, QByteArray *out, QString *refusal = nullptr);
    // Why the last read of a file (picture or watermark) failed before decoding: missing,
    // refused or unreadable; empty when its bytes were read.
    const QString &refusal() const { return readRefusal; }
    // Writes the work image as JPEG whole or not at all (the destination, which may be the
    // file that was read, is replaced only once the new file is complete and on disk).
    int SaveImageFile(const QString &path);
    // The working picture as the JPEG bytes a save writes (source metadata carried); empty when
    // there is no picture or the encoder fails.
    QByteArray EncodeImage() const;
    // The same for a file that can be made again (a preview, a thumbnail, an export copy):
    // still replaced whole, but not forced to disk before the rename.
    int SaveDerivedImageFile(const QString &path);

    int GetImageBounds(ImageRect &out) const;
    int CropImage(const ImageRect &source, const ImageRect &destination);
    int ResizeImage(int maxWidth, int maxHeight, bool reduceOnly = false);
    int RotateImage(double degrees);
    int BWEffect();
    int SepiaEffect();
    int AdjustImage(const uint8_t red[256], const uint8_t green[256], const uint8_t blue[256]);
    // What AdjustImage does to each row of the work image, for rows held elsewhere: the tables
    // applied to count 32-bit pixels, the top byte kept.
    static void AdjustRow(uchar *row, int count, const uint8_t red[256], const uint8_t green[256],
                          const uint8_t blue[256]);
    int AutoContrast();

    int SetWaterMark(const FileSource &path);
    int DrawWaterMark(const ImageDrawRect &rect, float opacity);
    int DrawWaterMark(unsigned positionBits, float opacity);
    int DrawTextMark(const QString &text);

    int BackupImage();
    int RestoreImage();

    // Image objects over the engine's pixels: valid while the engine and that bitmap live.
    int GetCGImage(QImage &out);
    int GetCGImageBackup(QImage &out);
    int GetCGImage(QImage *bitmap, const ImageDescription &description, QImage &out, bool alpha);
    int ReadBitmapInfoByDepth(QImage *bitmap, BitmapRecord *out, int depth, bool alpha) const;
    int GetImageProfile(QString &out) const;

    // The size the fit rule gives a W x H picture in the box; each side at least 1 pixel.
    static QSize FitSize(QSize size, int maxWidth, int maxHeight);
    // The watermark's box side, margin, drawn size and place for each position bit.
    static int WaterMarkBoxSide(QSize work);
    static int WaterMarkMargin(QSize work);
    static QSize WaterMarkSize(QSize work, QSize watermark);
    static ImageDrawRect WaterMarkPlace(QSize work, QSize drawn, unsigned positionBit);

    // For callers that build or inspect pictures in memory.
    void SetImage(const QImage &image);
    const QImage &GetImage() const { return workImage; }
    const QImage &GetBackup() const { return backupImage; }
    const ImageDescription &GetDescription() const { return workDescription; }

private:
    int readJpeg(const QByteArray &data, const std::function<QSize(QSize)> &wanted,
                 QSize *naturalSize, QImage eighth);
    int readOther(const QByteArray &data, QSize *naturalSize, QImage *into, QByteArray *icc);
    void setWork(QImage image);
    int save(const QString &path, bool forceToDisk);
    int readData(const QByteArray &data, const std::function<QSize(QSize)> &wanted,
                 QSize *naturalSize);
    // Whether a pixel effect may run: a 32-bit work image is needed.
    int effectStatus() const;
    QImage viewOf(QImage &bitmap, bool alpha) const;

    QImage workImage;
    ImageDescription workDescription;
    QImage backupImage;
    QImage watermarkImage;
    ImageDescription watermarkDescription;
    QByteArray metadata;
    QByteArray colourProfile;
    unsigned jpegQuality = kDefaultJPEGQuality;
    QString readRefusal;
    QImage offeredEighth;
};
