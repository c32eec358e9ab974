/*
 * Lets the user show an album's located photos, tracks and waypoints in an Earth viewer, save them
 * as KML or KMZ, or clear the selected photos' locations. The menu actions reach a per-document
 * object through of(), whose constructor builds both sheets and then loads the saved style into
 * them. The sheet buttons end the sheet and call doShowOnEarth with a mode, which collects its
 * input from the widgets and the document, writes one KML file and then opens it, reveals it or
 * starts the KMZ export. The widgets hold the current style, and closing the style sheet saves it.
 */
#include "app/earth/EarthCommands.h"

#include "app/document/AlbumMapTab.h"
#include "app/document/AlbumModel.h"
#include "app/document/AlbumPanes.h"
#include "app/document/AlbumWindow.h"
#include "app/document/OVSDocument.h"
#include "app/earth/EarthKML.h"
#include "app/earth/EarthPins.h"
#include "app/package/AlbumPackage.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "platform/Workspace.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"
#include "store/CommonFunctions.h"
#include "store/DataListHandle.h"
#include "store/FileNames.h"
#include "store/PackagePaths.h"
#include "store/StringHelpers.h"
#include "store/ui/BackgroundView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// The colour parts and the opacity are stored as fractions from 0 to 1, whereas the opacity
// stepper counts in percent. The pin is stored as its button's tag, 0 or 1.
const QString kRed = QStringLiteral("GoogleEarth.TracksColor.Red");
const QString kGreen = QStringLiteral("GoogleEarth.TracksColor.Green");
const QString kBlue = QStringLiteral("GoogleEarth.TracksColor.Blue");
const QString kWidth = QStringLiteral("GoogleEarth.TracksWidth");
const QString kOpacity = QStringLiteral("GoogleEarth.TracksOpacity");
const QString kPin = QStringLiteral("GoogleEarth.Pin");

// The desktop's viewer of KML files; none when no application declares it opens them (one
// that opens any XML file, as a browser does, shows no places).
bool openInEarthViewer(const QString &path)
{
    const std::optional<Workspace::Application> viewer =
        Workspace::applicationDeclaringTypeOf(path);
    if (!viewer)
        return false;
    // An application without an id is started by its executable instead.
    return Workspace::openFileWithApplication(path, viewer->id.isEmpty() ? viewer->executable
                                                                         : viewer->id);
}

// One set of actions serves every album in the process; setViewerActions replaces it through this
// reference.
EarthCommands::ViewerActions &viewerActions()
{
    static EarthCommands::ViewerActions actions{
        openInEarthViewer, [](const QString &path) { return Workspace::revealFile(path); }};
    return actions;
}

void buildEarthMenu(OVSDocument &document, AlbumPanes &)
{
    AlbumWindow *window = document.docWindow();
    if (!window)
        return;
    QMenu *menu = window->menuTitled(text("MenuMap"));
    // The actions are connected with the window as context, so the lambda holds the document
    // weakly and does nothing once it is gone.
    QPointer<OVSDocument> album(&document);
    const auto add = [&](const char *key, void (EarthCommands::*command)()) {
        QAction *action = menu->addAction(text(key));
        action->setObjectName(QLatin1String(key));
        QObject::connect(action, &QAction::triggered, window, [album, command] {
            // The lookup happens at the click, so the sheets are not built until a command is
            // first used.
            if (album)
                (EarthCommands::of(*album).*command)();
        });
    };
    add("ShowOnEarth", &EarthCommands::actionGoToEarth);
    add("UnsetPhotoLocations", &EarthCommands::actionUnsetPhotoLocations);
}

} // namespace

void EarthCommands::install()
{
    AlbumPanes::registerPane(QStringLiteral("EarthMenu"), buildEarthMenu);
}

// The constructor makes the new object a child of the document, so the next call finds it and the
// document deletes it. The search covers direct children, as that is where the object sits.
EarthCommands &EarthCommands::of(OVSDocument &document)
{
    if (auto *found = document.findChild<EarthCommands *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new EarthCommands(document);
}

// Passing a set without openFile brings the default actions back. A set with openFile needs
// revealFile as well, because doShowOnEarth calls it without testing it.
void EarthCommands::setViewerActions(ViewerActions actions)
{
    viewerActions() = actions.openFile ? std::move(actions)
                                       : ViewerActions{openInEarthViewer, [](const QString &path) {
                                                           return Workspace::revealFile(path);
                                                       }};
}

QString EarthCommands::earthPlacesFolder()
{
    return GetUserDataPath() + QStringLiteral("/Earth Places");
}

// loadStyle writes into the widgets, so the sheets have to exist first.
EarthCommands::EarthCommands(OVSDocument &document) : QObject(&document), document(document)
{
    buildSheets();
    loadStyle();
}

void EarthCommands::buildSheets()
{
    QWidget *window = static_cast<QWidget *>(document.docWindow());
    _panelGoToEarth = new Sheet(window);
    _panelGoToEarth->setObjectName(QStringLiteral("panelGoToEarth"));
    _panelGoToEarth->setWindowTitle(text("ShowOnEarth"));
    auto *layout = new QVBoxLayout(_panelGoToEarth);
    const auto check = [this, layout](const char *name, const char *key) {
        auto *box = new QCheckBox(text(key), _panelGoToEarth);
        box->setObjectName(QLatin1String(name));
        layout->addWidget(box);
        return box;
    };
    _checkShowTracksOnEarth = check("checkShowTracksOnEarth", "ShowTracksOnEarthBox");
    _checkShowWaypointsOnEarth = check("checkShowWaypointsOnEarth", "ShowWaypointsOnEarthBox");
    _checkShowSelectedPhotosOnEarth =
        check("checkShowSelectedPhotosOnEarth", "ShowSelectedPhotosOnEarth");
    _checkShowBigBalloon = check("checkShowBigBalloon", "ShowBigBalloon");
    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *name, const char *key,
                                        void (EarthCommands::*run)()) {
        auto *b = new QPushButton(text(key), _panelGoToEarth);
        b->setObjectName(QLatin1String(name));
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, run);
        return b;
    };
    button("buttonEarthStyle", "TracksStyle", &EarthCommands::actionDoShowEarthStyle);
    button("buttonCancel", "Cancel", &EarthCommands::actionGoToEarthCancel);
    button("buttonGenerateKML", "GenerateKML", &EarthCommands::actionGenerateKML);
    button("buttonGenerateKMZ", "GenerateKMZ", &EarthCommands::actionGenerateKMZ);
    button("buttonShowOnEarth", "ShowOnEarth", &EarthCommands::actionShowOnEarth)->setDefault(true);
    layout->addLayout(buttons);
    SetSheetBackground(_panelGoToEarth);

    // The style sheet is a child of the first sheet and opens over it, so the choices made there
    // remain while the style is edited.
    _panelEarthStyle = new Sheet(_panelGoToEarth);
    _panelEarthStyle->setObjectName(QStringLiteral("panelEarthStyle"));
    _panelEarthStyle->setWindowTitle(text("TracksStyleTitle"));
    auto *form = new QFormLayout(_panelEarthStyle);
    _matrixEarthPin = new QButtonGroup(_panelEarthStyle);
    auto *pins = new QHBoxLayout;
    // The tags are both the saved value and what doShowOnEarth tests: 1 takes the camera pin,
    // anything else the photo pin.
    for (int tag : {0, 1}) {
        auto *cell =
            new QRadioButton(text(tag == 0 ? "EarthPinPhoto" : "EarthPinCamera"), _panelEarthStyle);
        _matrixEarthPin->addButton(cell, tag);
        pins->addWidget(cell);
    }
    form->addRow(text("MapPin"), pins);
    _colorWellEarthTracks = new QPushButton(_panelEarthStyle);
    _colorWellEarthTracks->setObjectName(QStringLiteral("colorWellEarthTracks"));
    form->addRow(text("TracksColor"), _colorWellEarthTracks);
    _stepperEarthTracksWidth = new QDoubleSpinBox(_panelEarthStyle);
    // The spin box clamps to this range, so a stored width of 50 would load as 20.
    _stepperEarthTracksWidth->setRange(0.5, 20.0);
    _stepperEarthTracksWidth->setSingleStep(0.5);
    // This field is more than a display: doShowOnEarth reads the width from its text, and the
    // opacity from the field below. Both have to follow their steppers.
    _textEarthTracksWidth = new QLineEdit(_panelEarthStyle);
    _textEarthTracksWidth->setReadOnly(true);
    auto *width = new QHBoxLayout;
    width->addWidget(_textEarthTracksWidth);
    width->addWidget(_stepperEarthTracksWidth);
    form->addRow(text("TracksWidth"), width);
    _stepperEarthTracksOpacity = new QSpinBox(_panelEarthStyle);
    _stepperEarthTracksOpacity->setRange(0, 100);
    _stepperEarthTracksOpacity->setSingleStep(5);
    _textEarthTracksOpacity = new QLineEdit(_panelEarthStyle);
    _textEarthTracksOpacity->setReadOnly(true);
    auto *opacity = new QHBoxLayout;
    opacity->addWidget(_textEarthTracksOpacity);
    opacity->addWidget(_stepperEarthTracksOpacity);
    form->addRow(text("TracksOpacity"), opacity);
    auto *standard = new QPushButton(text("Default"), _panelEarthStyle);
    auto *done = new QPushButton(text("OK"), _panelEarthStyle);
    form->addRow(standard, done);
    connect(_colorWellEarthTracks, &QPushButton::clicked, this, [this] {
        auto *dialog = new QColorDialog(colour, _panelEarthStyle);
        // The dialog frees itself on closing. colorSelected comes just when the user accepts, so
        // cancelling keeps the old colour.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this, &EarthCommands::setEarthTracksColor);
        dialog->open();
    });
    // Connected after both steppers and both text fields exist, because the one handler reads and
    // writes all four.
    connect(_stepperEarthTracksWidth, &QDoubleSpinBox::valueChanged, this,
            &EarthCommands::actionStepEarthTracksStyle);
    connect(_stepperEarthTracksOpacity, &QSpinBox::valueChanged, this,
            &EarthCommands::actionStepEarthTracksStyle);
    connect(standard, &QPushButton::clicked, this, &EarthCommands::actionDoDefaultEarthStyle);
    connect(done, &QPushButton::clicked, this, &EarthCommands::actionDoCloseEarthStyle);
}

void EarthCommands::setEarthTracksColor(const QColor &color)
{
    colour = color;
    // Opacity has its own stepper, so the colour itself is kept opaque.
    colour.setAlphaF(1.0);
    _colorWellEarthTracks->setText(colour.name());
    _colorWellEarthTracks->setStyleSheet(QStringLiteral("background: %1").arg(colour.name()));
}

// The standard style is set first, and each stored setting then overrides its part. A setting that
// was not saved therefore keeps its standard value.
void EarthCommands::loadStyle()
{
    actionDoDefaultEarthStyle();
    // The red key stands for all three parts, since actionDoCloseEarthStyle writes them together.
    if (defaults().containsKey(kRed))
        setEarthTracksColor(QColor::fromRgbF(float(defaults().doubleForKey(kRed, 1)),
                                             float(defaults().doubleForKey(kGreen, 1)),
                                             float(defaults().doubleForKey(kBlue, 0))));
    if (defaults().containsKey(kWidth))
        _stepperEarthTracksWidth->setValue(defaults().doubleForKey(kWidth, 1.0));
    // Rounding matters here: a stored 0.29 times 100 comes out just below 29 in floating point,
    // and cutting it off would lose a percent on each load.
    if (defaults().containsKey(kOpacity))
        _stepperEarthTracksOpacity->setValue(qRound(defaults().doubleForKey(kOpacity, 1.0) * 100));
    // Any stored number other than 1 selects the photo pin, so button() is asked for a tag that
    // exists.
    if (QAbstractButton *cell =
            _matrixEarthPin->button(defaults().integerForKey(kPin, 0) == 1 ? 1 : 0))
        cell->setChecked(true);
    actionStepEarthTracksStyle();
}

// Sets an opaque yellow line of width 1.0 with the photo pin. This changes the widgets alone; the
// user defaults keep the old style until the style sheet is closed with OK.
void EarthCommands::actionDoDefaultEarthStyle()
{
    _matrixEarthPin->button(0)->setChecked(true);
    setEarthTracksColor(QColor::fromRgbF(1, 1, 0));
    _stepperEarthTracksWidth->setValue(1.0);
    _stepperEarthTracksOpacity->setValue(100);
    // setValue sends no signal when the value is unchanged, so the text fields are filled
    // explicitly.
    actionStepEarthTracksStyle();
}

void EarthCommands::actionStepEarthTracksStyle()
{
    _textEarthTracksWidth->setText(QString::number(_stepperEarthTracksWidth->value(), 'f', 1));
    _textEarthTracksOpacity->setText(QString::number(_stepperEarthTracksOpacity->value()));
}

// Saves the style for albums whose commands are made later. Those already made read the defaults
// once, in their constructor, and keep their own style.
void EarthCommands::actionDoCloseEarthStyle()
{
    defaults().setDouble(kRed, colour.redF());
    defaults().setDouble(kGreen, colour.greenF());
    defaults().setDouble(kBlue, colour.blueF());
    defaults().setDouble(kWidth, _stepperEarthTracksWidth->value());
    // The percent becomes a fraction, for example 35 becomes 0.35; loadStyle reverses this.
    defaults().setDouble(kOpacity, _stepperEarthTracksOpacity->value() * 0.01);
    defaults().setInteger(kPin, _matrixEarthPin->checkedId());
    _panelEarthStyle->endSheet(Sheet::OK);
}

void EarthCommands::actionDoShowEarthStyle()
{
    _panelEarthStyle->beginSheet(_panelGoToEarth);
}

void EarthCommands::actionGoToEarth()
{
    // Set anew at each opening, replacing the earlier choice: three selected photos tick the box,
    // one or none clears it.
    _checkShowSelectedPhotosOnEarth->setChecked(document.selectedItems().size() > 1);
    _panelGoToEarth->beginSheet(static_cast<QWidget *>(document.docWindow()));
}

void EarthCommands::actionGoToEarthCancel()
{
    _panelGoToEarth->endSheet(Sheet::Cancel);
}

// The sheet ends before the work starts because doShowOnEarth may put an alert on the same window,
// which takes one sheet at a time. The check boxes outlive the closed sheet and can still be read.
void EarthCommands::closeThen(int mode)
{
    _panelGoToEarth->endSheet(Sheet::OK);
    doShowOnEarth(mode);
}

void EarthCommands::actionShowOnEarth()
{
    closeThen(0);
}
void EarthCommands::actionGenerateKML()
{
    closeThen(1);
}
void EarthCommands::actionGenerateKMZ()
{
    closeThen(2);
}

void EarthCommands::alert(const char *titleKey, const QString &message)
{
    Alerts::Spec spec;
    spec.title = text(titleKey);
    spec.message = message;
    spec.buttons = {text("OK")};
    Alerts::beginSheet(spec, static_cast<QWidget *>(document.docWindow()));
}

// Works in a fixed order: check the mode and the items, collect the input, choose folder and name,
// write the KML, then finish by mode. Modes 3 and 4 show no photos, so they need neither a current
// item nor a located one.
void EarthCommands::doShowOnEarth(int mode)
{
    const DataListHandle *album = document.dataListHandle();
    if (!album || mode < 0 || mode > 4)
        return;
    if (document.currentItemID() <= 0 && mode != 3 && mode != 4)
        return;
    const bool onlySelected = _checkShowSelectedPhotosOnEarth->isChecked();
    // The same choice goes to the KMZ export below, so that its pictures and the places in the KML
    // come from the same set.
    const QList<int> candidates = document.getLocatedItems(onlySelected);
    if (candidates.isEmpty() && mode != 3 && mode != 4) {
        alert("ShowOnEarth",
              text(onlySelected ? "MessageNoLocationForEarth1" : "MessageNoLocationForEarth"));
        return;
    }
    const bool big = _checkShowBigBalloon->isChecked();
    // The balloon size is also the picture size of the KMZ export: 640 by 480 when large,
    // otherwise 320 by 320.
    const QSize box = big ? QSize(640, 480) : QSize(320, 320);

    EarthKML::Input input;
    input.title = album->getHead(QStringLiteral("Title"));
    input.iconURL =
        EarthPins::href(_matrixEarthPin->checkedId() == 1 ? EarthPins::Camera : EarthPins::Photo);
    // Modes 3 and 4 override the check boxes. Mode 3 gives tracks without waypoints, mode 4 the
    // reverse, and in modes 0 to 2 the boxes decide.
    input.showPhotos = mode != 3 && mode != 4;
    input.showTracks = mode == 3 || (mode != 4 && _checkShowTracksOnEarth->isChecked());
    input.showWaypoints = mode == 4 || (mode != 3 && _checkShowWaypointsOnEarth->isChecked());
    input.balloon = box;
    // The opacity field holds a percent, so a text of "35" is passed on as 0.35.
    input.trackColor = EarthKML::trackColor(colour.redF(), colour.greenF(), colour.blueF(),
                                            _textEarthTracksOpacity->text().toDouble() * 0.01);
    input.trackWidth = _textEarthTracksWidth->text().toDouble();
    input.logsTimeZoneHours = document.maps().gpsLogsTimeZoneHours();
    if (input.showTracks)
        input.tracks = document.maps().gpsTrackPoints();
    if (input.showWaypoints)
        input.waypoints = document.maps().gpsWaypoints();
    if (input.showPhotos)
        for (int id : candidates)
            if (const PlistDict *item = album->getItemByID(id)) {
                QMap<QString, QString> values;
                // The keys come from the item itself, but each value is fetched as text through
                // the album, since the KML input takes strings.
                for (const QString &key : item->keys())
                    values.insert(key, album->getItemByID(key, id));
                // The viewer would show what the link points at.
                const QString file = values.value(QStringLiteral("File"));
                const QString photo = JoinSinglePathComponent(document.getPhotoFilesPath(), file);
                // A photo whose path leads out of the album is only marked here. It is still
                // appended below, and EarthKML decides by the mark.
                if (!photo.isEmpty() && PackagePaths::leadsOut(photo, document.fileName()))
                    input.linkedOut.insert(id);
                input.photos.append({id, values});
            }

    const QFileInfo package(document.fileName());
    QString folder;
    QString name;
    // The KML goes beside the album and refers to the photos by a relative, encoded path.
    // completeBaseName cuts just the last suffix, so an album folder "Trip.2.album" gives
    // "Trip.2.kml".
    if (mode == 1) {
        folder = package.absolutePath();
        name = package.completeBaseName() + QStringLiteral(".kml");
        input.pictureFolder = URLPathEncode(document.getPhotoFilesPathRelative());
    } else {
        // The other modes write to the shared places folder. A KMZ uses the fixed name doc.kml and
        // pictures under "files"; the viewer modes name the file after the album's identification,
        // or after its base name when that is empty, and point to the photos by full file URL.
        folder = earthPlacesFolder();
        const QString identification =
            AlbumPackage::getIDString(album->getHead(QStringLiteral("Identification")));
        name = mode == 2 ? QStringLiteral("doc.kml")
                         : (identification.isEmpty()
                                ? AlbumPackage::getIDString(package.completeBaseName())
                                : identification) +
                               QStringLiteral(".kml");
        input.pictureFolder =
            mode == 2
                ? QStringLiteral("files")
                : QUrl::fromLocalFile(document.getPhotoFilesPath()).toString(QUrl::FullyEncoded);
    }
    const QString path = folder + QLatin1Char('/') + name;
    // The name is just ".kml" when neither the identification nor the base name gave any text.
    // That is refused, as albums of this kind would share one file.
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir() || name == QLatin1String(".kml")) {
        alert("ShowOnEarth", text("MessageEarthFileFailed").replace(QLatin1String("%@"), path));
        return;
    }
    EarthKML::Fragments fragments;
    if (mode == 2)
        QFile::remove(path); // never a KML of an earlier run in the archive
    // The KMZ carries the pin's picture itself; a KML has it beside.
    if (!fragments.load() ||
        !WholeFile::writeFile(path, EarthKML::document(fragments, input).toUtf8()) ||
        (mode != 2 && input.showPhotos && !EarthPins::provide(folder, input.iconURL))) {
        alert("ShowOnEarth", text("MessageEarthFileFailed").replace(QLatin1String("%@"), path));
        return;
    }

    // The KMZ export names them with what its package leaves out.
    const QStringList leftOut = EarthKML::leftOut(input);
    // The two leading line breaks set the report off from the message it is added to. Where it
    // stands alone, at the end of this method, mid(2) takes them off.
    const QString leftOutReport =
        leftOut.isEmpty() ? QString()
                          : QStringLiteral("\n\n") +
                                text("MessageItemsLeftOut")
                                    .replace(QLatin1String("%@"), leftOut.join(QLatin1Char('\n')));
    if (mode == 1) {
        Alerts::Spec spec;
        spec.title = text("GenerateKML");
        spec.message =
            text("MessageGenerateKML").arg(name, package.fileName(), name) + leftOutReport;
        spec.buttons = {text("OK")};
        const QPointer<EarthCommands> self(this);
        // The path is copied into the handler, so the file is still revealed if this object has
        // gone by then. Only the failure alert needs the object.
        Alerts::beginSheet(spec, static_cast<QWidget *>(document.docWindow()), [self, path](int) {
            if (viewerActions().revealFile(path) || !self)
                return;
            // After this sheet has gone: a window takes one sheet at a time.
            QTimer::singleShot(0, self, [self, path] {
                self->alert("GenerateKML",
                            text("MessageRevealFailed")
                                .replace(QLatin1String("%@"), QFileInfo(path).absolutePath()));
            });
        });
        return;
    }
    if (mode == 2) {
        // The arguments have to be set on the document before makeKMZ starts, as the call itself
        // takes none. The left-out items are not reported here.
        AlbumExportArguments arguments;
        arguments.exportMode = kExportModeKMZ;
        arguments.bOnlyExportSelected = onlySelected;
        arguments.bNeedExportStandard = true;
        arguments.lStandardWidth = box.width();
        arguments.lStandardHeight = box.height();
        arguments.bNeedAddWatermark = false;
        document.setAlbumExportArguments(arguments);
        document.exporter().makeKMZ();
        return;
    }
    // The left-out items join the failure message if no viewer took the file; otherwise they get
    // an alert of their own.
    if (!viewerActions().openFile(path))
        alert("ShowOnEarth", text("MessageNoGoogleEarthFound") + leftOutReport);
    else if (!leftOut.isEmpty())
        alert("ShowOnEarth", leftOutReport.mid(2));
}

// Asks first and does the work in the sheet's handler, so nothing is changed until the user has
// answered Yes.
void EarthCommands::actionUnsetPhotoLocations()
{
    // A running job owns the album's list.
    if (document.refusedAsBusy())
        return;
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("UnsetPhotoLocations");
    spec.message = text("MessageUnsetPhotoLocations");
    spec.buttons = {text("Yes"), text("No")};
    QPointer<EarthCommands> self(this);
    Alerts::beginSheet(spec, static_cast<QWidget *>(document.docWindow()), [self](int button) {
        // Button 0 is Yes, the first in the list above. The busy test is repeated because a job
        // may have started while the question was open.
        if (!self || button != 0 || self->document.refusedAsBusy())
            return;
        OVSDocument &document = self->document;
        // The selection is read after the answer, so the photos selected at that moment are the
        // ones changed.
        const QList<int> selected = document.getSelectedItems();
        DataListHandle *album = document.dataListHandle();
        if (selected.isEmpty() || !album) {
            QApplication::beep();
            return;
        }
        // All four values are emptied together, so no heading or elevation stays behind on a photo
        // without a position.
        for (int id : selected)
            for (const char *key : {"Longitude", "Latitude", "Elevation", "Heading"})
                album->setItemToValueByID(QLatin1String(key), QString(), id);
        // The browser's marks follow the note, and so does the drawn map's own list of placed
        // photos, which it refits to below.
        document.model().noteItemsChanged(selected);
        // The panes may be missing; the map choice then counts as 0 and the extra refresh is
        // skipped.
        AlbumPanes *panes = document.panes();
        document.maps().webMapUpdateAllMarkers();
        if (AlbumMapTab *tab = AlbumMapTab::of(document)) {
            // Choosing the current map again makes the tab redraw it without the removed places.
            // Choices other than 0 and 1 are left alone here.
            const int choice = panes ? panes->indexOfSelectedMap() : 0;
            if (choice == 0)
                tab->actionSelectMapNormal();
            else if (choice == 1)
                tab->actionSelectMapNASA();
        }
        if (panes)
            panes->refreshExtra();
        // Reached only after values were set, so declining or having nothing selected does not
        // count as a change.
        document.updateChangeCount();
    });
}
