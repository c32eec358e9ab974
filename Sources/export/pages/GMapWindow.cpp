/*
 * Builds the map page's option sheet, keeps the API choice and the track style in the user's
 * settings, and fills the export arguments. The constructor creates all controls and the track
 * panel before awakeFromNib gives them values, since that method writes to nearly all of them. The
 * track style lives in the colour member and two steppers, whose read-only text fields are what
 * the export reads. Saving happens at two points: the panel's OK stores the style, and a passed
 * check before the export stores the version and key.
 */
#include "export/pages/GMapWindow.h"

#include "export/pages/SheetControls.h"
#include "export/shared/ExportWorkspace.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Alerts.h"
#include "platform/ui/Sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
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

const QString kAPIKey = QStringLiteral("GMapMaker.APIKey");
const QString kAPIVersion = QStringLiteral("GMapMaker.APIVersion");
const QString kRed = QStringLiteral("GMapMaker.TracksColor.Red");
const QString kGreen = QStringLiteral("GMapMaker.TracksColor.Green");
const QString kBlue = QStringLiteral("GMapMaker.TracksColor.Blue");
const QString kWidth = QStringLiteral("GMapMaker.TracksWidth");
const QString kOpacity = QStringLiteral("GMapMaker.TracksOpacity");
// Where a developer learns the terms (and, for keyed servers, gets a key) of the tile
// service; a setting the user may change. OpenStreetMap's tiles need no key, only its terms.
const QString kSignUpURL = QStringLiteral("GMapMaker.SignUpURL");
constexpr const char *kDefaultSignUpURL = "https://operations.osmfoundation.org/policies/tiles/";

// The entry is both the popup position and the zoom level; awakeFromNib renames these positions
// and leaves the levels between them as bare numbers.
constexpr struct
{
    int entry;
    const char *key;
} kNamedZoomLevels[] = {
    {2, "ZoomLevelGlobal"},    {4, "ZoomLevelContinent"}, {6, "ZoomLevelCountry"},
    {8, "ZoomLevelState"},     {10, "ZoomLevelCounty"},   {12, "ZoomLevelCity"},
    {14, "ZoomLevelDistrict"}, {16, "ZoomLevelStreet"},   {18, "ZoomLevelBuilding"},
};

// Turns a colour part from 0 to 1 into 0 to 255, clamping values outside that range first.
int component(double value)
{
    // The small step keeps an exact fraction such as 127/255 from truncating one below.
    return int(qBound(0.0, value, 1.0) * 255 + 1e-4);
}

} // namespace

GMapWindow::GMapWindow(OVSDocument *document, QWidget *parent) : ExportOptionSheet(document, parent)
{
    setObjectName(QStringLiteral("GMapWindow"));
    setWindowTitle(LocalizedString(QStringLiteral("GMapMaker")));
    QVBoxLayout *layout = optionsLayout();
    _matrixGMapAPIVersion =
        SheetControls::matrix(this, layout, "matrixGMapAPIVersion", "MapVersion",
                              {{3, "MapVersion3"}, {2, "MapVersion2"}});
    auto *keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel(text("MapAPIKey"), this));
    _textGMapAPIKey = new QLineEdit(this);
    _textGMapAPIKey->setObjectName(QStringLiteral("textGMapAPIKey"));
    keyRow->addWidget(_textGMapAPIKey);
    auto *signUp = new QPushButton(text("SignUpAPIKey"), this);
    signUp->setObjectName(QStringLiteral("buttonSignUpAPIKey"));
    keyRow->addWidget(signUp);
    layout->addLayout(keyRow);
    // Created empty because awakeFromNib fills it with computed labels.
    _popupDefaultZoomLevel =
        SheetControls::popup(this, layout, "popupDefaultZoomLevel", "MapZoomLevel", {});
    _popupDefaultMapType = SheetControls::popup(
        this, layout, "popupDefaultMapType", "MapType",
        {"MapTypeStreet", "MapTypeSatellite", "MapTypeHybrid", "MapTypeTerrain"});
    _popupMapPin = SheetControls::popup(this, layout, "popupMapPin", "MapPin",
                                        {"MapPinNormal", "MapPinSmall"});
    // The position here is the index into boxes, which the loops and the tooltip below use
    // directly. Index 2 is the HTML box and index 0 the one for selected photos, so a new row
    // belongs at the end, with both loop limits raised.
    constexpr const char *kBoxes[][2] = {
        {"checkOnlyShowSelectedPhotosOnGMap", "OnlySelectedPhotos"},
        {"checkShowTracksOnGMap", "ShowTracksOnMap"},
        {"checkAcceptHTML", "AcceptHTMLInNotes"},
        {"checkShowOverview", "ShowOverviewMap"},
        {"checkShowInfoTab", "ShowInfoTab"},
        {"checkShowSelector", "ShowSelectList"},
        {"checkHideFilmstrip", "HideFilmstrip"},
        {"checkMapFitBounds", "ShowAllMarkers"},
    };
    for (int i = 0; i < 8; ++i)
        boxes[i] = SheetControls::check(this, layout, kBoxes[i][0], kBoxes[i][1]);
    boxes[2]->setToolTip(text("MessageAcceptHTMLInNotes"));
    // One label per picture, in the order of the previews array; the last two belong to the pin
    // popup and the others to check boxes.
    constexpr const char *kPreviews[] = {
        "imageViewTracksOnGMap", "imageViewOverview", "imageViewInfoTab",  "imageViewSelector",
        "imageViewFilmstrip",    "imageViewPinSmall", "imageViewPinNormal"};
    auto *previewRow = new QHBoxLayout;
    for (int i = 0; i < 7; ++i) {
        previews[i] = new QLabel(this);
        previews[i]->setObjectName(QLatin1String(kPreviews[i]));
        previews[i]->setText(text(kPreviews[i]));
        previewRow->addWidget(previews[i]);
    }
    layout->addLayout(previewRow);
    auto *style = new QPushButton(text("TracksStyle"), this);
    style->setObjectName(QStringLiteral("buttonTracksStyle"));
    layout->addWidget(style);
    buildTracksPanel();

    // Starts at 1 because the box for selected photos has no preview. The clicked signal comes
    // from the user only, so setChecked calls in this class do not start a refresh by themselves.
    for (int i = 1; i < 8; ++i)
        connect(boxes[i], &QCheckBox::clicked, this,
                [this, box = boxes[i]] { actionRefreshPreview(box); });
    // The activated signal also reports user choices only, which is why awakeFromNib calls
    // actionSelectMapPin itself after setting the index.
    connect(_popupMapPin, &QComboBox::activated, this, &GMapWindow::actionSelectMapPin);
    connect(signUp, &QPushButton::clicked, this, &GMapWindow::actionDoSignUpAPIKey);
    connect(style, &QPushButton::clicked, this, &GMapWindow::actionDoShowTracksStyle);
    awakeFromNib();
}

// Creates the track panel without values; awakeFromNib fills it in. The steppers are connected
// last, so actionStepTracksStyle cannot run before both text fields exist.
void GMapWindow::buildTracksPanel()
{
    _panelTracks = new Sheet(this);
    _panelTracks->setObjectName(QStringLiteral("panelTracks"));
    _panelTracks->setWindowTitle(LocalizedString(QStringLiteral("TracksStyleTitle")));
    auto *form = new QFormLayout(_panelTracks);
    _colorWellTracks = new QPushButton(_panelTracks);
    _colorWellTracks->setObjectName(QStringLiteral("colorWellTracks"));
    form->addRow(text("TracksColor"), _colorWellTracks);
    _stepperTracksWidth = new QDoubleSpinBox(_panelTracks);
    _stepperTracksWidth->setObjectName(QStringLiteral("stepperTracksWidth"));
    _stepperTracksWidth->setRange(0.5, 20.0);
    _stepperTracksWidth->setSingleStep(0.5);
    _textTracksWidth = new QLineEdit(_panelTracks);
    _textTracksWidth->setObjectName(QStringLiteral("textTracksWidth"));
    // Read-only, so the text can change only through the stepper and stays within its range.
    _textTracksWidth->setReadOnly(true);
    auto *widthRow = new QHBoxLayout;
    widthRow->addWidget(_textTracksWidth);
    widthRow->addWidget(_stepperTracksWidth);
    form->addRow(text("TracksWidth"), widthRow);
    _stepperTracksOpacity = new QSpinBox(_panelTracks);
    _stepperTracksOpacity->setObjectName(QStringLiteral("stepperTracksOpacity"));
    _stepperTracksOpacity->setRange(0, 100);
    _stepperTracksOpacity->setSingleStep(5);
    _textTracksOpacity = new QLineEdit(_panelTracks);
    _textTracksOpacity->setObjectName(QStringLiteral("textTracksOpacity"));
    _textTracksOpacity->setReadOnly(true);
    auto *opacityRow = new QHBoxLayout;
    opacityRow->addWidget(_textTracksOpacity);
    opacityRow->addWidget(_stepperTracksOpacity);
    form->addRow(text("TracksOpacity"), opacityRow);
    // This local button hides the defaults() function of the same name for the rest of the method,
    // so settings cannot be read here by that name.
    auto *defaults = new QPushButton(text("Default"), _panelTracks);
    auto *done = new QPushButton(text("OK"), _panelTracks);
    done->setObjectName(QStringLiteral("buttonCloseTracksStyle"));
    form->addRow(defaults, done);
    connect(_colorWellTracks, &QPushButton::clicked, this, [this] {
        // The dialog opens without blocking, so it must live on the heap and delete itself when
        // closed. It starts from the colour valid at the click, and colorSelected comes only when
        // the user accepts, so cancelling changes nothing.
        auto *dialog = new QColorDialog(colour, _panelTracks);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QColorDialog::colorSelected, this, &GMapWindow::setTracksColor);
        dialog->open();
    });
    connect(_stepperTracksWidth, &QDoubleSpinBox::valueChanged, this,
            &GMapWindow::actionStepTracksStyle);
    connect(_stepperTracksOpacity, &QSpinBox::valueChanged, this,
            &GMapWindow::actionStepTracksStyle);
    connect(defaults, &QPushButton::clicked, this, &GMapWindow::actionDoDefaultTracksStyle);
    connect(done, &QPushButton::clicked, this, &GMapWindow::actionDoCloseTracksStyle);
}

// The one place that changes the track colour, keeping the member and the button's text and
// background in step. Alpha is forced to full because the opacity has its own stepper.
void GMapWindow::setTracksColor(const QColor &color)
{
    colour = color;
    colour.setAlphaF(1.0);
    _colorWellTracks->setText(colour.name());
    _colorWellTracks->setStyleSheet(QStringLiteral("background: %1").arg(colour.name()));
}

// Sets standard values first and lets stored ones replace them. A missing setting therefore leaves
// the standard in place.
void GMapWindow::awakeFromNib()
{
    if (defaults().containsKey(kAPIKey))
        _textGMapAPIKey->setText(defaults().stringForKey(kAPIKey));
    const QString version = defaults().stringForKey(kAPIVersion);
    // Only a stored "2" selects version 2; a missing or unknown value gives version 3.
    SheetControls::selectTag(_matrixGMapAPIVersion, version == QLatin1String("2") ? 2 : 3);
    // Clearing first keeps a second call from adding the 20 levels again. Levels 0 to 19 are added
    // in order, so the position equals the zoom level and fillArguments can pass the index on
    // unchanged.
    _popupDefaultZoomLevel->clear();
    for (int level = 0; level < 20; ++level)
        _popupDefaultZoomLevel->addItem(QStringLiteral(" %1").arg(level, 2));
    for (const auto &named : kNamedZoomLevels)
        _popupDefaultZoomLevel->setItemText(
            named.entry, QStringLiteral(" %1 - %2").arg(named.entry, 2).arg(text(named.key)));
    _popupDefaultZoomLevel->setCurrentIndex(14);
    _popupMapPin->setCurrentIndex(1);
    actionSelectMapPin();
    actionDoDefaultTracksStyle();
    // A colour is taken over only if all three parts are stored; a partial one would mix stored
    // and missing parts.
    if (defaults().containsKey(kRed) && defaults().containsKey(kGreen) &&
        defaults().containsKey(kBlue))
        setTracksColor(QColor::fromRgbF(float(defaults().doubleForKey(kRed)),
                                        float(defaults().doubleForKey(kGreen)),
                                        float(defaults().doubleForKey(kBlue))));
    if (defaults().containsKey(kWidth) && defaults().containsKey(kOpacity)) {
        _stepperTracksWidth->setValue(defaults().doubleForKey(kWidth));
        // Stored as a fraction and shown in percent. Rounding matters: 0.29 times 100 lands just
        // below 29 in binary and would be cut to 28.
        _stepperTracksOpacity->setValue(qRound(defaults().doubleForKey(kOpacity) * 100));
        actionStepTracksStyle();
    }
}

// Presets the selection box from the current selection. The null sender matches no check box, so
// this refresh only updates the previews and does not tick the select list.
void GMapWindow::initWindow()
{
    ExportOptionSheet::initWindow();
    checkOnlyShowSelectedPhotosOnGMap()->setChecked(isMultiSelected());
    actionRefreshPreview(nullptr);
}

void GMapWindow::actionRefreshPreview(QObject *sender)
{
    // Hiding the filmstrip also turns on the select list, but only at the click on that box. The
    // list can still be unticked afterwards, because the sender is then another box.
    if (sender == checkHideFilmstrip() && checkHideFilmstrip()->isChecked())
        checkShowSelector()->setChecked(true);
    imageViewTracksOnGMap()->setVisible(checkShowTracksOnGMap()->isChecked());
    imageViewOverview()->setVisible(checkShowOverview()->isChecked());
    imageViewInfoTab()->setVisible(checkShowInfoTab()->isChecked());
    imageViewSelector()->setVisible(checkShowSelector()->isChecked());
    // The one inverted preview: its box hides the part, while the others show theirs.
    imageViewFilmstrip()->setVisible(!checkHideFilmstrip()->isChecked());
}

void GMapWindow::actionSelectMapPin()
{
    // Position 1 is the small pin, as in the popup's entry list; the same number goes out as
    // lMapPin.
    const bool small = _popupMapPin->currentIndex() == 1;
    imageViewPinSmall()->setVisible(small);
    imageViewPinNormal()->setVisible(!small);
}

void GMapWindow::actionDoSignUpAPIKey()
{
    ExportWorkspace::actions().openURL(
        QUrl(defaults().stringForKey(kSignUpURL, QLatin1String(kDefaultSignUpURL))));
}

void GMapWindow::actionDoShowTracksStyle()
{
    _panelTracks->beginSheet(this);
}

void GMapWindow::actionDoDefaultTracksStyle()
{
    // The colour is 127, 255, 255 in whole parts. Nothing is stored here, so the standard style
    // reaches the settings only when the panel is closed with OK.
    setTracksColor(QColor::fromRgbF(127.0f / 255.0f, 1.0f, 1.0f));
    _stepperTracksWidth->setValue(2.0);
    _stepperTracksOpacity->setValue(80);
    // Called directly because a stepper sends no signal when its value is already the one being
    // set, and the text fields could then be left unfilled.
    actionStepTracksStyle();
}

void GMapWindow::actionStepTracksStyle()
{
    _textTracksWidth->setText(QString::number(_stepperTracksWidth->value(), 'f', 1));
    _textTracksOpacity->setText(QString::number(_stepperTracksOpacity->value()));
}

// Stores the style for later windows. The opacity goes from percent to a fraction, 80 to 0.8, and
// awakeFromNib reverses this.
void GMapWindow::actionDoCloseTracksStyle()
{
    defaults().setDouble(kRed, colour.redF());
    defaults().setDouble(kGreen, colour.greenF());
    defaults().setDouble(kBlue, colour.blueF());
    defaults().setDouble(kWidth, _stepperTracksWidth->value());
    defaults().setDouble(kOpacity, _stepperTracksOpacity->value() * 0.01);
    _panelTracks->endSheet(Sheet::OK);
}

// Returns false, after an alert, if no photo in the chosen scope has a location; the message
// depends on whether the scope was the selection or the whole album. The version and key are
// stored only once this test has passed.
bool GMapWindow::checkBeforeGenerate()
{
    const bool onlySelected = checkOnlyShowSelectedPhotosOnGMap()->isChecked();
    if (document()->getLocatedItems(onlySelected).isEmpty()) {
        Alerts::Spec spec;
        spec.title = text("GMapMaker");
        spec.message =
            text(onlySelected ? "MessageNoLocationForGMap1" : "MessageNoLocationForGMap");
        spec.buttons = {text("OK")};
        Alerts::beginSheet(spec, this);
        return false;
    }
    defaults().setString(kAPIVersion, QString::number(_matrixGMapAPIVersion->checkedId()));
    // Trimmed in the same way as in fillArguments, so the stored key and the exported key are
    // equal.
    defaults().setString(kAPIKey, _textGMapAPIKey->text().trimmed());
    return true;
}

void GMapWindow::fillArguments(AlbumExportArguments &arguments) const
{
    arguments.bOnlyExportSelected = checkOnlyShowSelectedPhotosOnGMap()->isChecked();
    arguments.bNeedExportThumbnail = true;
    arguments.bNeedExportPreview = true;
    arguments.bNeedExportStandard = true;
    // The picture size is fixed, as this sheet offers no choice of it.
    arguments.lStandardWidth = 640;
    arguments.lStandardHeight = 480;
    arguments.strAPIVersion = QString::number(_matrixGMapAPIVersion->checkedId());
    arguments.strAPIKey = _textGMapAPIKey->text().trimmed();
    arguments.lMapPin = _popupMapPin->currentIndex();
    arguments.lMapType = _popupDefaultMapType->currentIndex();
    arguments.lMapZoomLevel = _popupDefaultZoomLevel->currentIndex();
    arguments.bMapFitBounds = checkMapFitBounds()->isChecked();
    arguments.bHideFilmstrip = checkHideFilmstrip()->isChecked();
    arguments.bShowOverview = checkShowOverview()->isChecked();
    arguments.bShowInfoTab = checkShowInfoTab()->isChecked();
    arguments.bShowTracks = checkShowTracksOnGMap()->isChecked();
    arguments.bShowSelector = checkShowSelector()->isChecked();
    arguments.bAcceptHTML = checkAcceptHTML()->isChecked();
    // Packs the parts as red, green, blue from the high byte down. The standard colour 127, 255,
    // 255 gives 0x7FFFFF, which is 8388607.
    arguments.lTracksColor = (component(colour.redF()) << 16) | (component(colour.greenF()) << 8) |
                             component(colour.blueF());
    // Taken from the text fields, so the width is the one shown, with one decimal. The opacity
    // leaves as a fraction: "80" becomes 0.8.
    arguments.dTracksWidth = _textTracksWidth->text().toDouble();
    arguments.dTracksOpacity = _textTracksOpacity->text().toDouble() * 0.01;
}
