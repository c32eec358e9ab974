/*
 * Builds the controls of the Flash slide show's option sheet and turns their state into export
 * arguments. The constructor connects the size buttons before it applies the defaults, so the
 * custom fields follow the chosen button from the start. When arguments are filled, the chosen tag
 * and one picture's size go through FlashMovie::movieSize, while the two times pass on in seconds.
 * A photo count above the slide limit puts a question between the hand-over and the closing of the
 * sheet.
 */
#include "export/galleries/FlashMakerWindow.h"

#include "export/galleries/FlashMovie.h"
#include "platform/Resources.h"
#include "platform/ui/Alerts.h"
#include "store/DataListHandle.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>

namespace {

QString text(const char *key)
{
    return LocalizedString(QLatin1String(key));
}

// FlashMovie::frames cuts these seconds to whole frames at 20 a second, so one arrow step of 0.1 s
// is two frames, while 0.50 s and 0.52 s both give 10.
QDoubleSpinBox *secondsStepper(QWidget *parent, double maximum)
{
    auto *stepper = new QDoubleSpinBox(parent);
    stepper->setDecimals(2);
    stepper->setRange(0.0, maximum);
    stepper->setSingleStep(0.1);
    stepper->setSuffix(QStringLiteral(" s"));
    return stepper;
}

} // namespace

FlashMakerWindow::FlashMakerWindow(OVSDocument *document, QWidget *parent)
    : ExportOptionSheet(document, parent), _matrixMode(new QButtonGroup(this)),
      _textWidth(new QSpinBox(this)), _textHeight(new QSpinBox(this)),
      _stepperDuration(secondsStepper(this, FlashMovie::kMaximumDuration)),
      _stepperInterval(secondsStepper(this, FlashMovie::kMaximumInterval))
{
    setWindowTitle(text("FlashMaker"));
    auto *form = new QFormLayout;
    auto *sizes = new QVBoxLayout;
    // The position in this array becomes the button's tag, and movieSize reads the same tags: 0 to
    // 2 follow a picture, 3 is the custom size. Reordering the keys alone would put a label on
    // another size.
    const char *sizeKeys[] = {"FlashMovieLarge", "FlashMovieMedium", "FlashMovieSmall",
                              "FlashMovieCustom"};
    for (int tag = 0; tag < 4; ++tag) {
        auto *choice = new QRadioButton(text(sizeKeys[tag]), this);
        _matrixMode->addButton(choice, tag);
        sizes->addWidget(choice);
    }
    auto *custom = new QHBoxLayout;
    for (QSpinBox *field : {_textWidth, _textHeight}) {
        // Wider than what a movie takes: movieSize clamps each side to 32 to 2048, so a typed 5000
        // is exported as 2048.
        field->setRange(1, 100000);
        custom->addWidget(field);
    }
    custom->insertWidget(1, new QLabel(QStringLiteral("\u00d7"), this));
    sizes->addLayout(custom);
    form->addRow(text("FlashMovieSize"), sizes);
    form->addRow(text("SlideDuration"), _stepperDuration);
    form->addRow(text("FadeDuration"), _stepperInterval);
    optionsLayout()->addLayout(form);
    auto enableCustom = [this] {
        const bool on = _matrixMode->checkedId() == 3;
        _textWidth->setEnabled(on);
        _textHeight->setEnabled(on);
    };
    connect(_matrixMode, &QButtonGroup::idToggled, this, enableCustom);
    awakeFromNib();
    enableCustom();
}

void FlashMakerWindow::awakeFromNib()
{
    _matrixMode->button(0)->setChecked(true);
    _textWidth->setValue(640);
    _textHeight->setValue(480);
    _stepperDuration->setValue(FlashMovie::kDefaultDuration);
    _stepperInterval->setValue(FlashMovie::kDefaultInterval);
}

void FlashMakerWindow::fillArguments(AlbumExportArguments &arguments) const
{
    int width = 0;
    int height = 0;
    // Without a document or an album list both sides stay 0, and movieSize then answers with a box
    // at 4:3.
    if (const DataListHandle *album = document() ? document()->dataListHandle() : nullptr) {
        const QList<int> selected = document()->selectedItems();
        // Item ids count from 1. The first selected item gives the shape if isMultiSelected()
        // holds; in every other case item 1 does.
        const int reference = isMultiSelected() && !selected.isEmpty() ? selected.first() : 1;
        width = album->getItemByID(QStringLiteral("Width"), reference).toInt();
        height = album->getItemByID(QStringLiteral("Height"), reference).toInt();
    }
    const QSize size = FlashMovie::movieSize(_matrixMode->checkedId(), width, height,
                                             _textWidth->value(), _textHeight->value());
    arguments.bNeedExportStandard = true;
    arguments.lStandardWidth = size.width();
    arguments.lStandardHeight = size.height();
    arguments.dSlideshowDuration = _stepperDuration->value();
    arguments.dSlideshowInterval = _stepperInterval->value();
}

// Exactly 200 photos close the sheet with OK at once; 201 bring up the warning, where the first
// button goes on and the other answer cancels.
void FlashMakerWindow::recordHandedOver()
{
    if (photoCount() <= FlashMovie::kSlideLimit) {
        endSheet(Sheet::OK);
        return;
    }
    Alerts::Spec spec;
    spec.style = Alerts::Style::Warning;
    spec.title = text("FlashMaker");
    // Chained arg() calls fill the lowest-numbered placeholder first, so a translation must number
    // the limit below the photo count.
    spec.message = text("MessageFlashMakerSlideNumberLimitation")
                       .arg(FlashMovie::kSlideLimit)
                       .arg(photoCount());
    spec.buttons = {text("OK"), text("Cancel")};
    // The window may be destroyed before the answer comes; the guarded pointer is then null and
    // the callback does nothing.
    QPointer<FlashMakerWindow> alive = this;
    Alerts::beginSheet(spec, this, [alive](int button) {
        if (alive)
            alive->endSheet(button == 0 ? Sheet::OK : Sheet::Cancel);
    });
}
