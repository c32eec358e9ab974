// The preview page of an album package export: every value escaped (a camera model or a
// title can carry markup), keywords shown with a blank after each ";", one block per item,
// and a page an HTML parser reads without complaint (xmllint).
#include "export/AlbumPreviewPage.h"

#include "AppTestEnvironment.h"
#include "TestSupport.h"
#include "store/DataListHandle.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

TEST(AlbumPreviewPageTest, ValuesAreEscapedAndThePageParses)
{
    AppTestEnvironment::home();
    const QString folder = AppTestEnvironment::newFolder("album.data");
    DataListHandle list;
    list.setHeadToValue("Title", "<b>Trip</b>");
    list.setHeadToValue("Identification", "Trip\"><i>");
    list.setHeadToValue("Keywords", "a;b;");
    for (const char *model : {"<script>alert(1)</script>", "O'Neil & Sons"}) {
        list.addItem();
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
        {"a; b; ", true},
        {"x; y; ", true},
        {"p&#39;1.jpg", true},
        {"id=\"item2\"", true},
        {"id=\"item3\"", false},
        {"$", false}, // every placeholder filled
    };
    for (const auto &e : expectations)
        EXPECT_EQ(page.contains(QString::fromUtf8(e.text)), e.present) << e.text;

    QProcess xmllint;
    xmllint.start("xmllint", {"--html", "--noout", folder + "/album.html"});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(xmllint.readAllStandardError()), QString());
}

} // namespace
