// EXIF writing through exiftool, read back by our reader and by exiftool, and RAW time
// stamps from dcraw's identify output.
#include "store/ExifWriting.h"

#include "TestSupport.h"
#include "store/JpegWrapper.h"
#include "store/PhotoItemTags.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// Takes off the photo path, which comes last, to leave the options for comparison. An empty list
// stays empty and so matches the cases with nothing to write.
QStringList withoutPath(QStringList arguments)
{
    if (!arguments.isEmpty())
        arguments.removeLast();
    return arguments;
}

// Keys come back without a group and numbers unformatted. If exiftool gives no usable JSON, the
// result is an empty object, and the comparisons then see empty strings and zeros.
QJsonObject exiftoolReading(const QString &path)
{
    QProcess p;
    p.start("exiftool", {"-j", "-n", "-charset", "iptc=UTF8", "-sep", ";", "-IPTC:all",
                         "-IFD0:ImageDescription", "-Composite:GPSLatitude",
                         "-Composite:GPSLongitude", "-GPS:all", "-IFD0:Orientation", path});
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
}

} // namespace

TEST(ExifWritingTest, ArgumentLists)
{
    // Under a locale with a decimal comma, numbers formatted by the C library would read
    // "0,500000"; the expected arguments have a point whatever the locale.
    std::setlocale(LC_ALL, ""); // as QCoreApplication does: the user's decimal comma
    const QString path = QStringLiteral("/photos/a.jpg");
    const QStringList head{"-m", "-overwrite_original"};
    const QStringList text{"-charset", "iptc=UTF8", "-IPTC:CodedCharacterSet=UTF8"};
    // Builds the eight position arguments in the order they must appear, since list comparison
    // depends on order. The sign of a coordinate or height goes into its reference and the number
    // itself is written without one.
    auto gps = [](const char *lonRef, const char *lon, const char *latRef, const char *lat,
                  const char *altRef, const char *alt) {
        return QStringList{"-GPSMapDatum=WGS-84",
                           "-gps:GPSMeasureMode=2",
                           QString("-gps:GPSLongitudeRef=") + lonRef,
                           QString("-gps:GPSLongitude=") + lon,
                           QString("-gps:GPSLatitudeRef=") + latRef,
                           QString("-gps:GPSLatitude=") + lat,
                           QString("-gps:GPSAltitudeRef=") + altRef,
                           QString("-gps:GPSAltitude=") + alt};
    };
    // Longitude and latitude both 0 mean no position, and then altitude and heading are dropped
    // too, as in "nothing". A heading counts from 0 to 360 inclusive; -1 and 400 write none. The
    // semicolon that ends "sea;sky;" makes no empty keyword. An altitude of -4.25 gives "4.2",
    // because an exact tie rounds to the even digit.
    struct Case
    {
        const char *name;
        QString note, keywords;
        double lon, lat, alt, heading;
        QStringList expected; // without the path; empty: nothing to write
    } cases[] = {
        {"nothing", "", "", 0, 0, 12, 90, {}},
        {"two keywords", "", "sea;sky;", 0, 0, 0, -1,
         head + text + QStringList{"-keywords=sea", "-keywords=sky"}},
        {"note", "Hello", "", 0, 0, 0, -1,
         head + text + QStringList{"-Caption-Abstract=Hello", "-ImageDescription=Hello"}},
        {"west north", "", "", -0.5, 51.2, 0, -1,
         head + gps("W", "0.500000", "N", "51.200000", "Above Sea Level", "0.0")},
        {"south east below", "", "", 151.2093, -33.8688, -4.25, 0,
         head + gps("E", "151.209300", "S", "33.868800", "Below Sea Level", "4.2") +
             QStringList{"-gps:GPSImgDirection=0.0"}},
        {"heading 360", "", "", 1, 1, 0, 360,
         head + gps("E", "1.000000", "N", "1.000000", "Above Sea Level", "0.0") +
             QStringList{"-gps:GPSImgDirection=360.0"}},
        {"heading 400", "", "", 1, 1, 0, 400,
         head + gps("E", "1.000000", "N", "1.000000", "Above Sea Level", "0.0")},
        {"not a number", "", "", std::nan(""), 0, 0, -1, {}},
    };
    for (const Case &c : cases) {
        const QStringList args =
            WriteEXIFArguments(path, c.note, c.keywords, c.lon, c.lat, c.alt, c.heading);
        EXPECT_EQ(withoutPath(args), c.expected) << c.name;
        // exiftool gets the file as the last argument. The "nothing" and "not a number" cases have
        // no arguments at all, so there is no last one to look at.
        if (!args.isEmpty()) {
            EXPECT_EQ(args.last(), path) << c.name;
        }
    }
    // Empty texts and position 0, 0 are the "nothing" case from above, and the file does not exist
    // either; the result must be false.
    EXPECT_FALSE(WriteEXIF("/nonexistent/a.jpg", "", "", 0, 0, 5, 5));
}

TEST(ExifWritingTest, RawTimestampLines)
{
    // A stamp needs an English month name and exactly the parts shown: a missing year or an extra
    // word rejects the line. A rejected line does not end the search, so the later valid one is
    // used. The weekday is not checked against the date: 30 August 2010 was a Monday, yet "Sun" is
    // accepted.
    struct Case
    {
        const char *output;
        const char *expected; // nullptr: no time stamp
    } cases[] = {
        {"Filename: x.nef\nTimestamp: Sat Mar  7 09:05:01 2009\nCamera: Nikon\n",
         "2009-03-07 09:05:01"},
        {"Timestamp: Tue Dec 15 23:59:59 2009\n", "2009-12-15 23:59:59"},
        {"Timestamp: Sat Mar 7 09:05:01\n", nullptr},
        {"Timestamp: Sat Mar 7 09:05:01 2009 extra\n", nullptr},
        {"Timestamp: Sat Mrz 7 09:05:01 2009\n", nullptr},
        {"Timestamp: Sat Mrz 7 09:05:01 2009\nTimestamp: Sun Aug 30 10:00:00 2010\n",
         "2010-08-30 10:00:00"},
        {"Camera: none\n", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const QString got = RawTimestampFromIdentifyOutput(c.output);
        if (c.expected) {
            EXPECT_EQ(got, c.expected) << c.output;
        } else {
            // The result has to be a null string and not merely an empty one; callers can tell the
            // lack of a stamp by that.
            EXPECT_TRUE(got.isNull()) << c.output << " gave " << got.toStdString();
        }
    }
}

TEST(ExifWritingTest, RawTimestampFromTheIdentifier)
{
    QTemporaryDir dir;
    // A stand-in identifier first on PATH: dcraw needs a RAW file, and none ships in Debian.
    const QString stub = dir.filePath("dcraw");
    // The script exits with 3 unless its first two arguments are -i and -v, so the test also fixes
    // how the identifier is called. It never opens the photo, which is why the file made below can
    // hold any text.
    ASSERT_TRUE(TestSupport::writeFile(
        stub, "#!/bin/sh\n[ \"$1\" = -i ] && [ \"$2\" = -v ] || exit 3\n"
              "echo \"Filename: $3\"\necho 'Timestamp: Sat Mar  7 09:05:01 2009'\n"));
    // Without the execute permission the script could not be started from PATH.
    QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + oldPath);
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath("x.nef"), "raw"));
    EXPECT_EQ(IPGetRawTimestamp(dir.filePath("x.nef")), "2009-03-07 09:05:01");
    // PATH must be restored before the check for a real dcraw, or the script above would be found
    // and run in its place.
    qputenv("PATH", oldPath);

    if (TestSupport::haveProgram("dcraw")) {
        // The real identifier reads the EXIF time of a camera JPEG too, and nothing from text.
        EXPECT_EQ(IPGetRawTimestamp(TestSupport::fixture("photos/Canon_40D.jpg")),
                  "2008-05-30 15:56:01");
        // The name ends like a RAW file but the content is plain text, so the extension alone must
        // not produce a stamp.
        const QString text = dir.filePath("notes.nef");
        ASSERT_TRUE(TestSupport::writeFile(text, "hello\n"));
        EXPECT_TRUE(IPGetRawTimestamp(text).isNull());
    }
}

TEST(ExifWritingTest, WrittenTagsReadBack)
{
    if (!TestSupport::haveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    // Writing replaces the file in place, so the test works on a copy and the fixture stays as it
    // is.
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("photos/Canon_40D.jpg"), photo));
    // A copy takes over the permissions of its source, and a read-only fixture would otherwise
    // give a photo that cannot be written.
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);

    const QString note = QString::fromUtf8("Καλημέρα από την Αθήνα — 東京タワーの夜景");
    const QString keywords = QString::fromUtf8("θάλασσα;富士山;sky;");
    // The values cover what is easily lost on the way: text outside Latin-1, a closing semicolon,
    // a western longitude and a height below sea level.
    ASSERT_TRUE(WriteEXIF(photo, note, keywords, -122.030700, 37.331700, -12.5, 123.4));

    const QMap<QString, QString> ours = ReadPhotoItemTags(photo);
    EXPECT_EQ(ours.value("Description"), note);
    EXPECT_EQ(ours.value("Keywords"), QString::fromUtf8("θάλασσα;富士山;sky"));
    EXPECT_EQ(ours.value("Longitude"), "-122.030700");
    EXPECT_EQ(ours.value("Latitude"), "37.331700");
    EXPECT_EQ(ours.value("Elevation"), "-12.5");
    EXPECT_EQ(ours.value("Heading"), "123.4");
    EXPECT_EQ(ours.value("CameraModel"), "Canon EOS 40D") << "other tags kept";

    const QJsonObject peer = exiftoolReading(photo);
    EXPECT_EQ(peer.value("Caption-Abstract").toString(), note);
    EXPECT_EQ(peer.value("ImageDescription").toString(), note);
    EXPECT_EQ(peer.value("Keywords").toString(), QString::fromUtf8("θάλασσα;富士山;sky"));
    EXPECT_NEAR(peer.value("GPSLatitude").toDouble(), 37.3317, 1e-6);
    EXPECT_NEAR(peer.value("GPSLongitude").toDouble(), -122.0307, 1e-6);
    // exiftool shows the two stored halves of -12.5: the height without its sign, and reference 1
    // for below sea level.
    EXPECT_NEAR(peer.value("GPSAltitude").toDouble(), 12.5, 1e-6);
    EXPECT_EQ(peer.value("GPSAltitudeRef").toInt(), 1);
    EXPECT_NEAR(peer.value("GPSImgDirection").toDouble(), 123.4, 1e-6);

    // An empty note and keyword list leave what the file holds.
    ASSERT_TRUE(WriteEXIF(photo, "", "", 2.0, 48.0, 0, -1));
    // The second write gave a new position but no texts and a heading of -1. The position must
    // change while note and heading keep their earlier values.
    const QMap<QString, QString> again = ReadPhotoItemTags(photo);
    EXPECT_EQ(again.value("Description"), note);
    EXPECT_EQ(again.value("Longitude"), "2.000000");
    EXPECT_EQ(again.value("Heading"), "123.4") << "no heading given, the old one stays";
}

TEST(ExifWritingTest, FailuresAreReported)
{
    if (!TestSupport::haveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    const QString notJpeg = dir.filePath("text.jpg");
    ASSERT_TRUE(TestSupport::writeFile(notJpeg, "not a picture at all\n"));
    // The .jpg name does not help: exiftool refuses the content, the call must return false, and
    // the file must keep its bytes.
    EXPECT_FALSE(WriteEXIF(notJpeg, "note", "", 0, 0, 0, -1));
    EXPECT_EQ(TestSupport::readFile(notJpeg), "not a picture at all\n");
    EXPECT_FALSE(WriteEXIF(dir.filePath("missing.jpg"), "note", "", 0, 0, 0, -1));
    EXPECT_FALSE(DeleteEXIFRotation(dir.filePath("missing.jpg")));
}

TEST(ExifWritingTest, DeleteRotation)
{
    if (!TestSupport::haveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    QTemporaryDir dir;
    // A name that looks like an option must still be taken as the file.
    const QString photo = dir.filePath("-rotated.jpg");
    ASSERT_TRUE(QFile::copy(TestSupport::fixture("photos/orientation/portrait_6.jpg"), photo));
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);
    // Confirms the starting point. If the photo did not begin with orientation 6, reading 1
    // afterwards would prove nothing.
    ASSERT_EQ(GetEXIFRotation(photo), 6);
    EXPECT_TRUE(DeleteEXIFRotation(photo));
    EXPECT_EQ(GetEXIFRotation(photo), 1);
    // A missing tag would give 0 here, so the orientation has to be present with the value 1, not
    // just absent and read as 1 by default.
    EXPECT_EQ(exiftoolReading(photo).value("Orientation").toInt(), 1);
}
