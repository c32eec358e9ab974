/*
 * Checks the info list model by feeding it album values and comparing the groups, the displayed
 * text and what an edit leaves behind. Most tests run table cases against a fake album that
 * records the model's calls, so results are read from the fake's fields. The model works on the
 * album it was given, which is why the fake is declared before it. The last test opens a written
 * package in a real album window and follows one longitude edit from the pane's model to the data
 * list and the browser cell.
 */
#include "AlbumFixture.h"
#include "AppTestEnvironment.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/document/OVSDocumentController.h"
#include "app/package/AlbumPackage.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "views/DataSourceInfoList.h"
#include "views/InfoPane.h"
#include "views/OVSTBCell.h"
#include "views/OVSTBView.h"
#include "views/services/AlbumViews.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QTreeView>
#include <QVariant>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// An album of one current item whose values the test sets; it counts what the list calls.
class FakeAlbum : public InfoListAlbum
{
public:
    int dataTypeOfCurrentItem() const override { return dataType; }
    // A key the test never set gives a null string, so the model sees a missing value and an empty
    // one alike.
    QString currentValue(const QString &key) const override { return values.value(key); }
    void setCurrentValue(const QString &key, const QString &value) override
    {
        values[key] = value;
        ++changes;
    }
    // The name is recorded before the outcome is returned, so a rename that is told to fail still
    // shows what was asked for.
    bool renameCurrentFile(const QString &name) override
    {
        renamedTo = name;
        return renameWorks;
    }
    void fileRenamed() override { ++renames; }
    // Keeps the argument of each call in order, so a test can tell a badge switched off, {false},
    // from a badge not touched, {}.
    void setGeoBadge(bool located) override { badges.append(located); }
    void updateMarker() override { ++markers; }
    void beep() override { ++beeps; }

    int dataType = 1;
    QMap<QString, QString> values;
    bool renameWorks = true;
    QString renamedTo;
    int changes = 0, renames = 0, markers = 0, beeps = 0;
    QList<bool> badges;
};

// Reads the top-level rows from top to bottom, so a comparison with the result checks the order of
// the groups as well as their presence.
QStringList groupsShown(const DataSourceInfoList &model)
{
    QStringList groups;
    for (int row = 0; row < model.rowCount(); ++row)
        groups << model.itemAt(model.index(row, 0));
    return groups;
}

TEST(InfoList, GroupsAndRowsFollowTheDataType)
{
    FakeAlbum album;
    DataSourceInfoList model(album);
    // In Fatal mode an inconsistent index, parent or row count aborts the run. The tester reacts
    // to the model's signals, so it also covers the reloads below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // One model goes through these cases in turn. Type 6 comes after a type with four groups, so
    // its empty list also shows that a reload drops the old groups.
    struct Case
    {
        int dataType;
        QStringList groups;
    } cases[] = {
        {1, {"$BasicInfo", "$PhotoInfo", "$TimeLocation"}},
        {2, {"$BasicInfo", "$CameraRaw", "$PhotoInfo", "$TimeLocation"}},
        {3, {"$BasicInfo", "$Video", "$TimeLocation"}},
        {4, {"$BasicInfo", "$PhotoInfo", "$TimeLocation", "$Panorama"}},
        {5, {"$BasicInfo", "$Stereo", "$PhotoInfo", "$TimeLocation"}},
        {6, {}},
    };
    // Expected row counts hold for a group under whichever type shows it. Looking up a group that
    // is missing here gives 0, so a group added to the cases needs an entry too.
    const QMap<QString, int> rows{{"$BasicInfo", 7}, {"$PhotoInfo", 8}, {"$TimeLocation", 5},
                                  {"$CameraRaw", 2}, {"$Video", 11},    {"$Panorama", 1},
                                  {"$Stereo", 2}};
    for (const Case &c : cases) {
        album.dataType = c.dataType;
        model.reload();
        EXPECT_EQ(groupsShown(model), c.groups) << "type " << c.dataType;
        for (const QString &group : c.groups) {
            const QModelIndex index = model.indexOfGroup(group);
            EXPECT_EQ(model.rowCount(index), rows[group]) << group.toStdString();
            EXPECT_FALSE(model.flags(index.siblingAtColumn(1)) & Qt::ItemIsEditable);
            // Column 0 holds the key and column 1 the value; among a group's cells only the value
            // may be edited.
            const QModelIndex first = model.index(0, 1, index);
            EXPECT_TRUE(model.flags(first) & Qt::ItemIsEditable);
            EXPECT_FALSE(model.flags(first.siblingAtColumn(0)) & Qt::ItemIsEditable);
            EXPECT_EQ(model.parent(first), index);
        }
    }
    album.dataType = 3;
    model.reload();
    const QModelIndex video = model.indexOfGroup(QStringLiteral("$Video"));
    EXPECT_EQ(model.itemAt(model.index(4, 0, video)), QStringLiteral("VideoAspectRatio"));
    EXPECT_EQ(model.itemAt(model.index(10, 0, video)), QStringLiteral("VideoSelectionEnd"));
    // The video group has 11 rows, 0 to 10, so row 11 is the first one past the end.
    EXPECT_FALSE(model.index(11, 0, video).isValid());
}

TEST(InfoList, ValuesAreFormattedForReading)
{
    // Sizes and pixel counts are compared through GetStringWithBytes, so the cases check the
    // number, not its grouping. 100000 x 50000 is 5000000000, more than 32 bits hold. Durations
    // drop the fraction: 75.9 seconds is 01:15, and a selection from 2.5 to 12.9 lasts 10.4
    // seconds, shown as 00:10. Ratios without a name, a zero height and missing sides show
    // nothing.
    struct Case
    {
        const char *name;
        QMap<QString, QString> values;
        const char *key;
        QString shown;
    } cases[] = {
        {"size grouped", {{"Size", "2345678"}}, "Size", GetStringWithBytes(2345678)},
        {"size below 1", {{"Size", "0"}}, "Size", ""},
        {"pixels of 3000 x 2000",
         {{"Width", "3000"}, {"Height", "2000"}},
         "Pixels",
         GetStringWithBytes(6000000)},
        {"pixels past 32 bits",
         {{"Width", "100000"}, {"Height", "50000"}},
         "Pixels",
         GetStringWithBytes(5000000000LL)},
        {"duration in minutes and seconds", {{"VideoDuration", "75.9"}}, "VideoDuration", "01:15"},
        {"zero duration", {{"VideoDuration", "0"}}, "VideoDuration", ""},
        {"selection length",
         {{"VideoSelectionBeginning", "2.5"}, {"VideoSelectionEnd", "12.9"}},
         "VideoSelectionDuration",
         "00:10"},
        {"no selection", {}, "VideoSelectionDuration", ""},
        {"a start without an end is no length",
         {{"VideoSelectionBeginning", "4"}},
         "VideoSelectionDuration",
         ""},
        {"16:9", {{"VideoWidth", "1920"}, {"VideoHeight", "1080"}}, "VideoAspectRatio", "16:9"},
        {"4:3", {{"VideoWidth", "640"}, {"VideoHeight", "480"}}, "VideoAspectRatio", "4:3"},
        {"3:2 has no name",
         {{"VideoWidth", "720"}, {"VideoHeight", "480"}},
         "VideoAspectRatio",
         ""},
        {"zero height", {{"VideoWidth", "720"}, {"VideoHeight", "0"}}, "VideoAspectRatio", ""},
        {"missing sides", {}, "VideoAspectRatio", ""},
        {"stored text as it is", {{"File", "a b.jpg"}}, "File", "a b.jpg"},
        {"missing key", {}, "CameraMaker", ""},
    };
    for (const Case &c : cases) {
        // A new album for each case keeps values of earlier cases out, which the missing-key cases
        // depend on.
        FakeAlbum album;
        album.values = c.values;
        DataSourceInfoList model(album);
        EXPECT_EQ(model.objectValue(QLatin1String(c.key)), c.shown) << c.name;
    }
    FakeAlbum empty;
    DataSourceInfoList model(empty);
    EXPECT_EQ(groupsShown(model).size(), 3) << "no current item: the photo groups";
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString()) << "a group has no value";
    EXPECT_EQ(model.data(model.indexOfRow("$BasicInfo", "File", 0)).toString(),
              QStringLiteral("File Name"))
        << "the key column is the key's localized text";
}

TEST(InfoList, EditsAreCheckedAndStoredInTheListsFormat)
{
    // A summer-time gap of Berlin: a wall-clock capture time must still be taken.
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps the zone it has read, so it must be told to read TZ again.
    tzset();
    // A refused value leaves the starting one: longitude "200" keeps 8.500000. Accepted numbers
    // are rewritten, so "-3,26" is read as -3.26 and stored as -3.3. On 29 March 2009 Berlin's
    // clocks went from 02:00 to 03:00, so 02:30 never occurred there, yet it must be stored
    // unchanged.
    struct Case
    {
        const char *name;
        const char *key;
        QString typed;
        QString stored; // what the key holds afterwards
        // Coordinate and heading edits update the marker once even when the typed value is
        // refused; the other keys here leave it alone.
        int markers;
        // Emptying the longitude switches the badge off although the latitude stays 47.250000, and
        // a latitude of 0 does the same although it is stored.
        QList<bool> badges;
    } cases[] = {
        {"longitude rounded to six places", "Longitude", "12.3456789", "12.345679", 1, {true}},
        {"longitude out of range kept, badge and marker still set",
         "Longitude",
         "200",
         "8.500000",
         1,
         {true}},
        {"longitude not a number kept", "Longitude", "abc", "8.500000", 1, {true}},
        {"longitude with a decimal comma", "Longitude", "12,5", "12.500000", 1, {true}},
        {"longitude with trailing letters kept", "Longitude", "12.5E", "8.500000", 1, {true}},
        {"longitude emptied removes the badge", "Longitude", "", "", 1, {false}},
        {"latitude at its bound", "Latitude", "-90", "-90.000000", 1, {true}},
        {"latitude past its bound kept", "Latitude", "90.5", "47.250000", 1, {true}},
        {"latitude on the equator has no badge", "Latitude", "0", "0.000000", 1, {false}},
        {"elevation one decimal", "Elevation", "1234.56", "1234.6", 0, {}},
        {"elevation with a decimal comma", "Elevation", "-3,26", "-3.3", 0, {}},
        {"elevation not a number kept", "Elevation", "12m", "100.0", 0, {}},
        {"elevation emptied", "Elevation", "", "", 0, {}},
        {"heading below 0 kept", "Heading", "-5", "90.0", 1, {}},
        {"heading 360 stored", "Heading", "360", "360.0", 1, {}},
        {"heading not a number kept", "Heading", "N", "90.0", 1, {}},
        {"capture date normalised",
         "CaptureDate",
         "2009-3-5 7:05:09",
         "2009-03-05 07:05:09",
         0,
         {}},
        {"capture date in Berlin's gap",
         "CaptureDate",
         "2009-03-29 02:30:00",
         "2009-03-29 02:30:00",
         0,
         {}},
        {"month name ignored", "CaptureDate", "March 5", "2008-01-01 10:00:00", 0, {}},
        {"impossible day ignored",
         "CaptureDate",
         "2009-02-30 10:00:00",
         "2008-01-01 10:00:00",
         0,
         {}},
        {"camera fact as typed", "CameraMaker", " Leica ", " Leica ", 0, {}},
        {"identifier read-only", "ID", "99", "1", 0, {}},
        {"size read-only", "Size", "1", "5000", 0, {}},
        {"pixels read-only", "Pixels", "7", "", 0, {}},
    };
    for (const Case &c : cases) {
        FakeAlbum album;
        // These are the values a refused edit must leave in place. Pixels has no entry, so its
        // expected value after the edit is empty.
        album.values = {{"ID", "1"},
                        {"Size", "5000"},
                        {"Longitude", "8.500000"},
                        {"Latitude", "47.250000"},
                        {"Elevation", "100.0"},
                        {"Heading", "90.0"},
                        {"CaptureDate", "2008-01-01 10:00:00"}};
        DataSourceInfoList model(album);
        // The cases name no group, so the key is looked for in the groups shown; if none has it,
        // the index is invalid and the test stops.
        QString group;
        for (const QString &candidate : groupsShown(model))
            if (model.indexOfRow(candidate, QLatin1String(c.key), 1).isValid())
                group = candidate;
        const QModelIndex index = model.indexOfRow(group, QLatin1String(c.key), 1);
        ASSERT_TRUE(index.isValid()) << c.name;
        // setData answers true for refused and read-only values as well, so only the stored value
        // tells whether the edit took effect.
        EXPECT_TRUE(model.setData(index, c.typed)) << c.name;
        EXPECT_EQ(album.values.value(QLatin1String(c.key)), c.stored) << c.name;
        EXPECT_EQ(album.markers, c.markers) << c.name;
        EXPECT_EQ(album.badges, c.badges) << c.name;
        EXPECT_FALSE(model.setData(index.siblingAtColumn(0), c.typed)) << c.name << ": key column";
    }
    qunsetenv("TZ");
    tzset();
}

TEST(InfoList, FileEditRenamesThroughTheAlbum)
{
    FakeAlbum album;
    DataSourceInfoList model(album);
    model.setObjectValue(QStringLiteral("File"), QStringLiteral("holiday"));
    EXPECT_EQ(album.renamedTo, QStringLiteral("holiday"));
    EXPECT_EQ(album.renames, 1);
    EXPECT_EQ(album.markers, 1);
    EXPECT_EQ(album.beeps, 0);
    // The counters are not reset, so renames and markers staying at 1 shows that a failed rename
    // reports nothing but the beep.
    album.renameWorks = false;
    model.setObjectValue(QStringLiteral("File"), QStringLiteral("taken"));
    EXPECT_EQ(album.renames, 1);
    EXPECT_EQ(album.markers, 1);
    EXPECT_EQ(album.beeps, 1) << "a failed rename beeps";
}

// The Info tab of a real album window: its pop-up, its outline and a coordinate edit reaching
// the data list and the browser's badge.
TEST(InfoPane, ShowsTheCurrentItemAndWritesEditsBack)
{
    AppTestEnvironment::home();
    AlbumViews::install();
    const QImage photo(64, 48, QImage::Format_RGB32);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(photo.save(&buffer, "JPEG"));
    // The items have a latitude but no longitude, so the longitude typed later completes the first
    // item's position. The second item is marked as a video to give it other groups.
    const QString package = AlbumFixture::write(
        AppTestEnvironment::newFolder(QStringLiteral("info")), QStringLiteral("info"),
        {{{"File", "p0.jpg"}, {"Latitude", "45.500000"}},
         {{"File", "p1.jpg"}, {"Latitude", "45.500000"}, {"DataType", "Video"}}},
        {{"studio.data/size_full/p0.jpg", jpeg}, {"studio.data/size_full/p1.jpg", jpeg}});
    ASSERT_FALSE(package.isEmpty());
    OVSDocumentController controller;
    controller.awakeFromNib();
    OVSDocument *document = controller.openDocumentWithContentsOfFile(package);
    ASSERT_NE(document, nullptr);
    AlbumPanes *panes = AlbumPanes::of(*document);
    auto *pane =
        qobject_cast<InfoPane *>(document->docWindow()->extraPane(AlbumWindow::ExtraTabInfo));
    ASSERT_NE(pane, nullptr);
    // Items count from 1 and browser cells from 0, so item 2 is p1.jpg and item 1 is the cell at
    // index 0.
    panes->switchItemTo(2);
    EXPECT_EQ(pane->popupDataType()->currentData().toInt(), 3);
    EXPECT_EQ(groupsShown(*pane->model()), (QStringList{"$BasicInfo", "$Video", "$TimeLocation"}));
    panes->switchItemTo(1);
    EXPECT_EQ(pane->popupDataType()->currentData().toInt(), 1);
    const QModelIndex time = pane->model()->indexOfGroup(QStringLiteral("$TimeLocation"));
    // Coming back from the video item changes the groups, and the outline must still show this one
    // open.
    EXPECT_TRUE(pane->listInfo()->isExpanded(time));
    // This index is used again after the first edit, so storing a value must not rebuild the rows.
    const QModelIndex lon = pane->model()->indexOfRow("$TimeLocation", "Longitude", 1);
    pane->model()->setData(lon, QStringLiteral("7.25"));
    EXPECT_EQ(document->dataListHandle()->getItemByID(QStringLiteral("Longitude"), 1),
              QStringLiteral("7.250000"));
    EXPECT_TRUE(document->isDocumentEdited());
    auto *browser = dynamic_cast<OVSTBView *>(panes->browser());
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->cellAtIndex(0)->gmark());
    // An empty longitude takes the badge away although the latitude of 45.500000 is still there.
    pane->model()->setData(lon, QString());
    EXPECT_FALSE(browser->cellAtIndex(0)->gmark());
    EXPECT_EQ(pane->model()->data(lon).toString(), QString());
}

} // namespace
