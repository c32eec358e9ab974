// The preview page of an album package export: every value escaped (a camera model or a
// title can carry markup), keywords shown with a blank after each ";" and escaped after that
// (so "<i>;" keeps its entities whole), one block per item, a page an HTML parser reads
// without complaint (xmllint), and pictures and links whose names hold "#", "?" or "%" that
// headless Chromium (tests/support/devtools.py) loads from file://.
#include "export/AlbumPreviewPage.h"

#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Builds a list of two items, saves it beside the page to be made, generates the page and checks
// it twice: for exact substrings, then with an HTML parser. The title, the identification, the
// keywords, the file name and the camera model each carry at least one character that needs
// escaping.
TEST(AlbumPreviewPageTest, ValuesAreEscapedAndThePageParses)
{
    AppTestEnvironment::home();
    const QString folder = AppTestEnvironment::newFolder("album.data");
    DataListHandle list;
    list.setHeadToValue("Title", "<b>Trip</b>");
    list.setHeadToValue("Identification", "Trip\"><i>");
    // The blank has to go in before the escaping: "<i>;" becomes "<i>; " and then "&lt;i&gt;; ".
    // The other way round, the semicolons of the entities would get blanks too, giving "&lt; i&gt;
    // ; ".
    list.setHeadToValue("Keywords", "<i>;Tom & Ann;");
    for (const char *model : {"<script>alert(1)</script>", "O'Neil & Sons"}) {
        list.addItem();
        // A new item goes to the end of the list, so its index is the count less one: 0 for the
        // first model, 1 for the second.
        const int index = list.getItemCount() - 1;
        list.setItemToValueByIndex("File", "p'1.jpg", index);
        list.setItemToValueByIndex("CameraModel", model, index);
        list.setItemToValueByIndex("Keywords", "x;y;", index);
    }
    ASSERT_TRUE(list.saveToFile(folder + "/album.plist"));

    QString error;
    ASSERT_TRUE(AlbumPreviewPage::generateAlbumPreviewHTML(folder, folder + "/album.html", &error))
        << qPrintable(error);
    const QString page = QString::fromUtf8(TestSupport::readFile(folder + "/album.html"));
    // Rows marked false guard against raw markup that slips through beside its escaped form. Two
    // items were added and the ids count from 1, so "item2" must be there and "item3" must not.
    // None of the values set above holds a "$", so one found in the page would be left from the
    // template.
    const struct
    {
        const char *text;
        bool present;
    } expectations[] = {
        {"<title>&lt;b&gt;Trip&lt;/b&gt;</title>", true},
        {"<b>Trip", false},
        {"<script>", false},
        {"&lt;script&gt;alert(1)&lt;/script&gt;", true},
        {"O&#39;Neil &amp; Sons", true},
        {"Trip&quot;&gt;&lt;i&gt;", true},
        {"<p>&lt;i&gt;; Tom &amp; Ann; </p>", true},
        {"x; y; ", true},
        {"p&#39;1.jpg", true},
        {"id=\"item2\"", true},
        {"id=\"item3\"", false},
        {"$", false}, // every placeholder filled
    };
    for (const auto &e : expectations)
        EXPECT_EQ(page.contains(QString::fromUtf8(e.text)), e.present) << e.text;

    // The parser recovers from bad markup, so an exit code of 0 alone does not show that it had no
    // complaint; the error output must be empty as well. Without xmllint the wait returns false
    // and the test fails rather than skips.
    QProcess xmllint;
    xmllint.start("xmllint", {"--html", "--noout", folder + "/album.html"});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(xmllint.readAllStandardError()), QString());
}

TEST(AlbumPreviewPageTest, NamesWithHashAndQuestionMarkLoadFromAFile)
{
    if (!TestSupport::haveProgram("chromium"))
        GTEST_SKIP() << "headless Chromium is needed";
    AppTestEnvironment::home();
    const QString folder = AppTestEnvironment::newFolder("album.data");
    // In a URL "#" starts the fragment, "?" the query and "%" an escape, so a name written in
    // unencoded would point at another file: "a#1.jpg" would ask for "a". The plain name is the
    // control.
    const QStringList names = {"a#1.jpg", "b?x=1.jpg", "100% & more.jpg", "plain.jpg"};
    DataListHandle list;
    list.setHeadToValue("Title", "Names");
    for (const QString &name : names) {
        list.addItem();
        list.setItemToValueByIndex("File", name, list.getItemCount() - 1);
        for (const char *size : {"size_1", "size_2"}) {
            QDir().mkpath(folder + '/' + size);
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            ASSERT_TRUE(picture.save(folder + '/' + size + '/' + name, "JPEG"));
        }
    }
    ASSERT_TRUE(list.saveToFile(folder + "/album.plist"));
    QString error;
    ASSERT_TRUE(AlbumPreviewPage::generateAlbumPreviewHTML(folder, folder + "/album.html", &error))
        << qPrintable(error);

    QProcess chromium;
    // A picture that failed to load also counts as complete, but its natural width is 0. Waiting
    // for the width of 40 given to the pictures above therefore proves that each was found and
    // decoded.
    chromium.start(
        "/usr/bin/python3",
        {TestSupport::resourcesDir() + "/../tests/support/devtools.py", "--timeout", "90",
         QUrl::fromLocalFile(folder + "/album.html").toString(),
         "wait:document.images.length == 4 && Array.from(document.images).every("
         "i => i.complete && i.naturalWidth == 40)",
         "eval:JSON.stringify(Array.from(document.links, a => decodeURIComponent(a.pathname)))"});
    ASSERT_TRUE(chromium.waitForFinished(180000));
    const QByteArray out = chromium.readAllStandardOutput();
    // Only the last line of the output is read as the answer. Splitting empty output still gives
    // one piece, so last() has an element and the exit code check below can report the failure.
    const QJsonObject answer = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    ASSERT_EQ(chromium.exitCode(), 0)
        << out.constData() << chromium.readAllStandardError().constData();
    // A missing key gives an undefined value, for which isNull() is false, so the answer must
    // carry an explicit null here.
    ASSERT_TRUE(answer["error"].isNull()) << out.constData();
    // The result of the eval step comes last and is itself JSON text inside a string, hence the
    // second parse.
    const QJsonArray links =
        QJsonDocument::fromJson(answer["results"].toArray().last().toString().toUtf8()).array();
    ASSERT_EQ(links.size(), names.size()) << out.constData();
    // pathname stops at a raw "#" or "?", so an unencoded "a#1.jpg" would end in "/size_2/a" and
    // fail here. Encoded as "a%231.jpg", it decodes back to the full name. Links must also follow
    // the order of the list.
    for (qsizetype i = 0; i < names.size(); ++i)
        EXPECT_EQ(links[i].toString(), folder + "/size_2/" + names[i]);
}

} // namespace
