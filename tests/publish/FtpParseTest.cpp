// The listing parser on hand-written lines of every family and on the lines real servers sent.
#include "publish/ftp/ftpparse.h"

#include "publish/ftp/RemoteFileInfo.h"

#include <QFile>
#include <QList>
#include <gtest/gtest.h>
#include <string>

namespace {

// Lines that give no year are dated relative to the clock handed to the parser, so a fixed value
// keeps their expected times the same on whatever day the tests run.
constexpr std::time_t june2024 = 1718409600; // 2024-06-15 00:00 UTC

// One listing line, the clock it is read under and the fields the parser should report. When
// accepted is 0 the fields after it are not compared and their zeros mean nothing.
struct LineCase
{
    const char *label;
    const char *line;
    std::time_t now;
    int accepted;
    const char *name;
    int mayBeDirectory;
    int mayBeFile;
    // 0 says the line told no size, and size is then left unchecked; the rows that do expect a
    // size use 1.
    int sizeKind;
    std::int64_t size;
    // How exact the time is. In the rows below 0 goes with no time, 1 with the seconds of an EPLF
    // m fact, 2 with a date that has a time of day and 3 with a Unix date that gives a year in
    // place of the time.
    int timeKind;
    std::time_t time;
    // An empty text stands for no identifier; the check turns a null id into the same.
    const char *id;
};

// For dates without a year the clock decides. With now at 2025-02-20, "Mar 1 12:34" would lie
// almost a year back in 2024, so 1740832440 is 2025-03-01 12:34. With now at 2024-01-10, "Dec 20
// 10:00" gives 1703066400, in December 2023. For the DOS rows, 12:15AM is a quarter past midnight
// and the year 00 is 2000.
const LineCase lineCases[] = {
    {"eplf directory", "+i8388621.29609,m824255902,/,\tdev", june2024, 1, "dev", 1, 0, 0, 0, 1,
     824255902, "8388621.29609"},
    {"eplf file", "+m824255902,r,s612,\t514", june2024, 1, "514", 0, 1, 1, 612, 1, 824255902, ""},
    {"eplf fact without comma is ignored", "+r,s612\tname", june2024, 1, "name", 0, 1, 0, 0, 0, 0,
     ""},
    {"eplf without tab", "+r,s612,name", june2024, 0, "", 0, 0, 0, 0, 0, 0, ""},
    {"unix no year, this year's date", "-rw-r--r--   1 root     other     531 Mar  1 12:34 README",
     june2024, 1, "README", 0, 1, 1, 531, 2, 1709296440, ""},
    {"unix no year, date too far back goes ahead",
     "-rw-r--r--   1 root     other     531 Mar  1 12:34 README", 1740009600, 1, "README", 0, 1, 1,
     531, 2, 1740832440, ""},
    {"unix no year, last December in January",
     "-rw-r--r--   1 root     other     531 Dec 20 10:00 README", 1704844800, 1, "README", 0, 1, 1,
     531, 2, 1703066400, ""},
    {"unix with year", "-rw-r--r--   1 root     other     531 Jan  1  1999 README", june2024, 1,
     "README", 0, 1, 1, 531, 3, 915148800, ""},
    {"unix H:MM", "-rw-r--r--   1 root     other     531 Jan 25 0:17 short", june2024, 1, "short",
     0, 1, 1, 531, 2, 1706141820, ""},
    {"unix symbolic link", "lrwxrwxrwx   1 root     other       7 Jan 25 00:17 link -> target",
     june2024, 1, "link", 1, 1, 1, 7, 2, 1706141820, ""},
    {"unix name with blanks and arrow-less link", "lrwxrwxrwx 1 u g 7 Jan 25 00:17 a b ->c",
     june2024, 1, "a b ->c", 1, 1, 1, 7, 2, 1706141820, ""},
    {"unix device is neither", "brw-rw----   1 root disk  8, 0 Jan  1  2020 sda", june2024, 1,
     "sda", 0, 0, 1, 0, 3, 1577836800, ""},
    {"netpresenz folder", "drwxrwxrwx               folder        2 May 10  1996 network", june2024,
     1, "network", 1, 0, 1, 2, 3, 831686400, ""},
    {"netware directory", "d [R----F--] supervisor            512       Jan 16 18:53    login",
     june2024, 1, "login", 1, 0, 1, 512, 2, 1705431180, ""},
    {"netware file", "- [R----F--] rhesus             214059       Oct 20 15:27    cx.exe",
     june2024, 1, "cx.exe", 0, 1, 1, 214059, 2, 1697815620, ""},
    {"unix acl marker", "-rw-r--r--+  1 user group 5 Mar 01  2020 acl.txt", june2024, 1, "acl.txt",
     0, 1, 1, 5, 3, 1583020800, ""},
    {"unix size past 4 GiB", "-rw-r--r-- 1 u g 6000000000 Jan  1  1999 big.mov", june2024, 1,
     "big.mov", 0, 1, 1, 6000000000LL, 3, 915148800, ""},
    {"unix month in any case", "-rw-r--r-- 1 u g 1 mAR  1  1999 x", june2024, 1, "x", 0, 1, 1, 1, 3,
     920246400, ""},
    {"unix four-letter month", "-rw-r--r-- 1 u g 1 Sept  1  1999 x", june2024, 0, "", 0, 0, 0, 0, 0,
     0, ""},
    {"unix three-byte year", "-rw-r--r--   1 root other 531 Jan  1  199 README", june2024, 0, "", 0,
     0, 0, 0, 0, 0, ""},
    {"unix without a name", "-rw-r--r--   1 root other 531 Jan  1 1999", june2024, 0, "", 0, 0, 0,
     0, 0, 0, ""},
    {"vms directory", "CORE.DIR;1      1  8-SEP-1996 16:09 [SYSTEM] (RWE,RWE,RE,RE)", june2024, 1,
     "CORE", 1, 0, 0, 0, 2, 842198940, ""},
    {"vms file", "00README.TXT;1      2 30-DEC-1996 17:44 [SYSTEM] (RWED,RWED,RE,RE)", june2024, 1,
     "00README.TXT", 0, 1, 0, 0, 2, 851967840, ""},
    {"vms bad month", "CORE.DIR;1      1  8-SPT-1996 16:09 [SYSTEM]", june2024, 0, "", 0, 0, 0, 0,
     0, 0, ""},
    {"vms cut short", "CORE.DIR;1      1  8-SEP-1996", june2024, 0, "", 0, 0, 0, 0, 0, 0, ""},
    {"dos directory pm", "04-27-00  09:09PM       <DIR>          licensed", june2024, 1, "licensed",
     1, 0, 0, 0, 2, 956869740, ""},
    {"dos directory 12 am", "04-27-00  12:15AM       <DIR>          licensed", june2024, 1,
     "licensed", 1, 0, 0, 0, 2, 956794500, ""},
    {"dos file", "07-18-00  10:16AM                 5000 a b.jpg", june2024, 1, "a b.jpg", 0, 1, 1,
     5000, 2, 963915360, ""},
    {"dos four-digit year", "04-27-2000  09:09PM       <DIR>          licensed", june2024, 1,
     "licensed", 1, 0, 0, 0, 2, 956869740, ""},
    {"dos 24-hour clock", "04-27-00  21:09       <DIR>          licensed", june2024, 0, "", 0, 0, 0,
     0, 0, 0, ""},
    {"unix total line", "total 8", june2024, 0, "", 0, 0, 0, 0, 0, 0, ""},
    {"one byte", "d", june2024, 0, "", 0, 0, 0, 0, 0, 0, ""},
    {"empty", "", june2024, 0, "", 0, 0, 0, 0, 0, 0, ""},
};

TEST(FtpParse, LinesOfEveryFamily)
{
    // A wrong verdict stops the whole test, since ASSERT_EQ returns from it; a wrong field is
    // reported and the remaining rows still run.
    for (const LineCase &c : lineCases) {
        SCOPED_TRACE(c.label);
        ftpentry entry;
        const int accepted = ftpparse(&entry, c.line, int(std::strlen(c.line)), c.now);
        ASSERT_EQ(accepted, c.accepted);
        // The entry of a refused line is not looked at, so nothing here relies on what the parser
        // leaves in it.
        if (!accepted)
            continue;
        // The name is a pointer into the line plus a length. No zero byte ends it where more text
        // follows, as in "link -> target" or "CORE.DIR;1", so the string has to be built from the
        // length.
        EXPECT_EQ(std::string(entry.name, size_t(entry.nameLength)), c.name);
        EXPECT_EQ(entry.mayBeDirectory, c.mayBeDirectory);
        EXPECT_EQ(entry.mayBeFile, c.mayBeFile);
        EXPECT_EQ(entry.sizeKind, c.sizeKind);
        if (c.sizeKind) {
            EXPECT_EQ(entry.size, c.size);
        }
        EXPECT_EQ(entry.timeKind, c.timeKind);
        EXPECT_EQ(entry.time, c.time);
        EXPECT_EQ(std::string(entry.id ? entry.id : "", size_t(entry.idLength)), c.id);
    }
}

TEST(FtpParse, CalendarHelpers)
{
    // The month counts from 0 and the day from 1, so {1969, 11, 31} is 31 December 1969, one day
    // before the epoch and thus -86400.
    struct DayCase
    {
        std::int64_t year, month, mday, seconds;
    };
    // The dates cover both century rules: 2000 has a 29 February, while 2100 goes from 28 February
    // to 1 March. Dates before 1970 must come out negative.
    const DayCase days[] = {
        {1970, 0, 1, 0},          {1969, 11, 31, -86400},     {2000, 1, 29, 951782400},
        {2100, 2, 1, 4107542400}, {1600, 0, 1, -11676096000}, {2024, 5, 15, june2024},
    };
    for (const DayCase &d : days) {
        // One is added to the month so that a failure shows the calendar date, 2000-2-29 for
        // {2000, 1, 29}.
        SCOPED_TRACE(testing::Message() << d.year << "-" << d.month + 1 << "-" << d.mday);
        EXPECT_EQ(totai(d.year, d.month, d.mday), d.seconds);
    }

    struct MonthCase
    {
        const char *text;
        int month;
    };
    // A month is exactly three letters in any case; the rest gives -1. "Sept" failing here agrees
    // with the four-letter month that makes a whole Unix line refused above.
    const MonthCase months[] = {{"jan", 0}, {"DEC", 11}, {"mAy", 4}, {"Sept", -1},
                                {"ja", -1}, {"jen", -1}, {"J@N", -1}};
    for (const MonthCase &m : months) {
        SCOPED_TRACE(m.text);
        EXPECT_EQ(getmonth(m.text, int(std::strlen(m.text))), m.month);
    }
}

// Lines captured from the real servers by tests/support/ftp/capture-listings.sh.
TEST(FtpParse, LinesRealServersSent)
{
    struct Expected
    {
        const char *name;
        qint32 type;
        std::int64_t size;
    };
    // The order matters: accepted lines are matched with these rows one after another, and the
    // captures of both servers must give the same entries in the same order. "x  y.txt" has two
    // blanks that have to survive.
    const QList<Expected> tree = {
        {"-lead.txt", RemoteFileInfo::File, 3},     {"a b.jpg", RemoteFileInfo::File, 5000},
        {"empty", RemoteFileInfo::Directory, 4096}, {"folder", RemoteFileInfo::Directory, 4096},
        {"l", RemoteFileInfo::Either, 7},           {"old.jpg", RemoteFileInfo::File, 1},
        {"x  y.txt", RemoteFileInfo::File, 1},      {"Ünïcode ü.txt", RemoteFileInfo::File, 12},
    };
    for (const char *server : {"pyftpdlib", "vsftpd"}) {
        SCOPED_TRACE(server);
        QFile file(QStringLiteral(ORVO_TEST_DATA "/listing-%1.txt").arg(QLatin1String(server)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // If the capture ends in a line feed, the split leaves an empty last piece, which the
        // parser refuses.
        const QList<QByteArray> lines = file.readAll().split('\n');
        qsizetype next = 0;
        for (QByteArray line : lines) {
            // A carriage return left at the end would reach the parser as the last byte of the
            // name.
            if (line.endsWith('\r'))
                line.chop(1);
            ftpentry entry;
            // Refused lines, such as a "total" line, are passed over without a failure. An entry
            // refused by mistake still shows, because the next name no longer matches or the final
            // count falls short.
            if (!ftpparse(&entry, line.constData(), int(line.size()), june2024))
                continue;
            // Without this stop, an extra accepted line would index past the end of the expected
            // rows.
            ASSERT_LT(next, tree.size()) << line.constData();
            const Expected &want = tree[next++];
            const QString name = QString::fromUtf8(entry.name, entry.nameLength);
            EXPECT_EQ(name, QString::fromUtf8(want.name));
            // The two flags fold into one number: 0 for a file, 1 for a directory, 2 for either
            // and 3 for neither. The RemoteFileInfo types in the rows have to agree with these
            // values.
            const qint32 type =
                entry.mayBeDirectory ? (entry.mayBeFile ? 2 : 1) : (entry.mayBeFile ? 0 : 3);
            EXPECT_EQ(type, want.type) << want.name;
            EXPECT_EQ(entry.size, want.size) << want.name;
            // Just old.jpg is listed with a year; the others carry a time of day. Its time is
            // 2020-03-01 00:00 UTC.
            EXPECT_EQ(entry.timeKind, name == u"old.jpg" ? 3 : 2) << want.name;
            if (name == u"old.jpg") {
                EXPECT_EQ(entry.time, 1583020800);
            }
        }
        EXPECT_EQ(next, tree.size());
    }
}

// Exactly "." and ".." are refused, while a longer name that begins with dots passes. Slashes,
// line breaks and zero bytes are refused wherever they stand; FTP commands end at a line break, so
// a name holding one could not be sent as a single argument.
TEST(RemoteFileInfo, NamesSafeAsOnePathComponent)
{
    struct NameCase
    {
        QString name;
        bool safe;
    };
    const NameCase names[] = {
        {"a b.jpg", true}, {"-lead", true},      {"..hidden", true},
        {"Ünïcode", true}, {"", false},          {".", false},
        {"..", false},     {"a/b", false},       {"/etc", false},
        {"x\r", false},    {"x\nDELE y", false}, {QString::fromUtf8("a\0b", 3), false},
    };
    for (const NameCase &n : names) {
        // Percent encoding keeps control bytes visible in the trace of a failure.
        SCOPED_TRACE(n.name.toUtf8().toPercentEncoding().constData());
        EXPECT_EQ(RemoteFileInfo::isSafeName(n.name), n.safe);
    }
}

} // namespace
