/*
 * Builds the Flash gallery's option sheet in code and turns the state of its controls into export
 * arguments. The constructor creates the widgets, wires them, then has awakeFromNib set the
 * defaults; initWindow later fits the stage to the current picture. The radio groups hold numeric
 * tags that FlashGallery interprets, so the order of the buttons is part of the contract between
 * the two. On export, choices reads every control and FlashGallery::fillArguments applies the
 * rules. The thumbnail sheet has no state of its own beyond its controls.
 */
#include "export/galleries/FlashDeluxeWindow.h"

#include "platform/Resources.h"
#include "store/DataListHandle.h"
#include "store/ui/BackgroundView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

QSpinBox *field(QWidget *parent, int minimum, int maximum)
{
    auto *made = new QSpinBox(parent);
    made->setRange(minimum, maximum);
    return made;
}

// Radio buttons with the tags 0, 1, ... in a row or a column.
QButtonGroup *matrix(QWidget *parent, QBoxLayout *layout, std::initializer_list<const char *> keys)
{
    // An own group for each matrix keeps its buttons exclusive among themselves. Without it, radio
    // buttons under the same parent would switch each other off, and colour and stage share this
    // window as parent.
    auto *group = new QButtonGroup(parent);
    int tag = 0;
    for (const char *key : keys) {
        auto *choice = new QRadioButton(text(key), parent);
        // The position in the key list becomes the id that checkedId returns later. Reordering or
        // inserting a key therefore changes the meaning of the tags in choices.
        group->addButton(choice, tag++);
        layout->addWidget(choice);
    }
    return group;
}

// An entry of the start view popup. The tags skip 1, so the row number cannot stand in for the
// tag: row 1 is tag 2 and row 2 is tag 3.
struct StartView
{
    int tag;
    const char *key;
};
constexpr StartView kStartViews[] = {
    {0, "FlashStartWithThumbnails"}, {2, "FlashStartWithSlides"}, {3, "FlashStartWithSlideShow"}};

} // namespace

// Members are initialised in the order the header declares them, and _panelThumbnailSize stands
// there before the five fields that take it as parent. Moving it below them would hand them an
// uninitialised pointer. The four button groups are set only in the body, so nothing may read them
// before that.
FlashDeluxeWindow::FlashDeluxeWindow(OVSDocument *document, QWidget *parent)
    : ExportOptionSheet(document, parent), _colorWellOtherBG(new QPushButton(this)),
      _textWidth(field(this, 1, 100000)), _textHeight(field(this, 1, 100000)),
      _checkExportHiResolution(new QCheckBox(text("FlashHighResolution"), this)),
      _stepperDuration(new QDoubleSpinBox(this)), _popupDefaultView(new QComboBox(this)),
      _panelThumbnailSize(new Sheet(this)),
      _textThumbnailWidth(field(_panelThumbnailSize, 8, 1024)),
      _textThumbnailHeight(field(_panelThumbnailSize, 8, 1024)),
      _textThumbnailSpacing(field(_panelThumbnailSize, 0, 256)),
      _textMarginHorizontal(field(_panelThumbnailSize, 0, 1024)),
      _textMarginVertical(field(_panelThumbnailSize, 0, 1024))
{
    setWindowTitle(text("FlashDeluxeMaker"));
    auto *form = new QFormLayout;

    auto *colours = new QHBoxLayout;
    _matrixBGColor = matrix(this, colours, {"FlashLight", "FlashDark", "FlashOtherColor"});
    _colorWellOtherBG->setObjectName(QStringLiteral("colorWellOtherBG"));
    _colorWellOtherBG->setFixedWidth(48);
    colours->addWidget(_colorWellOtherBG);
    form->addRow(text("FlashColorScheme"), colours);
    connect(_colorWellOtherBG, &QPushButton::clicked, this,
            &FlashDeluxeWindow::chooseOtherBackground);

    auto *sizes = new QVBoxLayout;
    _matrixFlashSize = matrix(this, sizes,
                              {"FlashStage640", "FlashStage720", "FlashStage800",
                               "FlashStageCustom", "FlashStageWindow"});
    auto *custom = new QHBoxLayout;
    custom->addWidget(_textWidth);
    custom->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
    custom->addWidget(_textHeight);
    // The five stage buttons occupy places 0 to 4 of the column. Inserting at 4 puts the width and
    // height fields right under the custom choice, tag 3, and pushes the window choice below them.
    // The number has to follow if buttons are added above.
    sizes->insertLayout(4, custom);
    sizes->addWidget(_checkExportHiResolution);
    form->addRow(text("FlashStageSize"), sizes);

    _stepperDuration->setDecimals(2);
    _stepperDuration->setRange(0.5, 60.0);
    _stepperDuration->setSingleStep(0.5);
    _stepperDuration->setSuffix(QStringLiteral(" s"));
    form->addRow(text("SlideDuration"), _stepperDuration);
    // The tag travels as item data, which choices reads back.
    for (const StartView &view : kStartViews)
        _popupDefaultView->addItem(text(view.key), view.tag);
    form->addRow(text("FlashStartView"), _popupDefaultView);
    auto *thumbnails = new QPushButton(text("FlashThumbnailSize"), this);
    form->addRow(QString(), thumbnails);
    connect(thumbnails, &QPushButton::clicked, this, &FlashDeluxeWindow::actionDoShowThumbnailSize);
    optionsLayout()->addLayout(form);

    // The thumbnail-size sheet.
    SetSheetBackground(_panelThumbnailSize);
    _panelThumbnailSize->setWindowTitle(text("FlashThumbnailSize"));
    auto *panel = new QVBoxLayout(_panelThumbnailSize);
    auto *cellChoices = new QHBoxLayout;
    _matrixThumbnailSize =
        matrix(_panelThumbnailSize, cellChoices, {"FlashCellsDefault", "FlashCellsCustom"});
    panel->addLayout(cellChoices);
    auto *cells = new QFormLayout;
    cells->addRow(text("FlashCellWidth"), _textThumbnailWidth);
    cells->addRow(text("FlashCellHeight"), _textThumbnailHeight);
    cells->addRow(text("FlashCellSpacing"), _textThumbnailSpacing);
    panel->addLayout(cells);
    auto *marginChoices = new QHBoxLayout;
    _matrixMargins = matrix(_panelThumbnailSize, marginChoices,
                            {"FlashMarginsDefault", "FlashMarginsNone", "FlashMarginsCustom"});
    panel->addLayout(marginChoices);
    auto *margins = new QFormLayout;
    margins->addRow(text("FlashMarginHorizontal"), _textMarginHorizontal);
    margins->addRow(text("FlashMarginVertical"), _textMarginVertical);
    panel->addLayout(margins);
    auto *panelButtons = new QDialogButtonBox(_panelThumbnailSize);
    QPushButton *defaults = panelButtons->addButton(text("Default"), QDialogButtonBox::ResetRole);
    QPushButton *close = panelButtons->addButton(text("OK"), QDialogButtonBox::AcceptRole);
    // Return in the sheet then closes it rather than resetting the values.
    close->setDefault(true);
    panel->addWidget(panelButtons);
    connect(defaults, &QPushButton::clicked, this,
            &FlashDeluxeWindow::actionDoDefaultThumbnailSize);
    connect(close, &QPushButton::clicked, this, &FlashDeluxeWindow::actionDoCloseThumbnailSize);

    // Opens each group of fields only while its custom choice is selected: stage 3, colour 2,
    // margins 2, and cells for anything but 0. It reads the groups afresh instead of using the
    // signal's arguments, so it can run at any time and in any order.
    auto enable = [this] {
        const bool customStage = _matrixFlashSize->checkedId() == 3;
        _textWidth->setEnabled(customStage);
        _textHeight->setEnabled(customStage);
        _colorWellOtherBG->setEnabled(_matrixBGColor->checkedId() == 2);
        const bool customCells = _matrixThumbnailSize->checkedId() != 0;
        for (QSpinBox *cell : {_textThumbnailWidth, _textThumbnailHeight, _textThumbnailSpacing})
            cell->setEnabled(customCells);
        const bool customMargins = _matrixMargins->checkedId() == 2;
        _textMarginHorizontal->setEnabled(customMargins);
        _textMarginVertical->setEnabled(customMargins);
    };
    // A change of choice toggles two buttons, so enable runs twice; it only derives state, and the
    // last run settles it.
    for (QButtonGroup *group :
         {_matrixBGColor, _matrixFlashSize, _matrixThumbnailSize, _matrixMargins})
        connect(group, &QButtonGroup::idToggled, this, enable);
    // Must come after all four groups are filled, because it dereferences their button 0, and
    // after the connections, so that enable follows the changes.
    awakeFromNib();
    // While the defaults were being set, a group without a choice yet reported -1, which enable
    // takes as custom cells. This last call matches the fields to the finished choices.
    enable();
}

// Puts every control back to its default, including the fields on the thumbnail sheet. The 640 and
// 480 are only the starting values for a custom stage and have no effect while a preset is chosen.
void FlashDeluxeWindow::awakeFromNib()
{
    _matrixBGColor->button(0)->setChecked(true);
    setOtherBackground(Qt::white);
    _matrixFlashSize->button(0)->setChecked(true);
    _textWidth->setValue(640);
    _textHeight->setValue(480);
    _checkExportHiResolution->setChecked(false);
    _stepperDuration->setValue(FlashGallery::kDefaultDuration);
    _popupDefaultView->setCurrentIndex(0);
    actionDoDefaultThumbnailSize();
}

// Picks the stage preset that suits the current picture's shape. A custom stage is left as the
// user set it, and without a document, a list or a current item the choice stays as it is.
void FlashDeluxeWindow::initWindow()
{
    ExportOptionSheet::initWindow();
    if (_matrixFlashSize->checkedId() == 3 || !document() || !document()->dataListHandle())
        return;
    const int current = document()->currentItemID();
    if (current <= 0)
        return;
    const DataListHandle &album = *document()->dataListHandle();
    // The present tag goes in as the fallback, so an unknown shape or a zero size selects the same
    // button again. A 6000 x 4000 picture has the ratio 1.5 and selects tag 1, the 720 x 480
    // stage.
    const int preset = FlashGallery::stagePresetForShape(
        album.getItemByID(QStringLiteral("Width"), current).toInt(),
        album.getItemByID(QStringLiteral("Height"), current).toInt(),
        _matrixFlashSize->checkedId());
    // button gives null for an id the group lacks, such as the -1 of a group with nothing checked.
    if (QAbstractButton *choice = _matrixFlashSize->button(preset))
        choice->setChecked(true);
}

void FlashDeluxeWindow::actionDoShowThumbnailSize()
{
    _panelThumbnailSize->beginSheet(this);
}

// Resets the numbers as well as the two choices, so someone who switches to custom afterwards
// starts from the default cells and margins. Setting a value works on disabled fields too.
void FlashDeluxeWindow::actionDoDefaultThumbnailSize()
{
    _matrixThumbnailSize->button(0)->setChecked(true);
    _matrixMargins->button(0)->setChecked(true);
    _textThumbnailWidth->setValue(FlashGallery::kDefaultCell);
    _textThumbnailHeight->setValue(FlashGallery::kDefaultCell);
    _textThumbnailSpacing->setValue(FlashGallery::kDefaultSpacing);
    _textMarginHorizontal->setValue(FlashGallery::kDefaultMargin);
    _textMarginVertical->setValue(FlashGallery::kDefaultMargin);
}

// Nothing is copied back here: edits on the sheet are already in the controls that choices reads,
// so closing cannot undo them.
void FlashDeluxeWindow::actionDoCloseThumbnailSize()
{
    _panelThumbnailSize->endSheet(Sheet::OK);
}

void FlashDeluxeWindow::setOtherBackground(const QColor &colour)
{
    // Kept as RGB whatever colour model the caller used. The button shows it as #rrggbb, without
    // any alpha.
    otherBackground = colour.toRgb();
    _colorWellOtherBG->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(otherBackground.name(QColor::HexRgb)));
}

void FlashDeluxeWindow::chooseOtherBackground()
{
    auto *dialog = new QColorDialog(otherBackground, this);
    // The dialog is opened without blocking and frees itself on closing; otherwise each click
    // would leave one more child on the window. The colour arrives through colorSelected, which is
    // not sent on cancel, so the old colour then stays.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, this, &FlashDeluxeWindow::setOtherBackground);
    dialog->open();
}

// Takes the values of disabled fields too. Whether they count is decided from the tags in
// FlashGallery::fillArguments, so a custom width may be present here beside a preset stage.
FlashGallery::Choices FlashDeluxeWindow::choices() const
{
    FlashGallery::Choices c;
    c.thumbnailSizeTag = _matrixThumbnailSize->checkedId();
    c.thumbnailWidth = _textThumbnailWidth->value();
    c.thumbnailHeight = _textThumbnailHeight->value();
    c.thumbnailSpacing = _textThumbnailSpacing->value();
    c.marginsTag = _matrixMargins->checkedId();
    c.marginHorizontal = _textMarginHorizontal->value();
    c.marginVertical = _textMarginVertical->value();
    c.stageTag = _matrixFlashSize->checkedId();
    c.customWidth = _textWidth->value();
    c.customHeight = _textHeight->value();
    c.highResolution = _checkExportHiResolution->isChecked();
    c.colourTag = _matrixBGColor->checkedId();
    // Each channel of 0..1 times 255, truncated.
    c.customColour = int(otherBackground.redF() * 255) << 16 |
                     int(otherBackground.greenF() * 255) << 8 | int(otherBackground.blueF() * 255);
    // The tag from kStartViews, not the row in the popup.
    c.startView = _popupDefaultView->currentData().toInt();
    c.duration = _stepperDuration->value();
    return c;
}

void FlashDeluxeWindow::fillArguments(AlbumExportArguments &arguments) const
{
    FlashGallery::fillArguments(choices(), arguments);
}
