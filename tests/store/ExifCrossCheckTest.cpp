// exifdump against exiftool and exiv2 on every fixture photo: what an import would store must
// be what two independent readers find in the same files, apart from the listed differences.
#include "ExifJpegBuilder.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Where our reader knowingly reads less than exiftool.
struct KnownDifference
{
    const char *file; // path below photos/
    const char *key;
    const char *reason;
};
// An entry is stricter than a skip: the key must be absent from exifdump's output for that file,
// so an entry that no longer holds makes the cross-check fail.
constexpr KnownDifference knownDifferences[] = {
    {"no_exif.jpg", "CPU", "only the first APP1 is read, and here it is an XMP packet"},
};

// File and key must both match exactly. The file is the relative path below photos/, in the form
// that fixturePhotos() builds and exiftool echoes as SourceFile.
bool isKnownDifference(const QString &file, const QString &key)
{
    for (const KnownDifference &d : knownDifferences)
        if (file == QLatin1String(d.file) && key == QLatin1String(d.key))
            return true;
    return false;
}

// Returns standard output alone. A program that cannot start, stops with an error or runs past the
// two minutes gives an empty or short result rather than an error, so callers notice it through
// their size checks or through values that differ.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.readAllStandardOutput();
}

QStringList fixturePhotos()
{
    const QString root = TestSupport::fixture(QStringLiteral("photos"));
    QStringList files;
    // The paths are kept relative to photos/, so they open only once the working directory has
    // been set to that folder, which the test does before it starts the programs.
    QDirIterator it(root, {"*.jpg", "*.jpeg", "*.tif", "*.tiff"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    // Directory iteration has no promised order. Sorting keeps the argument list, and with it the
    // order of any failures, the same from run to run.
    files.sort();
    return files;
}

double number(const QJsonValue &v)
{
    // exiftool writes a plain value as a JSON number, but one with several parts as a string. For
    // a string the first blank-separated part counts, so "100 200" gives 100. A missing value or
    // plain text gives 0.
    if (v.isDouble())
        return v.toDouble();
    return v.toString().section(' ', 0, 0).toDouble();
}

QString fixed(double v, int decimals)
{
    return QString::asprintf("%.*f", decimals, v);
}

QString trimmedRight(QString s)
{
    // Blanks are cut from the end alone; leading and inner ones stay, so "Model X  " becomes
    // "Model X".
    while (!s.isEmpty() && s.back() == QLatin1Char(' '))
        s.chop(1);
    return s;
}

// The raw APEX aperture values by file, from exiv2 (exiftool converts them to f-numbers).
QHash<QString, double> apexApertures(const QString &root, const QStringList &files)
{
    QHash<QString, double> values;
    // One exiv2 run covers all the files. Given several files, it starts each output line with the
    // file name, and that name becomes the key of the map.
    const QByteArray out =
        run(QStringLiteral("exiv2"),
            QStringList{"-q", "-pv", "-K", "Exif.Photo.ApertureValue"} + QStringList(files));
    // Captures file name, numerator and denominator. The name may not contain blanks, since the
    // first capture stops at white space. A line ending in "Rational 1 3/1" gives the value 3.
    static const QRegularExpression line(
        QStringLiteral("^(\\S+)\\s+0x9202\\s+Photo\\s+ApertureValue\\s+S?Rational\\s+\\d+\\s+"
                       "(-?\\d+)/(-?\\d+)"));
    for (const QByteArray &l : out.split('\n')) {
        const auto m = line.match(QString::fromUtf8(l));
        // A zero denominator leaves the file out of the map, so expectedValues() falls back to
        // FNumber for it.
        if (m.hasMatch() && m.captured(3).toDouble() != 0)
            values.insert(m.captured(1), m.captured(2).toDouble() / m.captured(3).toDouble());
    }
    Q_UNUSED(root);
    return values;
}

// The item values exiftool's and exiv2's readings imply, keyed like exifdump's output.
QMap<QString, QString> expectedValues(const QJsonObject &e, const QHash<QString, double> &apex,
                                      const QString &file)
{
    QMap<QString, QString> x;
    // For a file that is not a JPEG, such as the TIFF fixtures, an error and nothing else is
    // expected. Its text is left empty because dumpedValues() blanks the text on the other side
    // too; just the presence of the key is compared.
    if (e.value("File:FileType").toString() != QLatin1String("JPEG")) {
        x.insert("error", "");
        return x;
    }
    auto has = [&](const char *k) { return e.contains(QLatin1String(k)); };
    // Going through QVariant matters because exiftool writes text that looks like a number as a
    // JSON number. A model named 300 would come back empty from a plain toString() on the JSON
    // value.
    auto text = [&](const char *k) { return e.value(QLatin1String(k)).toVariant().toString(); };
    auto num = [&](const char *k) { return number(e.value(QLatin1String(k))); };
    // Width and height are expected for each JPEG, with no check that exiftool gave them; a
    // missing one would show up as "0".
    x.insert("Width", QString::number(int(num("File:ImageWidth"))));
    x.insert("Height", QString::number(int(num("File:ImageHeight"))));
    if (has("IFD0:Make"))
        x.insert("CameraMaker", text("IFD0:Make"));
    if (has("IFD0:Model"))
        x.insert("CameraModel", text("IFD0:Model"));
    if (has("ExifIFD:DateTimeOriginal")) {
        QString d = text("ExifIFD:DateTimeOriginal");
        // Only a full 19-character stamp counts, and the all-zero one means that the clock was
        // never set. Both rejected forms leave CaptureDate out. Otherwise "2008:05:30 15:56:01"
        // becomes "2008-05-30 15:56:01", with the time's colons untouched.
        if (d.size() == 19 && d != "0000:00:00 00:00:00") {
            d[4] = d[7] = QLatin1Char('-');
            x.insert("CaptureDate", d);
        }
    }
    // The APEX value wins over FNumber when a file has both. It is the exponent of the square root
    // of two, here 1.4142, so a value of 4 gives 3.9998, written "f 4.0".
    if (apex.contains(file))
        x.insert("Aperture", "f " + fixed(std::pow(1.4142, apex.value(file)), 1));
    else if (has("ExifIFD:FNumber"))
        x.insert("Aperture", "f " + fixed(num("ExifIFD:FNumber"), 1));
    if (has("ExifIFD:FocalLength"))
        x.insert("FocalLength", fixed(num("ExifIFD:FocalLength"), 1) + " mm");
    if (has("ExifIFD:SubjectDistance"))
        x.insert("FocusDistance", fixed(num("ExifIFD:SubjectDistance"), 2) + " m");
    if (has("ExifIFD:ExposureTime")) {
        const double t = num("ExifIFD:ExposureTime");
        // Zero is caught first because the other branch divides by it. Times above half a second
        // are written as decimals and the rest as fractions: 0.6 gives "0.60 sec", 0.5 gives "1/2
        // sec" and 0.008 gives "1/125 sec".
        x.insert("ShutterSpeed",
                 t == 0 || t > 0.5 ? fixed(t, 2) + " sec" : "1/" + fixed(1 / t, 0) + " sec");
    }
    // The lowest bit of the EXIF flash value says whether it fired; the other bits hold mode and
    // return light. So 25 is "On" and 16 is "Off".
    if (has("ExifIFD:Flash"))
        x.insert("Flash", (qint64(num("ExifIFD:Flash")) & 1) ? "On" : "Off");
    if (has("ExifIFD:ISO"))
        x.insert("ISOSpeed", QString::number(qint64(num("ExifIFD:ISO"))));
    if (has("File:ExifByteOrder"))
        x.insert("CPU", text("File:ExifByteOrder") == "MM" ? "Motorola" : "Intel");
    if (has("IPTC:Caption-Abstract"))
        x.insert("Description", text("IPTC:Caption-Abstract"));
    if (has("IPTC:Keywords"))
        x.insert("Keywords", text("IPTC:Keywords"));
    // A coordinate of exactly 0 is treated as no position, so the key is expected to be absent.
    // The composite tags already carry the hemisphere as a sign, which makes west and south
    // negative.
    if (has("Composite:GPSLongitude") && num("Composite:GPSLongitude") != 0)
        x.insert("Longitude", fixed(num("Composite:GPSLongitude"), 6));
    if (has("Composite:GPSLatitude") && num("Composite:GPSLatitude") != 0)
        x.insert("Latitude", fixed(num("Composite:GPSLatitude"), 6));
    if (has("GPS:GPSAltitude")) {
        // The altitude is stored without a sign, and reference 1 means below sea level: 12.5 with
        // reference 1 becomes "-12.5". A missing reference reads as 0 and leaves the value
        // positive.
        const double a = num("GPS:GPSAltitude") * (num("GPS:GPSAltitudeRef") == 1 ? -1 : 1);
        if (a != 0)
            x.insert("Elevation", fixed(a, 1));
    }
    if (has("GPS:GPSImgDirection"))
        x.insert("Heading", fixed(num("GPS:GPSImgDirection"), 1));
    // Rotation is expected for each JPEG. A missing orientation, or one outside 1 to 8, counts as
    // 1, the upright position.
    const int orientation = has("IFD0:Orientation") ? int(num("IFD0:Orientation")) : 1;
    x.insert("Rotation", QString::number(orientation >= 1 && orientation <= 8 ? orientation : 1));
    return x;
}

QMap<QString, QString> dumpedValues(const QJsonObject &o)
{
    QMap<QString, QString> values;
    for (auto it = o.begin(); it != o.end(); ++it) {
        // SourceFile names the photo and is no item value. The test compares it separately to
        // confirm that both readings belong to the same file.
        if (it.key() == QLatin1String("SourceFile"))
            continue;
        values.insert(it.key(), it.key() == QLatin1String("error")
                                    ? QString()
                                    : it.value().toVariant().toString());
    }
    return values;
}

} // namespace

TEST(ExifCrossCheckTest, EveryFixturePhotoMatchesExiftoolAndExiv2)
{
    if (!TestSupport::haveProgram("exiftool") || !TestSupport::haveProgram("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 missing";
    const QString root = TestSupport::fixture(QStringLiteral("photos"));
    const QStringList files = fixturePhotos();
    // With an empty or misplaced fixture folder the loop below would compare nothing and still
    // pass.
    ASSERT_GT(files.size(), 20);
    QDir::setCurrent(root);

    // The group in each name pins down where the value comes from, so that, for instance, an
    // orientation in the thumbnail's directory is not taken for that of the photo.
    const QStringList tags = {"-File:FileType",
                              "-File:ImageWidth",
                              "-File:ImageHeight",
                              "-File:ExifByteOrder",
                              "-IFD0:Make",
                              "-IFD0:Model",
                              "-IFD0:Orientation",
                              "-ExifIFD:DateTimeOriginal",
                              "-ExifIFD:FNumber",
                              "-ExifIFD:FocalLength",
                              "-ExifIFD:SubjectDistance",
                              "-ExifIFD:ExposureTime",
                              "-ExifIFD:Flash",
                              "-ExifIFD:ISO",
                              "-Composite:GPSLatitude",
                              "-Composite:GPSLongitude",
                              "-GPS:GPSAltitude",
                              "-GPS:GPSAltitudeRef",
                              "-GPS:GPSImgDirection",
                              "-IPTC:Caption-Abstract",
                              "-IPTC:Keywords"};
    // The options shape the answer to suit expectedValues(): -n gives raw numbers, -G1 puts the
    // group into the keys, and -sep joins a keyword list with semicolons.
    const QJsonArray peer =
        QJsonDocument::fromJson(
            run("exiftool", QStringList{"-j", "-n", "-G1", "-sep", ";", "-charset", "iptc=UTF8"} +
                                tags + files))
            .array();
    ASSERT_EQ(peer.size(), files.size());
    const QHash<QString, double> apex = apexApertures(root, files);

    // exifdump prints one JSON object per line and file. The final newline is trimmed first, or
    // split() would add an empty last element and the count below would be one too high.
    const QList<QByteArray> lines =
        run(TestSupport::program("exifdump"), files).trimmed().split('\n');
    ASSERT_EQ(lines.size(), files.size());

    for (int i = 0; i < files.size(); ++i) {
        const QJsonObject e = peer.at(i).toObject();
        const QString file = e.value("SourceFile").toString();
        const QJsonObject ours = QJsonDocument::fromJson(lines.at(i)).object();
        // The two outputs are paired by index, so a shifted or reordered line has to stop the test
        // here before values of different photos are compared.
        ASSERT_EQ(ours.value("SourceFile").toString(), file);
        const QMap<QString, QString> expected = expectedValues(e, apex, file);
        const QMap<QString, QString> got = dumpedValues(ours);
        // The union of both key sets is walked, so a value that just one side has is reported too.
        QStringList keys = expected.keys() + got.keys();
        keys.removeDuplicates();
        for (const QString &key : keys) {
            if (isKnownDifference(file, key)) {
                EXPECT_FALSE(got.contains(key)) << file.toStdString() << " " << key.toStdString()
                                                << ": a listed difference went away";
                continue;
            }
            // The marker keeps a missing key apart from one with an empty value, such as "error".
            QString mine = got.value(key, "<absent>");
            QString theirs = expected.value(key, "<absent>");
            // exiftool drops the blanks that some cameras pad their names with; the album
            // keeps the text as the camera wrote it.
            if (key == "CameraMaker" || key == "CameraModel")
                mine = trimmedRight(mine);
            EXPECT_EQ(mine.toStdString(), theirs.toStdString())
                << file.toStdString() << " " << key.toStdString();
        }
    }
}

// The two differences the reader keeps by design, shown on made files beside exiftool.
TEST(ExifCrossCheckTest, ListedDifferencesOnMadeFiles)
{
    if (!TestSupport::haveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    TiffBuilder tiff;
    tiff.addAscii(0, 0x0110, "Model X");
    const QByteArray exif = ExifJpeg::exifSegment(tiff.build());
    // 0xE1 is the APP1 marker, which EXIF uses as well. Placed first, this packet takes the one
    // APP1 that our reader looks at.
    const QByteArray xmp = ExifJpeg::segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
    // A caption resource (0x03F0) whose bytes look like an IPTC keyword, before the IPTC one.
    QByteArray app13 = ExifJpeg::iptcSegment({{25, "real"}});
    // The block holds null bytes, so its length of 20 is given: 12 bytes of resource header, then
    // 8 of data, made of a 5-byte keyword header and "bad". The literal is split because b, a and
    // d are hex digits and would otherwise join the \x03 escape.
    const QByteArray decoy("8BIM\x03\xF0\0\0\0\0\0\x08\x1C\x02\x19\0\x03"
                           "bad",
                           20);
    // Skips the marker and length, 4 bytes, and the 14-byte identifier of the APP13 segment, so
    // the decoy becomes the first resource.
    app13.insert(4 + 14, decoy);
    // The insertion made the stored length stale. It is big-endian and counts itself but not the
    // two marker bytes, hence the size less 2.
    app13[2] = char((app13.size() - 2) >> 8);
    app13[3] = char((app13.size() - 2) & 0xFF);
    struct Case
    {
        const char *file;
        QByteArray bytes;
        const char *key;
        const char *ours;   // what the reader gives
        const char *theirs; // what exiftool gives
    } cases[] = {
        {"xmp-first.jpg", ExifJpeg::jpeg({xmp, exif}), "CameraModel", "<absent>", "Model X"},
        {"iptc-scan.jpg", ExifJpeg::jpeg({exif, app13}), "Keywords", "bad", "real"},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(c.file);
        ASSERT_TRUE(TestSupport::writeFile(path, c.bytes));
        const QJsonObject ours =
            QJsonDocument::fromJson(run(TestSupport::program("exifdump"), {path})).object();
        const QJsonObject theirs =
            QJsonDocument::fromJson(run("exiftool", {"-j", "-IFD0:Model", "-IPTC:Keywords", path}))
                .array()
                .at(0)
                .toObject();
        // This exiftool call has no -G1, so its keys come without a group, unlike those in the
        // test above.
        const QString exiftoolKey = QLatin1String(c.key) == "Keywords" ? "Keywords" : "Model";
        EXPECT_EQ(ours.value(c.key).toString("<absent>"), c.ours) << c.file;
        EXPECT_EQ(theirs.value(exiftoolKey).toVariant().toString(), c.theirs) << c.file;
    }
}
